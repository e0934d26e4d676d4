/*
 * Drives the dictation overlay through its controller on a simulated screen, with time moved by
 * hand and no browser. The controller creates a panel, the fixture adds it to the surface, and an
 * inspector reads the surface's view graph. Fades and the automatic hiding progress only when the
 * executor is advanced, so a test must move time past a fade before it checks the settled state.
 * The pointer tests use hover, press and drag on the inspected nodes.
 */
#include <gtest/gtest.h>

#include "overlay/DictationOverlayController.hpp"
#include "platform/appkit/PanelSurface.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/ui/Inspector.hpp"
#include "runtime/Clock.hpp"

// The dictation overlay as the simulated screen shows it, driven as a person would with the pointer.

namespace lumora {
namespace {

using namespace std::chrono_literals;

// A 1440 × 900 screen whose visible frame leaves 25 points of Dock at the bottom: 1440 × 875.
appkit::Screen const dockedScreen { 1, "Écran intégré", { 0, 0, 1440, 900 }, { 0, 25, 1440, 875 } };

// The connection is made in the constructor, ahead of the first show, since a panel created before
// it would not be on the surface. It is also the last member, so it is cut before the surface its
// callback uses.
struct OverlaySurfaceTest : ::testing::Test {
    OverlaySurfaceTest()
    {
        created = controller.panelCreated().connect(
            [this](appkit::Panel* const& panel) { surface.addPanel("overlayPanel", *panel); });
    }

    ManualClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    appkit::Screens screens { std::vector<appkit::Screen> { dockedScreen } };
    appkit::WindowRegistry windows;
    DictationOverlayController controller { { defaults, screens, windows, main, nullptr } };
    appkit::PanelSurface surface { windows, screens }; // goes before the panel it shows
    ui::Connection created;

    ui::Inspector inspector() { return ui::Inspector(surface.graph(), surface.size()); }
    bool overlayShown()
    {
        auto ui = inspector();
        return ui.exists([](ui::Node const& n) { return n.id == "overlayPanel"; });
    }
    // Reads the first opacity modifier of the panel's node, and takes 1 when there is none. The
    // panel must be on the surface.
    double overlayOpacity()
    {
        auto ui = inspector();
        for (auto const& modifier : ui.byId("overlayPanel").node().modifiers) {
            if (auto const* o = std::get_if<ui::Opacity>(&modifier)) {
                return o->value;
            }
        }
        return 1;
    }
};

TEST_F(OverlaySurfaceTest, TheOverlayFadesInAtItsPlaceFollowsThePhasesAndFadesOut)
{
    defaults.set("orvalin.overlay-style", std::string("classic"));
    controller.show(3);
    ASSERT_TRUE(overlayShown());
    // The panel is there at once but transparent; the fade in takes 220 ms.
    EXPECT_EQ(overlayOpacity(), 0);
    main.advance(220ms);
    EXPECT_EQ(overlayOpacity(), 1);
    auto ui = inspector();
    // Centred: (1440 - 268) / 2 = 586. The 49 is the 25 points of Dock plus a margin of 24, and
    // the 54 is the panel's height.
    EXPECT_EQ(ui.byId("overlayPanel").frame(), (ui::Rect { 586, 900 - 49 - 54, 268, 54 }));
    EXPECT_EQ(ui.byId("timer").text(), "00:03");

    controller.showFinalizing();
    EXPECT_TRUE(inspector().exists([](ui::Node const& n) { return n.id == "spinner"; }));
    controller.showFailure("Micro indisponible");
    EXPECT_TRUE(inspector().hasText("Micro indisponible"));

    // A failure hides itself after 4 seconds. At that moment the fade out only begins, so the
    // panel leaves the surface 160 ms later.
    main.advance(4s);
    EXPECT_TRUE(overlayShown()) << "fading out";
    main.advance(160ms);
    EXPECT_FALSE(overlayShown());
}

TEST_F(OverlaySurfaceTest, HoveringShowsStopAndCancelWhichRunTheirActions)
{
    std::vector<std::string> calls;
    controller.state().onStop = [&] { calls.push_back("stop"); };
    controller.state().onCancel = [&] { calls.push_back("cancel"); };
    controller.show(0);
    main.advance(220ms);

    auto ui = inspector();
    EXPECT_FALSE(ui.exists([](ui::Node const& n) { return n.id == "stop"; }));
    // Stop and cancel are in the graph only while the pointer is over the overlay, so they cannot
    // be looked up before this.
    ui.byId("overlay").hover(true);
    ui.byId("stop").press();
    ui.byId("cancel").press();
    EXPECT_EQ(calls, (std::vector<std::string> { "stop", "cancel" }));
    ui.byId("overlay").hover(false);
    EXPECT_FALSE(ui.exists([](ui::Node const& n) { return n.id == "cancel"; }));
}

TEST_F(OverlaySurfaceTest, ADragToTheTopRightIsKeptAsFractionsOfTheVisibleFrame)
{
    controller.show(0);
    main.advance(220ms);
    auto ui = inspector();
    // Far more than the screen's size, so the position must be limited to the corner and both
    // stored fractions become exactly 1.
    ui.byId("overlay").drag(ui::Point { 2000, -2000 });

    EXPECT_EQ(defaults.doubleForKey("orvalin.overlay.1.x"), 1);
    EXPECT_EQ(defaults.doubleForKey("orvalin.overlay.1.y"), 1);
    controller.hide();
    // Lets the fade out finish, so that the next show has to find its place from the stored
    // fractions.
    main.advance(160ms);
    controller.show(0);
    main.advance(220ms);
    EXPECT_EQ(inspector().byId("overlayPanel").frame(), (ui::Rect { 1440 - 268, 0, 268, 54 }))
        << "the next show comes back to the top-right of the visible frame";
}

} // namespace
} // namespace lumora
