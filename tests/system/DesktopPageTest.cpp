/*
 * Puts a simulated desktop behind a page server and works it with real browser input, then checks
 * what dictation captures and what the page reveals. A click travels from Chromium through the
 * server to the main loop, which changes the desktop; the desktop's change signal wakes waitUntil,
 * and the page follows with its own update. The desktop is read and edited through onMain while
 * the loop runs. The test thread and the change handler share a counter under a mutex.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/accessibility/Utf16.hpp"
#include "platform/appkit/DesktopView.hpp"
#include "platform/appkit/SimulatedDesktop.hpp"
#include "platform/ui/ChromiumPipe.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"
#include "system/FocusedTextTarget.hpp"

// The simulated desktop in a served page, clicked and typed into in headless Chromium, while dictation captures
// and writes into the field the person chose.

namespace lumora {
namespace {

using accessibility::SimulatedElementSpec;
using namespace std::chrono_literals;

// A label is made of the application's name, the kind of field and its number within that
// application. The password field is the second element added to Connexion, hence 2, so launch
// names and the order of the addElement calls must match.
constexpr char const* editorField = "Éditeur : champ 1";
constexpr char const* loginField = "Connexion : champ 1";
constexpr char const* passwordField = "Connexion : mot de passe 2";

class DesktopPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto chromium = ui::testing::findChromium();
        if (!chromium)
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        editor = desktop.workspace().launch({ "com.example.editor", "Éditeur" });
        // "Bonjour" has seven characters, so the caret stands at its end and text written at the
        // selection is appended.
        body = desktop.accessibility().addElement(
            editor->processIdentifier(), SimulatedElementSpec::textField("Bonjour", { 7, 0 }));
        signIn = desktop.workspace().launch({ "com.example.signin", "Connexion" });
        login = desktop.accessibility().addElement(signIn->processIdentifier(), SimulatedElementSpec::textField("moi"));
        password = desktop.accessibility().addElement(
            signIn->processIdentifier(), SimulatedElementSpec::secureField("s3cr3t-valeur"));
        // The handler does no more than count and wake: the condition itself is asked later by
        // waitUntil, outside the signal.
        changes = desktop.changed().connect([this] {
            {
                std::lock_guard lock(mutex);
                ++changeCount;
            }
            changed.notify_all();
        });
        server.addSurface("desktop", "Bureau simulé", graph, { 640, 560 });
        server.start();
        main.start();
        // The surface parameter has to be the name passed to addSurface above.
        page = std::make_unique<ui::testing::BrowserPage>(*chromium, profile.path().string(),
            "http://127.0.0.1:" + std::to_string(server.port()) + "/surface?surface=desktop&token=" + server.token());
        ASSERT_TRUE(page->ready());
    }
    void TearDown() override
    {
        // The browser leaves first, then the server, and the loop that serves both stops last.
        page.reset();
        server.stop();
        main.stop();
    }

    // Waits until `holds`, asked on the main loop after each change of the desktop, is true.
    bool waitUntil(std::function<bool()> const& holds)
    {
        // One absolute deadline covers all rounds, so a stream of unrelated changes cannot stretch
        // the wait beyond ten seconds by starting it afresh.
        auto const deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            // The counter is read before the condition is asked. A change that lands between the
            // question and the wait makes the counter differ from seen, so the wait returns at
            // once instead of missing it.
            std::uint64_t seen = 0;
            {
                std::lock_guard lock(mutex);
                seen = changeCount;
            }
            // The mutex is free during this call: a change handler running on the loop needs it,
            // and holding it here could leave both threads waiting for each other.
            if (test::onMain(main, holds))
                return true;
            std::unique_lock lock(mutex);
            if (!changed.wait_until(lock, deadline, [&] { return changeCount != seen; }))
                return false;
        }
    }
    // A real mouse click in the middle of the element the selector names.
    void click(std::string const& selector)
    {
        // Gives viewport coordinates, which is what the mouse event takes: a box at x 100 with
        // width 40 is clicked at 120. Anything but a pair is refused before at[0] is read.
        auto at = page->evaluate("(() => { const r = document.querySelector('" + selector
            + "').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
        ASSERT_TRUE(at.is_array()) << selector;
        // The browser makes a click out of a press and a release at the same place, so both are
        // sent, in this order.
        for (char const* type : { "mousePressed", "mouseReleased" }) {
            page->browser().call("Input.dispatchMouseEvent",
                { { "type", type }, { "x", at[0] }, { "y", at[1] }, { "button", "left" }, { "clickCount", 1 } },
                page->session());
        }
    }
    std::string labelled(std::string const& label) { return "[aria-label=\"" + label + "\"]"; }
    std::string text(accessibility::Element element)
    {
        return desktop.accessibility().state(element).value.value_or("");
    }

    ManualClock clock;
    MainExecutor main { clock };
    appkit::SimulatedDesktop desktop { main };
    std::shared_ptr<appkit::SimulatedApplication> editor, signIn;
    accessibility::Element body, login, password;
    // The view is given the address of desktop, which must therefore be declared earlier so that
    // it is destroyed later.
    ui::ViewGraph graph { appkit::DesktopView { &desktop } };
    ui::PageServer server { main, clock };
    test::TemporaryFolder profile;
    std::unique_ptr<ui::testing::BrowserPage> page;

    ui::Connection changes;
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t changeCount = 0; // guarded by mutex
};

TEST_F(DesktopPage, DictationWritesIntoTheFieldClickedOnThePage)
{
    click(labelled(editorField));
    // The click reaches the desktop asynchronously. Both conditions are needed before capturing:
    // the editor in front and its field focused.
    ASSERT_TRUE(waitUntil([&] {
        return desktop.workspace().frontmostApplication() == editor
            && desktop.accessibility().focusedElement(editor->processIdentifier()) == body;
    }));
    // The person holds Fn on the page, which takes the browser's focus from the field.
    click(labelled("Fn 🌐"));
    ASSERT_TRUE(waitUntil([&] { return desktop.isFunctionKeyHeld(); }));

    // The target comes from the desktop's own focus, which stays on the field although the
    // browser's has moved. The writes follow each other at the caret: "Bonjour", then " le monde",
    // then " !". A missing target ends the chain before it is used.
    auto const written = test::onMain(main, [&] {
        auto target = FocusedTextTarget::captureFocusedField(
            { desktop.workspace(), desktop.accessibility(), desktop.keyboard() });
        return target && target->element == body && target->writeSelectedText(" le monde") && target->typeText(" !");
    });
    ASSERT_TRUE(written);
    EXPECT_TRUE(
        page->waitFor("document.querySelector('" + labelled(editorField) + "').value === 'Bonjour le monde !'"));
}

TEST_F(DesktopPage, TheSecureFieldsTextNeverReachesThePage)
{
    EXPECT_EQ(page->evaluate("document.querySelector('" + labelled(passwordField) + "').value"), "");
    click(labelled(passwordField));
    ASSERT_TRUE(waitUntil([&] { return desktop.workspace().frontmostApplication() == signIn; }));
    // Typing replaces the stored secret as a whole: the element then reads "abc", not the old
    // value with three letters added.
    page->type("abc");
    ASSERT_TRUE(waitUntil([&] { return text(password) == "abc"; }));
    // The comparison is made on the loop, so a bool comes back and a captured target, if there
    // were one, would not leave that thread.
    EXPECT_EQ(test::onMain(main,
                  [&] {
                      return FocusedTextTarget::captureFocusedField(
                                 { desktop.workspace(), desktop.accessibility(), desktop.keyboard() })
                          == nullptr;
                  }),
        true)
        << "a secure field is never captured";

    // A change that the page shows together with one of the secure field's.
    page->evaluate("document.activeElement.blur()");
    // Both edits happen in one task, the secret first. Once the page shows "moi2" it has had the
    // secure field's change to deal with too, so finding no secret afterwards is not just a matter
    // of looking too early.
    test::onMain(main, [&] {
        desktop.editText(password, "s3cr3t-valeur");
        desktop.editText(login, "moi2");
        return 0;
    });
    EXPECT_TRUE(page->waitFor("document.querySelector('" + labelled(loginField) + "').value === 'moi2'"));
    // The markup does not include what an input currently holds, since that is a property and not
    // an attribute; the inputs' values are therefore searched separately.
    EXPECT_EQ(page->evaluate("document.documentElement.outerHTML.includes('s3cr3t') || [...document.querySelectorAll("
                             "'input')].some(i => i.value.includes('s3cr3t'))"),
        false);
}

} // namespace
} // namespace lumora
