/*
 * Draws a miniature settings window: a title block, a hairline, two dimmed placeholder rows and
 * the application's row with its switch and cursor. The view's body reduces the demo to two flags,
 * switch on and cursor pressed, and passes them down to that row. The cursor's place comes from
 * the demo or, when a shared place is given, is read from it by the cursor itself. The parts are
 * hidden from accessibility, and the card carries one spoken label for them all.
 */
#include "ui/pages/onboarding/PermissionGuideView.hpp"

#include <string>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/FilledShape.hpp"
#include "ui/pages/NamedPlaceholders.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

// Three dots of 8 points in red, yellow and green; they are drawn shapes with no action behind
// them.
ui::View windowButtons()
{
    auto dot = [](ui::Color color) { return ui::shape(ui::Shape::circle(), color.opacity(0.9)).frame(8, 8); };
    return ui::row(
        { dot(ui::Color::rgb(1, 0.23, 0.19)), dot(ui::Color::rgb(1, 0.8, 0)), dot(ui::Color::rgb(0.2, 0.78, 0.35)) },
        ui::VAlign::center, 5);
}

ui::View titleBlock(MacPermission permission)
{
    auto const first = ui::row({ windowButtons(),
                                   ui::text(localizedText("permission.guide.settingsTitle", uiLanguageCode()))
                                       .font(ui::Font::system(11, ui::FontWeight::semibold))
                                       .foreground(DesignSystem::primary.resolved()),
                                   ui::spacer(0) },
        ui::VAlign::center, 10);
    // A long pane title stays on one line and may shrink to 82 percent, from 11 to about 9 points.
    auto const second = ui::text(guidePaneTitle(permission))
                            .font(ui::Font::system(11))
                            .foreground(DesignSystem::secondaryText.resolved())
                            .lineLimit(1)
                            .minimumScale(0.82);
    return ui::column({ first, second }, ui::HAlign::leading, 6).padding({ 10, 14, 10, 14 });
}

// `dimmed` counts only while the switch is off, where it lowers the fill from 0.3 to 0.18; an
// switch that is on takes the accent colour either way.
ui::View toggleSwitch(bool on, bool dimmed)
{
    auto const secondary = DesignSystem::secondaryText.resolved();
    auto const fill = on ? DesignSystem::accent.resolved() : secondary.opacity(dimmed ? 0.18 : 0.3);
    // The knob's 12 points and 1.5 of padding on each side make 15, the height of the track, so it
    // sits evenly at either end and has 11 of the 26 points to travel.
    auto const knob = ui::shape(ui::Shape::circle(), ui::Color::white())
                          .frame(12, 12)
                          .shadow(ui::Color::black(0.2), 1, 0, 0.5)
                          .padding(1.5);
    // The knob moves by a change of alignment, which the animation turns into a slide. With ticks
    // of 0.05 s the switch flips at 0.25 s of toggling, so the slide of 0.225 s ends just after
    // done begins at 0.45 s.
    ui::Alignment const side { on ? ui::HAlign::trailing : ui::HAlign::leading, ui::VAlign::center };
    return ui::shape(ui::Shape::capsule(true), fill)
        .frame(26, 15)
        .overlay(knob, side)
        .animation({ "easeInOut", 0.225 });
}

ui::View placeholderRow(double nameFraction, double rowHeight)
{
    auto const secondary = DesignSystem::secondaryText.resolved();
    // The bar's length is a share of the width offered to the reader: at 200 points, 0.42 gives
    // 84. The inner frame sets that length, and the outer one fills the rest and holds the bar at
    // the leading edge.
    auto const name = ui::sizeReader([nameFraction, secondary](ui::Size available) {
        ui::Frame leading;
        leading.maxWidth = ui::kInfinity;
        leading.alignment = ui::Alignment::leading();
        return ui::shape(ui::Shape::capsule(true), secondary.opacity(0.14))
            .frame(available.width * nameFraction, 7)
            .frame(leading);
    });
    return ui::row({ ui::shape(ui::Shape::rounded(4, true), secondary.opacity(0.16)).frame(14, 14), name, ui::spacer(0),
                       toggleSwitch(false, true) },
        ui::VAlign::center, 10)
        .frame(std::nullopt, rowHeight);
}

// The arrow's two strokes, the same at every moment: the cursor's moves go on a copy of their node.
struct GuideCursorArrows {
    ui::View body() const
    {
        auto const arrow = [](ui::FontWeight weight, ui::Color color) {
            return ui::symbol("cursorarrow.click").font(ui::Font::system(16, weight)).foreground(color);
        };
        // The dark arrow is heavier and 14 percent larger, and lies under the white one, so that
        // it shows as an outline around it.
        return ui::layered({ arrow(ui::FontWeight::semibold, ui::Color::black(0.75)).scale(1.14),
            arrow(ui::FontWeight::regular, ui::Color::white()) });
    }
    friend bool operator==(GuideCursorArrows const&, GuideCursorArrows const&) = default;
};

// The cursor at one place: while it travels, each tick draws it alone.
struct GuideCursor {
    bool pressed;
    // Used only when `place` is null.
    ui::Point offset;
    std::shared_ptr<PermissionGuideCursorPlace const> place;

    ui::View body() const
    {
        auto const offset = place ? *place->offset : this->offset;
        // The press scales the arrow before the offset is applied, so the distance travelled is
        // not scaled with it. The easing of 0.12 s is longer than the callout's tick of 0.05 s, so
        // one move is still running when the next arrives and the steps blend.
        return ui::View(GuideCursorArrows {})
            .shadow(ui::Color::black(0.35), 2, 0, 1)
            .scale(pressed ? 0.86 : 1)
            .offset(offset.x, offset.y)
            .animation({ "easeOut", 0.12 })
            .accessibilityHidden()
            .id("cursor");
    }
    // `place` compares by pointer: a new offset inside it leaves two cursors equal, and the redraw
    // comes from the published value instead.
    friend bool operator==(GuideCursor const&, GuideCursor const&) = default;
};

struct GuideApplicationIcon {
    MacPermission permission;

    ui::View body() const
    {
        return ui::layered({ ui::shape(ui::Shape::rounded(4, true), DesignSystem::accent.resolved()),
                               ui::symbol(std::string(symbolName(permission)))
                                   .font(ui::Font::system(9, ui::FontWeight::semibold))
                                   .foreground(ui::Color::white()) })
            .frame(14, 14);
    }
    friend bool operator==(GuideApplicationIcon const&, GuideApplicationIcon const&) = default;
};

struct GuideApplicationName {
    ui::View body() const
    {
        return ui::text("Orvalin")
            .font(ui::Font::system(11.5, ui::FontWeight::semibold))
            .foreground(DesignSystem::primary.resolved());
    }
    friend bool operator==(GuideApplicationName const&, GuideApplicationName const&) = default;
};

// Holds nothing of the cursor, so a press that has not yet flipped the switch leaves this value
// equal.
struct GuideSwitch {
    bool on;

    ui::View body() const { return toggleSwitch(on, false); }
    friend bool operator==(GuideSwitch const&, GuideSwitch const&) = default;
};

ui::View applicationRow(MacPermission permission, bool switchOn, bool pressed, ui::Point offset, double rowHeight,
    std::shared_ptr<PermissionGuideCursorPlace const> const& place)
{
    auto const accent = DesignSystem::accent.resolved();
    ui::Alignment const trailing { ui::HAlign::trailing, ui::VAlign::center };
    // The cursor is an overlay on the switch, so its offset counts from the switch's trailing edge
    // and it takes no room in the row. Pointing starts at (-36, 0), left of that edge, and ends at
    // (16, 12), below and to the right of it.
    return ui::row({ GuideApplicationIcon { permission }, GuideApplicationName {}, ui::spacer(0),
                       ui::View(GuideSwitch { switchOn }).overlay(GuideCursor { pressed, offset, place }, trailing) },
        ui::VAlign::center, 10)
        .padding({ 4, 8, 4, 8 })
        .background(FilledShape { ui::Shape::rounded(7, true), accent.opacity(0.1) })
        .frame(std::nullopt, rowHeight);
}

// The parts of the card as values of their own, each with its own modifiers inside, so that a tick keeps their
// nodes as they are and renders again only the row whose moment changed.
struct GuideTitleBlock {
    MacPermission permission;
    ui::View body() const { return titleBlock(permission).accessibilityHidden(); }
    friend bool operator==(GuideTitleBlock const&, GuideTitleBlock const&) = default;
};

struct GuideTitleRule {
    ui::View body() const
    {
        return ui::color(DesignSystem::hairline.resolved().opacity(0.55))
            .frame(std::nullopt, 0.5)
            .accessibilityHidden();
    }
    friend bool operator==(GuideTitleRule const&, GuideTitleRule const&) = default;
};

struct GuidePlaceholderRow {
    // A share of the available width, from 0 to 1.
    double nameFraction;
    double rowHeight;
    ui::View body() const { return placeholderRow(nameFraction, rowHeight); }
    friend bool operator==(GuidePlaceholderRow const&, GuidePlaceholderRow const&) = default;
};

struct GuideApplicationRow {
    MacPermission permission;
    bool switchOn;
    bool pressed;
    // Left at zero by the guide's body when `place` is set.
    ui::Point cursorOffset;
    double rowHeight;
    std::shared_ptr<PermissionGuideCursorPlace const> place;
    ui::View body() const { return applicationRow(permission, switchOn, pressed, cursorOffset, rowHeight, place); }
    friend bool operator==(GuideApplicationRow const&, GuideApplicationRow const&) = default;
};

} // namespace

ui::View PermissionGuideView::body() const
{
    auto const shape = ui::Shape::rounded(12, true);
    auto const hairline = DesignSystem::hairline.resolved();
    // With a shared place the row gets a zero offset, so elapsed time alone cannot make two rows
    // differ: pointing at 0.5 s and at 0.6 s gives the same row. Without one, the offset from
    // `demo` has to pass through the row, which then changes with each move.
    auto const rows = ui::column({ GuidePlaceholderRow { 0.42, rowHeight }, GuidePlaceholderRow { 0.3, rowHeight },
                                     GuideApplicationRow { permission, demo.switchOn(), demo.cursorPressed(),
                                         cursorPlace ? ui::Point {} : demo.cursorOffset(), rowHeight, cursorPlace } },
        ui::HAlign::center, 8)
                          .padding({ 12, 14, 12, 14 });
    // The pane's name goes in by placeholder name, so each translation can put it where its
    // sentence needs it.
    auto const spoken = fillingNamedPlaceholders(localizedText("permission.guide.accessibilityLabel", uiLanguageCode()),
        { { "pane", guidePaneTitle(permission) } });
    // The shadow comes after the clip; the other way round, the clip would cut it off at the
    // card's edge.
    return ui::column(
        { GuideTitleBlock { permission }, GuideTitleRule {}, rows.accessibilityHidden() }, ui::HAlign::leading, 0)
        .background(FilledShape { shape, DesignSystem::cardSurface.resolved() })
        .clip(shape)
        .innerStroke(shape, hairline.opacity(0.7), 0.5)
        .shadow(ui::Color::black(0.18), 10, 0, 3)
        .accessibilityLabel(spoken);
}

} // namespace lumora
