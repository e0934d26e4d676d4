/*
 * Builds the home page as one card whose contents follow the room offered. HomeWorkspace passes
 * the workspace metrics to HomeWorkspaceContent, which reads the blocker and the condensed
 * instrument from the model. With enough height and width the card holds the demo cover; otherwise
 * it stacks the controls, the hero and the folio. A blocker adds a callout at the end in both
 * cases. Hero and folio receive copies of their data and compare them, while the button actions go
 * back to the model when pressed.
 */
#include "ui/pages/home/HomeWorkspace.hpp"

#include <algorithm>
#include <array>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/text/GroupedNumber.hpp"
#include "platform/text/RelativeDateText.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/pages/home/DictationReadinessChip.hpp"
#include "ui/pages/home/HomeBlockingCallout.hpp"
#include "ui/pages/home/HomeDemoCover.hpp"
#include "ui/pages/home/HomeInstrument.hpp"
#include "ui/pages/home/HomeReinsertState.hpp"
#include "ui/pages/home/HomeShortcutKeys.hpp"
#include "ui/pages/home/HomeTrialButton.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/WorkspaceMeasurementModifier.hpp"

namespace lumora {

namespace {

constexpr double kCoverMaxWidth = 1140;

// Indexed by the size class: compact, regular, expanded.
using BySize = std::array<double, 3>;

// The raw value is used as an unchecked index, so the size classes must stay numbered 0 to 2 in
// the order of the array.
double bySize(BySize const& values, WorkspaceSizeClass sizeClass) { return values[rawValue(sizeClass)]; }
// The short column first, then by size class.
double shortOr(double shortValue, BySize const& values, WorkspaceMetrics const& metrics)
{
    // A short column overrides the size class altogether, even in a wide window.
    return HomeWorkspaceContent::isShort(metrics) ? shortValue : bySize(values, metrics.sizeClass);
}

// Shared by showsCover() and spareHeight(), so both reserve room for the same two blockers; an
// engine blocker, for one, reserves none.
bool needsPermissionRoom(std::optional<DictationBlocker> const& blocker)
{
    return blocker
        && (blocker->kind == DictationBlocker::Kind::microphone
            || blocker->kind == DictationBlocker::Kind::accessibility);
}

// The unbounded width makes the content fill its row, and the alignment holds it at the leading
// edge.
ui::View leadingFull(ui::View content)
{
    ui::Frame frame;
    frame.maxWidth = ui::kInfinity;
    frame.alignment = ui::Alignment::leading();
    return content.frame(frame);
}

std::string homeText(char const* key, std::vector<std::string> const& arguments = {})
{
    return localizedText(key, uiLanguageCode(), arguments);
}

ui::View cover(double spare) { return ui::View(HomeDemoCover { spare }).id("home-cover"); }

ui::View controlsArrangement()
{
    ui::View const chip = DictationReadinessChip {};
    ui::View const button = HomeTrialButton {};
    ui::View const keys = HomeShortcutKeys {};
    // The arrangements go from widest to narrowest: all in one row, then the button on its own
    // line, then everything stacked. An order starting with the narrowest would leave the wider
    // ones no chance.
    return ui::firstFitting({ ui::row({ chip, ui::spacer(8), button, keys }, ui::VAlign::center, 12),
        ui::column({ ui::row({ chip, ui::spacer(8), keys }, ui::VAlign::center, 12), button }, ui::HAlign::leading, 8),
        ui::column({ chip, button, keys }, ui::HAlign::leading, 8) });
}

// The chip, the record button and the keycaps, kept whole while the card around them draws a new figure: each reads
// what it shows in its own body.
struct HomeControls {
    ui::View body() const { return controlsArrangement(); }
    // Without fields two values are always equal, so a figure drawn here has to be read inside a
    // child's body; otherwise its changes would go unnoticed.
    friend bool operator==(HomeControls const&, HomeControls const&) = default;
};

ui::View hero(HomeInstrument const& instrument, WorkspaceMetrics const& metrics)
{
    bool const isShort = HomeWorkspaceContent::isShort(metrics);
    std::vector<ui::View> lines;
    if (auto const words = instrument.hero.words()) {
        // The digits are monospaced and may shrink to 0.72 of their size, so a long count stays on
        // its single line.
        lines.push_back(ui::text(HomeWorkspaceContent::formattedWordCount(*words))
                            .font(ui::Font::system(shortOr(64, { 76, 88, 100 }, metrics)).withMonospacedDigits())
                            .tracking(shortOr(-1.6, { -1.9, -2.2, -2.5 }, metrics))
                            .foreground(DesignSystem::accentText.resolved())
                            .lineLimit(1)
                            .minimumScale(0.72)
                            .id("home-hero-count"));
        lines.push_back(ui::text(homeText("home.hero.wordsThisWeek"))
                            .font(ui::Font::system(isShort ? 13 : 14))
                            .tracking(0.15)
                            .foreground(DesignSystem::secondaryText.resolved())
                            .fixedSize(false, true));
    } else {
        // A week without words shows a sentence in place of a zero, in a much smaller font and
        // free to wrap.
        lines.push_back(ui::text(homeText("home.hero.empty"))
                            .font(ui::Font::system(shortOr(22, { 26, 28, 32 }, metrics)))
                            .tracking(-0.3)
                            .foreground(DesignSystem::primary.resolved())
                            .fixedSize(false, true)
                            .id("home-hero-empty"));
    }
    return ui::column(std::move(lines), ui::HAlign::leading, isShort ? 8 : 12)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine)
        .id("home-hero");
}

// Title and value are read as one element through a localized label, so a translation can set
// their order and punctuation.
ui::View folioRow(std::string const& title, std::string const& value, int lines, std::string const& identity)
{
    return ui::column({ ui::text(title).font(ui::Font::system(11)).foreground(DesignSystem::secondaryText.resolved()),
                          ui::text(value)
                              .font(ui::Font::system(13, ui::FontWeight::medium))
                              .foreground(DesignSystem::primary.resolved())
                              .lineLimit(lines) },
        ui::HAlign::leading, 3)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine)
        .accessibilityLabel(homeText("home.folio.accessibilityLabel", { title, value }))
        .id(identity);
}

// The two buttons have separate conditions: copying needs a text and a history entry, while
// inserting needs the transcript to match as well.
ui::View lastDictationActions(
    std::shared_ptr<LumoraModel> const& model, HomeReinsertState const& reinsert, bool historyEmpty)
{
    auto const copy
        = ui::button(homeText("action.button.copy"), [model] { HomeWorkspaceContent::copyLastDictation(*model); })
              .disabled(!reinsert.hasText || historyEmpty)
              .accessibilityLabel(homeText("home.action.copyLast"))
              .accessibilityHint(homeText("home.action.copyLastHint"))
              .id("home-copy-last");
    // The hint is set when there is a text but the transcript no longer matches it; it then serves
    // both as the help and as the reason in the spoken label.
    auto const hint = reinsert.hintKey ? homeText(reinsert.hintKey->c_str()) : std::string();
    auto const again
        = ui::button(homeText("home.action.reinsert"), [model] { HomeWorkspaceContent::reinsertLastDictation(*model); })
              .disabled(!reinsert.enabled)
              .help(reinsert.hintKey ? hint : homeText("home.action.reinsertHint"))
              .accessibilityLabel(reinsert.hintKey ? homeText("home.action.reinsertUnavailable", { hint })
                                                   : homeText("home.action.reinsertLast"))
              .accessibilityHint(homeText("home.action.reinsertHint"))
              .id("home-reinsert-last");
    return ui::row({ copy, again }, ui::VAlign::center, 12)
        .buttonStyle(ui::ButtonStyle::bordered)
        .tint(DesignSystem::accent.resolved())
        .font(ui::Font::system(11))
        .padding(ui::EdgeInsets { 2, 0, 0, 0 });
}

// The instrument must hold a last dictation, since its date is dereferenced without a check.
ui::View lastDictationBlock(std::shared_ptr<LumoraModel> const& model, HomeInstrument const& instrument,
    HomeReinsertState const& reinsert, Date now, bool historyEmpty)
{
    auto const title = homeText("home.folio.lastDictation");
    auto const date = HomeWorkspaceContent::relativeDateText(*instrument.lastDictation, now);
    // An entry with blank text has no excerpt, so its date moves up to be the headline.
    auto const headline = instrument.lastExcerpt.value_or(date);
    std::vector<ui::View> texts {
        ui::text(title).font(ui::Font::system(11)).foreground(DesignSystem::secondaryText.resolved()),
        ui::text(headline)
            .font(ui::Font::system(14, ui::FontWeight::medium))
            .foreground(DesignSystem::primary.resolved())
            .lineLimit(2)
            .id("home-last-text"),
    };
    std::string label = homeText("home.folio.accessibilityLabel", { title, headline });
    // The date gets its own line only beside an excerpt; otherwise it is the headline already and
    // would appear twice.
    if (instrument.lastExcerpt) {
        texts.push_back(ui::text(date)
                            .font(ui::Font::system(11))
                            .foreground(DesignSystem::secondaryText.resolved())
                            .lineLimit(1)
                            .id("home-last-date"));
        label = homeText("home.folio.accessibilityLabelDetail", { title, headline, date });
    }
    auto const textBlock = ui::column(std::move(texts), ui::HAlign::leading, 3)
                               .accessibilityGrouping(ui::Accessibility::Grouping::combine)
                               .accessibilityLabel(label);
    // The text block is combined into one element, but the outer group only contains its children,
    // so both buttons stay reachable by themselves.
    return leadingFull(
        ui::column({ textBlock, lastDictationActions(model, reinsert, historyEmpty) }, ui::HAlign::leading, 3))
        .accessibilityGrouping(ui::Accessibility::Grouping::contain)
        .id("home-last-dictation");
}

// The hero, from its figure alone: it stays whole while the week's count and the workspace stay the same.
struct HomeHero {
    HomeInstrument instrument;
    WorkspaceMetrics metrics;

    ui::View body() const { return hero(instrument, metrics); }
    // Of the workspace, the hero reads its size class and whether it is short: a window only wider keeps it.
    friend bool operator==(HomeHero const& a, HomeHero const& b)
    {
        // If hero() comes to read another measure or figure, it must be compared here too, or the
        // drawing would keep the old value.
        return a.instrument.hero == b.instrument.hero && a.metrics.sizeClass == b.metrics.sizeClass
            && HomeWorkspaceContent::isShort(a.metrics) == HomeWorkspaceContent::isShort(b.metrics);
    }
};

// The folio, from what it shows: it stays whole while the last dictation, the captions and the warning do.
struct HomeFolio {
    HomeInstrument instrument;
    std::optional<HomeReinsertState> reinsert; // with a last dictation
    std::optional<std::string> warning;
    Date now;
    bool isShort = false;
    bool historyEmpty = true;

    ui::View body() const
    {
        auto const model = ui::environmentObject<LumoraModel>();
        std::vector<ui::View> items;
        // Both are set together by folio(); testing both keeps the dereferences below valid for a
        // value built elsewhere.
        if (instrument.lastDictation && reinsert)
            items.push_back(lastDictationBlock(model, instrument, *reinsert, now, historyEmpty));
        items.push_back(folioRow(homeText("home.system.engine"), instrument.engineLabel, 1, "home-engine"));
        items.push_back(folioRow(homeText("home.folio.insertion"), instrument.insertionCaption, 1, "home-insertion"));
        // The warning row comes and goes with the input signal warning and may take two lines,
        // where the engine and insertion rows have one.
        if (warning)
            items.push_back(folioRow("Micro", *warning, 2, "home-micro"));
        auto const rule = ui::color(DesignSystem::accentText.resolved().opacity(0.55))
                              .frame(isShort ? 36 : 52, 0.5)
                              .accessibilityHidden();
        // The same items are offered as a row first and as a column second, for a width that
        // cannot hold them side by side.
        auto const arranged = ui::firstFitting(
            { ui::row(items, ui::VAlign::top, isShort ? 20 : 28), ui::column(items, ui::HAlign::leading, 12) });
        return ui::column({ rule, arranged }, ui::HAlign::leading, isShort ? 12 : 16).id("home-folio");
    }
    friend bool operator==(HomeFolio const&, HomeFolio const&) = default;
};

// Gathers from the model what the folio compares and shows, so that its body needs the model only
// for the button actions.
ui::View folio(std::shared_ptr<LumoraModel> const& model, HomeInstrument const& instrument, bool isShort)
{
    std::optional<HomeReinsertState> reinsert;
    // The last text is compared with the live transcript here, at each drawing of the page, so the
    // insert button follows changes of either.
    if (instrument.lastDictation)
        reinsert.emplace(instrument.lastText, *model->dictation().transcript);
    return HomeFolio { instrument, std::move(reinsert), *model->dictation().inputSignalWarning,
        model->mainExecutor().clock().now(), isShort, model->library().history->empty() };
}

} // namespace

bool HomeWorkspaceContent::showsCover(WorkspaceMetrics const& metrics, std::optional<DictationBlocker> const& blocker)
{
    // A microphone or accessibility blocker raises the height needed: a workspace 900 points high
    // shows the cover without one, but not with one.
    double const minimumHeight = needsPermissionRoom(blocker) ? 1010 : 820;
    return metrics.heightPoints >= minimumHeight && metrics.widthPoints >= kCoverMinimumWidth;
}

double HomeWorkspaceContent::spareHeight(
    WorkspaceMetrics const& metrics, std::optional<DictationBlocker> const& blocker)
{
    // At a height of 1000 the spare is 160, or 0 with a permission blocker, as 1000 - 840 - 190 is
    // negative. From 1160 on it stays at 320 without one.
    double const spare = metrics.heightPoints - 840 - (needsPermissionRoom(blocker) ? 190 : 0);
    return std::clamp(spare, 0.0, 320.0);
}

HomeWorkspaceContent::Measures HomeWorkspaceContent::measures(WorkspaceMetrics const& metrics)
{
    // The values are positional and must follow the field order of Measures. A compact workspace
    // that is not short gives 20, 32, 480 and 24; the last value has no short variant.
    return { shortOr(16, { 20, 24, 28 }, metrics), shortOr(22, { 32, 32, 32 }, metrics),
        shortOr(440, { 480, 520, 560 }, metrics), bySize({ 24, 52, 64 }, metrics.sizeClass) };
}

std::string HomeWorkspaceContent::formattedWordCount(std::int64_t words)
{
    return text::groupedInteger(words, uiLanguageCode());
}

std::string HomeWorkspaceContent::relativeDateText(Date date, Date now)
{
    return text::relativeDateText(date, now, uiLanguageCode());
}

// Speaks the week's figure and the shortcut hint for the card as a whole, so both are available
// when the cover stands in for the hero and the controls.
std::string HomeWorkspaceContent::pageAccessibilityLabel(LumoraModel& model, std::optional<std::int64_t> words)
{
    auto const hint = HomeShortcutKeys::hint(model, HomeShortcutKeys::savedDictationShortcut(model.defaults()));
    if (!words)
        return homeText("home.cover.accessibilityLabel", { homeText("home.hero.empty"), hint });
    // The spoken count is plain digits, "1234", while the visible one goes through
    // formattedWordCount() for grouping.
    return homeText(
        "home.cover.accessibilityValue", { std::to_string(*words), homeText("home.hero.wordsThisWeek"), hint });
}

void HomeWorkspaceContent::copyLastDictation(LumoraModel& model)
{
    // The history is read at the press, not at the drawing, so the entry copied is the newest one
    // at that moment.
    auto const& history = *model.library().history;
    if (history.empty())
        return;
    model.insertion().copyHistoryEntry(history.front().id);
}

void HomeWorkspaceContent::reinsertLastDictation(LumoraModel& model)
{
    // The transcript is inserted, not the history entry, so the button has to stay disabled unless
    // HomeReinsertState found the two equal. The callback's argument is ignored.
    model.insertion().insertTranscriptIntoTarget(true, [](auto const&) {});
}

ui::View HomeWorkspaceContent::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto const blocker = model->dictationBlocker();
    // Uses the library's kept word counts, so the week's total need not be counted from the texts
    // at each drawing.
    auto const instrument = HomeInstrument::of(*model, model->library().historyWordCounts());
    bool const withCover = showsCover(metrics, blocker);
    auto const size = measures(metrics);

    std::vector<ui::View> content;
    // The cover takes the place of all three parts, not just of the hero.
    if (withCover) {
        content.push_back(cover(HomeWorkspaceContent::spareHeight(metrics, blocker)));
    } else {
        content.push_back(ui::View(HomeControls {}).id("home-controls"));
        content.push_back(HomeHero { instrument, metrics });
        content.push_back(folio(model, instrument, isShort(metrics)));
    }
    // Any blocker brings the callout, including those that leave the record button enabled.
    if (blocker)
        content.push_back(HomeBlockingCallout { true, HomeBlockingCallout::showsGuide(metrics) });

    ui::Frame width;
    // The cover may spread to 1140 points, about twice the widest card without it.
    width.maxWidth = withCover ? kCoverMaxWidth : size.maxWidth;
    width.alignment = ui::Alignment::leading();
    auto const shape = ui::Shape::rounded(18, true);
    // The order of the modifiers counts: the inner padding precedes the background and lies on the
    // surface, the shadow follows the clip and is not cut off, and the outer padding comes last
    // and stays outside the card.
    return ui::column(std::move(content), ui::HAlign::leading, size.spacing)
        .padding(size.padding)
        .frame(width)
        .background(DesignSystem::raisedSurface.resolved(), shape)
        .clip(shape)
        .stroke(shape, DesignSystem::hairline.resolved().opacity(0.65), 0.5)
        .shadow(ui::Color::black(0.06), 22, 0, 8)
        .padding(ui::EdgeInsets::horizontal(size.outerPadding))
        .accessibilityGrouping(ui::Accessibility::Grouping::contain)
        .accessibilityLabel(pageAccessibilityLabel(*model, instrument.hero.words()))
        .accessibilityIdentifier("home-card");
}

ui::View HomeWorkspace::body() const
{
    auto const& metrics = workspaceMetrics();
    // Exactly the room offered, however tall the card: the page area is measured on this frame, so a frame that
    // grew with the card would feed the card's height back into the metrics that size it.
    ui::Frame offered;
    offered.minWidth = 0;
    offered.maxWidth = ui::kInfinity;
    offered.minHeight = 0;
    offered.maxHeight = ui::kInfinity;
    // The lift is a twentieth of the height, up to 36 points: 600 gives 30, and from 720 on it
    // stays at 36.
    double const lift = std::min(0.05 * metrics.heightPoints, 36.0);
    // Centred in all the room offered, then raised: the offset moves the drawing, not the layout.
    HomeWorkspaceContent content;
    content.metrics = metrics;
    // The offset is applied inside the frame, so the card moves while the page keeps the area it
    // was offered.
    return ui::View(content).offset(0, -lift).frame(offered).id("page-home");
}

} // namespace lumora
