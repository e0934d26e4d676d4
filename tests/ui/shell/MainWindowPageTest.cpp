/*
 * Drives the main window from a headless Chromium page and checks the effects in the model, the
 * stored defaults or the page itself. The fixture fixes the clock and loads one announcement
 * before the base fixture opens the window, so a test starts with the banner up unless it marks
 * the announcement read. Where a page is worked, the test sends input and then polls with
 * `served.eventually`, because the input is handled on the main executor while the test waits.
 * Direct reads of the window's graph go through `onMain` for the same reason.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "account/AccountModelFixture.hpp"
#include "account/AccountState.hpp"
#include "app/AppearanceMode.hpp"
#include "app/LumoraModel.hpp"
#include "library/OnboardingState.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/SceneHost.hpp"
#include "platform/ui/ServedPages.hpp"
#include "platform/ui/Views.hpp"
#include "support/OnMain.hpp"
#include "ui/shell/ContentView.hpp"
#include "ui/shell/Section.hpp"
#include "ui/shell/ServedMainWindow.hpp"

// The served main window of an onboarded, signed-in model, worked in headless Chromium with real input: the
// browser's viewport is the window's, focus is the application's activation, and the banner's dismissal reaches
// the model and the defaults.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

class MainWindowPage : public ServedMainWindow {
protected:
    // Set in the constructor, which GoogleTest runs before SetUp, so signing in and loading the
    // announcement already see this time.
    MainWindowPage() { clock.setNow(Date {} + std::chrono::seconds(1'800'000'000)); }
    // The base SetUp calls this after sign-in and before the executor starts, hence `syncWait` to
    // see the refresh through. A failed ASSERT here makes SetUp return before the window is
    // opened.
    void prepare() override
    {
        // One hour behind the fixture's clock: 1'800'000'000 - 3600 = 1'799'996'400.
        auto const date = std::to_string(1'800'000'000 - 3600);
        // The title carries tags so that the banner test can tell literal text from interpreted
        // HTML. The date goes in as a bare JSON number.
        peers.backend.setAnnouncements(R"([{"id":"bienvenue","title":"<b>Nouveau</b> : les raccourcis","body":"Lisez)"
                                       R"( la suite.","date":)"
            + date + R"(,"url":"https://orvalin.test/nouveau"}])");
        syncWait(executor, model->account().refreshAnnouncements());
        ASSERT_TRUE(model->account().currentAnnouncement().has_value());
    }
};

TEST_F(MainWindowPage, TheViewportSizesTheWindowAndItsSidebarAndTheLayoutHolds)
{
    // A banner takes its height from the workspace: these sizes are the workspace's own.
    onMain(executor, [&] { model->account().markAnnouncementRead(*model->account().currentAnnouncement()); });
    struct Case {
        char const* name;
        int width, height;
        double sidebar;
    };
    // The first two cases sit one unit apart on either side of the step from the 68 sidebar to the
    // 236 one; widths 1499 and 1500 do the same for 236 and 252. The last is the 700 by 560 that
    // the base fixture registers with the window group.
    for (Case const& c : {
             Case { "compact_1099x719", 1099, 719, 68 },
             Case { "regular_1100x720", 1100, 720, 236 },
             Case { "wide_1499x800", 1499, 800, 236 },
             Case { "expanded_1500x800", 1500, 800, 252 },
             Case { "smallest_700x560", 700, 560, 68 },
         }) {
        auto& page = open(c.width, c.height);
        // The window may still have its former size just after the page opens, and measuring then
        // would read the former layout.
        ASSERT_TRUE(served.eventually([&] {
            return host.size(window) == ui::Size { static_cast<double>(c.width), static_cast<double>(c.height) };
        })) << c.name;
        auto const pageLeft = onMain(executor, [&] {
            ui::Inspector ui(host.graph(window), host.size(window));
            return ui.byId("page-home").frame().x;
        });
        // At 1099 wide the page starts at 68 + 1 = 69, at 1100 wide at 236 + 1 = 237.
        EXPECT_EQ(pageLeft, c.sidebar + 1) << c.name << ": the sidebar and the divider";
        page.screenshot(served.shot(std::string("main-") + c.name));
        EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {}) << c.name;
        // Each case opens the same window again at another size, so the former page goes first and
        // one viewport at a time sets the size.
        served.closeAll();
    }
}

TEST_F(MainWindowPage, RealClicksAndTheChordWorkTheSidebar)
{
    onMain(executor, [&] { model->account().markAnnouncementRead(*model->account().currentAnnouncement()); });
    auto& page = open(1500, 800);
    ASSERT_TRUE(page.waitFor("lumora.node(\"[data-id*='#dictionary:SidebarNavigationButton']\") !== null"));
    page.clickAt("[data-id*='#dictionary:SidebarNavigationButton']");
    ASSERT_TRUE(served.eventually([&] { return *model->selectedSection == Section::dictionary; }));
    EXPECT_TRUE(page.waitFor("document.getElementById('page-dictionary') !== null"));

    page.clickAt("[data-id*='#sidebar-toggle']");
    ASSERT_TRUE(served.eventually([&] { return peers.defaults.boolForKey("workspace.sidebarExpanded") == false; }));
    // A window 1500 wide would give a 252 sidebar, so 69 (68 + 1 for the divider) shows that the
    // toggle's choice wins over the width.
    EXPECT_EQ(
        onMain(executor,
            [&] { return ui::Inspector(host.graph(window), host.size(window)).byId("page-dictionary").frame().x; }),
        69)
        << "collapsed";
    // The modifier bits are those of the DevTools protocol, 2 for Ctrl and 4 for Meta, and 83 is
    // the key code of S.
    page.pressKey("s", 83, 2 | 4); // Ctrl+Meta+S: ⌃⌘S
    ASSERT_TRUE(served.eventually([&] { return peers.defaults.boolForKey("workspace.sidebarExpanded") == true; }));
    // The page shows the wide sidebar, whose picker is a row, before the person aims at it.
    ASSERT_TRUE(page.waitFor("document.getElementById('page-dictionary').getBoundingClientRect().left > 200"));

    // Each stored word serves twice: it completes the button's id, as in `appearance-light`, and
    // it is the value expected in the defaults.
    for (auto const& [mode, stored] : { std::pair { AppearanceMode::light, "light" }, { AppearanceMode::dark, "dark" },
             { AppearanceMode::system, "system" } }) {
        page.clickAt(std::string("[data-id*='#appearance-") + stored + "']");
        // The init-capture copies `mode` because a lambda cannot capture a structured binding by
        // name before C++20.
        EXPECT_TRUE(served.eventually([&, mode = mode] { return *model->appearanceMode == mode; })) << stored;
        EXPECT_EQ(onMain(executor, [&] { return peers.defaults.stringForKey("orvalin.appearance"); }), stored);
    }
}

TEST_F(MainWindowPage, ASelectedSectionsShortcutKeepsToOneLineBesideItsLongTitle)
{
    onMain(executor, [&] { model->account().markAnnouncementRead(*model->account().currentAnnouncement()); });
    // This size gives the 236 sidebar, the narrower of the two wide forms, where title and keycap
    // have less room.
    auto& page = open(1100, 720);
    ASSERT_TRUE(page.waitFor("lumora.node(\"[data-id*='#transforms:SidebarNavigationButton']\") !== null"));
    page.clickAt("[data-id*='#transforms:SidebarNavigationButton']");
    ASSERT_TRUE(served.eventually([&] { return *model->selectedSection == Section::transforms; }));
    // The semibold title is the widest of the sidebar: it gives way, not the keycap beside it.
    auto const lines = "(() => { const s = [...lumora.nodes('span')].find(e => e.textContent === '⌘4');"
                       " const r = document.createRange(); r.selectNodeContents(s);"
                       " return new Set([...r.getClientRects()].map(x => Math.round(x.top))).size; })()";
    ASSERT_TRUE(page.waitFor("document.getElementById('page-transforms') !== null"));
    // The script counts the distinct tops of the keycap text's rectangles, rounded so that
    // fractions of a pixel on one line do not count twice. Tops of 100.2 and 100.4 give 1; a
    // wrapped keycap would give 2.
    EXPECT_EQ(page.evaluate(lines), 1);
}

TEST_F(MainWindowPage, ARealClickDismissesTheBannerForGood)
{
    auto& page = open(1180, 780);
    EXPECT_TRUE(page.waitFor("document.body.innerText.includes('<b>Nouveau</b> : les raccourcis')"))
        << "markup in a title shows as text";
    // The label embeds the title as written, so the selector has to spell the tags too.
    page.clickAt("[aria-label='Masquer l’annonce « <b>Nouveau</b> : les raccourcis »']");
    ASSERT_TRUE(served.eventually([&] { return model->account().readAnnouncementIDs->count("bienvenue") == 1; }));
    EXPECT_EQ(onMain(executor, [&] { return peers.defaults.stringArrayForKey("orvalin.announcements.read"); }),
        std::vector<std::string> { "bienvenue" });
    // This piece of the title has no tags in it, so the check does not depend on how the markup
    // was shown.
    EXPECT_TRUE(page.waitFor("!document.body.innerText.includes('les raccourcis')"));
}

// Text with no colour of its own reads on the canvas in both appearances: the page's default would be black.
TEST_F(MainWindowPage, TextTakesTheAppearancesPrimaryColour)
{
    for (auto const& [mode, colour] : { std::pair { AppearanceMode::dark, ui::Color::white() },
             std::pair { AppearanceMode::light, ui::Color::black() } }) {
        // No page is open in this test, so the graph is updated by hand after the change; the
        // inspector then reads the colour of the new appearance.
        auto const shown = onMain(executor, [&, mode = mode] {
            model->appearanceMode = mode;
            host.graph(window).update(host.size(window));
            return ui::Inspector(host.graph(window), host.size(window)).byId("page-home").foreground();
        });
        EXPECT_EQ(shown, std::optional<ui::Paint>(colour)) << (mode == AppearanceMode::dark ? "dark" : "light");
    }
}

TEST_F(MainWindowPage, FocusingThePageRefreshesThePermissions)
{
    auto& page = open(1180, 780);
    ASSERT_TRUE(page.waitFor("lumora.node(\"[data-id*=':HomeWorkspaceContent/']\") !== null"));
    // The thread is joined at once, so the new status is in place when the next line shows that
    // the model still holds the old one.
    std::thread([&] { system->setMicrophoneStatus(permissions::AuthorizationStatus::authorized); }).join();
    EXPECT_FALSE(onMain(executor, [&] { return *model->onboarding().microphoneGranted; }));
    // Emulation makes the headless page behave as focused, and the event dispatched next notifies
    // the page's listeners.
    page.browser().call("Emulation.setFocusEmulationEnabled", { { "enabled", true } }, page.session());
    page.evaluate("window.dispatchEvent(new Event('focus'))");
    EXPECT_TRUE(served.eventually([&] { return *model->onboarding().microphoneGranted; }));
    // SetUp deactivated the windows, so being active here comes from the page's focus.
    EXPECT_TRUE(onMain(executor, [&] { return windows.isActive(); }));
}

} // namespace
} // namespace lumora::test
