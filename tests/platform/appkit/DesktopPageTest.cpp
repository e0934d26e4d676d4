/*
 * Drives a simulated desktop from a real Chromium page and checks that key and mouse input reaches
 * the desktop's state. Each test builds the desktop and a view graph, registers the graph as a
 * surface, then starts the page server and the main executor. From then on the main executor runs
 * beside the test thread, which waits with a future or by polling and reads state through onMain.
 * Pages close before the server stops, and the executor stops last. Without Chromium the tests are
 * skipped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "platform/appkit/DesktopView.hpp"
#include "platform/appkit/SimulatedDesktop.hpp"
#include "platform/ui/ChromiumPipe.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/ServedPages.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"

// The simulated desktop served as a page, typed into and pressed with real key and mouse events.

namespace lumora::appkit {
namespace {

TEST(DesktopPage, ReturnInTheNoteEditorBreaksItsLine)
{
    auto chromium = ui::testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    ManualClock clock;
    MainExecutor main { clock };
    SimulatedDesktop desktop { main };
    auto notes = desktop.workspace().launch({ "com.example.notes", "Notes" });
    auto editorSpec = accessibility::SimulatedElementSpec::textField(std::string());
    // The role makes this a text area, which the page shows as the textarea element looked up
    // below.
    editorSpec.role = "AXTextArea";
    editorSpec.subrole = std::nullopt;
    auto editor = desktop.accessibility().addElement(notes->processIdentifier(), std::move(editorSpec));
    std::promise<void> whole;
    auto typed = whole.get_future();
    // Runs on each desktop change and fulfils the promise once the whole text is there. The done
    // flag matters because a second set_value would throw.
    auto watch = desktop.changed().connect([&, done = false]() mutable {
        if (!done && desktop.accessibility().state(editor).value == "un\ndeux") {
            done = true;
            whole.set_value();
        }
    });
    ui::ViewGraph graph { DesktopView { &desktop } };
    ui::PageServer server { main, clock };
    server.addSurface("desktop", "Bureau", graph, { 640, 560 });
    server.start();
    // From here on, the desktop's state is read on the executor and not directly from this thread.
    main.start();
    test::TemporaryFolder profile;
    {
        // The page lives in its own block, so it is closed before the server stops.
        ui::testing::BrowserPage page(*chromium, profile.path().string(),
            "http://127.0.0.1:" + std::to_string(server.port()) + "/surface?surface=desktop&token=" + server.token());
        ASSERT_TRUE(page.ready());
        page.evaluate("lumora.node('textarea').focus()");
        page.type("un");
        page.pressKey("Enter", 13, 0, "\r");
        page.type("deux");
        // The doubled backslash leaves \n for the script to read as a line break.
        EXPECT_TRUE(page.waitFor("lumora.node('textarea').value === 'un\\ndeux'"));
        // The check above proves only the browser's own text; this one waits up to ten seconds for
        // the same text in the desktop, and prints what arrived if it fails.
        ASSERT_EQ(typed.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << test::onMain(main, [&] { return desktop.accessibility().state(editor).value.value_or(""); });
    }
    server.stop();
    main.stop();
}

// The served desktop in Chromium: the left button down on Fn holds it, up lets it go, however many times.
TEST(DesktopPage, FnIsHeldWhileTheMouseButtonIsDownOnIt)
{
    ManualClock clock;
    MainExecutor main { clock };
    SimulatedDesktop desktop { main };
    ui::ViewGraph graph { DesktopView { &desktop } };
    ui::PageServer server { main, clock };
    ui::testing::ServedPages pages { main, server, "lumora-desktop-fn" };
    if (!pages.chromium())
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    server.addSurface("desktop", "Bureau", graph, { 640, 480 });
    server.start();
    main.start();
    {
        auto& page = pages.open("desktop", 640, 480);
        // The second round shows that a release leaves the key ready to be held again.
        for (int round = 0; round < 2; ++round) {
            page.settle();
            auto const centre = page.stillCentreOf("lumora.node(\"[data-id*='#desktop-fn']\")", "Fn");
            page.mouseAt("mouseMoved", centre);
            page.mouseAt("mousePressed", centre);
            // The press travels through the browser and the server, so the state is polled instead
            // of read once.
            EXPECT_TRUE(pages.eventually([&] { return desktop.isFunctionKeyHeld(); })) << "round " << round;
            page.mouseAt("mouseReleased", centre);
            EXPECT_TRUE(pages.eventually([&] { return !desktop.isFunctionKeyHeld(); })) << "round " << round;
            EXPECT_TRUE(page.settle());
        }
        EXPECT_FALSE(test::onMain(main, [&] { return desktop.isFunctionKeyHeld(); }));
        // Two rounds of one press and one release give 4 events, so none was lost or sent twice.
        EXPECT_EQ(test::onMain(main, [&] { return desktop.events().keyWindowEvents().size(); }), 4u);
    }
    pages.closeAll();
    server.stop();
    main.stop();
}

} // namespace
} // namespace lumora::appkit
