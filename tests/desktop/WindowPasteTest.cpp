// A paste into our GTK window through the inserter, with the window in front for the X11 workspace and the X11
// clipboard between them: the earlier clipboard comes back once the window, and no other reader, has fetched the
// pasted text.
#include "desktop/ClipboardManagerStandIn.hpp"
#include "desktop/DesktopSession.hpp"
#include "desktop/WindowManagerStandIn.hpp"
#include "insertion/UniversalTextInserter.hpp"
#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/events/SimulatedSyntheticKeyboard.hpp"
#include "platform/x11/X11Clipboard.hpp"
#include "platform/x11/X11Workspace.hpp"
#include "platform/x11/XTestSyntheticKeyboard.hpp"
#include "runtime/Clock.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

namespace lumora {
namespace {

using namespace std::chrono_literals;

constexpr char const* dictated = "go forward ten meters";
constexpr char const* copiedBefore = "copié avant la dictée";

template <typename Part>
std::unique_ptr<Part> requiredWindowPastePart(std::unique_ptr<Part> part, char const* what)
{
    if (!part) {
        throw std::runtime_error(std::string("the test desktop has no ") + what);
    }
    return part;
}

class WindowPaste : public ::testing::Test {
protected:
    WindowPaste()
        : session(test::DesktopSession::shared())
        , window(session.textWindow())
    {
        window.reset();
        windowManager.activate(windowManager.windowOf(window.pid()).value());
        workspace = requiredWindowPastePart(x11::X11Workspace::open(main, session.display()), "workspace");
        clipboard = requiredWindowPastePart(x11::X11Clipboard::open(main, pasteboard, session.display()), "clipboard");
    }

    std::shared_ptr<UniversalTextInserter> inserterWith(events::SyntheticKeyboard& keyboard)
    {
        return UniversalTextInserter::create({ pasteboard, *workspace, trust, keyboard, layouts, main, notifications });
    }

    // Runs the main loop, with what the clipboard heard, until `done`; false after ten seconds without.
    bool runUntil(std::function<bool()> const& done)
    {
        auto const deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
            clipboard->syncForTesting();
            main.runUntilIdle();
        }
        return true;
    }

    // The person's own clipboard, copied in the window and read by the pasteboard.
    void copyInTheWindow(std::string const& text)
    {
        window.copy(text);
        ASSERT_TRUE(runUntil([&] { return pasteboard.string() == text; }));
    }

    ManualClock clock; // moved by hand only: a restore comes from a fetch, never from the limit
    MainExecutor main { clock };
    test::DesktopSession& session;
    test::TextWindow& window;
    test::WindowManagerStandIn windowManager { session.display() };
    appkit::Pasteboard pasteboard;
    accessibility::SimulatedAccessibility trust; // only asked whether this process may paste
    events::SimulatedKeyboardLayouts layouts;
    NotificationCenter notifications;
    std::unique_ptr<x11::X11Workspace> workspace;
    std::unique_ptr<x11::X11Clipboard> clipboard;
};

TEST_F(WindowPaste, AClipboardManagerReadingFirstLeavesThePastedTextForTheWindow)
{
    test::ClipboardManagerStandIn manager(session.display());
    auto keyboard = requiredWindowPastePart(x11::XTestSyntheticKeyboard::open(session.display()), "XTest");
    auto const inserter = inserterWith(*keyboard);
    copyInTheWindow(copiedBefore);

    ASSERT_EQ(inserter->insert(dictated, true, std::nullopt, std::nullopt), TextInsertionResult::pasted);
    // The manager reads as soon as the clipboard changes hands, most often before the window handles the keystroke;
    // a restore on its read would come now and give the window the earlier text.
    ASSERT_TRUE(manager.awaitRead(dictated, 10s));
    clipboard->syncForTesting();
    main.runUntilIdle();

    ASSERT_TRUE(runUntil([&] { return !window.state("entry").text.empty(); })) << "the window pasted";
    EXPECT_EQ(window.state("entry").text, dictated);
    EXPECT_TRUE(runUntil([&] { return pasteboard.string() == copiedBefore; })) << "back once the window fetched";
    EXPECT_EQ(window.paste("UTF8_STRING"), copiedBefore);
}

TEST_F(WindowPaste, AReaderLaterThanTheShortDelayGetsThePasteThenTheEarlierContentIsBack)
{
    // The keystroke goes nowhere; the window, in front, reads the clipboard in its place, well after it.
    appkit::SimulatedWorkspace nowhere(main);
    events::SimulatedSyntheticKeyboard keyboard(nowhere, trust);
    auto const inserter = inserterWith(keyboard);
    copyInTheWindow("earlier");

    ASSERT_EQ(inserter->insert(dictated, true, std::nullopt, std::nullopt), TextInsertionResult::pasted);
    main.advance(2s);
    clipboard->syncForTesting();
    EXPECT_EQ(window.paste("UTF8_STRING"), dictated);
    EXPECT_TRUE(runUntil([&] { return pasteboard.string() == "earlier"; }));
    clipboard->syncForTesting();
    EXPECT_EQ(window.paste("UTF8_STRING"), "earlier") << "other applications paste it again";
}

} // namespace
} // namespace lumora
