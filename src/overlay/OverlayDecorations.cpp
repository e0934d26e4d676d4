/*
 * Draws the parts of the overlay: the panel outline, the level meters, the recording dot and the
 * hover buttons. A meter's level first goes through meterLevel(), and the result sets bar heights,
 * ring thickness or wave amplitude before animatedMeter() finishes the view. Meters hold plain
 * values and show a new level by being rebuilt; the dot and the hover buttons keep a State flag
 * that is set when they appear and drives their opacity.
 */
#include "overlay/OverlayDecorations.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/LocalizedCatalogStore.hpp"
#include "overlay/OverlayPalette.hpp"
#include "platform/ui/Views.hpp"

namespace lumora {
namespace {

ui::Animation const levelAnimation { "linear", 0.08 };

// Meters follow the level with a short linear animation, except under Reduce Motion.
ui::View animatedMeter(ui::View view, bool reduceMotion)
{
    view = view.accessibilityHidden();
    return reduceMotion ? view : view.animation(levelAnimation);
}

ui::View barRow(
    std::vector<double> const& heights, double barWidth, double spacing, ui::Shape const& shape, ui::Color tint)
{
    std::vector<ui::View> bars;
    bars.reserve(heights.size());
    for (double height : heights) {
        bars.push_back(ui::shape(shape, tint).frame(barWidth, height));
    }
    return ui::row(std::move(bars), ui::VAlign::center, spacing);
}

std::vector<double> heightsFor(double level, int count, double fullHeight, bool reduceMotion)
{
    double const c = meterLevel(level, reduceMotion);
    std::vector<double> heights;
    heights.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        heights.push_back(barHeightFraction(static_cast<std::size_t>(i), c) * fullHeight);
    }
    return heights;
}

} // namespace

OverlayPanelShape::Outline OverlayPanelShape::path(ui::Rect in) const
{
    // Both sides lose the inset: 100 by 40 inset by 1 becomes 98 by 38, and a pill then has radius
    // 19. The clamp keeps a large inset from giving a negative size.
    ui::Rect const r { in.x + insetAmount, in.y + insetAmount, std::max(in.width - 2 * insetAmount, 0.0),
        std::max(in.height - 2 * insetAmount, 0.0) };
    switch (corner.kind) {
    case OverlayCorner::Kind::fixed:
        return { r, { corner.radius, corner.radius, corner.radius, corner.radius }, false };
    case OverlayCorner::Kind::pill: {
        double const radius = r.height / 2;
        return { r, { radius, radius, radius, radius }, false };
    }
    case OverlayCorner::Kind::bubble:
        // shape() repeats these four radii; change both together or the two outlines differ.
        return { r, { 24, 24, 24, 8 }, false };
    case OverlayCorner::Kind::circle:
        return { r, { r.width / 2, r.width / 2, r.width / 2, r.width / 2 }, true };
    }
    return { r, {}, false };
}

ui::Shape OverlayPanelShape::shape() const
{
    ui::Shape s;
    switch (corner.kind) {
    case OverlayCorner::Kind::fixed:
        s = ui::Shape::rounded(corner.radius, true);
        break;
    case OverlayCorner::Kind::pill:
        s = ui::Shape::capsule(true);
        break;
    case OverlayCorner::Kind::bubble:
        s = ui::Shape::uneven({ 24, 24, 24, 8 }, true);
        break;
    case OverlayCorner::Kind::circle:
        s = ui::Shape::ellipse();
        break;
    }
    return s.inset(insetAmount);
}

double meterLevel(double level, bool reduceMotion) { return std::clamp(reduceMotion ? 0.6 : level, 0.0, 1.0); }

// A bar keeps 22 percent of its full height at level 0, so a silent meter stays visible. The index
// wraps, so rows longer than the weight table stay inside it, and the cap removes any rounding
// above 1.
double barHeightFraction(std::size_t index, double c)
{
    return std::min(0.22 + 0.78 * c * levelWeights[index % std::size(levelWeights)], 1.0);
}

// A 1.5-point ring grows to 5 points at full level and stays at 3.6 under Reduce Motion.
double ringLineWidth(double lineWidth, double level, bool reduceMotion)
{
    return lineWidth + 3.5 * meterLevel(level, reduceMotion);
}

// The angle runs from 0 to -4 pi, so two full periods fit any width. The amplitude is 2 points at
// silence and 8 at full level, which keeps the line between 1 and 17 in a height of 18.
std::vector<ui::Point> wavePoints(double level, ui::Size size, bool reduceMotion)
{
    double const amplitude = 2 + 6 * meterLevel(level, reduceMotion);
    double const middle = size.height / 2;
    std::vector<ui::Point> points { { 0, middle } };
    for (int step = 0; 2.0 * step <= size.width; ++step) {
        double const x = 2.0 * step;
        // A width of 0 still gets the step at x = 0, where the division would be 0 / 0.
        double const angle = size.width > 0 ? -4 * std::numbers::pi * x / size.width : 0;
        points.push_back({ x, middle + amplitude * std::sin(angle) });
    }
    return points;
}

std::vector<double> LevelBars::barHeights() const { return heightsFor(level, count, maxHeight, reduceMotion); }

ui::View LevelBars::body() const
{
    auto const shape = squared ? ui::Shape::rectangle() : ui::Shape::capsule(true);
    return animatedMeter(
        barRow(barHeights(), barWidth, spacing, shape, tint).frame(std::nullopt, maxHeight), reduceMotion);
}

ui::View LevelColumns::body() const
{
    // The callback gets its size from the reader, outside this function's own code, so it holds a
    // copy of the settings rather than a pointer to an object that may be temporary.
    auto const self = *this;
    return animatedMeter(ui::sizeReader([self](ui::Size offered) {
        return barRow(heightsFor(self.level, self.count, offered.height, self.reduceMotion), self.barWidth,
            self.spacing, ui::Shape::capsule(true), self.tint)
            .frame(offered.width, offered.height);
    }),
        reduceMotion);
}

ui::View LevelRing::body() const
{
    auto const circle = ui::Shape::circle();
    return animatedMeter(
        ui::shape(circle, ui::Color::clear()).stroke(circle, tint, ringLineWidth(lineWidth, level, reduceMotion)),
        reduceMotion);
}

ui::View LevelWave::body() const
{
    auto const self = *this;
    return animatedMeter(ui::sizeReader([self](ui::Size offered) {
        return ui::shape(ui::Shape::path(wavePoints(self.level, offered, self.reduceMotion), 2), self.tint)
            .frame(offered.width, offered.height);
    }),
        reduceMotion);
}

ui::View RecordingDot::body() const
{
    auto view = ui::shape(ui::Shape::circle(), tint).frame(6, 6).opacity(*dimmed ? 0.45 : 1).accessibilityHidden();
    // Returning before onAppear is attached leaves the flag unset, so the dot rests at full
    // opacity.
    if (reduceMotion) {
        return view;
    }
    // Setting the flag on appear gives the animation its change, from opacity 1 towards 0.45.
    auto const flag = dimmed;
    return view.animation({ "easeInOut", 1.6, true }).onAppear([flag] { flag.set(true); });
}

ui::View HoverActions::body() const
{
    auto const language = uiLanguageCode();
    auto face = [](std::string symbolName) {
        return ui::symbol(std::move(symbolName))
            .font(ui::Font::system(10, ui::FontWeight::semibold))
            .foreground(OverlayPalette::inkOnDark)
            .frame(22, 22)
            .background(ui::Color::white(0.12), ui::Shape::circle())
            .innerStroke(ui::Shape::circle(), OverlayPalette::hairlineOnDark, 1);
    };
    // Calling an empty std::function throws, so a missing handler is replaced by one that does
    // nothing; the cancel button does the same.
    auto const stop = ui::button(
        face("stop.fill"), onStop ? onStop : [] {})
                          .buttonStyle(ui::ButtonStyle::plain)
                          .accessibilityLabel(localizedText("overlay.action.stop", language))
                          .id("stop");
    auto const cancel = ui::button(
        face("xmark"), onCancel ? onCancel : [] {})
                            .buttonStyle(ui::ButtonStyle::plain)
                            .accessibilityLabel(localizedText("overlay.action.cancel", language))
                            .id("cancel");
    auto const flag = shown;
    auto const appear = reduceMotion;
    auto view = ui::layered({ ui::shape(OverlayPanelShape { corner, 0 }.shape(), OverlayPalette::actionBackground),
                                ui::row({ stop, cancel }, ui::VAlign::center, 8) })
                    .opacity(*shown ? 1 : 0)
                    .onAppear([flag] { flag.set(true); });
    // The view starts at opacity 0 and turns to 1 on appear. Under Reduce Motion that change still
    // happens, but without the fade.
    return appear ? view : view.animation({ "easeOut", 0.12 });
}

} // namespace lumora
