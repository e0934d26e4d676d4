/*
 * Checks the dictation overlay's panel: where it appears, how it fades, what it remembers and
 * which phase it shows. A manual clock drives the animations and the failure delay, so tests step
 * to the exact millisecond around an end. Positions are stored per screen as fractions of the room
 * the panel can move in, so they survive a change of panel size. The controller, the screens, the
 * defaults and the level meter are shared through the fixture, and tests act on one and read the
 * effect on another.
 */
#include <gtest/gtest.h>

#include "audio/DictationLevelMeter.hpp"
#include "overlay/DictationOverlayController.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/ui/Inspector.hpp"
#include "runtime/Clock.hpp"
#include "system/GlobalShortcut.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using appkit::Screen;

// A 1440 × 900 screen whose visible frame leaves 25 points of Dock at the bottom: 1440 × 875.
Screen const laptop { 1, "Écran intégré", { 0, 0, 1440, 900 }, { 0, 25, 1440, 875 } };
// Has no screen number, which makes its saved position use the name. It lies to the right of the
// laptop, so its x range starts at 1440.
Screen const projector { std::nullopt, "Projecteur", { 1440, 0, 1920, 1080 }, { 1440, 0, 1920, 1050 } };

struct OverlayControllerTest : ::testing::Test {
    ManualClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    appkit::Screens screens { std::vector<appkit::Screen> { laptop } };
    appkit::WindowRegistry windows;
    std::shared_ptr<DictationLevelMeter> meter = std::make_shared<DictationLevelMeter>(main, clock);
    // Comes last because it is built from the members above.
    DictationOverlayController controller { { defaults, screens, windows, main, meter } };

    // Valid after a first show; until then the controller has no panel and this would dereference
    // null.
    appkit::Panel& panel() { return *controller.panel(); }
    ui::Point origin() { return { panel().frame().x, panel().frame().y }; }
    void showAndSettle(int elapsed = 0)
    {
        controller.show(elapsed);
        // 220 ms is the length of the showing animation, so the panel is at its final place and
        // opacity afterwards.
        main.advance(220ms);
    }
};

TEST_F(OverlayControllerTest, FirstShowRisesTenPointsIntoPlaceCentredAboveTheVisibleBottom)
{
    EXPECT_EQ(controller.panel(), nullptr);
    controller.show(3);

    EXPECT_EQ(panel().styleMask(), 128U);
    EXPECT_EQ(panel().level, 25);
    EXPECT_EQ(panel().collectionBehavior, 257U);
    EXPECT_TRUE(panel().movableByWindowBackground);
    EXPECT_EQ(panel().frame().size(), (ui::Size { 268, 54 }));
    // Centred: (1440 - 268) / 2 = 586. The final y is 25 for the visible bottom plus a margin of
    // 24, so 49, and the rise starts at 39.
    EXPECT_EQ(origin(), (ui::Point { 586, 39 })) << "10 below its place";
    EXPECT_EQ(panel().alphaValue(), 0);
    EXPECT_TRUE(panel().isVisible());
    EXPECT_FALSE(windows.isActive()) << "showing never activates the application";
    ASSERT_EQ(panel().runningAnimations().size(), 1U);
    auto const animation = panel().runningAnimations().front();
    EXPECT_EQ(animation.group.durationSeconds, 0.22);
    EXPECT_EQ(animation.group.timing, appkit::TimingFunction::easeOut);

    main.advance(219ms);
    // The animated value is not interpolated here: it stays at its start until the last
    // millisecond.
    EXPECT_EQ(panel().alphaValue(), 0);
    main.advance(1ms);
    EXPECT_EQ(origin(), (ui::Point { 586, 49 }));
    EXPECT_EQ(panel().alphaValue(), 1);
    EXPECT_FALSE(defaults.isPresent("orvalin.overlay.1.x")) << "the controller's own moves are not remembered";
    EXPECT_EQ(*controller.state().elapsed, 3);
    EXPECT_EQ(*controller.state().shortcut, GlobalShortcut::defaultDictation().displayName());
}

TEST_F(OverlayControllerTest, ReduceMotionShowsAndHidesAtOnce)
{
    screens.setReduceMotion(true);
    controller.show(0);
    EXPECT_EQ(origin(), (ui::Point { 586, 49 }));
    EXPECT_EQ(panel().alphaValue(), 1);
    EXPECT_TRUE(panel().runningAnimations().empty());
    controller.hide();
    EXPECT_FALSE(panel().isVisible());
}

// Height of the first bar of the overlay's meter, as the panel's content draws it.
double firstBarHeight(appkit::Panel& panel)
{
    // Builds a new graph on each call, so the height reflects the settings in force at that
    // moment.
    ui::ViewGraph graph { panel.contentView() };
    ui::Inspector ui { graph, panel.frame().size() };
    auto const& bars = ui.byId("bars").node();
    auto const bar = ui.first([&](ui::Node const& n) {
        // Identities are prefixed by those of their ancestors, so the prefix keeps shapes inside
        // "bars" and the inequality drops the container.
        return n.kind == ui::NodeKind::shape && n.identity.starts_with(bars.identity) && n.identity != bars.identity;
    });
    return bar->frame().height;
}

TEST_F(OverlayControllerTest, TheViewsDrawWithTheDesktopsReduceMotion)
{
    showAndSettle();
    // 0.22 is the share of the 18-point height a silent bar keeps: 3.96 points.
    EXPECT_NEAR(firstBarHeight(panel()), 0.22 * 18, 1e-9) << "silence";
    screens.setReduceMotion(true);
    // 0.78 * 0.6 * 0.55 = 0.2574, plus 0.22 gives 0.4774 of 18, or about 8.59 points. The panel is
    // not shown again in between.
    EXPECT_NEAR(firstBarHeight(panel()), (0.22 + 0.78 * 0.6 * 0.55) * 18, 1e-9) << "the still picture";
}

TEST_F(OverlayControllerTest, ADragToTheTopRightIsRememberedAcrossAStyleChange)
{
    showAndSettle();
    // Beyond the furthest origin, 1172 by 846 for a 268 × 54 panel, so both fractions are held at
    // 1.
    panel().userMove({ 1440, 900 });
    EXPECT_EQ(defaults.doubleForKey("orvalin.overlay.1.x"), 1.0);
    EXPECT_EQ(defaults.doubleForKey("orvalin.overlay.1.y"), 1.0);

    controller.hide();
    main.advance(160ms);
    controller.setStyle(DictationOverlayStyle::carte);
    showAndSettle();
    // A fraction of 1 puts the larger or smaller panel against the same corner: 1440 - 244 = 1196
    // and 900 - 74 = 826.
    EXPECT_EQ(panel().frame(), (ui::Rect { 1440 - 244, 900 - 74, 244, 74 }));
}

TEST_F(OverlayControllerTest, PositionsAreRememberedPerScreen)
{
    screens.setScreens({ laptop, projector });
    showAndSettle();
    panel().userMove({ 0, 25 });
    EXPECT_EQ(defaults.doubleForKey("orvalin.overlay.1.x"), 0.0);
    controller.hide();
    main.advance(160ms);

    // The pointer lies within the projector's frame, which makes that screen the one for the next
    // show.
    screens.setMouseLocation({ 2000, 500 });
    showAndSettle();
    EXPECT_EQ(origin(), (ui::Point { 1440 + 960 - 134, 24 })) << "the default place on the projector";
    EXPECT_FALSE(defaults.isPresent("orvalin.overlay.Projecteur.x"));
    panel().userMove({ 1500, 500 });
    EXPECT_TRUE(defaults.isPresent("orvalin.overlay.Projecteur.x")) << "a screen without number goes by its name";
}

TEST_F(OverlayControllerTest, ResetForgetsConnectedScreensOnlyAndMovesThePanel)
{
    // Screen 7 is not connected, so its position has to survive the reset.
    defaults.set("orvalin.overlay.7.x", 0.5);
    defaults.set("orvalin.overlay.7.y", 0.5);
    showAndSettle();
    panel().userMove({ 0, 25 });
    controller.resetSavedPositions();
    EXPECT_FALSE(defaults.isPresent("orvalin.overlay.1.x"));
    EXPECT_FALSE(defaults.isPresent("orvalin.overlay.1.y"));
    EXPECT_TRUE(defaults.isPresent("orvalin.overlay.7.x"));
    // Read without advancing the clock: the move back is immediate.
    EXPECT_EQ(origin(), (ui::Point { 586, 49 }));
}

TEST_F(OverlayControllerTest, OneRememberedFractionAloneOrOutOfRangeValues)
{
    defaults.set("orvalin.overlay.1.x", 1.0);
    EXPECT_EQ(controller.panelOrigin(0), (ui::Point { 586, 49 })) << "both fractions are needed";
    defaults.set("orvalin.overlay.1.y", -3.0);
    defaults.set("orvalin.overlay.1.x", 7.0);
    // The stored 7 is treated as 1 and the stored -3 as 0, giving x = 1440 - 268 = 1172 and y =
    // 25, the visible bottom.
    EXPECT_EQ(controller.panelOrigin(0), (ui::Point { 1440 - 268, 25 }));
    screens.setScreens({});
    EXPECT_EQ(controller.panelOrigin(0), (ui::Point { 0, 0 }));
}

TEST_F(OverlayControllerTest, AFailureHidesAfterFourSecondsUnlessAShowComesFirst)
{
    showAndSettle();
    meter->level = 0.8;
    controller.showFailure("Réseau");
    EXPECT_EQ(*controller.state().phase, DictationOverlayPhase::failed);
    EXPECT_EQ(*meter->level, 0.0);
    main.advance(3999ms);
    EXPECT_TRUE(panel().isVisible());
    // One millisecond completes the four seconds, and 160 ms more let the fade-out finish.
    main.advance(1ms + 160ms);
    EXPECT_FALSE(panel().isVisible());
    EXPECT_EQ(*controller.state().phase, DictationOverlayPhase::listening);

    showAndSettle();
    controller.showFailure("Réseau");
    main.advance(2s);
    controller.show(7);
    // Well past the four seconds of the failure, so its pending hide would have shown by now had
    // the new show not cancelled it.
    main.advance(10s);
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(*controller.state().phase, DictationOverlayPhase::listening);
}

TEST_F(OverlayControllerTest, AFailureDuringTheFadeOutStopsItAndIsSeen)
{
    showAndSettle();
    controller.hide();
    main.advance(100ms);
    controller.showFailure("Micro débranché");
    EXPECT_EQ(panel().alphaValue(), 1);
    // 200 ms after hide() the 160 ms fade would have ended; its completion must neither hide the
    // panel nor clear the failure.
    main.advance(100ms);
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(panel().alphaValue(), 1) << "the fade does not take the failure to 0";
    main.advance(4s + 160ms);
    EXPECT_FALSE(panel().isVisible());
    EXPECT_EQ(panel().alphaValue(), 1);
}

TEST_F(OverlayControllerTest, HideWhileHiddenResetsTheStateButKeepsTheActions)
{
    int stops = 0;
    controller.state().onStop = [&] { ++stops; };
    controller.state().message = "vieux";
    meter->level = 0.4;
    controller.hide();
    EXPECT_EQ(*controller.state().message, "");
    EXPECT_EQ(*meter->level, 0.0);
    // With no panel visible, hide() clears the message and the level but leaves the callback in
    // place.
    controller.state().onStop();
    EXPECT_EQ(stops, 1);

    showAndSettle();
    controller.hide();
    // The callback must still be callable after the actions are dropped, merely without effect.
    controller.state().onStop();
    EXPECT_EQ(stops, 1) << "a visible overlay drops its actions when hidden";
}

TEST_F(OverlayControllerTest, PhaseChangesNeedAVisiblePanel)
{
    controller.showWeakSignal("faible");
    controller.showFinalizing();
    controller.showFailure("x");
    EXPECT_EQ(*controller.state().phase, DictationOverlayPhase::listening);
    // Ignored calls do not create the panel either.
    EXPECT_EQ(controller.panel(), nullptr);

    showAndSettle();
    controller.showWeakSignal("faible");
    EXPECT_EQ(*controller.state().phase, DictationOverlayPhase::weakSignal);
    controller.showFinalizing();
    // Finalizing outranks a weak signal: the late warning changes neither the phase nor the
    // message.
    controller.showWeakSignal("encore");
    EXPECT_EQ(*controller.state().phase, DictationOverlayPhase::finalizing);
    EXPECT_EQ(*controller.state().message, "");
}

TEST_F(OverlayControllerTest, AStyleChangeWhileHiddenResizesWithoutMoving)
{
    showAndSettle();
    controller.hide();
    main.advance(160ms);
    auto const before = origin();
    auto const shadows = panel().shadowInvalidations();
    controller.setStyle(DictationOverlayStyle::halo);
    EXPECT_EQ(defaults.stringForKey("orvalin.overlay-style"), "halo");
    // The origin is kept, so a hidden panel is off centre for its new width until the next show
    // places it again.
    EXPECT_EQ(panel().frame(), (ui::Rect { before.x, before.y, 96, 96 }));
    EXPECT_EQ(panel().shadowInvalidations(), shadows + 1);
    showAndSettle();
    // Half of 1440 less half of 96 gives 672.
    EXPECT_EQ(origin(), (ui::Point { 720 - 48, 49 }));
}

TEST_F(OverlayControllerTest, AScreenChangeMovesAVisiblePanelToItsPlace)
{
    showAndSettle();
    screens.setScreens({ { 1, "Écran intégré", { 0, 0, 1920, 1200 }, { 0, 40, 1920, 1160 } } });
    // The move follows from queued work on the main executor, without any clock time passing.
    main.runUntilIdle();
    // 1920 / 2 - 268 / 2 = 826, and 40 + 24 = 64 above the new visible bottom.
    EXPECT_EQ(origin(), (ui::Point { 960 - 134, 64 }));
    EXPECT_FALSE(defaults.isPresent("orvalin.overlay.1.x"));
}

} // namespace
} // namespace lumora
