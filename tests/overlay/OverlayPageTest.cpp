/*
 * Runs the dictation overlay and the scratchpad panel end to end, from the controllers through the
 * served page to a headless browser and back. The fixture adds each panel to one surface as its
 * controller creates it, serves that surface and opens it in the browser. Tests change state on
 * the main executor, wait until the page shows the effect, send pointer or key events, then read
 * the state back on the executor. Because the page updates asynchronously, each step waits for a
 * visible sign of the one before it.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/LumoraModel.hpp"
#include "app/OrvalinRootScene.hpp"
#include "library/LibraryState.hpp"
#include "overlay/DictationOverlayController.hpp"
#include "overlay/ScratchpadOverlay.hpp"
#include "platform/appkit/PanelSurface.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/ui/ChromiumPipe.hpp"
#include "platform/ui/PageServer.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"

// The overlay and the scratchpad panel on the served page, used with real pointer and key events of a headless
// browser. Reduce Motion is on, so that showing and hiding take effect without the clock.

namespace lumora {
namespace {

appkit::Screen const pageScreen { 1, "Écran intégré", { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 } };

// Member order matters, since destruction runs backwards. The connections go before the surface
// their callbacks use, and the controllers outlive the surface. The clock and the executor come
// early because later members keep working with them.
class OverlayPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body but TearDown still runs, with page null and neither
        // the server nor the executor started.
        auto chromium = ui::testing::findChromium();
        if (!chromium)
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        // Data and configuration go into the temporary home, so a run neither reads nor changes
        // the user's own files.
        model = OrvalinRootScene::buildModel(
            { defaults, main, [] { return false; }, AudioPlatform::standard(), &pasteboard, nullptr },
            files::ApplicationSupport(home.path() / "data", home.path() / "config"));
        screens.setReduceMotion(true);
        windows.activate();
        // Connected before any test shows a panel; a panel created earlier would never be added to
        // the surface and so never reach the page.
        overlayShown = overlay.panelCreated().connect(
            [this](appkit::Panel* const& panel) { surface.addPanel("overlayPanel", *panel); });
        scratchpadShown = scratchpad.panelCreated().connect(
            [this](appkit::Panel* const& panel) { surface.addPanel("scratchpadPanel", *panel); });
        surface.serve(server, "panels", "Panneaux");
        server.start();
        main.start();
        // Opened last, because the address needs the port and token of the started server.
        page = std::make_unique<ui::testing::BrowserPage>(*chromium, profile.path().string(),
            "http://127.0.0.1:" + std::to_string(server.port()) + "/surface?surface=panels&token=" + server.token());
        // Same size as pageScreen at scale 1, so a page point equals a screen point and the tests
        // can compare coordinates directly.
        page->browser().call("Emulation.setDeviceMetricsOverride",
            { { "width", 1440 }, { "height", 900 }, { "deviceScaleFactor", 1 }, { "mobile", false } }, page->session());
        ASSERT_TRUE(page->ready());
    }
    // Takes things down against the flow of requests: the browser first, then the server it talks
    // to, then the executor the server was built on.
    void TearDown() override
    {
        page.reset();
        server.stop();
        main.stop();
    }

    // Runs f on the main executor and hands back its result. The caller waits for it, so lambdas
    // may capture locals by reference. Tests go through here for controller, model and defaults,
    // which belong to the executor once it has started.
    template <class F>
    auto onMain(F f)
    {
        return test::onMain(main, std::move(f));
    }
    // A point of the first element matching `selector`, `fromLeft` points from its left edge (else its centre),
    // halfway down, in page points.
    std::pair<double, double> pointOf(std::string const& selector, std::optional<double> fromLeft = std::nullopt)
    {
        // The selector is pasted into a single-quoted script string, so it must not contain a
        // single quote itself; the selectors here use double quotes.
        auto box = page->evaluate("(() => { const r = lumora.node('" + selector
            + "').getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()");
        double const x = box[0].get<double>() + fromLeft.value_or(box[2].get<double>() / 2);
        return { x, box[1].get<double>() + box[3].get<double>() / 2 };
    }
    // A move without buttonDown carries no button fields and so acts as a hover; with it, the same
    // move is part of a drag. Presses and releases always carry the left button.
    void mouse(std::string const& type, std::pair<double, double> at, bool buttonDown = false)
    {
        nlohmann::json event { { "type", type }, { "x", at.first }, { "y", at.second } };
        if (type != "mouseMoved" || buttonDown) {
            event["button"] = "left";
            event["buttons"] = 1;
            event["clickCount"] = 1;
        }
        page->browser().call("Input.dispatchMouseEvent", event, page->session());
    }
    void click(std::string const& selector)
    {
        // Measured once, before the pointer moves, so the element must already be on the page and
        // must not shift when hovered.
        auto const at = pointOf(selector);
        mouse("mouseMoved", at);
        mouse("mousePressed", at);
        mouse("mouseReleased", at);
    }

    test::TemporaryFolder home;
    test::TemporaryFolder profile;
    ManualClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    appkit::Pasteboard pasteboard;
    appkit::Screens screens { std::vector<appkit::Screen> { pageScreen } };
    appkit::WindowRegistry windows;
    std::shared_ptr<LumoraModel> model;
    ui::PageServer server { main, clock };
    DictationOverlayController overlay { { defaults, screens, windows, main, nullptr } };
    ScratchpadOverlayController scratchpad { windows, screens, main };
    appkit::PanelSurface surface { windows, screens }; // goes before the panels it shows
    ui::Connection overlayShown;
    ui::Connection scratchpadShown;
    std::unique_ptr<ui::testing::BrowserPage> page;
};

std::string const overlaySelector = "[data-drag*=\"overlayPanel\"]";

TEST_F(OverlayPage, TheOverlayShowsWithThePhasesAndHoveringOffersStopWhichRunsItsAction)
{
    // Fulfilled on the executor and awaited on the test's thread. A second call of the action
    // would throw from set_value, so one click must run it once.
    std::promise<void> stopped;
    onMain([&] {
        defaults.set("orvalin.overlay-style", std::string("classic"));
        overlay.state().onStop = [&stopped] { stopped.set_value(); };
        overlay.show(3);
    });
    ASSERT_TRUE(page->waitFor("lumora.node('" + overlaySelector + "') !== null"));
    EXPECT_TRUE(page->waitFor("document.getElementById('root').innerText.includes('00:03')"));
    EXPECT_EQ(page->evaluate("lumora.node('" + overlaySelector + "').getBoundingClientRect().bottom"), 900 - 24)
        << "24 above the visible bottom";

    // The buttons exist on the page only while the pointer is over the overlay, so this move has
    // to come before the click.
    mouse("mouseMoved", pointOf(overlaySelector));
    ASSERT_TRUE(page->waitFor("lumora.node('[data-id*=\"#stop\"]') !== null"));
    EXPECT_TRUE(page->waitFor("lumora.node('[data-id*=\"#cancel\"]') !== null"));
    click("[data-id*=\"#stop\"]");
    EXPECT_EQ(stopped.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    onMain([&] { overlay.showFinalizing(); });
    // Finalizing has no timer, so the disappearance of the text shows that the phase change
    // reached the page.
    EXPECT_TRUE(page->waitFor("!document.getElementById('root').innerText.includes('00:03')"));
    onMain([&] { overlay.hide(); });
    EXPECT_TRUE(page->waitFor("lumora.node('" + overlaySelector + "') === null"));
}

TEST_F(OverlayPage, DraggingTheOverlayToTheTopRightStoresTheFractions)
{
    onMain([&] { overlay.show(0); });
    ASSERT_TRUE(page->waitFor("lumora.node('" + overlaySelector + "') !== null"));
    auto const at = pointOf(overlaySelector, 20.0); // away from the stop and cancel buttons of the hovered overlay
    mouse("mousePressed", at);
    for (int step = 1; step <= 4; ++step) {
        // The four moves add up to 1600 right and 1200 up, more than the 1440 × 900 screen allows,
        // so the overlay must be held in the corner rather than follow the pointer out.
        mouse("mouseMoved", { at.first + 400.0 * step, at.second - 300.0 * step }, true);
    }
    mouse("mouseReleased", { at.first + 1600, at.second - 1200 });
    ASSERT_TRUE(page->waitFor("(() => { const r = lumora.node('" + overlaySelector
        + "').getBoundingClientRect(); return r.right === 1440 && r.top === 0; })()"));

    auto const stored = onMain([&] {
        return std::pair { defaults.doubleForKey("orvalin.overlay.1.x"), defaults.doubleForKey("orvalin.overlay.1.y") };
    });
    // Fractions, not points, are stored: 1 on both axes means fully right and fully up. The 1
    // inside the keys matches the id of pageScreen.
    EXPECT_EQ(stored.first, 1);
    EXPECT_EQ(stored.second, 1);
}

TEST_F(OverlayPage, TypingInTheScratchpadPanelUpdatesTheNoteAndCopyFillsThePasteboard)
{
    onMain([&] { scratchpad.show(model); });
    ASSERT_TRUE(page->waitFor("lumora.node('textarea') !== null"));
    page->evaluate("lumora.node('textarea').focus()");
    page->type("Bonjour");
    // "Bonjour" has 7 characters. Waiting for the count gives the typed text time to arrive before
    // the model is read.
    ASSERT_TRUE(page->waitFor("document.getElementById('root').innerText.includes('7 caract')"));
    // The text lives in two places, the scratchpad field and the selected note in the list. If no
    // note matched the selected id, text would stay empty and the check below would fail.
    auto const note = onMain([&] {
        std::string text;
        for (auto const& n : *model->library().scratchpadNotes) {
            if (n.id == *model->library().selectedScratchpadNoteID)
                text = n.text;
        }
        return std::pair { *model->library().scratchpad, text };
    });
    EXPECT_EQ(note.first, "Bonjour");
    EXPECT_EQ(note.second, "Bonjour");

    std::promise<void> copied;
    // The copy clears the pasteboard, then writes it.
    auto copiedConnection = onMain([&] {
        return pasteboard.changed().connect([&] {
            // Skips the change sent by the clear, when there is no string yet. Without the test
            // the promise would be fulfilled too early, and the write would then fulfil it a
            // second time and throw.
            if (pasteboard.string())
                copied.set_value();
        });
    });
    click("[data-id*=\"#copy\"]");
    ASSERT_EQ(copied.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(onMain([&] { return pasteboard.string(); }), "Bonjour");
    // The callback refers to the local promise, so it is disconnected on the executor before the
    // promise goes away.
    onMain([&] { copiedConnection.reset(); });
}

} // namespace
} // namespace lumora
