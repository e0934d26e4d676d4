/*
 * Checks a panel without any page: its animations, moves, visibility and size limits, and the list
 * of screens it is placed on. Time moves only when a test advances the manual clock, so an
 * animation's end can be tested to the millisecond. Moves are seen through a delegate that logs
 * each origin it is told of.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/appkit/Panel.hpp"
#include "runtime/Clock.hpp"

namespace lumora::appkit {
namespace {

using namespace std::chrono_literals;

struct MoveLog final : PanelDelegate {
    std::vector<ui::Point> moves;
    void windowDidMove(Panel& panel) override { moves.push_back({ panel.frame().x, panel.frame().y }); }
};

struct PanelTest : ::testing::Test {
    ManualClock clock;
    MainExecutor main { clock };
    WindowRegistry windows;
    Screens screens { std::vector<Screen> { { 1, "Écran", { 0, 0, 1440, 900 }, { 0, 25, 1440, 875 } } } };
    MoveLog log;

    // The test owns the panel, so it is destroyed before the fixture's log, screens and registry,
    // which it refers to.
    std::unique_ptr<Panel> makePanel(unsigned mask)
    {
        auto panel = std::make_unique<Panel>(windows, screens, main, ui::Rect { 0, 0, 200, 50 }, mask);
        panel->setDelegate(&log);
        return panel;
    }
};

TEST_F(PanelTest, AGroupAppliesItsTargetsWhenTheClockPassesItsEndThenCompletes)
{
    auto panel = makePanel(windowStyle::nonactivatingPanel);
    std::vector<std::string> events;
    panel->setAlphaValue(0);
    // The completion records the alpha it sees, which shows that the targets are applied before it
    // is called; the cast would turn any value below 1 into 0.
    panel->runAnimationGroup({ 0.22, TimingFunction::easeOut }, { 1.0, ui::Point { 10, 20 } },
        [&] { events.push_back("completed at alpha " + std::to_string(static_cast<int>(panel->alphaValue()))); });
    // One millisecond short of 0.22 s: there are no steps in between, so neither alpha nor origin
    // has changed yet.
    main.advance(219ms);
    EXPECT_EQ(panel->alphaValue(), 0);
    EXPECT_TRUE(log.moves.empty());
    main.advance(1ms);
    EXPECT_EQ(panel->alphaValue(), 1);
    EXPECT_EQ(log.moves, (std::vector<ui::Point> { { 10, 20 } }));
    EXPECT_EQ(events, (std::vector<std::string> { "completed at alpha 1" }));
    EXPECT_TRUE(panel->runningAnimations().empty());
}

TEST_F(PanelTest, SettingAnAnimatedPropertyEndsItsAnimationButTheGroupStillCompletes)
{
    auto panel = makePanel(windowStyle::nonactivatingPanel);
    int completions = 0;
    panel->runAnimationGroup({ 0.16, TimingFunction::easeIn }, { 0.0, ui::Point { 5, 5 } }, [&] { ++completions; });
    // Drops the alpha target of 0 from the running group but leaves its origin target, so 0.5
    // survives the end.
    panel->setAlphaValue(0.5);
    main.advance(200ms);
    EXPECT_EQ(panel->alphaValue(), 0.5);
    EXPECT_EQ(panel->frame().x, 5) << "the origin still animated";
    EXPECT_EQ(completions, 1);
}

TEST_F(PanelTest, EveryMoveIsToldAndAUserMoveStaysOnItsScreen)
{
    auto panel = makePanel(windowStyle::nonactivatingPanel);
    panel->setFrameOrigin({ 100, 100 });
    // The origin stays the same, so no move is told; the flag asks for the one redraw counted
    // below.
    panel->setFrame({ 100, 100, 300, 60 }, true);
    // The point is the wanted origin. It is held to 1440 - 300 = 1140 across and to 0 at the
    // bottom, so the limit is the whole screen and not its visible frame, which starts at 25.
    panel->userMove({ 5000, -40 });
    EXPECT_EQ(log.moves, (std::vector<ui::Point> { { 100, 100 }, { 1140, 0 } }));
    EXPECT_EQ(panel->redraws(), 1);
}

TEST_F(PanelTest, OrdinaryPanelsHideWithAnInactiveApplicationNonActivatingOnesDoNot)
{
    auto utility = makePanel(windowStyle::titled | windowStyle::utilityWindow);
    auto overlay = makePanel(windowStyle::nonactivatingPanel);
    utility->makeKeyAndOrderFront();
    overlay->orderFrontRegardless();
    // Being the key window and being visible are separate: this panel is key while still hidden.
    EXPECT_TRUE(utility->isKeyWindow());
    EXPECT_FALSE(overlay->isKeyWindow());
    EXPECT_FALSE(utility->isVisible()) << "the application is not active";
    EXPECT_TRUE(overlay->isVisible());
    windows.activate();
    EXPECT_TRUE(utility->isVisible());

    utility->close();
    EXPECT_FALSE(utility->isOrderedIn());
    // A closed panel is only ordered out and can be shown again.
    utility->orderFrontRegardless();
    EXPECT_TRUE(utility->isOrderedIn());
}

TEST_F(PanelTest, MinimumSizeAndCentring)
{
    auto panel = makePanel(windowStyle::titled);
    panel->minSize = { 480, 320 };
    // Each side is raised to its minimum: 100 by 100 becomes 480 by 320.
    panel->setFrame({ 0, 0, 100, 100 }, false);
    EXPECT_EQ(panel->frame().size(), (ui::Size { 480, 320 }));
    panel->center();
    // Half of the space left over: (1440 - 480) / 2 = 480.
    EXPECT_EQ(panel->frame().x, 480);
    EXPECT_EQ(panel->screen()->displayNumber, 1);
}

TEST(Screens, TheMouseTestIsUnflippedAndEveryListChangeIsAnnounced)
{
    ui::Rect const frame { 0, 0, 100, 100 };
    // The left and top edges belong to the rectangle, the right and bottom ones do not, so
    // touching screens do not both claim a point on their shared edge.
    EXPECT_TRUE(mouseInRect({ 0, 100 }, frame));
    EXPECT_FALSE(mouseInRect({ 0, 0 }, frame));
    EXPECT_FALSE(mouseInRect({ 100, 50 }, frame));
    Screens screens;
    EXPECT_FALSE(screens.mainScreen());
    int changes = 0;
    auto connection = screens.screenParametersChanged().connect([&] { ++changes; });
    screens.setScreens({ { 2, "A", frame, frame } });
    // The same list again still counts as a change; nothing compares it with the old one.
    screens.setScreens({ { 2, "A", frame, frame } });
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(screens.mainScreen()->localizedName, "A");
    bool told = false;
    auto reduce = screens.reduceMotionChanged().connect([&](bool on) { told = on; });
    screens.setReduceMotion(true);
    EXPECT_TRUE(told);
    EXPECT_TRUE(screens.accessibilityDisplayShouldReduceMotion());
}

} // namespace
} // namespace lumora::appkit
