/*
 * Follows a page's report in three stages: over HTTP to the server's handler, from a parsed report
 * through the scene host to the window and its views, and the whole way from a running Chromium.
 * Where the executor runs on its own thread, the tests read shared state through onMain. The
 * ReportedWindows tests start neither server nor executor and call the host directly on the test's
 * thread.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ChromiumPipe.hpp"
#include "SampleScene.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/PageReport.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/SceneHost.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"

// A page tells the application about the browser window that shows it; the scene host makes that the window's
// size, appearance, motion setting, focus and the application's activation.

namespace lumora::ui {
namespace {

using appkit::WindowNumber;

// Builds a complete, valid report; the defaults describe a light, focused, visible page without
// reduced motion. Tests of bad input start from it and spoil one field.
nlohmann::json reportBody(double width, double height, std::string scheme = "light", bool focused = true,
    bool visible = true, bool reduceMotion = false)
{
    return { { "act", "report" }, { "width", width }, { "height", height }, { "scheme", scheme },
        { "reduceMotion", reduceMotion }, { "focused", focused }, { "visible", visible } };
}

// The members are declared in order of dependence: the server takes the executor and the clock by
// reference and serves the graph, so it comes after them and is destroyed before them.
struct ReportedSample : ::testing::Test {
    ManualClock clock;
    MainExecutor main { clock };
    std::shared_ptr<sample::SampleModel> model = std::make_shared<sample::SampleModel>();
    ViewGraph graph { sample::SampleRoot { model } };
    PageServer server { main, clock };
    std::vector<std::pair<std::string, PageReport>> reports; // main thread

    void SetUp() override
    {
        // The surface and the handler are in place before the server starts, so that no request
        // can come in ahead of them.
        server.addSurface("main", "Orvalin", graph, { 600, 400 });
        server.setReportHandler([this](std::string const& s, PageReport const& r) { reports.emplace_back(s, r); });
        server.start();
        main.start();
    }
    void TearDown() override
    {
        // The server stops first, while the loop it posts its work to is still running.
        server.stop();
        main.stop();
    }
    int post(std::string const& body, std::string const& surface = "main")
    {
        httplib::Client c("127.0.0.1", server.port());
        auto res
            = c.Post(("/report?surface=" + surface + "&token=" + server.token()).c_str(), body, "application/json");
        // No answer at all gives -1, which no HTTP status can equal, so a failed connection never
        // passes for a refusal.
        return res ? res->status : -1;
    }
    std::vector<std::pair<std::string, PageReport>> received()
    {
        // The copy is made on the executor's thread, so the vector is not read while the handler
        // appends to it.
        return test::onMain(main, [this] { return reports; });
    }
};

TEST_F(ReportedSample, AWellFormedReportReachesTheHandlerAndAnUnknownSchemeIsLight)
{
    EXPECT_EQ(post(reportBody(1280, 720.5, "dark", false, true, true).dump()), 204);
    // A scheme that is text but unknown is accepted and read as light; a scheme that is not text
    // is a bad request, as in the "scheme_as_number" case.
    EXPECT_EQ(post(reportBody(700, 560, "sepia").dump()), 204);
    EXPECT_EQ(post(reportBody(700, 560).dump(), "gone"), 404);
    auto got = received();
    // Three posts but two reports: the one for the surface "gone" must not reach the handler.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, "main");
    // The single false flag is focused, the fourth argument of reportBody; among PageReport's
    // three flags it stands second.
    EXPECT_EQ(got[0].second, (PageReport { { 1280, 720.5 }, ColorScheme::dark, true, false, true }));
    EXPECT_EQ(got[1].second.scheme, ColorScheme::light);
}

struct BadReport {
    // The name becomes part of the test's name, so it may hold only letters, digits and
    // underscores.
    char const* name;
    // Kept as raw text, so that a case can also hold something that is not JSON.
    std::string body;
};

class BadReports : public ReportedSample, public ::testing::WithParamInterface<BadReport> { };

TEST_P(BadReports, GetABadRequestAndReachNobody)
{
    EXPECT_EQ(post(GetParam().body), 400);
    EXPECT_TRUE(received().empty());
}

// Takes the body by value, so the caller's report stays whole. Erasing a field that is not there
// changes nothing.
nlohmann::json without(nlohmann::json body, char const* field)
{
    body.erase(field);
    return body;
}

// Replaces one field, usually by a value of another type, and leaves the rest valid, so the
// refusal can only come from that field.
nlohmann::json with(nlohmann::json body, char const* field, nlohmann::json value)
{
    body[field] = std::move(value);
    return body;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadReports,
    ::testing::Values(BadReport { "width_zero", reportBody(0, 560).dump() },
        BadReport { "height_negative", reportBody(700, -1).dump() },
        BadReport { "width_beyond_any_screen", reportBody(1e9, 560).dump() },
        BadReport { "width_as_text", with(reportBody(700, 560), "width", "700").dump() },
        BadReport { "height_missing", without(reportBody(700, 560), "height").dump() },
        BadReport { "scheme_as_number", with(reportBody(700, 560), "scheme", 1).dump() },
        BadReport { "focused_as_text", with(reportBody(700, 560), "focused", "yes").dump() },
        BadReport { "visible_missing", without(reportBody(700, 560), "visible").dump() }, BadReport { "list", "[]" },
        BadReport { "not_json", "{width: 1}" }),
    [](auto const& info) { return std::string(info.param.name); });

// Shows what the window's views see of their environment, and binds ⌃⌘S.
struct WindowMirror {
    // Shared with the test, so the count outlives any copy of this view.
    std::shared_ptr<int> toggles;
    // Turns each environment value into a text with an id, which the tests read back: dark with
    // reduced motion gives "sombre immobile" under "look".
    View body() const
    {
        auto scheme = environment(env::colorScheme) == ColorScheme::dark ? "sombre" : "clair";
        auto motion = environment(env::reduceMotion) ? "immobile" : "animé";
        auto phase = environment(env::scenePhase);
        auto active = environment(env::controlActiveState);
        // The action captures this copy of the pointer, not the view itself, which may be gone
        // when the shortcut fires.
        auto t = toggles;
        return column({ text(std::string(scheme) + " " + motion).id("look"),
            text(phase == ScenePhase::active        ? "phase active"
                    : phase == ScenePhase::inactive ? "phase inactive"
                                                    : "phase background")
                .id("phase"),
            text(active == ControlActiveState::key ? "clé" : "inactive").id("active"),
            button("Barre latérale", [t] { ++*t; }).keyboardShortcut(KeyPress("s", { true, false, false, true })) });
    }
};

struct ReportedWindows : ::testing::Test {
    ManualClock clock;
    MainExecutor main { clock };
    appkit::WindowRegistry windows;
    std::shared_ptr<int> toggles = std::make_shared<int>(0);
    SceneHost host { windows, main };
    int activations = 0;
    Connection counted;

    void SetUp() override
    {
        // The window opens at 1180 by 780 and has a minimum of 700 by 560; the panel below is
        // given no minimum.
        host.addWindowGroup({ "main", "Orvalin", WindowMirror { toggles }, { 1180, 780 }, Size { 700, 560 } });
        host.addPanel({ "overlay", "Dictée", WindowMirror { toggles }, { 300, 60 } });
        counted = host.didBecomeActive().connect([this] { ++activations; });
    }
    std::string shown(WindowNumber window, std::string const& id)
    {
        // The graph is updated before it is inspected, so that the text reflects the report just
        // applied.
        host.graph(window).update();
        return Inspector(host.graph(window)).byId(id).text();
    }
};

TEST_F(ReportedWindows, TheViewportSizesTheWindowNeverBelowItsMinimum)
{
    auto window = host.openWindow("main");
    EXPECT_EQ(host.size(window), (Size { 1180, 780 })) << "until the first report";
    // The body is valid, so the parsed result holds a value and may be dereferenced; the same goes
    // for the other reports here.
    host.applyPageReport(host.surfaceName(window), *pageReportFrom(reportBody(1499, 800)));
    EXPECT_EQ(host.size(window), (Size { 1499, 800 }));
    // The minimum applies to each side on its own: 640 is raised to 700 while 900 stays.
    host.applyPageReport(host.surfaceName(window), *pageReportFrom(reportBody(640, 900)));
    EXPECT_EQ(host.size(window), (Size { 700, 900 }));
    host.applyPageReport(host.surfaceName(window), *pageReportFrom(reportBody(500, 300)));
    EXPECT_EQ(host.size(window), (Size { 700, 560 }));

    auto panel = host.openWindow("overlay");
    host.applyPageReport("overlay", *pageReportFrom(reportBody(1000, 1000, "dark")));
    EXPECT_EQ(host.size(panel), (Size { 300, 60 })) << "a panel keeps its size";
    EXPECT_EQ(shown(panel, "look"), "sombre animé") << "but draws in the browser's scheme";
    // No window has this surface; the report must simply pass without a failure.
    host.applyPageReport("nowhere", *pageReportFrom(reportBody(1000, 1000)));
}

TEST_F(ReportedWindows, SchemeAndMotionReachTheViewsAndKeepTheirState)
{
    auto window = host.openWindow("main");
    EXPECT_EQ(shown(window, "look"), "clair animé");
    host.applyPageReport(host.surfaceName(window), *pageReportFrom(reportBody(1180, 780, "dark", true, true, true)));
    EXPECT_EQ(shown(window, "look"), "sombre immobile");
    // The flags left to their defaults also turn reduced motion off again, hence "animé".
    host.applyPageReport(host.surfaceName(window), *pageReportFrom(reportBody(1180, 780, "light")));
    EXPECT_EQ(shown(window, "look"), "clair animé");
}

TEST_F(ReportedWindows, FocusAndVisibilityAreTheActiveStateThePhaseAndTheActivation)
{
    auto window = host.openWindow("main");
    // Starts from an inactive application, so that the first focused report is a change and counts
    // as activation 1.
    windows.deactivate();
    auto const surface = host.surfaceName(window);
    struct Step {
        char const* name;
        bool focused;
        bool visible;
        char const* phase;
        char const* active;
        bool applicationActive;
        int activations;
    };
    // The steps build on each other. Activations count changes to active, not reports: a second
    // focused report leaves the count at 1, and only losing the focus and regaining it makes 2.
    for (Step const& step : {
             Step { "focused", true, true, "phase active", "clé", true, 1 },
             Step { "focused_again", true, true, "phase active", "clé", true, 1 },
             Step { "behind_another_window", false, true, "phase inactive", "inactive", false, 1 },
             Step { "back_in_front", true, true, "phase active", "clé", true, 2 },
             Step { "tab_hidden", false, false, "phase background", "inactive", false, 2 },
         }) {
        host.applyPageReport(surface, *pageReportFrom(reportBody(1180, 780, "light", step.focused, step.visible)));
        EXPECT_EQ(shown(window, "phase"), step.phase) << step.name;
        EXPECT_EQ(shown(window, "active"), step.active) << step.name;
        EXPECT_EQ(windows.isActive(), step.applicationActive) << step.name;
        EXPECT_EQ(activations, step.activations) << step.name;
    }
    // The window remains the key window although the last report made the application inactive.
    EXPECT_EQ(windows.keyWindow(), window);
}

// The page in a real browser reports its viewport, scheme and focus, and Ctrl+Meta+S is ⌃⌘S.
TEST(ReportedInChromium, TheBrowserWindowIsTheApplicationsWindow)
{
    auto chromium = testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    ManualClock clock;
    MainExecutor main { clock };
    appkit::WindowRegistry windows;
    auto toggles = std::make_shared<int>(0);
    PageServer server { main, clock };
    // Given the server, the host serves the windows it opens, so the page's address below can be
    // built from surfaceName.
    SceneHost host { windows, main, {}, &server };
    host.addWindowGroup({ "main", "Orvalin", WindowMirror { toggles }, { 1180, 780 }, Size { 700, 560 } });
    auto window = host.openWindow("main");
    // The host and registry are used directly up to here; once the executor's thread runs, they
    // are reached through onMain.
    windows.deactivate();
    server.start();
    main.start();
    auto onMain = [&](auto f) { return test::onMain(main, f); };
    {
        // The inner scope ends the browser before the server and the loop stop. The page is
        // declared after its profile folder, so it is destroyed first and the folder is no longer
        // in use when it goes.
        test::TemporaryFolder profile;
        testing::BrowserPage page(*chromium, profile.path().string(),
            "http://127.0.0.1:" + std::to_string(server.port()) + "/surface?surface=" + host.surfaceName(window)
                + "&token=" + server.token());
        // Differs from the opening size of 1180 by 780 and lies above the minimum, so the window
        // must take exactly these numbers.
        page.setViewport(1100, 720);
        ASSERT_TRUE(page.ready());
        EXPECT_TRUE(page.waitFor("document.body.innerText.includes('clair')"));
        // Polls for about five seconds; the check after the loop decides, so running out of tries
        // shows as a failure with both sizes.
        for (int i = 0; i < 200 && onMain([&] { return host.size(window); }) != Size { 1100, 720 }; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_EQ(onMain([&] { return host.size(window); }), (Size { 1100, 720 }));

        page.browser().call("Emulation.setEmulatedMedia",
            { { "features", { { { "name", "prefers-color-scheme" }, { "value", "dark" } } } } }, page.session());
        EXPECT_TRUE(page.waitFor("document.body.innerText.includes('sombre')"));

        page.browser().call("Emulation.setFocusEmulationEnabled", { { "enabled", true } }, page.session());
        // The event is sent by hand so that the page has a focus change to react to, besides the
        // emulated focus state.
        page.evaluate("window.dispatchEvent(new Event('focus'))");
        EXPECT_TRUE(page.waitFor("document.body.innerText.includes('phase active')"));
        EXPECT_TRUE(onMain([&] { return windows.isActive(); }));

        // The modifiers are bits of the DevTools protocol: 2 is Ctrl and 4 is Meta, so 2 | 4 holds
        // both.
        page.pressKey("s", 83, 2 | 4, "");
        for (int i = 0; i < 200 && onMain([&] { return *toggles; }) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_EQ(onMain([&] { return *toggles; }), 1) << "Ctrl+Meta+S";
        // Meta alone, Ctrl alone, then both: only the third may count, taking the total from 1 to
        // 2. If either single modifier fired, it would be 3 or more.
        page.pressKey("s", 83, 4, "");
        page.pressKey("s", 83, 2, "");
        page.pressKey("s", 83, 2 | 4, "");
        // Waits until the page has nothing left to send, so that a wrongly accepted key would
        // already be in the count.
        EXPECT_TRUE(page.waitFor("outbox.length === 0 && !sending"));
        EXPECT_EQ(onMain([&] { return *toggles; }), 2) << "Meta+S or Ctrl+S alone is not the chord";
    }
    server.stop();
    main.stop();
}

} // namespace
} // namespace lumora::ui
