/*
 * Draws the cover's headline, its waveform and the mock application window around the typed demo
 * text. The demo's progress comes in as plain values; `typedLine` turns it into the cut text, its
 * opacity and the caret's blinking. Waveform and caret move by repeating animations instead,
 * started by a state flag that flips when the view appears. The small view structs compare by what
 * they draw, so a tick that changes nothing visible can leave their nodes alone.
 */
#include "ui/pages/home/HomeCoverIllustration.hpp"

#include <algorithm>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/WorkspaceMeasurementModifier.hpp"

namespace lumora {

namespace {

std::string coverText(char const* key) { return localizedText(key, uiLanguageCode()); }

ui::Animation coverEasing(char const* curve, double seconds)
{
    ui::Animation animation;
    animation.curve = curve;
    animation.durationSeconds = seconds;
    return animation;
}

ui::Animation coverForever(char const* curve, double seconds, double delay = 0)
{
    auto animation = coverEasing(curve, seconds);
    animation.repeatsForever = true;
    animation.autoreverses = true;
    animation.delaySeconds = delay;
    return animation;
}

ui::View coverVerticalScale(ui::View view, double factor)
{
    return view.with([factor](ui::detail::ViewData& d) { d.modifiers.emplace_back(ui::Scale { 1, factor, {} }); });
}

// The typed line as a value: a tick that changes neither the shown text, its opacity nor the blink keeps its nodes.
struct HomeCoverTypedLineView {
    std::string shown;
    double opacity = 1;
    bool blinking = false;

    ui::View body() const
    {
        ui::Frame full;
        full.maxWidth = ui::kInfinity;
        full.alignment = ui::Alignment::leading();
        // The fade is applied to the text alone, so the caret stays fully visible while the text
        // fades out. The spacer takes up the rest of the row and keeps both at the leading edge.
        return ui::row({ ui::text(shown)
                               .font(ui::Font::system(14))
                               .foreground(DesignSystem::primary.resolved())
                               .fixedSize(false, true)
                               .opacity(opacity)
                               .id("home-cover-typed"),
                           HomeCoverCursor { blinking }, ui::spacer(0) },
            ui::VAlign::center, 2)
            .frame(full);
    }
    friend bool operator==(HomeCoverTypedLineView const&, HomeCoverTypedLineView const&) = default;
};

// The dots are decoration without any action, so they are hidden from accessibility.
ui::View coverWindowButtons()
{
    std::vector<ui::View> dots;
    for (auto const& colour :
        { ui::Color::rgb(1.0, 0.27, 0.23), ui::Color::rgb(1.0, 0.8, 0.0), ui::Color::rgb(0.2, 0.78, 0.35) })
        dots.push_back(ui::shape(ui::Shape::circle(), colour.opacity(0.9)).frame(10, 10));
    return ui::row(std::move(dots), ui::VAlign::center, 7).accessibilityHidden();
}

// The top bar: window buttons and the tabs. Equal for the same selected surface, so ticks keep its nodes; the
// tabs' callback is the cover's forwarder, which always reaches the newest handler.
struct HomeCoverTopBar {
    HomeCoverSurface surface = HomeCoverSurface::mail;
    std::function<void(HomeCoverSurface)> select;

    ui::View body() const
    {
        std::vector<ui::View> tabs;
        auto const hint = coverText("home.cover.demo.tabHint");
        for (auto const s : kHomeCoverSurfaces) {
            bool const selected = s == surface;
            std::string const name(rawValue(s));
            // Unselected tabs keep a clear bar, 2 high, where the selected one has its underline,
            // so the labels keep the same height when the selection moves. The rectangular hit
            // area makes the gap above the bar clickable too.
            auto const label = ui::column(
                { ui::text(name)
                        .font(ui::Font::system(13, selected ? ui::FontWeight::semibold : ui::FontWeight::regular))
                        .foreground((selected ? DesignSystem::accentText : DesignSystem::secondaryText).resolved()),
                    ui::color(selected ? DesignSystem::accent.resolved() : ui::Color::clear()).frame(std::nullopt, 2) },
                ui::HAlign::center, 6)
                                   .fixedSize()
                                   .hitArea(ui::Shape::rectangle());
            // An empty `std::function` throws when called, so the handler tests it first; without
            // a callback the tabs are still drawn but do nothing. The hint's "{app}" is filled
            // with the tab's own name.
            auto tab = ui::button(label,
                [select = select, s] {
                    if (select)
                        select(s);
                })
                           .buttonStyle(ui::ButtonStyle::plain)
                           .accessibilityLabel(name)
                           .accessibilityHint(replacingPlaceholders(hint, { { "app", name } }))
                           .id("home-cover-tab-" + name);
            if (selected)
                tab = tab.selected().accessibilityTrait("selected");
            tabs.push_back(std::move(tab));
        }
        return ui::row({ coverWindowButtons(), ui::row(std::move(tabs), ui::VAlign::center, 22), ui::spacer(0) },
            ui::VAlign::center, 22)
            // its natural height: the trailing spacer would otherwise take the height the mock window is given
            .fixedSize(false, true)
            .padding(ui::EdgeInsets { 14, 18, 0, 18 });
    }
    friend bool operator==(HomeCoverTopBar const& a, HomeCoverTopBar const& b) { return a.surface == b.surface; }
};

} // namespace

// Heights as fractions of the tallest bar, one per bar. The table is built on the first call and
// handed out by reference, so callers must not expect a fresh copy.
std::vector<double> const& HomeCoverWaveform::demoAmplitudes()
{
    static std::vector<double> const table { 0.18, 0.3, 0.52, 0.74, 0.95, 0.72, 0.48, 0.26, 0.14, 0.1, 0.08, 0.1, 0.16,
        0.34, 0.58, 0.86, 1.0, 0.8, 0.55, 0.32, 0.18, 0.11, 0.08, 0.06 };
    return table;
}

ui::View HomeCoverTitle::body() const
{
    bool const expanded = workspaceMetrics().sizeClass == WorkspaceSizeClass::expanded;
    ui::Frame full;
    full.maxWidth = ui::kInfinity;
    // The two runs form one text, so they wrap together, and the space added after the lead
    // separates them. The tracking is -0.02 of the font size in both cases: -0.88 at 44 and -0.68
    // at 34.
    auto const headline
        = ui::text({ ui::TextRun { coverText("home.cover.title.lead") + " ", DesignSystem::accentText.resolved() },
                       ui::TextRun { coverText("home.cover.title.rest"), DesignSystem::primary.resolved() } })
              .font(ui::Font::system(expanded ? 44 : 34, ui::FontWeight::semibold))
              .tracking(expanded ? -0.88 : -0.68)
              .fixedSize(false, true)
              .id("home-cover-headline");
    auto const subtitle = ui::text(coverText("home.cover.subtitle"))
                              .font(ui::Font::system(expanded ? 16 : 14))
                              .foreground(DesignSystem::secondaryText.resolved())
                              .fixedSize(false, true);
    return ui::column({ headline, subtitle }, ui::HAlign::center, 8)
        .frame(full)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine)
        .id("home-cover-title");
}

ui::View HomeCoverWaveform::body() const
{
    // `raised` is false on the first drawing, so the bars start at 0.42 even when `active` is
    // already true. Nothing here resets it, so from then on `active` alone decides.
    bool const up = active && *raised;
    std::vector<ui::View> bars;
    bars.reserve(amplitudes.size());
    for (std::size_t i = 0; i < amplitudes.size(); ++i) {
        // Height is 34 times the amplitude, but at least 3, so quiet bars stay visible: 0.06 would
        // give 2.04 and is drawn at 3, while 1.0 gives 34.
        auto const bar = ui::shape(ui::Shape::capsule(true), DesignSystem::accent.resolved())
                             .frame(2.5, std::max(3.0, 34 * amplitudes[i]));
        // Each bar starts 0.04 s after the one before it, which makes the ripple travel: the last
        // of the 24 demo bars waits 0.92 s. On going inactive, a single 0.25 s easing replaces the
        // endless animation and settles the bars.
        bars.push_back(coverVerticalScale(bar, up ? 1.0 : 0.42)
                           .animation(active ? coverForever("easeInOut", 0.85, 0.04 * static_cast<double>(i))
                                             : coverEasing("easeOut", 0.25)));
    }
    return ui::row(std::move(bars), ui::VAlign::center, 2.5)
        .opacity(active ? 1.0 : 0.5)
        .animation(coverEasing("easeOut", 0.3))
        .accessibilityHidden()
        .onAppear([raised = raised] { raised.set(true); })
        .id("home-cover-waveform");
}

// Both conditions are needed to dim: the first drawing is fully opaque, and the flip of `dimmed`
// on appearing starts the blink. When blinking ends, the caret returns to full opacity in 0.12 s
// rather than staying half faded.
ui::View HomeCoverCursor::body() const
{
    return ui::color(DesignSystem::accentText.resolved())
        .frame(1.5, 17)
        .opacity(blinking && *dimmed ? 0.1 : 1.0)
        .animation(blinking ? coverForever("easeInOut", 0.55) : coverEasing("easeOut", 0.12))
        .accessibilityHidden()
        .onAppear([dimmed = dimmed] { dimmed.set(true); })
        .id("home-cover-cursor");
}

// With no characters visible yet the text is empty, but the caret is still drawn. The cut is made
// here, so the line's view holds the finished string and compares equal until another character
// shows.
ui::View HomeCoverIllustration::typedLine(HomeCoverDemo const& demo)
{
    return HomeCoverTypedLineView { homeCoverShownText(homeCoverDemoText(), demo.visibleCharacters), demo.textOpacity(),
        demo.cursorBlinks() };
}

ui::View HomeCoverIllustration::body() const
{
    std::string const name(rawValue(surface));
    auto const divider = ui::color(DesignSystem::hairline.resolved().opacity(0.55)).frame(std::nullopt, 0.5);
    // One shape serves the background, the clip and the inner stroke, so the hairline follows the
    // same rounded corners that cut the content.
    auto const shape = ui::Shape::rounded(12, true);
    // The label stands on a node of its own, with no frame or padding of the surface's, so the page writes it on the
    // element that holds the whole body.
    auto const content
        = ui::column({ surfaceBody() }, ui::HAlign::leading, 0)
              .accessibilityGrouping(ui::Accessibility::Grouping::combine)
              .accessibilityLabel(replacingPlaceholders(coverText("home.cover.demo.surfaceLabel"), { { "app", name } }))
              .id("home-cover-surface");
    // At the narrowest page area showing the cover, the mock window is cut at its trailing edge rather than widening
    // the page.
    return ui::column({ HomeCoverTopBar { surface, select }, divider, content }, ui::HAlign::leading, 0)
        .frame(ui::Frame { .minWidth = 0, .maxWidth = ui::kInfinity, .alignment = ui::Alignment::topLeading() })
        .background(DesignSystem::cardSurface.resolved(), shape)
        .clip(shape)
        .innerStroke(shape, DesignSystem::hairline.resolved().opacity(0.7), 0.5)
        .id("home-cover-illustration");
}

} // namespace lumora
