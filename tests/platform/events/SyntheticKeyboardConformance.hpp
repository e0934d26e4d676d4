// One suite for every synthetic-keyboard backend, so the simulated desktop cannot drift from a desktop backend. A
// backend's test helper is built on the main executor and offers keyboard(), focusField() of a text field in the
// application in front, and text() and selection() of that field once every posted key has reached it.
#pragma once

#include "platform/accessibility/Accessibility.hpp"
#include "platform/events/SyntheticKeyboard.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumora::events::conformance {

template <typename Backend>
class SyntheticKeyboardConformance : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    Backend backend { main };

    void press(KeyCode keyCode, std::u16string text = {})
    {
        auto down = backend.keyboard().createKeyboardEvent(keyCode, true);
        auto up = backend.keyboard().createKeyboardEvent(keyCode, false);
        ASSERT_TRUE(down && up);
        down->unicodeString = text;
        up->unicodeString = text;
        backend.keyboard().post(*down, SyntheticKeyboard::Tap::hid);
        backend.keyboard().post(*up, SyntheticKeyboard::Tap::hid);
    }
};

TYPED_TEST_SUITE_P(SyntheticKeyboardConformance);

TYPED_TEST_P(SyntheticKeyboardConformance, AUnicodeStringIsTypedOnceAtTheSelection)
{
    this->backend.focusField("Hello world", { 6, 5 });
    this->press(0, u"là 😀");
    EXPECT_EQ(this->backend.text(), "Hello là 😀");
    EXPECT_EQ(this->backend.selection(), (accessibility::Range { 11, 0 }));
}

TYPED_TEST_P(SyntheticKeyboardConformance, BackspaceRemovesTheSelectionOrThePreviousCharacter)
{
    this->backend.focusField("abcdef", { 2, 2 });
    this->press(backspaceKeyCode);
    EXPECT_EQ(this->backend.text(), "abef");
    this->press(backspaceKeyCode);
    EXPECT_EQ(this->backend.text(), "aef");
    EXPECT_EQ(this->backend.selection(), (accessibility::Range { 1, 0 }));
}

REGISTER_TYPED_TEST_SUITE_P(SyntheticKeyboardConformance, AUnicodeStringIsTypedOnceAtTheSelection,
    BackspaceRemovesTheSelectionOrThePreviousCharacter);

} // namespace lumora::events::conformance
