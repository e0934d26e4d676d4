// AT-SPI under the test desktop: the shared Accessibility conformance suite on our GTK window, then what only a real
// toolkit shows (a multi-line view, the password entry's own account of what it received, the focus a keyboard grab
// takes away).
#include "platform/accessibility/AtspiAccessibility.hpp"
#include "desktop/DesktopSession.hpp"
#include "platform/accessibility/AccessibilityConformance.hpp"
#include "platform/accessibility/Utf16.hpp"
#include "platform/x11/X11DesktopEvents.hpp"
#include "platform/x11/XTestSyntheticKeyboard.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace lumora::accessibility {
namespace {

// The test desktop's accessibility bus, reached through its session bus; the window starts before the library does.
std::unique_ptr<AtspiAccessibility> connectToTestDesktop(test::DesktopSession& session, MainExecutor& main)
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.busAddress().c_str(), 1);
    ::setenv("DISPLAY", session.display().c_str(), 1);
    auto accessibility = AtspiAccessibility::connect(main);
    if (!accessibility) {
        throw std::runtime_error("no accessibility bus on the test session bus");
    }
    return accessibility;
}

// Ctrl+Option+D registered as a hot key, a passive grab as the application's shortcuts are, and typed through XTest.
// While the key is down the X server's grab has the keyboard focus; hold() returns once the window has been told so.
class GrabbedCombination {
public:
    GrabbedCombination(test::DesktopSession& session, test::TextWindow& window, MainExecutor& main)
        : window_(window)
        , hotKeys_(x11::X11DesktopEvents::open(main, session.display()))
        , keyboard_(x11::XTestSyntheticKeyboard::open(session.display()))
    {
        if (!hotKeys_ || !keyboard_) {
            throw std::runtime_error("no hot keys or XTest on the test display " + session.display());
        }
        auto const grab = hotKeys_->registerHotKey(
            keyD, events::hotKeyControlMask | events::hotKeyOptionMask, { events::fourCharCode("LMRA"), 1 });
        if (!grab.ref) {
            throw std::runtime_error("the combination is grabbed elsewhere");
        }
    }
    ~GrabbedCombination() { hold(false); }
    GrabbedCombination(GrabbedCombination const&) = delete;
    GrabbedCombination& operator=(GrabbedCombination const&) = delete;

    // The modifiers are held around the key's press only: the grab lasts until the key itself is released.
    void hold(bool down)
    {
        if (down == held_) {
            return;
        }
        held_ = down;
        keyboard_->post({ keyD, down, {}, down ? events::controlFlag | events::optionFlag : 0 },
            events::SyntheticKeyboard::Tap::hid);
        window_.sync();
    }

private:
    static constexpr events::KeyCode keyD = 2;

    test::TextWindow& window_;
    std::unique_ptr<x11::X11DesktopEvents> hotKeys_;
    std::unique_ptr<x11::XTestSyntheticKeyboard> keyboard_;
    bool held_ = false;
};

// The GTK window of the test desktop, reset before each test.
struct AtspiAccessibilityBackend {
    AtspiAccessibilityBackend()
        : session(test::DesktopSession::shared())
        , window(session.textWindow())
        , desktop(connectToTestDesktop(session, main))
    {
        window.reset();
        awaitApplication();
    }

    Accessibility& accessibility() { return *desktop; }
    appkit::ProcessIdentifier pid() const { return window.pid(); }
    Element focusField(std::string const& text, Range selection) { return focus("entry", text, selection); }
    Element focusStaticText(std::string const& text) { return focus("label", text, { 0, 0 }); }
    Element focusSecureField(std::string const& text) { return focus("password", text, { 0, utf16Length(text) }); }
    void holdKeyCombination(bool down) { combination.hold(down); }

    Element focus(std::string const& field, std::string const& text, Range selection)
    {
        window.set(field, text, selection.location, selection.location + selection.length);
        auto const focused = focusedInWindow(*desktop);
        if (focused == Element {}) {
            throw std::runtime_error("the window's " + field + " has no focus on the accessibility bus");
        }
        return focused;
    }

    // Nothing when the window has no focused element.
    Element focusedInWindow(Accessibility& accessibility)
    {
        auto const focused
            = accessibility.copyAttributeValue(accessibility.applicationElement(pid()), attribute::focusedUIElement);
        return focused.ok() ? std::get<Element>(focused.value) : Element {};
    }

    // The window registers on the accessibility bus on its own after it starts; every query answers at once.
    void awaitApplication()
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (desktop->applicationElement(pid()).identity == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("the text window never appeared on the accessibility bus");
            }
        }
    }

    test::DesktopSession& session;
    test::TextWindow& window;
    ManualClock clock;
    MainExecutor main { clock };
    std::unique_ptr<AtspiAccessibility> desktop;
    GrabbedCombination combination { session, window, main };
};

class AtspiDesktop : public ::testing::Test {
protected:
    AtspiAccessibilityBackend backend;
    Accessibility& ax() { return backend.accessibility(); }
};

TEST_F(AtspiDesktop, APasswordEntryIsNeitherReadNorWritten)
{
    auto const password = backend.focusSecureField("hunter2");
    EXPECT_EQ(ax().copyAttributeValue(password, attribute::selectedTextRange).error, AXError::noValue);
    EXPECT_EQ(ax().copyAttributeValue(password, attribute::numberOfCharacters).error, AXError::noValue);
    for (char const* name : { attribute::value, attribute::selectedText, attribute::selectedTextRange }) {
        EXPECT_FALSE(ax().isAttributeSettable(password, name).value) << name;
        EXPECT_NE(ax().setAttributeValue(password, name, std::string("x")), AXError::success) << name;
    }
    EXPECT_EQ(backend.window.state("password").text, "hunter2") << "the entry received nothing";
}

TEST_F(AtspiDesktop, AMultiLineViewIsATextAreaAndWritesArriveInTheWindowItself)
{
    auto const view = backend.focus("view", "ligne 1\nligne 2", { 8, 5 });
    EXPECT_EQ(std::get<std::string>(ax().copyAttributeValue(view, attribute::subrole).value), "AXTextArea");
    EXPECT_EQ(ax().setAttributeValue(view, attribute::selectedText, std::string("dernière")), AXError::success);
    auto const state = backend.window.state("view");
    EXPECT_EQ(state.text, "ligne 1\ndernière 2");
    EXPECT_EQ(state.selectionStart, 16);
    EXPECT_EQ(state.selectionEnd, 16) << "the caret after the written text";
}

// The view is seen focused first; the entry then takes the focus with nobody asking, so only the window's report of
// it tells the two apart while the combination is held.
TEST_F(AtspiDesktop, WhileAGrabbedCombinationIsHeldTheFieldThatLastGainedTheFocusIsFocused)
{
    auto const view = backend.focus("view", "avant", { 0, 0 });
    backend.window.set("entry", "bonjour", 7, 7);
    backend.holdKeyCombination(true);
    auto const held = backend.focusedInWindow(ax());
    backend.holdKeyCombination(false);
    auto const released = backend.focusedInWindow(ax());

    ASSERT_NE(held, Element {}) << "no focused element while the combination is held";
    EXPECT_NE(held, view);
    EXPECT_EQ(held, released) << "the entry, which has the focus again once the combination is released";
    auto const value = ax().copyAttributeValue(held, attribute::value);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(std::get<std::string>(value.value), "bonjour");
}

// A backend that starts after the entry took the focus has seen no report of it, and has never asked: the entry's
// loss of the focus to the grab names it.
TEST_F(AtspiDesktop, AFieldFocusedBeforeTheBackendStartedIsFoundWhileAGrabbedCombinationIsHeld)
{
    backend.window.set("entry", "bonjour", 7, 7);
    // The window answers only after every report it sent before; the next call reads them, for the first backend.
    backend.focusedInWindow(ax());
    ax().applicationElement(backend.pid());
    auto later = connectToTestDesktop(backend.session, backend.main);
    backend.holdKeyCombination(true);
    auto const held = backend.focusedInWindow(*later);
    backend.holdKeyCombination(false);

    ASSERT_NE(held, Element {}) << "no focused element while the combination is held";
    auto const value = later->copyAttributeValue(held, attribute::value);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(std::get<std::string>(value.value), "bonjour");
}

// A window of thousands of accessible objects, met before its fields by any search of its tree: searching it takes
// seconds, so the focused field comes from the window's focus reports and a search happens only where none names it.
class AtspiManyObjects : public AtspiDesktop {
protected:
    static constexpr int buttonCount = 1000;

    AtspiManyObjects() { backend.window.setButtons(buttonCount); }
    ~AtspiManyObjects() override { backend.window.setButtons(0); }

    std::string valueOf(Accessibility& accessibility, Element element)
    {
        auto const value = accessibility.copyAttributeValue(element, attribute::value);
        return value.ok() ? std::get<std::string>(value.value) : "<no value>";
    }
};

TEST_F(AtspiManyObjects, AFieldThatReportedGainingTheFocusIsAnsweredWithoutASearch)
{
    backend.window.set("view", "avant", 0, 0);
    backend.window.set("entry", "bonjour", 7, 7);
    auto const searches = backend.desktop->focusSearchesForTesting();

    auto const entry = backend.focusedInWindow(ax());
    ASSERT_NE(entry, Element {});
    EXPECT_EQ(valueOf(ax(), entry), "bonjour");
    for (int check = 0; check < 20; ++check) {
        EXPECT_EQ(backend.focusedInWindow(ax()), entry) << "check " << check;
    }
    backend.window.focus("view");
    auto const view = backend.focusedInWindow(ax());
    EXPECT_EQ(valueOf(ax(), view), "avant");
    EXPECT_EQ(backend.desktop->focusSearchesForTesting(), searches);
}

// A backend that starts after the entry took the focus has no report of it: one search, off the main thread, finds
// it; while it runs, the first call waits a moment and the others answer at once.
TEST_F(AtspiManyObjects, AFieldFocusedBeforeTheBackendStartedIsFoundByOneSearch)
{
    backend.window.set("entry", "bonjour", 7, 7);
    // The window answers only after every report it sent before; these calls read them, for the first backend.
    backend.focusedInWindow(ax());
    ax().applicationElement(backend.pid());
    auto later = connectToTestDesktop(backend.session, backend.main);
    Element found;
    for (int call = 0; call < 3000 && found == Element {}; ++call) {
        found = backend.focusedInWindow(*later);
        if (found == Element {}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the search goes on meanwhile
        }
    }
    ASSERT_NE(found, Element {}) << "the search never found the entry";
    EXPECT_EQ(valueOf(*later, found), "bonjour");
    for (int check = 0; check < 20; ++check) {
        EXPECT_EQ(backend.focusedInWindow(*later), found) << "check " << check;
    }
    EXPECT_EQ(later->focusSearchesForTesting(), 1U) << "what the search found is kept";
}

} // namespace
} // namespace lumora::accessibility

namespace lumora::accessibility::conformance {
INSTANTIATE_TYPED_TEST_SUITE_P(Atspi, AccessibilityConformance, AtspiAccessibilityBackend);
} // namespace lumora::accessibility::conformance
