/*
 * Exercises the writing of partial transcripts into the focused field during a dictation. Some
 * tests call the replacement step directly with the old and new live text; others set the
 * transcript and run the synchronisation, which fits the text, checks whether it may write and
 * then uses that step. The model remembers the live text, the method in use and whether live
 * writing has been given up, and the next partial or the retraction relies on all three. A write
 * or a retraction goes ahead only while the caret and focus are where the live text left them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dictation/DictationState.hpp"
#include "insertion/InsertionModelFixture.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"

namespace lumora {
namespace {

using Method = LiveInsertionMethod;

// A dictation under way in the editor's field, which holds "Note" with the caret at its end. Fitting to the
// field only adds the separating space, so the expected texts stay readable.
class LiveInsertion : public test::InsertionModelFixture {
protected:
    LiveInsertion()
    {
        // Context would also adapt capitals to the surrounding text, as a later test shows by
        // switching it on again.
        model->library().contextAwarenessEnabled = false;
        captureField("Note");
    }

    // Makes the field refuse text through accessibility, which pushes the writer towards the
    // keyboard.
    void refuseAccessibilityWrites() { desk.fields.state(desk.field).selectedTextSettable = false; }
    // A caret is a selection of length 0; positions count UTF-16 units from the start of the
    // field.
    void moveCaretTo(std::int64_t location) { select({ location, 0 }); }
    void select(accessibility::Range range) { desk.fields.state(desk.field).selection = range; }
    accessibility::Range selection() { return desk.fields.state(desk.field).selection; }

    // Takes the complete new live text and the complete text it replaces, not a difference. A
    // field must have been captured, because the target is dereferenced here.
    bool replace(std::string const& with, std::string const& replacing)
    {
        return model->dictation().replaceLiveInsertedText(with, replacing, *model->insertion().focusedTextTarget);
    }
    // What a partial result does once processed.
    void partial(std::string text)
    {
        model->dictation().transcript = std::move(text);
        model->dictation().syncLiveInsertion();
    }
};

TEST_F(LiveInsertion, AccessibilityReplacesTheLiveTextCountingUtf16Units)
{
    // The wave is two UTF-16 units and four bytes: a byte count would aim past the live text.
    ASSERT_TRUE(replace(" Salut 👋", ""));
    EXPECT_EQ(desk.fieldText(), "Note Salut 👋");
    ASSERT_TRUE(replace(" Salut 👋 à tous", " Salut 👋"));
    EXPECT_EQ(desk.fieldText(), "Note Salut 👋 à tous");
    // "Note" is 4 units and the new live text is 16, with the wave counting as 2, so the caret
    // ends at 20.
    EXPECT_EQ(selection(), (accessibility::Range { 20, 0 }));
    EXPECT_EQ(model->insertion().liveInsertionMethod, Method::accessibility);
    EXPECT_TRUE(desk.keyboard.posted().empty());
}

// Declared ahead because the case type takes this class in its callback, while the class needs the
// case type as its parameter.
class LiveSelections;

struct SelectionCase {
    char const* name;
    std::function<void(LiveSelections&)> arrange;
    // Whether the second write is expected to go through; if not, the field must stay as the first
    // write left it.
    bool replaced;
};

// Makes the protected helpers public, since the callbacks of the cases are lambdas outside the
// class.
class LiveSelections : public LiveInsertion, public ::testing::WithParamInterface<SelectionCase> {
public:
    using LiveInsertion::desk;
    using LiveInsertion::moveCaretTo;
    using LiveInsertion::select;
    using LiveInsertion::switchTo;
};

TEST_P(LiveSelections, ReplacesOnlyOverTheLiveTextInTheFocusedField)
{
    // Puts the live text in units 4 to 6, with the caret at 7, before the case disturbs anything.
    ASSERT_TRUE(replace(" un", ""));
    GetParam().arrange(*this);

    EXPECT_EQ(replace(" un deux", " un"), GetParam().replaced);
    EXPECT_EQ(desk.fieldText(), GetParam().replaced ? "Note un deux" : "Note un");
}

// The live text counts as untouched in two states: the caret right behind it, or a selection of
// exactly its range, { 4, 3 }. The range { 5, 2 } covers "un" without its leading space, so a
// replacement there would not match the live text and is refused.
INSTANTIATE_TEST_SUITE_P(Dictation, LiveSelections,
    ::testing::Values(SelectionCase { "CaretJustBehind", [](auto&) {}, true },
        SelectionCase { "LiveTextSelected",
            [](auto& f) {
                f.select({ 4, 3 });
            },
            true },
        SelectionCase { "CaretMovedByTheUser", [](auto& f) { f.moveCaretTo(2); }, false },
        SelectionCase { "PartOfTheLiveTextSelected",
            [](auto& f) {
                f.select({ 5, 2 });
            },
            false },
        SelectionCase {
            "AnotherApplicationInFront", [](auto& f) { f.switchTo(f.desk.launch("com.example.other")); }, false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(LiveInsertion, AFieldThatRefusesAccessibilityIsTypedIntoForTheRestOfTheDictation)
{
    refuseAccessibilityWrites();
    ASSERT_TRUE(replace(" bonjour", ""));
    EXPECT_EQ(model->insertion().liveInsertionMethod, Method::keyboard);
    EXPECT_EQ(desk.fieldText(), "Note bonjour");

    // The method chosen by the first write is kept, so this one goes to the keyboard and needs
    // only the part after the shared " bon".
    ASSERT_TRUE(replace(" bonsoir", " bonjour"));
    EXPECT_EQ(desk.fieldText(), "Note bonsoir");
    // "jour" went with four Delete presses, "soir" was typed.
    std::size_t deletes = 0;
    for (auto const& [event, tap] : desk.keyboard.posted()) {
        // Only key-down events add 1, so a press and its release are not counted twice.
        deletes += event.keyCode == events::backspaceKeyCode && event.keyDown;
    }
    EXPECT_EQ(deletes, 4U);
}

TEST_F(LiveInsertion, AWriteTheFieldAnsweredButDidNotKeepLeavesTheLiveTextAsTheFieldHoldsIt)
{
    partial("Bonjour");
    // Turned on after the first partial has landed, so the field really holds " Bonjour" when the
    // second write is lost.
    desk.fields.faults(desk.field).writesIgnored = true;
    partial("Bonjour le monde");
    EXPECT_EQ(desk.fieldText(), "Note Bonjour");
    // The record follows the field and not the text that was sent. Retraction and finalising work
    // from it and would otherwise remove or keep characters that are not there.
    EXPECT_EQ(model->insertion().liveInsertedText, " Bonjour");
    EXPECT_TRUE(model->insertion().liveInsertionUnavailable);
    EXPECT_EQ(*model->dictation().commandMessage,
        std::optional<std::string>(
            "Ce champ ne permet pas l’écriture progressive. Orvalin insérera le texte complet à la fin."));
}

TEST_F(LiveInsertion, NoSwitchToTypingOverASelectionCapturedAtTheStart)
{
    select({ 0, 4 });
    // Captured again because the first capture was made with a bare caret; the target now stands
    // for the selected word "Note".
    model->insertion().focusedTextTarget = FocusedTextTarget::captureFocusedField(desk.access());
    refuseAccessibilityWrites();

    // With a bare caret the same refusal leads to typing. Over a captured selection the write
    // fails instead, and the user's word stays in place.
    EXPECT_FALSE(replace("Mot", ""));
    EXPECT_EQ(model->insertion().liveInsertionMethod, Method::accessibility);
    EXPECT_EQ(desk.fieldText(), "Note");
}

TEST_F(LiveInsertion, RetractionRemovesTheLiveText)
{
    // With no live text there is nothing to take back, which counts as success, so callers need no
    // check of their own.
    EXPECT_TRUE(model->dictation().retractLiveInsertion()); // nothing written yet

    partial("bonjour");
    ASSERT_EQ(model->insertion().liveInsertedText, " bonjour");
    EXPECT_TRUE(model->dictation().retractLiveInsertion());
    EXPECT_EQ(desk.fieldText(), "Note");
    EXPECT_EQ(model->insertion().liveInsertedText, "");
    // A successful retraction leaves live writing available: the field is back in the state in
    // which the dictation found it.
    EXPECT_FALSE(model->insertion().liveInsertionUnavailable);
}

TEST_F(LiveInsertion, RetractionAfterTheUserMovedOnLeavesTheTextAndEndsLiveInsertion)
{
    partial("bonjour");
    // The caret is no longer behind the live text, so deleting from here could remove the user's
    // own words. The text stays, the record keeps it, and live writing ends.
    moveCaretTo(0);

    EXPECT_FALSE(model->dictation().retractLiveInsertion());
    EXPECT_EQ(desk.fieldText(), "Note bonjour");
    EXPECT_EQ(model->insertion().liveInsertedText, " bonjour");
    EXPECT_TRUE(model->insertion().liveInsertionUnavailable);
}

TEST_F(LiveInsertion, EachPartialRewritesTheFieldWithTheFittedTranscript)
{
    partial("bonjour");
    // The partial holds the whole transcript so far and replaces the earlier text. Fitting adds
    // the leading space once, against "Note", and not again against the live text.
    partial("bonjour à tous");
    EXPECT_EQ(desk.fieldText(), "Note bonjour à tous");
    EXPECT_EQ(model->insertion().liveInsertedText, " bonjour à tous");
    EXPECT_EQ(*model->dictation().commandMessage, std::nullopt);
}

TEST_F(LiveInsertion, LiveTextAfterASentenceEndAtTheCaretIsNotGluedOnAndBeginsWithACapital)
{
    model->library().contextAwarenessEnabled = true;
    captureField("Bonjour le monde.");
    partial("had he");
    // The second partial must still be fitted to what precedes the live text, the full stop.
    // Fitted to "Had he" instead, it would lose its capital.
    partial("had he gone");
    EXPECT_EQ(desk.fieldText(), "Bonjour le monde. Had he gone");
    EXPECT_EQ(model->insertion().liveInsertedText, " Had he gone");
}

// One condition that forbids live writing, set up on the model just before the synchronisation.
struct LiveGateCase {
    char const* name;
    std::function<void(LumoraModel&)> arrange;
};

class LiveGates : public LiveInsertion, public ::testing::WithParamInterface<LiveGateCase> { };

TEST_P(LiveGates, NothingIsWritten)
{
    GetParam().arrange(*model);
    model->dictation().syncLiveInsertion();
    EXPECT_EQ(desk.fieldText(), "Note");
    EXPECT_EQ(model->insertion().liveInsertedText, "");
}

// Apart from the last case, each row sets the transcript "bonjour", which other tests show being
// written, so the single extra condition is what stops it. The last row leaves the transcript
// empty, and even the separating space must not be written then.
INSTANTIATE_TEST_SUITE_P(Dictation, LiveGates,
    ::testing::Values(LiveGateCase { "ForADestination",
                          [](LumoraModel& m) {
                              m.dictation().pendingDictationDestination = DictationDestination::email;
                              m.dictation().transcript = std::string("bonjour");
                          } },
        LiveGateCase { "WhenSwitchedOff",
            [](LumoraModel& m) {
                m.insertion().liveInsertionEnabled = false;
                m.dictation().transcript = std::string("bonjour");
            } },
        LiveGateCase { "WhileTranslating",
            [](LumoraModel& m) {
                m.insertion().translationEnabled = true;
                m.dictation().transcript = std::string("bonjour");
            } },
        LiveGateCase { "InCommandMode",
            [](LumoraModel& m) {
                m.dictation().commandModeArmed = true;
                m.dictation().transcript = std::string("bonjour");
            } },
        LiveGateCase { "OnceUnavailable",
            [](LumoraModel& m) {
                m.insertion().liveInsertionUnavailable = true;
                m.dictation().transcript = std::string("bonjour");
            } },
        LiveGateCase { "WithoutAField",
            [](LumoraModel& m) {
                // Without a captured field the synchronisation has to stop before it uses the
                // target.
                m.insertion().focusedTextTarget = nullptr;
                m.dictation().transcript = std::string("bonjour");
            } },
        LiveGateCase { "ForAnEmptyTranscript", [](LumoraModel&) {} }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(LiveInsertion, FocusLostAfterTextWasWrittenKeepsItAndSaysSo)
{
    partial("bonjour");
    auto other = desk.launch("com.example.other");
    auto otherField
        = desk.fields.addElement(other->processIdentifier(), accessibility::SimulatedElementSpec::textField(""));
    // The other application gets a focused field of its own, so text sent to whatever has the
    // focus would show up there.
    desk.fields.focus(other->processIdentifier(), otherField);
    switchTo(other);

    partial("bonjour à tous");
    EXPECT_EQ(desk.fieldText(), "Note bonjour");
    EXPECT_EQ(desk.fields.state(otherField).value, "");
    // The record still describes the editor's field, the only place where this dictation has
    // written.
    EXPECT_EQ(model->insertion().liveInsertedText, " bonjour");
    EXPECT_TRUE(model->insertion().liveInsertionUnavailable);
    EXPECT_EQ(*model->dictation().commandMessage,
        "Le champ a changé pendant la dictée. Orvalin conserve le texte déjà écrit sans toucher au nouveau focus.");

    // Coming back does not resume live writing: the finalisation inserts the whole text.
    switchTo(desk.editor);
    partial("bonjour à tous les deux");
    EXPECT_EQ(desk.fieldText(), "Note bonjour");
}

TEST_F(LiveInsertion, AFieldThatTakesNoLiveTextSaysTheWholeTextComesAtTheEnd)
{
    // The caret leaves its captured place before the first write, so no live text exists yet. The
    // message therefore promises the whole text at the end and does not speak of text already
    // written.
    moveCaretTo(2);
    partial("bonjour");
    EXPECT_EQ(desk.fieldText(), "Note");
    EXPECT_TRUE(model->insertion().liveInsertionUnavailable);
    EXPECT_EQ(*model->dictation().commandMessage,
        "Ce champ ne permet pas l’écriture progressive. Orvalin insérera le texte complet à la fin.");
}

} // namespace
} // namespace lumora
