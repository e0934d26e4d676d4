// The X11 hot keys and raw-event monitors under the test desktop: the shared hot-key conformance suite, then what
// only a real keyboard shows (lock keys, auto-repeat, a modifier key alone).
#include "platform/x11/X11DesktopEvents.hpp"
#include "desktop/DesktopSession.hpp"
#include "desktop/DisplayKeyboard.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/events/EventMonitorsConformance.hpp"
#include "platform/events/HotKeyCenterConformance.hpp"
#include "platform/x11/X11KeyCodes.hpp"
#include "platform/x11/X11KeyboardLayout.hpp"
#include "system/GlobalShortcutManager.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>

namespace lumora::x11 {
namespace {

using events::HotKeyEventKind;
using events::HotKeyID;
using events::InputEvent;
using events::KeyCode;
using events::conformance::controlOption;
using events::conformance::controlOptionMask;
using events::conformance::keyW;
using events::conformance::signature;

// Both codes are in the shared numbering of the events code, not X's; requireCode turns them into
// codes of the display. rightControl is another key than the 59 that modifierKeys presses for
// Control, so a test can type a modifier that is no part of a combination.
constexpr KeyCode rightControl = 62;
constexpr KeyCode capsLock = 57;

// A key without an X code ends the test with an exception that names it, instead of passing a
// meaningless code on to XTest or XGrabKey.
unsigned requireCode(KeyCode key)
{
    auto code = x11KeyCode(key);
    if (!code) {
        throw std::invalid_argument("no X key code for " + std::to_string(key));
    }
    return *code;
}

// A keyboard typed through XTest on the test desktop, with the text window in front.
struct X11HotKeyBackend {
    // The typist is a connection of its own, apart from the one behind desktop, so the typed keys
    // reach the code under test through the server as a keyboard's would. The text window is
    // shared by the tests, hence the reset.
    explicit X11HotKeyBackend(Executor& main)
        : session(test::DesktopSession::shared())
        , window(session.textWindow())
        , desktop(X11DesktopEvents::open(main, session.display()))
        , typist(XOpenDisplay(session.display().c_str()))
    {
        if (!desktop || !typist) {
            throw std::runtime_error("cannot open the test display " + session.display());
        }
        window.reset();
    }

    // The display outlives this backend, and a key faked down stays down on the server when its
    // connection closes. Whatever a test left pressed, for example after an early return, is
    // therefore released here, before the next test types.
    ~X11HotKeyBackend()
    {
        for (auto code : held) {
            XTestFakeKeyEvent(typist, code, False, CurrentTime);
        }
        XSync(typist, False);
        XCloseDisplay(typist);
        if (otherClient) {
            XCloseDisplay(otherClient); // its grabs end with it
        }
    }

    events::HotKeyCenter& center() { return *desktop; }

    // Keeps held in step with the server: repeated downs of one key leave one entry, and one up
    // removes it. The XSync makes the server take the event before the next step of the test.
    void key(KeyCode key, bool down)
    {
        unsigned const code = requireCode(key);
        XTestFakeKeyEvent(typist, code, down ? True : False, CurrentTime);
        if (down) {
            held.insert(code);
        } else {
            held.erase(code);
        }
        XSync(typist, False);
    }

    // Modifiers go down before the key, because a grab matches on the modifiers already held when
    // the key arrives. With control and option the order is 59, 58, then the key.
    void press(KeyCode keyCode, std::uint64_t flags)
    {
        for (auto modifier : modifierKeys(flags)) {
            key(modifier, true);
        }
        key(keyCode, true);
    }

    // The key goes up first, while the modifiers are still held, so its release belongs to the
    // combination; call it with the same flags as press, or modifiers stay down.
    void release(KeyCode keyCode, std::uint64_t flags)
    {
        key(keyCode, false);
        for (auto modifier : modifierKeys(flags)) {
            key(modifier, false);
        }
    }

    // Plays another program that already owns a combination: X lets one client at a time grab a
    // given key with given modifiers on a window. The mask has the hot-key bits, not the event
    // flags that press takes, and is translated bit by bit into X modifiers.
    void holdElsewhere(std::uint32_t keyCode, std::uint32_t mask)
    {
        // Opened on first use and kept for later calls, since closing the connection would drop
        // the grabs made so far.
        if (!otherClient) {
            otherClient = XOpenDisplay(session.display().c_str());
        }
        unsigned modifiers = 0;
        modifiers |= mask & events::hotKeyControlMask ? ControlMask : 0;
        modifiers |= mask & events::hotKeyOptionMask ? Mod1Mask : 0;
        modifiers |= mask & events::hotKeyShiftMask ? ShiftMask : 0;
        modifiers |= mask & events::hotKeyCommandMask ? Mod4Mask : 0;
        XGrabKey(otherClient, int(requireCode(KeyCode(keyCode))), modifiers, DefaultRootWindow(otherClient), False,
            GrabModeAsync, GrabModeAsync);
        // The grab must be in place on the server before the test tries the same combination from
        // the other connection.
        XSync(otherClient, False);
    }

    std::size_t keysSeenElsewhere() const { return std::size_t(window.keyEvents()); }

    // The order follows an event's path: the server takes what was typed, the code under test
    // reads it, the main loop runs the handlers, and the window catches up so that its key count
    // can be read. The first XSync also sends the fake button events, which nothing else flushes.
    void settle(MainExecutor& main)
    {
        XSync(typist, False);
        desktop->syncForTesting();
        main.runUntilIdle();
        window.sync();
    }

    // The order of the checks is the order of the key presses, and the expected events of the
    // monitor tests depend on it: control before option gives 59 with no flags, then 58 with the
    // control flag.
    static std::vector<KeyCode> modifierKeys(std::uint64_t flags)
    {
        std::vector<KeyCode> keys;
        if (flags & events::controlFlag) {
            keys.push_back(59);
        }
        if (flags & events::optionFlag) {
            keys.push_back(58);
        }
        if (flags & events::shiftFlag) {
            keys.push_back(56);
        }
        if (flags & events::commandFlag) {
            keys.push_back(55);
        }
        return keys;
    }

    test::DesktopSession& session;
    test::TextWindow& window;
    std::unique_ptr<X11DesktopEvents> desktop;
    Display* typist;
    Display* otherClient = nullptr;
    // X key codes, as requireCode returns them, so the destructor can hand them straight to XTest.
    std::set<unsigned> held;
};

// The same desktop seen by the raw-event monitors; keys are pressed and released.
struct X11MonitorBackend {
    explicit X11MonitorBackend(Executor& main)
        : keyboard(main)
    {
    }
    events::EventMonitors& monitors() { return *keyboard.desktop; }
    void press(KeyCode keyCode, std::uint64_t flags = 0)
    {
        keyboard.press(keyCode, flags);
        keyboard.release(keyCode, flags);
    }
    // Takes button numbers from 2 up: 2 is the same in X, 3 becomes 8 and 4 becomes 9, past the
    // numbers X uses for the wheel. The events are not flushed here, so settle must follow.
    void click(int button)
    {
        unsigned const xButton = button == 2 ? 2u : unsigned(button) + 5; // the extra buttons start at X's 8
        XTestFakeButtonEvent(keyboard.typist, xButton, True, CurrentTime);
        XTestFakeButtonEvent(keyboard.typist, xButton, False, CurrentTime);
    }
    std::size_t keysSeenElsewhere() const { return keyboard.keysSeenElsewhere(); }
    std::size_t keysSeenByOwnWindow() const { return 0; } // this application has no X window
    void settle(MainExecutor& main) { keyboard.settle(main); }

    X11HotKeyBackend keyboard;
};

using Event = std::pair<std::uint32_t, HotKeyEventKind>;

class X11Keyboard : public ::testing::Test {
protected:
    // A failed assertion here leaves only this helper, not the test that called it; the test then
    // goes on with an empty hotKeys.
    void installRecorder()
    {
        auto installation = backend.center().installHandler(
            [this](HotKeyID id, HotKeyEventKind kind) { hotKeys.emplace_back(id.number, kind); });
        ASSERT_TRUE(installation.token);
    }

    ManualClock clock;
    // Declared after clock and before backend, because each is built from the one before it.
    MainExecutor main { clock };
    X11HotKeyBackend backend { main };
    std::vector<Event> hotKeys;
};

// An X grab matches the exact modifier state, and Caps Lock is part of that state: a grab for
// control and option alone would miss the key while the lock is on.
TEST_F(X11Keyboard, AHotKeyFiresWithCapsLockOnAndReportsOnePressWhileRepeating)
{
    installRecorder();
    ASSERT_EQ(backend.center().registerHotKey(keyW, controlOptionMask, { signature, 7 }).status, events::hotKeyNoError);
    // No fatal assertion stands between here and the unlocking below: an early return would leave
    // the lock on for later tests, and the backend's destructor releases held keys but undoes no
    // lock.
    backend.key(capsLock, true); // locks Caps Lock on
    backend.key(capsLock, false);
    backend.press(keyW, controlOption);
    backend.key(keyW, true); // what auto-repeat sends while the key is held
    backend.key(keyW, true);
    backend.release(keyW, controlOption);
    backend.key(capsLock, true); // and off again for the next test
    backend.key(capsLock, false);
    backend.settle(main);
    EXPECT_EQ(hotKeys, (std::vector<Event> { { 7, HotKeyEventKind::pressed }, { 7, HotKeyEventKind::released } }));
    EXPECT_EQ(backend.keysSeenElsewhere(), 0u);
}

TEST_F(X11Keyboard, AModifierAloneIsObservedWithoutTakingItFromTheFocusedApplication)
{
    ASSERT_TRUE(backend.desktop->hasRawEvents());
    std::vector<InputEvent> seen;
    ASSERT_TRUE(backend.desktop->addGlobalMonitor(
        events::keyDownMask | events::keyUpMask, [&](InputEvent const& event) { seen.push_back(event); }));
    backend.key(rightControl, true);
    backend.key(rightControl, false);
    backend.press(keyW, 0);
    backend.release(keyW, 0);
    backend.settle(main);
    // An event carries the modifiers held before it: right Control goes down with no flags and
    // comes up with the control flag, its own.
    EXPECT_EQ(seen,
        (std::vector<InputEvent> { { InputEvent::Type::keyDown, rightControl, 0, 0 },
            { InputEvent::Type::keyUp, rightControl, events::controlFlag, 0 },
            { InputEvent::Type::keyDown, keyW, 0, 0 }, { InputEvent::Type::keyUp, keyW, 0, 0 } }));
    EXPECT_EQ(backend.keysSeenElsewhere(), 2u) << "the window in front still receives the keys";
}

// The mask asks for key downs and extra buttons only, so the releases typed here must not show up
// in seen.
TEST_F(X11Keyboard, AGlobalMonitorNeverSeesAHotKeyAndAnExtraButtonReachesIt)
{
    installRecorder();
    std::vector<InputEvent> seen;
    ASSERT_TRUE(backend.center().registerHotKey(keyW, controlOptionMask, { signature, 8 }).ref);
    ASSERT_TRUE(backend.desktop->addGlobalMonitor(
        events::keyDownMask | events::otherMouseDownMask, [&](InputEvent const& event) { seen.push_back(event); }));
    backend.press(keyW, controlOption);
    backend.release(keyW, controlOption);
    Display* pointer = backend.typist;
    XTestFakeButtonEvent(pointer, 9, True, CurrentTime); // the "forward" side button
    XTestFakeButtonEvent(pointer, 9, False, CurrentTime);
    backend.settle(main);
    EXPECT_EQ(hotKeys.size(), 2u);
    // Three events remain of all that was typed: 59 before any modifier is held, 58 with control
    // already down, and X's button 9 reported as 4, the inverse of the offset of 5 in
    // X11MonitorBackend::click.
    EXPECT_EQ(seen,
        (std::vector<InputEvent> { { InputEvent::Type::keyDown, 59, 0, 0 },
            { InputEvent::Type::keyDown, 58, events::controlFlag, 0 }, { InputEvent::Type::otherMouseDown, 0, 0, 4 } }))
        << "the modifiers pass, the combination does not";
}

// A layout switched at run time, to another keymap (setxkbmap fr, then us) or to the second layout of the keymap
// (fr,us: its group 2): ⌃⌥W, registered on the key AZERTY types W with (US's Z), moves to the key US types W with,
// and the old key no longer fires it.
TEST_F(X11Keyboard, AfterALayoutSwitchTheShortcutIsOnTheKeyThatTypesItsCharacter)
{
    struct Case {
        char const* name;
        char const* layouts;
        std::function<void(test::DisplayKeyboard&)> switchToUS;
    };
    // The first row replaces the whole keymap; the second keeps it and only locks the group,
    // counted from 0, so 1 selects "us" in "fr,us". A shortcut that followed only one kind of
    // change would fail the other row.
    Case const cases[] {
        { "another keymap", "fr", [](test::DisplayKeyboard& keyboard) { keyboard.setLayouts("us"); } },
        { "another group", "fr,us", [](test::DisplayKeyboard& keyboard) { keyboard.lockGroup(1); } },
    };
    constexpr KeyCode azertyW = 6;
    constexpr KeyCode usW = 13;
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        test::DisplayKeyboard keyboard(backend.session.display());
        keyboard.setLayouts(row.layouts);
        backend.settle(main); // the layout the session starts with
        auto const layout = X11KeyboardLayout::open(backend.session.display());
        ASSERT_TRUE(layout);
        InMemoryUserDefaults defaults;
        GlobalShortcutManager manager(backend.center(), *layout, defaults, main);
        // The desktop only reports the change; the manager then has to register its shortcuts
        // anew. This runs during settle, so a key typed before settling could still meet the old
        // registration.
        backend.desktop->setKeyboardLayoutChangeHandler([&manager] { manager.keyboardLayoutChanged(); });
        int presses = 0;
        manager.onShortcutDown = [&presses] { ++presses; };
        manager.updateDictationShortcuts({ GlobalShortcut::defaultDictation() });
        // Types by physical key, whatever the layout, and counts from zero each time, so the
        // result is the number of times the shortcut fired for this one press.
        auto const pressCombination = [&](KeyCode key) {
            presses = 0;
            backend.press(key, controlOption);
            backend.release(key, controlOption);
            backend.settle(main);
            return presses;
        };
        ASSERT_EQ(pressCombination(azertyW), 1) << "on AZERTY's W before the switch";

        row.switchToUS(keyboard);
        backend.settle(main); // the switch's events have reached the shortcuts
        // Both checks are needed: a shortcut added on the new key without leaving the old one
        // would pass the first and fail the second.
        EXPECT_EQ(pressCombination(usW), 1) << "the key US types W with";
        EXPECT_EQ(pressCombination(azertyW), 0) << "the old key";
        // The handler refers to this round's manager, which ends with the round, while the desktop
        // lives on and would call it at the next round's setLayouts.
        backend.desktop->setKeyboardLayoutChangeHandler(nullptr);
    }
}

} // namespace
} // namespace lumora::x11

namespace lumora::events::conformance {
// The backends are in this file's unnamed namespace, so the shared suites have to be instantiated
// here; the suites reach X only through the members the backends offer.
INSTANTIATE_TYPED_TEST_SUITE_P(X11, HotKeyCenterConformance, x11::X11HotKeyBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(X11, EventMonitorsConformance, x11::X11MonitorBackend);
} // namespace lumora::events::conformance
