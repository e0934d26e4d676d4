/*
 * Pins the numbers behind the overlay's drawn decorations: bar heights, ring line width, wave
 * points, panel outlines and the recording dot. Most tests call a geometry function or value type
 * directly with fixed sizes and compare the result with figures worked out by hand. The
 * level-driven helpers share two rules checked here: a level outside 0 to 1 is clamped, and reduce
 * motion replaces the level by 0.6. The dot is the exception, being built in a view graph and read
 * back through its node's modifiers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "overlay/OverlayDecorations.hpp"
#include "platform/ui/Inspector.hpp"

namespace lumora {
namespace {

// The first 5 is the number of bars and 20 the tallest height, so the expected heights below are
// fractions of 20.
LevelBars fiveBars(double level, bool reduceMotion = false)
{
    return LevelBars { level, 5, 3, 20, 3, false, ui::Color::black(), reduceMotion };
}

TEST(LevelBars, SilenceKeepsTwentyTwoPercentAndFullLevelFollowsTheWeights)
{
    for (double height : fiveBars(0).barHeights()) {
        // 0.22 × 20 = 4.4, the same for each bar, because at level 0 the weights add nothing.
        EXPECT_NEAR(height, 4.4, 1e-9);
    }
    auto const full = fiveBars(1).barHeights();
    EXPECT_NEAR(full[2], 20, 1e-9);
    // The middle bar reaches the full 20, while the outer one stops at 20 × (0.22 + 0.78 × 0.55) =
    // 12.98.
    EXPECT_NEAR(full[0], 12.98, 1e-9);
}

TEST(LevelBars, LevelsOutsideTheRangeAreClampedAndReduceMotionDrawsSixTenths)
{
    EXPECT_EQ(fiveBars(1.7).barHeights(), fiveBars(1).barHeights());
    EXPECT_EQ(fiveBars(-0.3).barHeights(), fiveBars(0).barHeights());
    for (double input : { -1.0, 0.0, 0.3, 1.0, 5.0 }) {
        EXPECT_EQ(fiveBars(input, true).barHeights(), fiveBars(0.6).barHeights()) << input;
        // The width runs over 3.5 points above the base, so at 0.6 it is 1.5 + 2.1 = 3.6 whatever
        // the input.
        EXPECT_EQ(ringLineWidth(1.5, input, true), 1.5 + 3.5 * 0.6) << input;
    }
}

TEST(LevelBars, RowsLongerThanTwelveRepeatTheWeights)
{
    LevelBars bars { 1, 14, 3, 10, 3, false, ui::Color::black(), false };
    auto const heights = bars.barHeights();
    ASSERT_EQ(heights.size(), 14U);
    EXPECT_EQ(heights[12], heights[0]);
    EXPECT_EQ(heights[13], heights[1]);
    // Guards the two checks above: if all heights were equal, they would pass without any
    // repetition of the weights.
    EXPECT_NE(heights[12], heights[2]);
}

TEST(LevelRing, LineWidthGrowsWithTheClampedLevel)
{
    EXPECT_EQ(ringLineWidth(1.5, 0, false), 1.5);
    EXPECT_EQ(ringLineWidth(1.5, 1, false), 5.0);
    EXPECT_EQ(ringLineWidth(1.5, 3, false), 5.0);
}

TEST(LevelWave, TwoPeriodsSampledEveryTwoPointsSwingingUpFirst)
{
    auto const points = wavePoints(1, { 50, 18 }, false);
    ASSERT_EQ(points.size(), 27U) << "the start, then x = 0, 2, ..., 50";
    EXPECT_EQ(points.front(), (ui::Point { 0, 9 }));
    EXPECT_EQ(points.back().x, 50);
    // A quarter period in (x = 6.25 would be the peak): y is above the middle on screen, that is smaller.
    EXPECT_LT(points[4].y, 9);
    // Screen y grows downwards, so the crest of the wave is the smallest y.
    double highest = 9;
    for (auto const& p : points) {
        highest = std::min(highest, p.y);
    }
    // The samples miss the peak at x = 6.25; the nearest, x = 6, rises about 7.98, hence the wide
    // tolerance.
    EXPECT_NEAR(9 - highest, 8, 0.2) << "amplitude 2 + 6 at full level";
    // Level -1 clamps to 0, which leaves the amplitude of 2. Index 4 is x = 6, since the start
    // point comes before the sample at x = 0.
    EXPECT_NEAR(
        9 - std::min(wavePoints(-1, { 50, 18 }, false)[4].y, 9.0), 2 * std::sin(4 * std::numbers::pi * 6 / 50), 1e-9);
    auto const still = wavePoints(0.1, { 50, 18 }, true);
    EXPECT_EQ(still, wavePoints(0.6, { 50, 18 }, false));
}

TEST(OverlayPanelShape, OutlinesOfTheFourCorners)
{
    ui::Rect const pill { 0, 0, 172, 48 };
    OverlayPanelShape const capsule { OverlayCorner::pill(), 0 };
    // A pill's radius is half the shorter side: 48 / 2 = 24. Insetting by 1 takes 2 off each side,
    // so the radius becomes 46 / 2 = 23.
    EXPECT_EQ(capsule.path(pill).radii.topLeading, 24);
    auto const inset = capsule.inset(1).path(pill);
    EXPECT_EQ(inset.rect, (ui::Rect { 1, 1, 170, 46 }));
    EXPECT_EQ(inset.radii.bottomTrailing, 23);

    auto const bubble = OverlayPanelShape { OverlayCorner::bubble(), 0 }.path({ 0, 0, 252, 52 });
    EXPECT_EQ(bubble.radii, (ui::CornerRadii { 24, 24, 24, 8 }));
    OverlayPanelShape const circle { OverlayCorner::circle(), 0 };
    OverlayPanelShape const fixed { OverlayCorner::fixed(12), 0 };
    OverlayPanelShape const speech { OverlayCorner::bubble(), 0 };
    EXPECT_TRUE(circle.path({ 0, 0, 96, 96 }).ellipse);
    EXPECT_EQ(fixed.path({ 0, 0, 10, 10 }).radii.topTrailing, 12);
    EXPECT_EQ(speech.inset(0.5).shape(), ui::Shape::uneven({ 24, 24, 24, 8 }).inset(0.5));
    EXPECT_EQ(circle.shape().kind, ui::Shape::Kind::ellipse);
}

TEST(RecordingDot, PulsesUnlessReduceMotionIsOn)
{
    struct Host {
        bool reduceMotion;
        ui::View body() const { return ui::View(RecordingDot { ui::Color::black(), reduceMotion }).id("dot"); }
    };
    for (bool reduceMotion : { false, true }) {
        ui::ViewGraph graph { Host { reduceMotion } };
        ui::Inspector ui { graph };
        auto const& dot = ui.byId("dot").node();
        // Index 1 relies on the order in which RecordingDot applies its modifiers; adding one
        // before the opacity means changing this line.
        auto const opacity = std::get<ui::Opacity>(dot.modifiers.at(1)).value;
        EXPECT_EQ(opacity, reduceMotion ? 1 : 0.45) << "dimmed once it appeared, unless reduce motion";
        EXPECT_EQ(dot.animation.has_value(), !reduceMotion);
        if (dot.animation) {
            EXPECT_TRUE(dot.animation->repeatsForever);
            EXPECT_EQ(dot.animation->durationSeconds, 1.6);
        }
    }
}

} // namespace
} // namespace lumora
