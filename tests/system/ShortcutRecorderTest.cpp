/*
 * Tests the recorder's states in memory, without a browser. An inspector presses the button, sends
 * keys and moves the focus, while the model of the shared scene counts begins, captures, cancels
 * and beeps. A press starts recording; a valid combination, Escape or loss of focus ends it, and a
 * refused key leaves it running. The label shown and the accessibility texts are compared along
 * the way.
 */
#include "RecorderScene.hpp"

#include "platform/ui/Inspector.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using Layout = events::SimulatedKeyboardLayouts::Layout;
using M = ShortcutModifier;

constexpr char const* label = "Configurer le raccourci global";

// Builds a press with empty text, so the recorder must derive the key from its code and the
// current layout. The modifiers are given twice, once for the press and once for the physical key.
ui::KeyPress physicalKey(std::uint16_t keyCode, ui::KeyModifiers held = {})
{
    return { "", held, ui::PhysicalKey { keyCode, held } };
}

// The flags are positional: the last two are Control and Option together, and the first one, used
// below, is Command.
ui::KeyModifiers const controlOptionModifiers { false, false, true, true };
ui::KeyModifiers const commandModifiers { true, false, false, false };

class ShortcutRecorderTest : public ::testing::Test {
protected:
    // Looks the node up afresh at each call, so the checks see the state after the latest update.
    ui::NodeRef recorder() { return inspector.byLabel(label); }

    std::shared_ptr<test::RecorderModel> model = std::make_shared<test::RecorderModel>();
    ui::ViewGraph graph { test::RecorderScene { model } };
    ui::Inspector inspector { graph };
};

TEST_F(ShortcutRecorderTest, ClickingStartsRecordingOnce)
{
    EXPECT_EQ(recorder().text(), "⌃⌥W");
    EXPECT_EQ(recorder().accessibility().hint, "Cliquez puis appuyez sur la combinaison de touches souhaitée.");
    recorder().press();
    // The second press arrives while recording and must not start it again: begins stays at 1.
    recorder().press();
    EXPECT_EQ(recorder().text(), "Tapez votre raccourci…");
    EXPECT_EQ(recorder().accessibility().value, "En attente d’une combinaison");
    EXPECT_EQ(recorder().accessibility().hint, "Appuyez sur Échap pour annuler.");
    EXPECT_EQ(*model->begins, 1);
    EXPECT_TRUE(recorder().focused());
}

TEST_F(ShortcutRecorderTest, AComboWithModifiersIsCapturedAndEndsRecording)
{
    recorder().press();
    EXPECT_TRUE(inspector.sendKey(physicalKey(2, controlOptionModifiers))); // D
    ASSERT_EQ(model->captured->size(), 1u);
    // Key code 2 becomes D, and the two held flags become the modifier set. The set has no order,
    // so only its members count.
    EXPECT_EQ((*model->captured)[0], (GlobalShortcut { { M::control, M::option }, ShortcutKey::d }));
    EXPECT_FALSE(recorder().focused());
    EXPECT_EQ(recorder().text(), "⌃⌥W") << "the hosting view shows its bound shortcut again";
    // The result tells whether the key was taken: true while recording, false once the capture has
    // ended it.
    EXPECT_FALSE(inspector.sendKey(physicalKey(3, controlOptionModifiers))) << "no longer recording";
    EXPECT_EQ(model->captured->size(), 1u);
}

TEST_F(ShortcutRecorderTest, RefusedKeysBeepAndKeepRecording)
{
    recorder().press();
    inspector.sendKey(physicalKey(2)); // D alone
    EXPECT_EQ(recorder().text(), "Ajoutez ⌘, ⌥, ⌃ ou ⇧");
    EXPECT_EQ(*model->beeps, 1);
    inspector.sendKey(physicalKey(96, commandModifiers)); // F5
    inspector.sendKey(physicalKey(126, commandModifiers)); // up arrow
    // One beep for D alone plus one each for F5 and the up arrow, which Command does not make
    // acceptable.
    EXPECT_EQ(*model->beeps, 3);
    EXPECT_TRUE(model->captured->empty());
    EXPECT_EQ(recorder().accessibility().value, "En attente d’une combinaison");
}

TEST_F(ShortcutRecorderTest, EscapeAndFocusLossCancel)
{
    recorder().press();
    inspector.sendKey(ui::kEscape);
    EXPECT_EQ(*model->cancels, 1);
    EXPECT_EQ(recorder().text(), "⌃⌥W");
    EXPECT_TRUE(model->captured->empty());
    // Escape ends the recording without counting as a refused key.
    EXPECT_EQ(*model->beeps, 0);

    recorder().press();
    // Focusing the other field cancels just once, from 1 to 2, and the recorder must not take the
    // focus back.
    inspector.byId("note").focus();
    EXPECT_EQ(*model->cancels, 2);
    EXPECT_EQ(recorder().text(), "⌃⌥W");
    EXPECT_TRUE(inspector.byId("note").focused());
}

TEST_F(ShortcutRecorderTest, OnAzertyTheLetterFollowsTheLayoutAndTheDigitItsPosition)
{
    model->layouts.select(Layout::frenchAZERTY);
    recorder().press();
    inspector.sendKey(physicalKey(12, commandModifiers)); // types "a" on AZERTY
    // The first capture ended the recording, so a second press is needed before the digit.
    recorder().press();
    inspector.sendKey(physicalKey(18, commandModifiers)); // types "&", the digit 1 position
    EXPECT_EQ(*model->captured,
        (std::vector<GlobalShortcut> { { { M::command }, ShortcutKey::a }, { { M::command }, ShortcutKey::one } }));
}

TEST_F(ShortcutRecorderTest, ARecordingIsNotDisturbedByANewBoundShortcut)
{
    recorder().press();
    // Changes the bound shortcut during a recording: the prompt must stay, and ⌘B appears only
    // after the cancel.
    model->bound = GlobalShortcut { { M::command }, ShortcutKey::b };
    EXPECT_EQ(recorder().text(), "Tapez votre raccourci…");
    inspector.sendKey(ui::kEscape);
    EXPECT_EQ(recorder().text(), "⌘B") << "once idle, the next update shows the bound shortcut";
}

} // namespace
} // namespace lumora
