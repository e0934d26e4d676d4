// XTest typing under the test desktop: the shared synthetic-keyboard conformance suite on our GTK window, then texts
// whose characters the layout lacks.
#include "platform/x11/XTestSyntheticKeyboard.hpp"
#include "desktop/DesktopSession.hpp"
#include "desktop/DisplayKeyboard.hpp"
#include "platform/accessibility/Utf16.hpp"
#include "platform/events/SyntheticKeyboardConformance.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lumora::x11 {
namespace {

using accessibility::Range;

// The window's entry in front, read back from the window's own account once it has handled every key.
struct XTestKeyboardBackend {
    explicit XTestKeyboardBackend(Executor&)
        : session(test::DesktopSession::shared())
        , window(session.textWindow())
        , keys(XTestSyntheticKeyboard::open(session.display()))
    {
        if (!keys) {
            throw std::runtime_error("no XTest on the test display " + session.display());
        }
        window.reset();
    }

    events::SyntheticKeyboard& keyboard() { return *keys; }
    void focusField(std::string const& text, Range selection)
    {
        window.set("entry", text, selection.location, selection.location + selection.length);
    }
    std::string text() { return window.state("entry").text; }
    Range selection()
    {
        auto const state = window.state("entry");
        return { state.selectionStart, state.selectionEnd - state.selectionStart };
    }

    test::DesktopSession& session;
    test::TextWindow& window;
    std::unique_ptr<XTestSyntheticKeyboard> keys;
};

struct TypedText {
    char const* name;
    char const* text;
};

class XTestTyping : public ::testing::TestWithParam<TypedText> {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    XTestKeyboardBackend backend { main };
};

TEST_P(XTestTyping, ArrivesWhole)
{
    backend.focusField("", { 0, 0 });
    auto down = backend.keyboard().createKeyboardEvent(0, true);
    auto up = backend.keyboard().createKeyboardEvent(0, false);
    ASSERT_TRUE(down && up);
    down->unicodeString = up->unicodeString = accessibility::toUtf16(GetParam().text);
    backend.keyboard().post(*down, events::SyntheticKeyboard::Tap::hid);
    backend.keyboard().post(*up, events::SyntheticKeyboard::Tap::hid);
    EXPECT_EQ(backend.text(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Texts, XTestTyping,
    ::testing::Values(TypedText { "AccentsDashEuroAndHan", "«déjà vu — 2 €, 日本»" },
        TypedText { "UpperCaseAndPunctuation", "Go Forward, Ten Meters!" },
        // More characters than the server has spare keys: each binding must outlive the target's reading of it.
        TypedText { "ManyCharactersTheLayoutLacks", "日本語の文章を入力する試験です。漢字と仮名が混ざる長い文" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(XTestSpareKeys, ATargetBusyForSecondsGetsEveryCharacterItsLayoutLacks)
{
    ManualClock clock;
    MainExecutor main { clock };
    XTestKeyboardBackend backend { main };
    backend.focusField("", { 0, 0 });
    std::string const text = "日本語の文章を入力する試験です。漢字と仮名が混ざる長い文";
    backend.window.stall(std::chrono::milliseconds(3500));
    auto down = backend.keyboard().createKeyboardEvent(0, true);
    ASSERT_TRUE(down);
    down->unicodeString = accessibility::toUtf16(text);
    backend.keyboard().post(*down, events::SyntheticKeyboard::Tap::hid);
    EXPECT_EQ(backend.text(), text);
}

struct KeyboardStateCase {
    char const* name;
    char const* layouts;
    unsigned group;
    bool capsLock;
};

class XTestTypingUnderKeyboardState : public ::testing::TestWithParam<KeyboardStateCase> {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    XTestKeyboardBackend backend { main };
    test::DisplayKeyboard keyboard { backend.session.display() };

    void type(std::string const& text)
    {
        auto down = backend.keyboard().createKeyboardEvent(0, true);
        ASSERT_TRUE(down);
        down->unicodeString = accessibility::toUtf16(text);
        backend.keyboard().post(*down, events::SyntheticKeyboard::Tap::hid);
    }
};

TEST_P(XTestTypingUnderKeyboardState, TheTextArrivesAsWritten)
{
    keyboard.setLayouts(GetParam().layouts);
    keyboard.lockGroup(GetParam().group);
    keyboard.setCapsLock(GetParam().capsLock);
    backend.focusField("", { 0, 0 });
    type("Hello world, déjà vu!");
    EXPECT_EQ(backend.text(), "Hello world, déjà vu!");
}

INSTANTIATE_TEST_SUITE_P(States, XTestTypingUnderKeyboardState,
    ::testing::Values(KeyboardStateCase { "SecondLayoutGroupActive", "us,ru", 1, false },
        KeyboardStateCase { "CapsLockOn", "us", 0, true }, KeyboardStateCase { "Azerty", "fr", 0, false },
        KeyboardStateCase { "CapsLockOnInTheSecondGroup", "fr,ru", 1, true }),
    [](auto const& info) { return std::string(info.param.name); });

struct HeldModifierCase {
    char const* name;
    char const* key; // held when the typing starts
    bool releasedWhileWaiting;
    char const* typed;
};

class XTestTypingWithAHeldModifier : public ::testing::TestWithParam<HeldModifierCase> {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    XTestKeyboardBackend backend { main };
    test::DisplayKeyboard keyboard { backend.session.display() };
};

TEST_P(XTestTypingWithAHeldModifier, TypingWaitsForTheReleaseAndNeverTypesAShortcut)
{
    auto const& row = GetParam();
    backend.focusField("", { 0, 0 });
    keyboard.press(row.key, true);
    int waits = 0;
    backend.keys->onModifierWaitForTesting([&] {
        ++waits;
        if (row.releasedWhileWaiting) {
            keyboard.press(row.key, false);
        }
    });
    auto down = backend.keyboard().createKeyboardEvent(0, true);
    EXPECT_EQ(waits, 1);
    ASSERT_EQ(down.has_value(), row.releasedWhileWaiting);
    if (down) {
        down->unicodeString = accessibility::toUtf16("hello world");
        backend.keyboard().post(*down, events::SyntheticKeyboard::Tap::hid);
    }
    keyboard.press(row.key, false);
    EXPECT_EQ(backend.text(), row.typed);
}

INSTANTIATE_TEST_SUITE_P(Modifiers, XTestTypingWithAHeldModifier,
    ::testing::Values(HeldModifierCase { "RightControlReleasedWhileWaiting", "Control_R", true, "hello world" },
        HeldModifierCase { "ShiftReleasedWhileWaiting", "Shift_L", true, "hello world" },
        HeldModifierCase { "RightControlKeptDownPastTheLimit", "Control_R", false, "" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(XTestShortcuts, AKeyPostedWithTheCommandFlagIsTheDesktopsControlShortcut)
{
    ManualClock clock;
    MainExecutor main { clock };
    XTestKeyboardBackend backend { main };
    backend.window.copy("collé");
    backend.focusField("", { 0, 0 });
    for (bool keyDown : { true, false }) {
        auto event = backend.keyboard().createKeyboardEvent(events::ansiVKeyCode, keyDown);
        ASSERT_TRUE(event);
        event->flags = events::commandFlag;
        backend.keyboard().post(*event, events::SyntheticKeyboard::Tap::hid);
    }
    EXPECT_EQ(backend.text(), "collé") << "pasted, not typed as a v";

    auto plain = backend.keyboard().createKeyboardEvent(events::ansiVKeyCode, true);
    backend.keyboard().post(*plain, events::SyntheticKeyboard::Tap::hid);
    plain->keyDown = false;
    backend.keyboard().post(*plain, events::SyntheticKeyboard::Tap::hid);
    EXPECT_EQ(backend.text(), "collév") << "no modifier stays held after the shortcut";
}

} // namespace
} // namespace lumora::x11

namespace lumora::events::conformance {
INSTANTIATE_TYPED_TEST_SUITE_P(XTest, SyntheticKeyboardConformance, x11::XTestKeyboardBackend);
} // namespace lumora::events::conformance
