/*
 * Feeds partial recognition results to the dictation state and checks what each does to the
 * transcript, the captured field, the pending command and the detected language. Most tests share
 * one fixture: they set context, mode or dictionaries first, send text through partial(), then
 * read the model and the field back. A result may be written live, dropped, held back until a
 * second one confirms it, or kept as a command for later. The gate behind that confirmation is
 * also tested alone, and the last test uses it in a started recording.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "account/AccountState.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/DictationEndFixture.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "dictation/VoiceCommandStabilityGate.hpp"
#include "insertion/InsertionModelFixture.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the lumora
// namespace and out of the unnamed one below. Built-in commands show only their variant index, as
// in "built-in 2".
void PrintTo(ExternalTextCommand const& command, std::ostream* out)
{
    if (auto const* custom = std::get_if<ExternalTextCommand::Custom>(&command.kind)) {
        *out << "custom «" << custom->instruction << "»";
    } else {
        *out << "built-in " << command.kind.index();
    }
}

namespace {

ExternalTextCommand customCommand(std::string instruction)
{
    return { ExternalTextCommand::Custom { std::move(instruction) } };
}

// A recording of generation 3 into the editor's field, which holds "Note" with the caret at its end. Formatting
// and field fitting beyond the separating space are off, so a partial's transcript is its own text.
class PartialResults : public test::InsertionModelFixture {
protected:
    PartialResults()
    {
        model->insertion().autoFormat = false;
        model->library().contextAwarenessEnabled = false;
        model->dictation().dictationGeneration = 3;
        captureField("Note");
    }

    // Sends the generation set in the constructor. With another number the text would be ignored,
    // and tests that expect no change would pass for the wrong reason.
    void partial(std::string const& text) { model->dictation().receivePartialTranscript(text, 3); }
    // Replaces the whole context by one that holds just a selection. Trigger words count only
    // while there is a context, so call this before the partial that uses one.
    void selectInField(std::string selected)
    {
        FocusedTextContext context;
        context.selectedText = std::move(selected);
        model->dictation().focusedTextContext = context;
    }
};

// Each result carries the whole text so far, so the second replaces the first in the field as
// well; appending would leave "Note bonjour bonjour à tous".
TEST_F(PartialResults, EachPartialBecomesTheTranscriptAndIsWrittenLive)
{
    partial("bonjour");
    partial("bonjour à tous");
    EXPECT_EQ(model->dictation().rawTranscript, "bonjour à tous");
    EXPECT_EQ(*model->dictation().transcript, "bonjour à tous");
    EXPECT_EQ(desk.fieldText(), "Note bonjour à tous");
    EXPECT_EQ(model->dictation().firstRecognitionResultAt, startDate());
}

TEST_F(PartialResults, AResultOfAnOlderSessionChangesNothing)
{
    // Generation 2 is behind the fixture's 3. Such a late result must not even set the
    // first-result time, which a dropped text of the current generation does.
    model->dictation().receivePartialTranscript("bonjour", 2);
    EXPECT_EQ(*model->dictation().transcript, "");
    EXPECT_EQ(model->dictation().rawTranscript, "");
    EXPECT_EQ(model->dictation().firstRecognitionResultAt, std::nullopt);
    EXPECT_EQ(desk.fieldText(), "Note");
}

TEST_F(PartialResults, TheSystemRecognizerIsVerifiedByItsFirstResult)
{
    model->dictation().recognitionProviderIdentifier = model->capture().recognizer.identifier();
    partial("bonjour");
    EXPECT_TRUE(*model->engines().appleSpeechVerifiedInCurrentSession);
}

struct DroppedCase {
    char const* name;
    std::string text;
};

class DroppedPartials : public PartialResults, public ::testing::WithParamInterface<DroppedCase> { };

// The first-result time is taken before the text is looked at: any result ends the take-over watch.
TEST_P(DroppedPartials, LeaveTheTranscriptButMarkTheFirstResult)
{
    model->dictation().recognitionProviderIdentifier = model->capture().recognizer.identifier();
    // The OnlyEchoedHints row is made of these four words, so change both together.
    model->dictation().activeSpeechHints = { "Kubernetes", "Postgres", "Orvalin", "Lumora" };
    model->dictation().transcript = std::string("avant");
    model->library().setLanguageMode(LanguageMode::french);

    partial(GetParam().text);

    EXPECT_EQ(*model->dictation().transcript, "avant");
    EXPECT_EQ(model->dictation().rawTranscript, "");
    EXPECT_EQ(model->dictation().firstRecognitionResultAt, startDate());
    EXPECT_TRUE(*model->engines().appleSpeechVerifiedInCurrentSession);
}

INSTANTIATE_TEST_SUITE_P(Dictation, DroppedPartials,
    ::testing::Values(DroppedCase { "ForeignScript", "Привет мир" }, DroppedCase { "Blank", " \n " },
        DroppedCase { "OnlyEchoedHints", "Kubernetes Postgres Orvalin Lumora" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(PartialResults, ForeignRunsAreRemovedFromTheRawText)
{
    // Unlike the wholly Cyrillic row above, this text has Latin words left, so just the foreign
    // run goes and the rest is kept, in the raw transcript too.
    model->library().setLanguageMode(LanguageMode::french);
    partial("Bonjourмир à tous"); // glued to a Latin word: the recogniser's noise, not a word of its own
    EXPECT_EQ(model->dictation().rawTranscript, "Bonjour à tous");
    EXPECT_EQ(*model->dictation().transcript, "Bonjour à tous");
}

TEST(VoiceCommandStabilityGate, RunsACommandOnItsSecondConsecutiveResultOnly)
{
    VoiceCommandStabilityGate gate;
    EXPECT_FALSE(gate.shouldExecute("nouveau paragraphe"));
    EXPECT_TRUE(gate.shouldExecute("nouveau paragraphe"));
    EXPECT_FALSE(gate.shouldExecute("nouveau paragraphe")); // thrice: already run

    // "liste à puces" comes back after another command, so its count starts again: it runs on the
    // fourth of these calls, not on the third.
    EXPECT_FALSE(gate.shouldExecute("liste à puces"));
    EXPECT_FALSE(gate.shouldExecute("liste numérotée")); // another text resets the pending one
    EXPECT_FALSE(gate.shouldExecute("liste à puces"));
    EXPECT_TRUE(gate.shouldExecute("liste à puces"));

    // Once run, a command never runs again in the dictation, even after another text.
    EXPECT_FALSE(gate.shouldExecute("nouveau paragraphe"));
    EXPECT_EQ(gate.executedTexts, (std::set<std::string> { "liste à puces", "nouveau paragraphe" }));
}

TEST_F(PartialResults, ASpokenCommandRunsOnceWhenTwoResultsAgree)
{
    partial("Bonjour");
    model->dictation().commandGate = {};

    partial("nouveau paragraphe");
    EXPECT_EQ(*model->dictation().transcript, "Bonjour"); // unconfirmed: neither run nor dictated
    // The command acts on the transcript already there: "Bonjour" gains a paragraph break, and the
    // command's own words reach neither the transcript nor the field.
    partial("nouveau paragraphe");
    EXPECT_EQ(*model->dictation().transcript, "Bonjour\n\n");
    EXPECT_EQ(desk.fieldText(), "Note Bonjour\n\n");
    partial("nouveau paragraphe");
    EXPECT_EQ(*model->dictation().transcript, "Bonjour\n\n");
}

TEST_F(PartialResults, PlainTextClearsAPendingCommand)
{
    // Both fields are planted by hand and both must go, or a command from an earlier result would
    // still be waiting when the dictation ends.
    model->dictation().pendingExternalCommand = customCommand("résume");
    model->dictation().pendingCommandContent = "avant";
    partial("bonjour");
    EXPECT_EQ(model->dictation().pendingExternalCommand, std::nullopt);
    EXPECT_EQ(model->dictation().pendingCommandContent, "");
}

struct CommandModeCase {
    char const* name;
    std::string text;
    bool accepted;
};

class CommandModePartials : public PartialResults, public ::testing::WithParamInterface<CommandModeCase> { };

TEST_P(CommandModePartials, TakeTheWholeTextAsTheInstruction)
{
    model->dictation().commandModeArmed = true;
    model->dictation().pendingCommandContent = "avant";
    partial(GetParam().text);

    if (GetParam().accepted) {
        // Only the instruction is trimmed. The transcript keeps the text as received, with the
        // space and line break around "traduis en anglais".
        auto const instruction = text::trimmingWhitespaceAndNewlines(GetParam().text);
        EXPECT_EQ(model->dictation().pendingExternalCommand, customCommand(instruction));
        EXPECT_EQ(model->dictation().pendingCommandContent, "");
        EXPECT_EQ(*model->dictation().transcript, GetParam().text);
        EXPECT_EQ(*model->dictation().commandMessage, "Commande vocale : un aperçu sera demandé avant toute écriture.");
    } else {
        EXPECT_EQ(model->dictation().pendingExternalCommand, std::nullopt);
        EXPECT_EQ(model->dictation().pendingCommandContent, "avant");
        EXPECT_EQ(*model->dictation().transcript, "");
    }
    EXPECT_EQ(desk.fieldText(), "Note"); // never written live
}

// The limit of 2000 counts characters, not bytes: 1999 "e" and one "é" are 2000 characters but
// 2001 bytes in UTF-8, and are accepted, while 2001 "e" are refused.
INSTANTIATE_TEST_SUITE_P(Dictation, CommandModePartials,
    ::testing::Values(CommandModeCase { "Short", " traduis en anglais\n", true },
        CommandModeCase { "Of2000Characters", std::string(1999, 'e') + "é", true },
        CommandModeCase { "Of2001Characters", std::string(2001, 'e'), false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(PartialResults, ATextCommandOnTheSelectionWaitsForTheFinalisation)
{
    selectInField("un long paragraphe");
    partial("Résume ceci.");
    EXPECT_TRUE(model->dictation().pendingExternalCommand
        && std::holds_alternative<ExternalTextCommand::Summarize>(model->dictation().pendingExternalCommand->kind));
    EXPECT_EQ(*model->dictation().transcript, "Résume ceci.");
    EXPECT_EQ(*model->dictation().commandMessage, "Commande sur la sélection détectée.");
}

TEST_F(PartialResults, ATriggerWordTakesBackTheLiveTextAndKeepsTheContent)
{
    partial("Le compte rendu");
    // Without this check, finding "Note" alone at the end would also pass if nothing had ever been
    // written live.
    ASSERT_EQ(desk.fieldText(), "Note Le compte rendu");
    selectInField("un long paragraphe");

    // The trigger word splits the text: what stands before "commande" becomes the content, what
    // follows the colon the instruction. The live text leaves the field because it now waits for
    // the command.
    partial("Le compte rendu commande : résume");

    EXPECT_EQ(desk.fieldText(), "Note");
    EXPECT_EQ(model->insertion().liveInsertedText, "");
    EXPECT_EQ(model->dictation().pendingCommandContent, "Le compte rendu");
    EXPECT_EQ(model->dictation().pendingExternalCommand, customCommand("résume"));
    EXPECT_EQ(*model->dictation().transcript, "Le compte rendu commande : résume");
    EXPECT_EQ(*model->dictation().commandMessage, model->insertion().commandScopeHint("Le compte rendu"));
}

TEST_F(PartialResults, TheUsersTriggerWordsFollowTheBuiltInOnes)
{
    model->dictation().commandTriggerWords = std::vector<std::string> { "action" };
    selectInField("un long paragraphe");
    partial("Action : mets en gras");
    EXPECT_EQ(model->dictation().pendingExternalCommand, customCommand("mets en gras"));
    EXPECT_EQ(model->dictation().pendingCommandContent, "");
}

TEST_F(PartialResults, WithoutASelectionContextATriggerWordIsDictated)
{
    // The same sentence as in the trigger word test above, but with no selectInField() before it,
    // so it is written out as ordinary text.
    partial("Le compte rendu commande : résume");
    EXPECT_EQ(model->dictation().pendingExternalCommand, std::nullopt);
    EXPECT_EQ(*model->dictation().transcript, "Le compte rendu commande : résume");
    EXPECT_EQ(desk.fieldText(), "Note Le compte rendu commande : résume");
}

TEST_F(PartialResults, TheUsersAliasWinsOverAWorkspacePronunciationOfTheSameSpokenForm)
{
    model->library().dictionaryAliases
        = std::map<std::string, std::string> { { "cube", "Cube" }, { "pg", "Postgres" } };
    // "cube" is in both lists, and the user's "Cube" beats "Kube". "kates" is here twice, and
    // "Kubernetes" replaces "K8s". The entry without a spoken form must not disturb the others.
    model->account().teamDictionaryEntries = std::vector<TeamDictionaryEntry> {
        { UUID::random(), "Kube", std::string("cube"), "fr" },
        { UUID::random(), "K8s", std::string("kates"), "fr" },
        { UUID::random(), "Kubernetes", std::string("kates"), "fr" }, // the later entry wins
        { UUID::random(), "Lumora", std::nullopt, "fr" },
    };
    partial("cube et pg et kates");
    EXPECT_EQ(*model->dictation().transcript, "Cube et Postgres et Kubernetes");
}

TEST_F(PartialResults, UsesTheWorkspacesSnippetsWithTheUsersOwn)
{
    model->account().teamSnippets
        = std::vector<TeamSnippet> { { UUID::random(), "signature", "L’équipe Orvalin", "auto" } };
    partial("signature");
    EXPECT_EQ(*model->dictation().transcript, "L’équipe Orvalin");
}

TEST_F(PartialResults, TheDetectedLanguageFollowsThePinnedWhisperLanguageInDetectModeOnly)
{
    model->engines().localWhisperRecognizer.setPinnedLanguage("de");
    // The same word is sent twice, so only the change of mode in between explains why "de" is
    // noted the second time.
    partial("hallo");
    EXPECT_EQ(*model->library().detectedLanguage, std::nullopt);

    model->library().setLanguageMode(LanguageMode::detect);
    partial("hallo");
    EXPECT_EQ(*model->library().detectedLanguage, "de");
}

class VoiceStop : public test::DictationEndFixture { };

TEST_F(VoiceStop, TheSpokenStopCommandStopsTheDictationOnItsSecondResult)
{
    startRecording();
    // Read after the start, since this recording does not use the fixed generation 3 of the tests
    // above.
    auto const generation = model->dictation().dictationGeneration;

    model->dictation().receivePartialTranscript("stop dictation", generation);
    EXPECT_TRUE(*model->dictation().isRecording);
    model->dictation().receivePartialTranscript("stop dictation", generation);

    EXPECT_FALSE(*model->dictation().isRecording);
    // One stop, and a status of finalizing: the spoken command leads into the finalisation and
    // does not leave the dictation idle at once.
    EXPECT_EQ(recognizer.stops, 1);
    EXPECT_EQ(*model->dictation().dictationStatus, phase(DictationStatus::Phase::finalizing));
}

} // namespace
} // namespace lumora
