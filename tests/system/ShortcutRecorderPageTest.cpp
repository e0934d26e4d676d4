/*
 * Runs the recorder scene end to end: a page server shows the view graph, headless Chromium loads
 * it, and mouse and key events are sent through the browser's debugging protocol. The results are
 * read from the page's text, where the scene's summary line shows captures, begins, cancels and
 * beeps. Since the page updates after the event, the tests wait for a text instead of reading it
 * once.
 */
#include "RecorderScene.hpp"

#include <gtest/gtest.h>

#include "platform/ui/ChromiumPipe.hpp"
#include "platform/ui/PageServer.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"

// The shortcut recorder in a served page, driven by real key events in headless Chromium.

namespace lumora {
namespace {

using Layout = events::SimulatedKeyboardLayouts::Layout;

// Modifier bits of the browser's key events.
constexpr int alt = 1;
// These are bits to be combined: ctrl | alt is 2 | 1 = 3.
constexpr int ctrl = 2;
constexpr int meta = 4;

class ShortcutRecorderPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto chromium = ui::testing::findChromium();
        // A skip in SetUp leaves out the test body but still runs TearDown, at which point page is
        // null and resetting it does nothing.
        if (!chromium)
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        // The surface is registered before the server starts, and the browser comes last because
        // its address needs the running server's port and token.
        server.addSurface("main", "Orvalin", graph, { 600, 400 });
        server.start();
        main.start();
        page = std::make_unique<ui::testing::BrowserPage>(*chromium, profile.path().string(),
            "http://127.0.0.1:" + std::to_string(server.port()) + "/surface?surface=main&token=" + server.token());
        ASSERT_TRUE(page->ready());
    }
    void TearDown() override
    {
        // Takes things down in the reverse order of SetUp: the browser first, then the server it
        // talks to, then the executor.
        page.reset();
        server.stop();
        main.stop();
    }

    // A real mouse click in the middle of the recorder, which also gives it the browser's focus.
    void clickRecorder()
    {
        // Finds the button by its accessibility label and returns its centre as [x, y] in page
        // coordinates, which the mouse events below use.
        auto at = page->evaluate("(() => { const r = document.querySelector('[aria-label=\"Configurer le raccourci "
                                 "global\"]').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; "
                                 "})()");
        for (char const* type : { "mousePressed", "mouseReleased" }) {
            page->browser().call("Input.dispatchMouseEvent",
                { { "type", type }, { "x", at[0] }, { "y", at[1] }, { "button", "left" }, { "clickCount", 1 } },
                page->session());
        }
        // Waits for the prompt, so that keys sent next reach a recorder that is already recording.
        ASSERT_TRUE(shows("Tapez votre raccourci…"));
    }
    void press(std::string const& key, std::string const& code, int modifiers = 0)
    {
        // A raw key down carries no typed text, so the recorder has only the key, its physical
        // code and the modifiers to work from.
        for (char const* type : { "rawKeyDown", "keyUp" }) {
            page->browser().call("Input.dispatchKeyEvent",
                { { "type", type }, { "key", key }, { "code", code }, { "modifiers", modifiers } }, page->session());
        }
    }
    bool shows(std::string const& text)
    {
        // The text is pasted into a single-quoted script string, so it must not contain a straight
        // apostrophe or a backslash.
        return page->waitFor("document.querySelector('#root').innerText.includes('" + text + "')");
    }

    ManualClock clock;
    MainExecutor main { clock };
    std::shared_ptr<test::RecorderModel> model = std::make_shared<test::RecorderModel>();
    ui::ViewGraph graph { test::RecorderScene { model } };
    ui::PageServer server { main, clock };
    test::TemporaryFolder profile;
    std::unique_ptr<ui::testing::BrowserPage> page;
};

TEST_F(ShortcutRecorderPage, CapturesAComboAndRefusesKeysWithABeep)
{
    clickRecorder();
    press("d", "KeyD");
    EXPECT_TRUE(shows("Ajoutez ⌘, ⌥, ⌃ ou ⇧"));
    EXPECT_TRUE(shows("bips 1"));
    // F5 is refused even with a modifier held, and the beep count goes from 1 to 2. Recording goes
    // on, which lets the next combination be captured with begins still at 1.
    press("F5", "F5", ctrl);
    EXPECT_TRUE(shows("bips 2"));
    press("d", "KeyD", ctrl | alt);
    EXPECT_TRUE(shows("captures: ⌃⌥D | débuts 1 | annulations 0 | bips 2"));
}

TEST_F(ShortcutRecorderPage, EscapeAndLeavingTheButtonCancel)
{
    clickRecorder();
    press("Escape", "Escape");
    EXPECT_TRUE(shows("annulations 1"));
    EXPECT_TRUE(shows("⌃⌥W"));

    clickRecorder();
    // Takes the focus away without a key or a click, so only the loss of focus can cause this
    // second cancel.
    page->evaluate("document.activeElement.blur()");
    EXPECT_TRUE(shows("annulations 2"));
    EXPECT_TRUE(shows("captures: | débuts 2"));
}

TEST_F(ShortcutRecorderPage, OnAzertyTheKeyThatTypesAAndTheDigitOnePosition)
{
    // The executor has been started, so the layout is changed through onMain and not directly from
    // the test.
    test::onMain(main, [&] { model->layouts.select(Layout::frenchAZERTY); });
    clickRecorder();
    // The code names the key's place on a US keyboard: KeyQ types "a" on AZERTY, and the capture
    // must follow the letter, giving ⌘A.
    press("a", "KeyQ", meta);
    EXPECT_TRUE(shows("captures: ⌘A"));
    clickRecorder();
    // The same place rule is reversed for digits: this key types "&" without Shift, yet it is
    // captured as ⌘1.
    press("&", "Digit1", meta);
    EXPECT_TRUE(shows("captures: ⌘A ⌘1"));
}

} // namespace
} // namespace lumora
