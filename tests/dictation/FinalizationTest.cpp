/*
 * Puts a dictation straight into its finalising state and checks where the text ends up. A pending
 * text command comes first, then a destination, then translation, and otherwise the text is
 * inserted, or left uninserted when the rule or setting says so. Later tests begin with live text
 * already in the field, which finalising may keep, replace, complete by typing or leave alone
 * while it copies the final text. Results are read from the field, the history, the usage events
 * and the posted keys. The target field is captured before finalising, because that capture is
 * what the insertion aims at.
 */
#include <algorithm>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dictation/DictationEndFixture.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/events/InputEvent.hpp"

namespace lumora {
namespace {

using Phase = DictationStatus::Phase;

class Finalization : public test::DictationEndFixture {
protected:
    // The recogniser has delivered `text`; the stop left the dictation finalising.
    void finalizeWith(std::string const& text)
    {
        // Both transcripts and the status have to be in place before the call, which works from
        // them; no recogniser runs in these tests.
        model->dictation().transcript = text;
        model->dictation().rawTranscript = text;
        model->dictation().dictationStatus = phase(Phase::finalizing);
        model->dictation().finalizeDictation();
    }

    // Counts key-down events only, so that a press made of a down and an up counts once.
    int returnPresses() const
    {
        return int(std::ranges::count_if(desk.keyboard.posted(),
            [](auto const& posted) { return posted.first.keyCode == events::returnKeyCode && posted.first.keyDown; }));
    }

    // Gives the outcome of the most recent finished dictation. The result is empty when there is
    // no such event, and also when the event carries no outcome.
    std::optional<std::string> lastFinishedOutcome() const
    {
        // Kept in a named variable because the reversed view and the iterator found in it refer to
        // this list; searching a temporary would leave nothing valid to read the outcome from.
        auto const all = events();
        auto const found = std::ranges::find_if(all | std::views::reverse,
            [](LocalUsageEvent const& event) { return event.kind == LocalUsageEvent::Kind::dictationFinished; });
        return found == (all | std::views::reverse).end() ? std::nullopt : found->outcome;
    }
};

TEST_F(Finalization, InsertsRecordsAndReturnsToIdle)
{
    captureField();
    finalizeWith("bonjour");
    EXPECT_EQ(desk.fieldText(), "bonjour");
    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::idle));
    ASSERT_EQ(model->library().history->size(), 1u);
    EXPECT_EQ(
        model->library().history->front().insertionResult, std::optional<std::string>("insertedViaAccessibility"));
    EXPECT_EQ(lastFinishedOutcome(), std::optional<std::string>("insertedViaAccessibility"));
}

TEST_F(Finalization, APendingTextCommandTakesTheTextWithoutAnInsertion)
{
    captureField();
    // Command and destination are both pending, to show which one wins. The command consumes the
    // text, so there is no insertion, no history entry and no finished event.
    model->dictation().pendingExternalCommand = ExternalTextCommand { ExternalTextCommand::Concise {} };
    model->dictation().pendingDictationDestination = DictationDestination::email;
    finalizeWith("rends ceci plus court");
    executor_.runUntilIdle();
    EXPECT_EQ(desk.fieldText(), "");
    EXPECT_TRUE(model->library().history->empty());
    EXPECT_EQ(lastFinishedOutcome(), std::nullopt);
    EXPECT_EQ(
        model->dictation().pendingDictationDestination, DictationDestination::email); // untouched: the command won
}

TEST_F(Finalization, ADestinationTakesTheTextAndTheStatusIsIdleAtOnce)
{
    std::vector<std::string> opened;
    model->dictation().openURL = [&opened](std::string const& url) {
        opened.push_back(url);
        return true;
    };
    captureField();
    model->dictation().pendingDictationDestination = DictationDestination::email;
    // Translation is switched on as well, to show that a destination is considered before it.
    model->insertion().translationEnabled = true;
    finalizeWith("à envoyer");

    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::idle));
    EXPECT_FALSE(model->dictation().pendingDictationDestination);
    EXPECT_TRUE(model->library().history->empty()); // the delivery records it
    // The delivery is posted work: the status is already idle above, while the opening and the
    // history entry come only with this run.
    executor_.runUntilIdle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened.front().starts_with("mailto:"));
    EXPECT_EQ(desk.fieldText(), "");
    ASSERT_EQ(model->library().history->size(), 1u);
    EXPECT_EQ(model->library().history->front().insertionResult, std::optional<std::string>("destination_email"));
}

TEST_F(Finalization, TranslationTakesThePlaceOfTheInsertion)
{
    model->insertion().translationEnabled = true;
    captureField();
    // A blank text takes the translation branch but gives it nothing to translate, so finalising
    // ends at once with the ready message and an idle status.
    finalizeWith("  ");
    EXPECT_EQ(desk.fieldText(), "");
    EXPECT_EQ(
        model->insertion().insertionStatus->message, std::optional<std::string>("Transcription prête dans Orvalin."));
    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::idle));
    EXPECT_EQ(lastFinishedOutcome(), std::nullopt); // a blank text is neither translated nor recorded
}

TEST_F(Finalization, ASpokenReturnAtTheEndIsPressedAfterTheInsertion)
{
    model->insertion().pressEnterEnabled = true;
    captureField();
    finalizeWith("bonjour à tous appuie sur entrée");
    // The spoken phrase is cut from the transcript itself, not just from what is written, so both
    // hold the same text.
    EXPECT_EQ(*model->dictation().transcript, desk.fieldText());
    EXPECT_EQ(desk.fieldText().find("entrée"), std::string::npos);
    EXPECT_EQ(returnPresses(), 1);
    // Cleared after the press, or the next dictation would end with a Return nobody asked for.
    EXPECT_FALSE(*model->insertion().pendingPressReturn);
}

TEST_F(Finalization, ASpokenReturnStaysTextInCommandMode)
{
    model->insertion().pressEnterEnabled = true;
    // The wording and the setting match the previous test; only the armed command mode keeps the
    // phrase in the text and the key unpressed.
    model->dictation().commandModeArmed = true;
    captureField();
    finalizeWith("bonjour appuie sur entrée");
    EXPECT_EQ(*model->dictation().transcript, "bonjour appuie sur entrée");
    EXPECT_EQ(returnPresses(), 0);
}

TEST_F(Finalization, APendingReturnIsNotPressedAfterACopy)
{
    captureField();
    switchTo(desk.launch("com.example.other")); // the user left the field: the text is only copied
    // Set by hand, since this text contains no spoken phrase. The Return must not follow a copy:
    // another application is in front and would receive the key.
    model->insertion().pendingPressReturn = true;
    finalizeWith("copié seulement");
    EXPECT_EQ(model->library().history->front().insertionResult, std::optional<std::string>("copiedStaleTarget"));
    EXPECT_EQ(returnPresses(), 0);
}

// One combination of the general setting and an optional rule for the editor.
struct AutomaticRow {
    std::string name;
    bool autoInsert;
    bool withRule;
    // Read only when withRule is true; an empty value then means a rule that matches but says
    // nothing about insertion.
    std::optional<bool> ruleValue;
    bool inserts;
};

class AutomaticInsertion : public Finalization, public testing::WithParamInterface<AutomaticRow> { };

TEST_P(AutomaticInsertion, FollowsTheMatchingRuleThenTheSetting)
{
    auto const& row = GetParam();
    model->insertion().autoInsert = row.autoInsert;
    if (row.withRule) {
        DictationModeRule rule;
        rule.name = "Éditeur";
        // The trigger names the application that owns the captured field, so the rule applies to
        // this dictation.
        rule.trigger = { DictationModeTrigger::Application { "com.example.editor" } };
        rule.automaticInsertion = row.ruleValue;
        model->library().dictationModeRules = std::vector<DictationModeRule> { rule };
    }
    captureField();
    finalizeWith("texte final");

    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::idle));
    ASSERT_EQ(model->library().history->size(), 1u);
    if (row.inserts) {
        EXPECT_EQ(desk.fieldText(), "texte final");
        EXPECT_EQ(lastFinishedOutcome(), std::optional<std::string>("insertedViaAccessibility"));
    } else {
        EXPECT_EQ(desk.fieldText(), "");
        EXPECT_EQ(model->insertion().insertionStatus->outcome, DictationInsertionOutcome::notRequested);
        EXPECT_EQ(model->insertion().insertionStatus->message,
            std::optional<std::string>("Transcription prête dans Orvalin."));
        // The two records differ for a text that was not inserted: the history entry has no
        // result, while the usage event spells it out.
        EXPECT_EQ(model->library().history->front().insertionResult, std::nullopt);
        EXPECT_EQ(lastFinishedOutcome(), std::optional<std::string>("not_inserted"));
    }
}

// A matching rule with a value beats the setting in both directions: setting on with rule off
// gives no insertion, setting off with rule on inserts. A rule without a value falls back to the
// setting, here off, so nothing is inserted.
INSTANTIATE_TEST_SUITE_P(Rows, AutomaticInsertion,
    testing::Values(AutomaticRow { "settingOn", true, false, std::nullopt, true },
        AutomaticRow { "settingOff", false, false, std::nullopt, false },
        AutomaticRow { "ruleOffOverridesSettingOn", true, true, false, false },
        AutomaticRow { "ruleOnOverridesSettingOff", false, true, true, true },
        AutomaticRow { "ruleWithoutValueDefers", false, true, std::nullopt, false }),
    [](testing::TestParamInfo<AutomaticRow> const& info) { return info.param.name; });

TEST_F(Finalization, LiveTextEqualToTheFinalTextIsKeptAsIs)
{
    captureField();
    writeLive("Bonjour le monde");
    finalizeWith("Bonjour le monde");
    EXPECT_EQ(desk.fieldText(), "Bonjour le monde");
    // No key was posted: text that already matches must not be deleted and typed again under the
    // user's eyes.
    EXPECT_TRUE(desk.keyboard.posted().empty());
    EXPECT_EQ(
        model->library().history->front().insertionResult, std::optional<std::string>("insertedViaAccessibility"));
    // The history reports an ordinary accessibility insertion; that the text came from live
    // writing shows only in this separate usage event.
    auto const all = events();
    EXPECT_TRUE(std::ranges::any_of(all, [](LocalUsageEvent const& event) {
        return event.kind == LocalUsageEvent::Kind::insertion && event.outcome == "live_inserted"
            && event.applicationBundleIdentifier == "com.example.editor";
    }));
    // The target is released at the end, so the next dictation has to capture its own field.
    EXPECT_FALSE(model->insertion().focusedTextTarget);
}

TEST_F(Finalization, LiveTextTheFieldAcceptedAndIgnoredIsWrittenAgainAndNotConfirmed)
{
    captureField();
    // From here on accessibility writes report success without changing the field, so finalising
    // cannot rely on their answer and has to look at what the field holds.
    desk.fields.faults(desk.field).writesIgnored = true;
    model->insertion().liveInsertedText = "Bonjour le monde"; // every live write answered success, the field is empty
    finalizeWith("Bonjour le monde");
    EXPECT_EQ(desk.fieldText(), "Bonjour le monde");
    // Text entered through the keyboard is recorded as "pasted", which tells it apart from a
    // confirmed accessibility write.
    EXPECT_EQ(model->library().history->front().insertionResult, std::optional<std::string>("pasted"));
    auto const& diagnostics = *model->insertion().insertionDiagnostics;
    ASSERT_EQ(diagnostics.size(), 1U);
    EXPECT_EQ(diagnostics.front().result, InsertionDiagnosticResult::unknown) << "typed, not confirmed";
}

TEST_F(Finalization, AFieldThatKeptPartOfTheLiveTextGetsOnlyTheRest)
{
    captureField();
    writeLive("Bonjour");
    // Switched on after "Bonjour" really reached the field. The recorded live text then claims
    // "Bonjour le monde" while the field holds 7 characters, so only " le monde" is missing.
    // Trusting the record would leave the text short, and writing everything would give
    // "BonjourBonjour le monde".
    desk.fields.faults(desk.field).writesIgnored = true;
    model->insertion().liveInsertedText = "Bonjour le monde"; // the later writes answered success, the field kept none
    finalizeWith("Bonjour le monde");
    EXPECT_EQ(desk.fieldText(), "Bonjour le monde");
    EXPECT_EQ(model->library().history->front().insertionResult, std::optional<std::string>("pasted"));
}

TEST_F(Finalization, LiveTextIsReplacedByTheFinalText)
{
    captureField();
    // The live text differs in its first letter, so it cannot simply be kept. Accessibility writes
    // work here, and the whole of it is exchanged in one replacement.
    writeLive("bonjour le");
    finalizeWith("Bonjour le monde");
    EXPECT_EQ(desk.fieldText(), "Bonjour le monde");
    EXPECT_EQ(
        model->library().history->front().insertionResult, std::optional<std::string>("insertedViaAccessibility"));
}

TEST_F(Finalization, APendingTextCommandFirstTakesBackTheLiveText)
{
    // The live text was a spoken instruction, not content, so it has to leave the field before the
    // command takes over.
    captureField();
    writeLive("résume");
    model->dictation().pendingExternalCommand = ExternalTextCommand { ExternalTextCommand::Summarize {} };
    finalizeWith("résume ça");
    EXPECT_EQ(desk.fieldText(), "");
}

TEST_F(Finalization, LiveTextThatBeginsTheFinalTextIsCompletedByTyping)
{
    captureField();
    refuseAccessibilityWrites();
    // Differs from the start of the final text by a small letter and a doubled space, yet still
    // counts as its beginning. With replacement refused, only the remainder ending in "monde" is
    // typed and the small differences stay.
    writeLive("bonjour  le");
    finalizeWith("Bonjour le monde");
    EXPECT_TRUE(desk.fieldText().starts_with("bonjour  le"));
    EXPECT_TRUE(desk.fieldText().ends_with("monde"));
    EXPECT_EQ(desk.fieldText().find("Bonjour"), std::string::npos); // never written a second time
    EXPECT_EQ(model->library().history->front().insertionResult, std::optional<std::string>("pasted"));
}

TEST_F(Finalization, LiveTextThatCanNeitherBeReplacedNorCompletedIsLeftAndTheFinalTextCopied)
{
    captureField();
    refuseAccessibilityWrites();
    // This is not the beginning of the final text, so typing a remainder would mix two sentences.
    // The field is left alone and the whole final text goes to the clipboard for the user to
    // paste.
    writeLive("Bonjour le");
    finalizeWith("Salut tout le monde");
    EXPECT_EQ(desk.fieldText(), "Bonjour le");
    EXPECT_EQ(desk.copied(), std::optional<std::string>("Salut tout le monde"));
    EXPECT_EQ(model->insertion().insertionStatus->outcome, DictationInsertionOutcome::copiedForManualPaste);
    // The status shown to the user and the history entry name the same copy differently, so both
    // are checked.
    EXPECT_EQ(model->library().history->front().insertionResult, std::optional<std::string>("copiedStaleTarget"));
    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::idle));
}

} // namespace
} // namespace lumora
