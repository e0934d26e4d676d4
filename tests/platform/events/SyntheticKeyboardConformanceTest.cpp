// The synthetic-keyboard conformance suite on the simulated desktop, and the scripting only it offers.
#include "platform/events/SyntheticKeyboardConformance.hpp"
#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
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
    // Launches an editor, adds the field to that process and focuses it before the editor comes to
    // the front. Posted keys go to the focused field of the frontmost application, so both the
    // focus and the activation are needed.
    void focusField(std::string text, Range selection)
    {
        auto editor = workspace.launch({ "com.example.editor", "Editor" });
        field = fields.addElement(
            editor->processIdentifier(), accessibility::SimulatedElementSpec::textField(std::move(text), selection));
        fields.focus(editor->processIdentifier(), field);
        workspace.activate(editor);
    }
    // Reads the element's state directly, so focusField() has to run first. A field without a
    // value reads as empty text.
    std::string text() const { return fields.state(field).value.value_or(""); }
    Range selection() const { return fields.state(field).selection; }

    // The workspace and the fields must be declared before the keyboard, whose initializer refers
    // to both.
    appkit::SimulatedWorkspace workspace;
    accessibility::SimulatedAccessibility fields;
    SimulatedSyntheticKeyboard keys { workspace, fields };
    accessibility::Element field;
};

TEST(SimulatedSyntheticKeyboard, CreationFailsAfterTheScriptedCountAndPostsAreRecorded)
{
    ManualClock clock;
    MainExecutor main(clock);
    SimulatedKeyboardBackend backend(main);
    backend.focusField("", { 0, 0 });
    // Two creations succeed and the third fails. The key-down and key-up made next use up the
    // allowance, so the following call returns nothing.
    backend.keys.failCreationAfter(2);
    auto down = backend.keys.createKeyboardEvent(0, true);
    EXPECT_TRUE(backend.keys.createKeyboardEvent(0, false));
    EXPECT_FALSE(backend.keys.createKeyboardEvent(0, true));
    ASSERT_TRUE(down);
    // The text is set on the event itself and differs from what key 0 would suggest. Posting the
    // key-down alone is enough to type it, once.
    down->unicodeString.assign(1, u'x');
    backend.keys.post(*down, SyntheticKeyboard::Tap::session);
    ASSERT_EQ(backend.keys.posted().size(), 1U);
    EXPECT_EQ(backend.keys.posted()[0].second, SyntheticKeyboard::Tap::session);
    EXPECT_EQ(backend.text(), "x");

    // Here the first argument lets no creation through and the second limits the failures to one,
    // so the next call fails and the one after it works again.
    backend.keys.failCreationAfter(0, 1);
    EXPECT_FALSE(backend.keys.createKeyboardEvent(0, true));
    EXPECT_TRUE(backend.keys.createKeyboardEvent(0, true)) << "the scripted failures are over";
}

TEST(SimulatedSyntheticKeyboard, CommandVPastesThePlainTextAndReturnBreaksOnlyMultiLineFields)
{
    ManualClock clock;
    MainExecutor main(clock);
    SimulatedKeyboardBackend backend(main);
    appkit::Pasteboard pasteboard;
    SimulatedKeyboardLayouts layouts(SimulatedKeyboardLayouts::Layout::none);
    // Command-V needs both objects: the pasteboard supplies the text, and the layout tells which
    // key stands for "v".
    backend.keys.attachPasteboard(pasteboard, layouts);
    pasteboard.setString("collé");
    backend.focusField("", { 0, 0 });
    // Posts only the key-down and sets no text on it, so any change in the field comes from the
    // key code and its flags.
    auto press = [&](KeyCode keyCode, std::uint64_t flags) {
        auto down = backend.keys.createKeyboardEvent(keyCode, true);
        ASSERT_TRUE(down);
        down->flags = flags;
        backend.keys.post(*down, SyntheticKeyboard::Tap::hid);
    };
    // Neither press may paste: the first adds Shift to Command, and the second has no modifier at
    // all.
    press(ansiVKeyCode, commandFlag | shiftFlag);
    press(ansiVKeyCode, 0);
    EXPECT_EQ(backend.text(), "") << "only Command alone pastes";
    press(ansiVKeyCode, commandFlag);
    EXPECT_EQ(backend.text(), "collé") << "key 9 when the layout has no \"v\"";
    // The layout changes after it was attached, and the next press still pastes. The second copy
    // lands behind the first because the caret stays at the end of the inserted text.
    layouts.select(SimulatedKeyboardLayouts::Layout::usANSI);
    press(ansiVKeyCode, commandFlag);
    EXPECT_EQ(backend.text(), "collécollé");

    press(returnKeyCode, 0);
    EXPECT_EQ(backend.text(), "collécollé") << "a single-line field";
    // The state is returned by reference, so this changes the live element. The same Return key
    // that left the single-line field alone now adds a line break.
    backend.fields.state(backend.field).role = "AXTextArea";
    press(returnKeyCode, 0);
    EXPECT_EQ(backend.text(), "collécollé\n");
}

} // namespace
} // namespace lumora::events

namespace lumora::events::conformance {
INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, SyntheticKeyboardConformance, SimulatedKeyboardBackend);
} // namespace lumora::events::conformance
