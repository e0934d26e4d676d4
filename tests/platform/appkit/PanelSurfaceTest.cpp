/*
 * Checks the page surface that stands in for the desktop and draws registered panels on it.
 * Desktop frames have their origin at the bottom left with y growing upward, while the page counts
 * y downward from the top, so most expected values are flipped by hand. Each test adds panels
 * through the fixture, changes them through the panel, the registry or a drag on the page, and
 * then reads the surface's graph through an inspector.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/PanelSurface.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"

namespace lumora::appkit {
namespace {

using namespace std::chrono_literals;

// With y growing upward, the visible frame leaves 25 units free at the bottom and reaches the top
// of the screen.
Screen const builtIn { 1, "Écran intégré", { 0, 0, 1440, 900 }, { 0, 25, 1440, 875 } };

struct SurfaceMoveLog final : PanelDelegate {
    std::vector<ui::Point> moves;
    // Reads the frame from the panel, so the log holds the origin after the move.
    void windowDidMove(Panel& panel) override { moves.push_back({ panel.frame().x, panel.frame().y }); }
};

struct PanelSurfaceTest : ::testing::Test {
    ManualClock clock;
    MainExecutor main { clock };
    WindowRegistry windows;
    Screens screens { std::vector<Screen> { builtIn } };
    SurfaceMoveLog log;
    // Held by pointer so that the references handed out by addPanel stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<Panel>> panels;
    PanelSurface surface { windows, screens }; // goes before the panels it shows

    // Registers the panel without ordering it in, so it stays off the page until the test shows
    // it. The content gets the id of the panel with "-content" added, which lets tests drag the
    // content apart from the panel.
    Panel& addPanel(std::string const& identifier, ui::Rect frame, unsigned mask, std::string const& label)
    {
        panels.push_back(std::make_unique<Panel>(windows, screens, main, frame, mask));
        auto& panel = *panels.back();
        panel.setContentView(ui::text(label).id(identifier + "-content"));
        panel.setDelegate(&log);
        surface.addPanel(identifier, panel);
        return panel;
    }
    ui::Inspector inspector() { return ui::Inspector(surface.graph(), surface.size()); }
    bool shows(std::string const& identifier)
    {
        auto ui = inspector();
        return ui.exists([&](ui::Node const& n) { return n.id == identifier; });
    }
    // The surface's panels, the back one first, by identifier.
    std::vector<std::string> stacking()
    {
        auto ui = inspector();
        std::vector<std::string> ids;
        for (auto const& child : ui.root().children) {
            // Screens and menu bars are siblings of the panels in the graph, so they are left out
            // by their id prefixes.
            if (!child->id.starts_with("screen-") && !child->id.starts_with("menubar-")) {
                ids.push_back(child->id);
            }
        }
        return ids;
    }
    std::optional<double> opacity(std::string const& identifier)
    {
        auto ui = inspector();
        for (auto const& modifier : ui.byId(identifier).node().modifiers) {
            if (auto const* o = std::get_if<ui::Opacity>(&modifier)) {
                return o->value;
            }
        }
        // No opacity modifier at all, which is different from an opacity of 1.
        return std::nullopt;
    }
};

TEST_F(PanelSurfaceTest, APanelShowsAtItsFrameFlippedIntoThePageOnlyWhileOrderedInAndVisible)
{
    auto& overlay = addPanel("overlay", { 586, 49, 268, 54 }, windowStyle::nonactivatingPanel, "Écoute");
    auto& utility = addPanel("utility", { 100, 300, 400, 200 }, windowStyle::titled, "Notes");
    EXPECT_EQ(surface.size(), (ui::Size { 1440, 900 }));
    EXPECT_FALSE(shows("overlay")) << "never ordered in";

    overlay.orderFrontRegardless();
    utility.orderFrontRegardless();
    ASSERT_TRUE(shows("overlay"));
    // The page's y is the screen height less the panel's bottom and height: 900 - 49 - 54 = 797.
    EXPECT_EQ(inspector().byId("overlay").frame(), (ui::Rect { 586, 900 - 49 - 54, 268, 54 }));
    EXPECT_TRUE(inspector().hasText("Écoute"));
    EXPECT_FALSE(shows("utility")) << "an ordinary panel hides while the application is inactive";

    windows.activate();
    ASSERT_TRUE(shows("utility"));
    // Flipped the same way: 900 - 300 - 200 = 400.
    EXPECT_EQ(inspector().byId("utility").frame(), (ui::Rect { 100, 400, 400, 200 }));

    overlay.setFrameOrigin({ 0, 0 });
    EXPECT_EQ(inspector().byId("overlay").frame().y, 900 - 54) << "the desktop's bottom is the page's";
    overlay.orderOut();
    EXPECT_FALSE(shows("overlay"));
}

TEST_F(PanelSurfaceTest, AlphaAndTheRegistrysOrderAreKept)
{
    windows.activate();
    auto& back = addPanel("back", { 0, 0, 100, 100 }, windowStyle::nonactivatingPanel, "a");
    auto& front = addPanel("front", { 50, 50, 100, 100 }, windowStyle::nonactivatingPanel, "b");
    back.orderFrontRegardless();
    front.orderFrontRegardless();
    EXPECT_EQ(stacking(), (std::vector<std::string> { "back", "front" })) << "the front panel is drawn last";
    // Ordering a panel in again moves it to the front instead of leaving it in its old place.
    back.orderFrontRegardless();
    EXPECT_EQ(stacking(), (std::vector<std::string> { "front", "back" }));

    front.setAlphaValue(0.25);
    EXPECT_EQ(opacity("front"), 0.25);
    // The target has an alpha but no origin, so the panel fades without moving. Alpha stays at
    // 0.25 until the 160 ms have passed, then goes to 1 in one step.
    front.runAnimationGroup({ 0.16, TimingFunction::easeIn }, { 1.0, std::nullopt });
    EXPECT_EQ(opacity("front"), 0.25);
    main.advance(160ms);
    EXPECT_EQ(opacity("front"), 1) << "the page follows the animation's end";
}

TEST_F(PanelSurfaceTest, APanelMovableByItsBackgroundIsDraggedWithinItsScreenAndItsDelegateIsTold)
{
    auto& overlay = addPanel("overlay", { 586, 49, 268, 54 }, windowStyle::nonactivatingPanel, "Écoute");
    overlay.movableByWindowBackground = true;
    overlay.orderFrontRegardless();

    auto ui = inspector();
    // Minus 20 on the page is upward, which adds to the desktop's y: 49 + 20 = 69, and 586 + 100 =
    // 686.
    ui.byId("overlay-content").drag(ui::Point { 100, -20 });
    EXPECT_EQ(overlay.frame().x, 686);
    EXPECT_EQ(overlay.frame().y, 69) << "up the page is up the desktop";
    ASSERT_FALSE(log.moves.empty());
    EXPECT_EQ(log.moves.back(), (ui::Point { 686, 69 }));

    // Far past the top right corner, so the origin is held at 1440 - 268 = 1172 and 900 - 54 =
    // 846.
    ui.byId("overlay").drag({ ui::DragGesture::Phase::began, { 2000, -2000 } });
    EXPECT_EQ(overlay.frame().x, 1440 - 268);
    EXPECT_EQ(overlay.frame().y, 900 - 54) << "kept within the screen";
    // Translations are totals, not steps: 686 - 10 = 676, where counting from the clamped position
    // would give 1162.
    ui.byId("overlay").drag({ ui::DragGesture::Phase::ended, { -10, 0 } });
    EXPECT_EQ(overlay.frame().x, 676) << "every phase measures from where the drag began";
    EXPECT_EQ(inspector().byId("overlay").frame().x, 676);
}

TEST_F(PanelSurfaceTest, ATitledPanelMovesByItsTitleBarOnlyAndClosesFromIt)
{
    windows.activate();
    auto& utility = addPanel("utility", { 100, 300, 400, 200 }, windowStyle::titled, "Notes");
    utility.title = "Brouillon";
    utility.makeKeyAndOrderFront();

    auto ui = inspector();
    EXPECT_TRUE(ui.hasText("Brouillon"));
    EXPECT_THROW(ui.byId("utility-content").drag(ui::Point { 10, 10 }), ui::UiError) << "not movable by its content";
    ui.byId("titleBar").drag(ui::Point { 10, 10 });
    EXPECT_EQ(utility.frame().x, 110);
    // Ten down the page takes ten from the desktop's y: 300 - 10 = 290. The panel's top on the
    // page is then 900 - 290 - 200 = 410.
    EXPECT_EQ(utility.frame().y, 290);
    EXPECT_EQ(ui.byId("utility-content").frame().y, 400 + 10 + PanelSurface::titleBarHeight)
        << "the content sits below the title bar";

    ui.byId("close").press();
    EXPECT_FALSE(utility.isOrderedIn());
    EXPECT_FALSE(shows("utility"));
}

TEST_F(PanelSurfaceTest, EveryScreenIsOnTheSurfaceAndAChangeResizesIt)
{
    auto& overlay = addPanel("overlay", { 1500, 100, 200, 50 }, windowStyle::nonactivatingPanel, "x");
    overlay.orderFrontRegardless();
    EXPECT_FALSE(shows("screen-2"));

    // Here the 25 units are missing at the top, which is where the menu bar is expected.
    Screen const withMenuBar { 1, "Écran intégré", { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 } };
    screens.setScreens({ withMenuBar, { 2, "Projecteur", { 1440, -180, 1920, 1080 }, { 1440, -180, 1920, 1080 } } });
    // The second screen reaches from -180 to 900 and ends at x 1440 + 1920 = 3360, so the area
    // around both is 3360 by 1080. Its top is still 900, so the overlay's page position is
    // unaffected.
    EXPECT_EQ(surface.size(), (ui::Size { 3360, 1080 }));
    auto ui = inspector();
    EXPECT_EQ(ui.byId("screen-1").frame(), (ui::Rect { 0, 0, 1440, 900 }));
    EXPECT_EQ(ui.byId("menubar-1").frame(), (ui::Rect { 0, 0, 1440, 25 }));
    EXPECT_EQ(ui.byId("screen-2").frame(), (ui::Rect { 1440, 0, 1920, 1080 }));
    EXPECT_EQ(ui.byId("overlay").frame(), (ui::Rect { 1500, 900 - 150, 200, 50 }));
}

TEST_F(PanelSurfaceTest, AnIdentifierIsUsedOnce)
{
    addPanel("overlay", { 0, 0, 10, 10 }, windowStyle::nonactivatingPanel, "x");
    Panel other(windows, screens, main, { 0, 0, 10, 10 }, windowStyle::nonactivatingPanel);
    EXPECT_THROW(surface.addPanel("overlay", other), ui::UiError);
    surface.removePanel("overlay");
    surface.addPanel("overlay", other);
    // The first panel was never ordered in, so what shows under the identifier now must be this
    // one.
    other.orderFrontRegardless();
    EXPECT_TRUE(shows("overlay"));
}

} // namespace
} // namespace lumora::appkit
