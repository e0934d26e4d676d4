// One suite for every synthetic-keyboard backend, so the simulated desktop cannot drift from a desktop backend.
#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/events/SimulatedSyntheticKeyboard.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

namespace lumora::events {
namespace {

using accessibility::Range;

// A text field focused in the frontmost application; its text and selection are read back directly.
struct SimulatedKeyboardBackend {
    explicit SimulatedKeyboardBackend(Executor& main)
        : workspace(main)
    {
    }
    SyntheticKeyboard& keyboard() { return keys; }
    void focusField(std::string text, Range selection)
    {
        auto editor = workspace.launch({ "com.example.editor", "Editor" });
        field = fields.addElement(
            editor->processIdentifier(), accessibility::SimulatedElementSpec::textField(std::move(text), selection));
        fields.focus(editor->processIdentifier(), field);
        workspace.activate(editor);
    }
    std::string text() const { return fields.state(field).value.value_or(""); }
    Range selection() const { return fields.state(field).selection; }

    appkit::SimulatedWorkspace workspace;
    accessibility::SimulatedAccessibility fields;
    SimulatedSyntheticKeyboard keys { workspace, fields };
    accessibility::Element field;
};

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

using KeyboardBackends = ::testing::Types<SimulatedKeyboardBackend>;
TYPED_TEST_SUITE(SyntheticKeyboardConformance, KeyboardBackends);

TYPED_TEST(SyntheticKeyboardConformance, AUnicodeStringIsTypedOnceAtTheSelection)
{
    this->backend.focusField("Hello world", { 6, 5 });
    this->press(0, u"là 😀");
    EXPECT_EQ(this->backend.text(), "Hello là 😀");
    EXPECT_EQ(this->backend.selection(), (Range { 11, 0 }));
}

TYPED_TEST(SyntheticKeyboardConformance, BackspaceRemovesTheSelectionOrThePreviousCharacter)
{
    this->backend.focusField("abcdef", { 2, 2 });
    this->press(backspaceKeyCode);
    EXPECT_EQ(this->backend.text(), "abef");
    this->press(backspaceKeyCode);
    EXPECT_EQ(this->backend.text(), "aef");
    EXPECT_EQ(this->backend.selection(), (Range { 1, 0 }));
}

TEST(SimulatedSyntheticKeyboard, CreationFailsAfterTheScriptedCountAndPostsAreRecorded)
{
    ManualClock clock;
    MainExecutor main(clock);
    SimulatedKeyboardBackend backend(main);
    backend.focusField("", { 0, 0 });
    backend.keys.failCreationAfter(2);
    auto down = backend.keys.createKeyboardEvent(0, true);
    EXPECT_TRUE(backend.keys.createKeyboardEvent(0, false));
    EXPECT_FALSE(backend.keys.createKeyboardEvent(0, true));
    ASSERT_TRUE(down);
    down->unicodeString = u"x";
    backend.keys.post(*down, SyntheticKeyboard::Tap::session);
    ASSERT_EQ(backend.keys.posted().size(), 1U);
    EXPECT_EQ(backend.keys.posted()[0].second, SyntheticKeyboard::Tap::session);
    EXPECT_EQ(backend.text(), "x");
}

} // namespace
} // namespace lumora::events
