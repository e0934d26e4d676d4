// The four mock applications of the demo cover's window. Their fixed parts are values without fields, so a tick
// keeps their nodes and only the typed line (and the Slack placeholder) draw again.

#include <algorithm>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "library/CharacterPrefix.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/home/HomeCoverIllustration.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

std::string coverSurfaceText(char const* key) { return localizedText(key, uiLanguageCode()); }

// Colours are resolved on each call instead of being kept in a constant, so a render takes the
// value that holds at that time.
ui::Color coverMuted() { return DesignSystem::secondaryText.resolved(); }
ui::Color coverPrimary() { return DesignSystem::primary.resolved(); }

// Only the height is fixed; the width is left open, so the line spans whatever column it is put
// in.
ui::View coverDivider() { return ui::color(DesignSystem::hairline.resolved().opacity(0.55)).frame(std::nullopt, 0.5); }

ui::View coverSized(ui::View view, double size, ui::FontWeight weight, ui::Color colour)
{
    return view.font(ui::Font::system(size, weight)).foreground(colour);
}

// The height is exact, not a minimum, so a surface keeps its size while the demo types into it,
// and short content stays at the top leading corner instead of being centred.
ui::View coverTopLeading(ui::View content, double height)
{
    ui::Frame frame;
    frame.maxWidth = ui::kInfinity;
    frame.height = height;
    frame.alignment = ui::Alignment::topLeading();
    return content.frame(frame);
}

ui::View coverToolbarItem(char const* symbol, bool chevron)
{
    std::vector<ui::View> parts { ui::symbol(symbol).font(ui::Font::system(12)) };
    if (chevron)
        parts.push_back(ui::symbol("chevron.down").font(ui::Font::system(7, ui::FontWeight::semibold)));
    // The colour is set on the row, so the symbol and its chevron share it.
    return ui::row(std::move(parts), ui::VAlign::center, 3).foreground(coverMuted());
}

ui::View coverToolbarSeparator() { return ui::color(DesignSystem::hairline.resolved().opacity(0.6)).frame(0.5, 14); }

struct HomeCoverMailHeader {
    ui::View body() const
    {
        // Padding comes before the capsule background, so the fill surrounds the recipient with
        // room to spare. The closing spacer takes the remaining width and holds the label and
        // capsule at the leading edge.
        auto const to = ui::row(
            { coverSized(ui::text(coverSurfaceText("home.cover.demo.to")), 13, ui::FontWeight::regular, coverMuted()),
                coverSized(ui::text(coverSurfaceText("home.cover.demo.recipient")), 13, ui::FontWeight::regular,
                    coverPrimary())
                    .padding(ui::EdgeInsets { 3, 9, 3, 9 })
                    .background(coverMuted().opacity(0.12), ui::Shape::capsule(true))
                    .clip(ui::Shape::capsule(true)),
                ui::spacer(0) },
            ui::VAlign::center, 10)
                            .padding(ui::EdgeInsets::vertical(11));
        auto const subject = ui::row({ coverSized(ui::text(coverSurfaceText("home.cover.demo.subjectLabel")), 13,
                                           ui::FontWeight::regular, coverMuted()),
                                         coverSized(ui::text(coverSurfaceText("home.cover.demo.subject")), 13,
                                             ui::FontWeight::regular, coverPrimary()),
                                         ui::spacer(0) },
            ui::VAlign::center, 10)
                                 .padding(ui::EdgeInsets::vertical(11));
        // The order of the last steps matters: the frame lets the row become narrower than its
        // items, and the clip then cuts at those bounds. Clipped first, the row would be cut at
        // its natural width and could still overhang.
        auto const toolbar
            = ui::row(
                { coverToolbarItem("textformat", true), coverToolbarItem("text.alignleft", true),
                    coverToolbarItem("list.bullet", true), coverToolbarSeparator(), coverToolbarItem("bold", false),
                    coverToolbarItem("italic", false), coverToolbarItem("underline", false), coverToolbarSeparator(),
                    coverToolbarItem("link", false), coverToolbarItem("photo", false),
                    coverToolbarItem("list.number", true), ui::spacer(0) },
                ui::VAlign::center, 14)
                  .padding(ui::EdgeInsets::vertical(10))
                  // cut at the mock window's edge, so the cover fits the narrowest page area showing it
                  .frame(ui::Frame { .minWidth = 0, .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() })
                  .clip(ui::Shape::rectangle())
                  .id("home-cover-mail-toolbar");
        // The side padding is on the whole column, so these two dividers are inset with the text,
        // while the one mailSurface() adds below the header runs the full width.
        return ui::column({ to, coverDivider(), subject, coverDivider(), toolbar }, ui::HAlign::leading, 0)
            .padding(ui::EdgeInsets::horizontal(18));
    }
    // With no fields to compare, two values are always equal. Being defaulted, the operator takes
    // in a field added later without being edited.
    friend bool operator==(HomeCoverMailHeader const&, HomeCoverMailHeader const&) = default;
};

struct HomeCoverNoteHead {
    ui::View body() const
    {
        // The title uses the same catalogue entry as the subject of the mail, so the two surfaces
        // show the same heading.
        return ui::column({ coverSized(ui::text(coverSurfaceText("home.cover.demo.subject")), 17,
                                ui::FontWeight::semibold, coverPrimary()),
                              coverSized(ui::text(coverSurfaceText("home.cover.demo.notes.date")), 12,
                                  ui::FontWeight::regular, coverMuted()) },
            ui::HAlign::leading, 10);
    }
    friend bool operator==(HomeCoverNoteHead const&, HomeCoverNoteHead const&) = default;
};

struct HomeCoverSlackHead {
    ui::View body() const
    {
        // The sender is the mail's recipient entry, and the avatar's initials are derived from it,
        // so a translated name changes in all these places together.
        auto const sender = coverSurfaceText("home.cover.demo.recipient");
        auto const channel = coverSized(
            ui::text(coverSurfaceText("home.cover.demo.slack.channel")), 14, ui::FontWeight::semibold, coverPrimary())
                                 .padding(ui::EdgeInsets { 12, 18, 12, 18 });
        auto const avatar
            = coverSized(ui::text(HomeCoverIllustration::initials(sender)), 11, ui::FontWeight::semibold, coverMuted())
                  .frame(28, 28)
                  .background(coverMuted().opacity(0.12), ui::Shape::rounded(9, true))
                  .clip(ui::Shape::rounded(9, true))
                  .id("home-cover-avatar");
        auto const message
            = ui::row({ avatar,
                          ui::column({ coverSized(ui::text(sender), 13, ui::FontWeight::semibold, coverPrimary()),
                                         coverSized(ui::text(coverSurfaceText("home.cover.demo.slack.message")), 13,
                                             ui::FontWeight::regular, coverPrimary())
                                             .fixedSize(false, true) },
                              ui::HAlign::leading, 3),
                          ui::spacer(0) },
                ui::VAlign::top, 10)
                  .padding(ui::EdgeInsets { 14, 18, 14, 18 });
        // Channel and message carry their own side padding instead of the column, which lets the
        // divider between them reach both edges.
        return ui::column({ channel, coverDivider(), message }, ui::HAlign::leading, 0);
    }
    friend bool operator==(HomeCoverSlackHead const&, HomeCoverSlackHead const&) = default;
};

struct HomeCoverBrowserBar {
    ui::View body() const
    {
        // The two paddings do different work: the first lies inside the capsule, while the second
        // follows the background and clip and so becomes the margin around it.
        return ui::row({ coverSized(ui::symbol("lock.fill"), 9, ui::FontWeight::regular, coverMuted()),
                           coverSized(ui::text(coverSurfaceText("home.cover.demo.safari.url")), 12,
                               ui::FontWeight::regular, coverMuted()),
                           ui::spacer(0) },
            ui::VAlign::center, 10)
            .padding(ui::EdgeInsets { 7, 12, 7, 12 })
            .background(DesignSystem::insetFill.resolved(), ui::Shape::capsule(true))
            .clip(ui::Shape::capsule(true))
            .padding(ui::EdgeInsets { 12, 18, 12, 18 });
    }
    friend bool operator==(HomeCoverBrowserBar const&, HomeCoverBrowserBar const&) = default;
};

} // namespace

// Joins the first character of up to two words, with their case unchanged. For "one two three" the
// first pass ends at 3 and adds "o", the second runs from 4 to 7 and adds "t", and the loop stops
// at two with "ot". Empty text, or text of spaces alone, gives an empty result. Only the ASCII
// space separates words, so a hyphenated name counts as one.
std::string HomeCoverIllustration::initials(std::string_view name)
{
    std::string out;
    int kept = 0;
    std::size_t at = 0;
    while (kept < 2 && at < name.size()) {
        // When no space is left, find returns npos, the largest size_t, and min turns it into the
        // end of the name; the step past it below then ends the loop.
        auto const end = std::min(name.find(' ', at), name.size());
        // Leading or doubled spaces produce an empty piece, which is skipped without using up one
        // of the two initials.
        if (end > at) {
            // Takes a whole character instead of a byte, so an accented initial is not cut in the
            // middle of its UTF-8 sequence.
            out += library::characterPrefix(name.substr(at, end - at), 1);
            ++kept;
        }
        at = end + 1;
    }
    return out;
}

ui::View HomeCoverIllustration::surfaceBody() const
{
    // There is no default case, so compilers that check enum switches can warn when a new surface
    // is added without a branch.
    switch (surface) {
    case HomeCoverSurface::mail:
        return mailSurface();
    case HomeCoverSurface::notes:
        return notesSurface();
    case HomeCoverSurface::slack:
        return slackSurface();
    case HomeCoverSurface::safari:
        return browserSurface();
    }
    // Reached only if the field holds a value outside the cases above; it also gives the function
    // a return on every path.
    return mailSurface();
}

ui::View HomeCoverIllustration::mailSurface() const
{
    // The fixed height covers the typing area alone, its 16 of top padding included, and the
    // header adds its own natural height above. The other three surfaces instead fix the height of
    // the whole, head included, at bodyHeight + 96: a bodyHeight of 200 gives them 296 in all.
    auto const typing = coverTopLeading(typedLine(demo).padding(ui::EdgeInsets { 16, 18, 0, 18 }), bodyHeight)
                            .id("home-cover-mail-body");
    return ui::column({ HomeCoverMailHeader {}, coverDivider(), typing }, ui::HAlign::leading, 0);
}

ui::View HomeCoverIllustration::notesSurface() const
{
    // The typed line starts 14 below the head: 10 from the column's spacing and 4 from its own
    // padding.
    auto const page = ui::column(
        { HomeCoverNoteHead {}, typedLine(demo).padding(ui::EdgeInsets { 4, 0, 0, 0 }) }, ui::HAlign::leading, 10)
                          .padding(ui::EdgeInsets { 16, 18, 0, 18 });
    return coverTopLeading(page, bodyHeight + 96);
}

ui::View HomeCoverIllustration::slackSurface() const
{
    std::vector<ui::View> layers;
    // The hint stands in only until the first character is visible. It is pushed before the typed
    // line, so it lies beneath it, and the shared leading alignment starts both at the same edge.
    if (demo.visibleCharacters == 0)
        layers.push_back(coverSized(
            ui::text(coverSurfaceText("home.cover.demo.slack.hint")), 13, ui::FontWeight::regular, coverMuted())
                             .id("home-cover-slack-hint"));
    // Added in both cases, so the typed line keeps its place in the composer when the hint
    // disappears.
    layers.push_back(typedLine(demo));
    auto const shape = ui::Shape::rounded(9, true);
    // The 12 of padding comes before the fill and so lies inside the box; the last padding follows
    // the stroke and keeps the box away from the window's sides and bottom.
    auto const composer = ui::layered(std::move(layers), ui::Alignment::leading())
                              .padding(12)
                              .background(DesignSystem::insetFill.resolved(), shape)
                              .clip(shape)
                              .innerStroke(shape, DesignSystem::hairline.resolved(), 0.5)
                              .padding(ui::EdgeInsets { 0, 18, 16, 18 })
                              .id("home-cover-slack-composer");
    // The spacer takes the height that the head and the composer leave free, which pushes the
    // composer to the bottom. This relies on the fixed height from coverTopLeading; without it
    // there would be no spare height to take.
    return coverTopLeading(
        ui::column({ HomeCoverSlackHead {}, ui::spacer(0), composer }, ui::HAlign::leading, 0), bodyHeight + 96);
}

ui::View HomeCoverIllustration::browserSurface() const
{
    // Fill, clip and stroke use this one shape, so the outline follows the same corners as the
    // edge it is drawn on.
    auto const shape = ui::Shape::rounded(9, true);
    // The typed line already stretches to the full width, its text at the leading edge.
    auto const field = typedLine(demo)
                           .padding(12)
                           .background(DesignSystem::insetFill.resolved().opacity(0.6), shape)
                           .clip(shape)
                           .innerStroke(shape, DesignSystem::hairline.resolved(), 0.5);
    auto const form = ui::column({ coverSized(ui::text(coverSurfaceText("home.cover.demo.safari.field")), 12,
                                       ui::FontWeight::medium, coverMuted()),
                                     field },
        ui::HAlign::leading, 8)
                          .padding(ui::EdgeInsets { 16, 18, 0, 18 });
    // The address bar and the form pad themselves, so the divider between them spans the full
    // width.
    return coverTopLeading(
        ui::column({ HomeCoverBrowserBar {}, coverDivider(), form }, ui::HAlign::leading, 0), bodyHeight + 96);
}

} // namespace lumora
