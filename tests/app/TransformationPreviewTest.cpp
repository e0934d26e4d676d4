/*
 * Exercises text transformations on a real model built over a test library: applying a result,
 * cancelling its preview, copying, pasting, clearing, undoing corrections and running voice or
 * text commands. Applying a result writes it into the transcript or the scratchpad at once and
 * keeps a preview with an expiry time, and cancelling uses that preview to put the earlier text
 * back. The insertion state drives these steps while the text itself lives in the dictation and
 * library states, so the checks read across them. Time moves only when a test advances the
 * fixture's clock.
 */
#include <gtest/gtest.h>

#include <functional>

#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "insertion/TextCommand.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "text/VoiceCommand.hpp"
#include "text/WordDiff.hpp"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

// Gives a test its own model with the library already loaded. The constructor body runs after the
// base fixture and the pasteboard member exist, which is why their members and address can be
// handed to the model there.
class TransformationPreviewTest : public LibraryModelFixture {
protected:
    TransformationPreviewTest()
    {
        model = std::make_unique<LumoraModel>(
            LumoraModel::Services { defaults_, executor_, trustProvider_, AudioPlatform::standard(), &pasteboard },
            std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder_ / "Lumora")), nullptr,
            LocalUsageStore(defaults_), nullptr);
        model->library().loadLibrary();
    }

    // Declared before the model, which is given its address: members are destroyed in reverse
    // order, so the pasteboard outlives the model.
    appkit::Pasteboard pasteboard;
    std::unique_ptr<LumoraModel> model;
};

// The time limit is inclusive: at exactly 10 minutes cancelling still restores "avant", one second
// later it leaves "après". Either way the preview is dropped.
TEST_F(TransformationPreviewTest, CancelRestoresUntilExpiresAtIncluded)
{
    struct Case {
        char const* name;
        std::chrono::seconds after;
        bool restored;
    };
    Case const cases[] {
        { "9 minutes", 9min, true },
        { "exactly at expiresAt", 10min, true },
        { "a second later", 10min + 1s, false },
        { "11 minutes", 11min, false },
    };
    // The clock keeps running forward across rows. That is harmless because each pass applies a
    // fresh result, whose expiry is counted from the current time.
    for (auto const& c : cases) {
        model->dictation().transcript = std::string("avant");
        model->insertion().applyTransformResult("avant", "après", Section::home);
        ASSERT_EQ(*model->dictation().transcript, "après");
        // The outer star reads the stored optional and the arrow reaches the preview inside it.
        EXPECT_EQ((*model->insertion().transformationPreview)->expiresAt, clock_.now() + 10min) << c.name;
        clock_.advance(c.after);
        model->insertion().cancelTransformationPreview();
        EXPECT_EQ(*model->dictation().transcript, c.restored ? "avant" : "après") << c.name;
        EXPECT_EQ(*model->operationMessage, c.restored ? "Transformation annulée." : "Cet aperçu a expiré.") << c.name;
        EXPECT_FALSE(model->insertion().transformationPreview->has_value()) << c.name;
    }
    // Emptied first, so that the next check can tell silence from the message the last row left
    // behind.
    model->operationMessage = std::nullopt;
    model->insertion().cancelTransformationPreview();
    EXPECT_FALSE(model->operationMessage->has_value()) << "no preview, nothing happens";
}

// Cancelling restores the earlier text only while the transcript still holds the transformed
// result. Here the clock never moves, yet the expired message appears, because newer text makes
// the preview just as unusable as a late cancel does.
TEST_F(TransformationPreviewTest, CancelNeverPutsTheEarlierTextOverNewerText)
{
    struct Case {
        char const* name;
        // Runs between applying the result and cancelling it, standing for whatever replaced the
        // text in the meantime.
        std::function<void()> change;
        std::string kept;
    };
    Case const cases[] {
        { "typed", [&] { model->dictation().transcript = std::string("après, puis tapé"); }, "après, puis tapé" },
        { "pasted",
            [&] {
                pasteboard.setString("collé");
                model->insertion().pasteTransformSource();
            },
            "collé" },
        { "dictated", [&] { model->dictation().transcript = std::string("dicté"); }, "dicté" },
    };
    for (auto const& c : cases) {
        model->dictation().transcript = std::string("avant");
        model->insertion().applyTransformResult("avant", "après", Section::home);
        c.change();
        // The change itself does not drop the preview, so the refusal has to be decided at the
        // moment of cancelling.
        ASSERT_TRUE(model->insertion().transformationPreview->has_value()) << c.name << ": the preview stays";
        model->insertion().cancelTransformationPreview();
        EXPECT_EQ(*model->dictation().transcript, c.kept) << c.name;
        EXPECT_EQ(*model->operationMessage, "Cet aperçu a expiré.") << c.name;
        EXPECT_FALSE(model->insertion().transformationPreview->has_value()) << c.name;
    }
}

// The section passed with the result decides which text is rewritten and later restored. The
// transcript holds a different string throughout, so a write to the wrong place would show.
TEST_F(TransformationPreviewTest, ScratchpadPreviewRestoresTheScratchpadAndItsNoteOnly)
{
    // The note is created before the text is set, so the scratchpad text has a note to be mirrored
    // in; the front note is checked beside it below.
    model->library().createScratchpadNote();
    model->library().setScratchpadText("brouillon");
    model->dictation().transcript = std::string("transcription");
    model->insertion().applyTransformResult("brouillon", "brouillon poli", Section::scratchpad);
    EXPECT_EQ(*model->library().scratchpad, "brouillon poli");
    EXPECT_EQ(model->library().scratchpadNotes->front().text, "brouillon poli");
    EXPECT_EQ(*model->dictation().transcript, "transcription");

    model->insertion().cancelTransformationPreview();
    EXPECT_EQ(*model->library().scratchpad, "brouillon");
    EXPECT_EQ(model->library().scratchpadNotes->front().text, "brouillon");
    EXPECT_EQ(*model->dictation().transcript, "transcription");
    // The quotes are part of the search: they match "brouillon" as a whole JSON string, which
    // "brouillon poli" would not satisfy.
    EXPECT_NE(readDocument().find("\"brouillon\""), std::string::npos) << "the restored text is saved";
}

TEST_F(TransformationPreviewTest, CopyComparisonPasteAndClear)
{
    model->insertion().applyTransformResult("un deux trois", "un quatre trois cinq", Section::home);
    // Additions come first, then removals: "quatre" and "cinq" are added and "deux" is removed,
    // giving 2 and 1.
    EXPECT_EQ(model->insertion().transformationPreviewChangeCounts(), (std::pair<std::int64_t, std::int64_t> { 2, 1 }));
    EXPECT_EQ(model->insertion().transformationPreviewSegments(),
        WordDiff::segments("un deux trois", "un quatre trois cinq"));

    // Well past the ten-minute limit that governs cancelling.
    clock_.advance(1h);
    model->insertion().copyTransformationResult();
    EXPECT_EQ(pasteboard.string(), "un quatre trois cinq") << "expiry does not matter to a copy";
    EXPECT_EQ(*model->operationMessage, "Résultat copié.");
    EXPECT_TRUE(model->insertion().transformationPreview->has_value());

    pasteboard.clearContents();
    // Surrounding blanks and line breaks are trimmed on paste, so only "collé" reaches the
    // transcript.
    pasteboard.setString("\n\n  collé \n\n");
    model->insertion().pasteTransformSource();
    EXPECT_EQ(*model->dictation().transcript, "collé");
    EXPECT_EQ(*model->operationMessage, "Texte collé.");
    // Nothing is left after trimming, so the paste is refused: the transcript keeps its text and
    // the message says why.
    pasteboard.setString(" \n ");
    model->insertion().pasteTransformSource();
    EXPECT_EQ(*model->dictation().transcript, "collé");
    EXPECT_EQ(*model->operationMessage, "Le presse-papiers ne contient pas de texte.");

    // Leaves an empty string rather than no transcript, and drops the preview too, so the segments
    // and counts below fall back to empty and zero.
    model->insertion().clearTransformSource();
    EXPECT_EQ(*model->dictation().transcript, "");
    EXPECT_FALSE(model->insertion().transformationPreview->has_value());
    EXPECT_TRUE(model->insertion().transformationPreviewSegments().empty());
    EXPECT_EQ(model->insertion().transformationPreviewChangeCounts(), (std::pair<std::int64_t, std::int64_t> { 0, 0 }));
    EXPECT_EQ(*model->operationMessage, "Texte source effacé.");
}

// With 21 pushes onto a stack capped at 20, "texte 1" is the one lost. Undo then returns "texte
// 21" first and "texte 2" last, and the twenty-first undo finds nothing.
TEST_F(TransformationPreviewTest, UndoStackKeepsTheTwentyNewestCorrections)
{
    for (int i = 1; i <= 21; ++i) {
        model->insertion().pushCommandUndo("texte " + std::to_string(i));
    }
    std::vector<std::string> restored;
    for (int i = 0; i < 21; ++i) {
        // Cleared on each pass, so a success message can only come from the undo that follows.
        model->dictation().commandMessage = std::nullopt;
        model->insertion().undoLastCorrection();
        if (*model->dictation().commandMessage == std::optional<std::string>("Dernière correction annulée.")) {
            restored.push_back(*model->dictation().transcript);
        }
    }
    ASSERT_EQ(restored.size(), 20u);
    EXPECT_EQ(restored.front(), "texte 21");
    EXPECT_EQ(restored.back(), "texte 2");
    EXPECT_EQ(*model->dictation().commandMessage, std::optional<std::string>("Aucune correction à annuler."));
    EXPECT_EQ(*model->dictation().transcript, "texte 2") << "an empty stack leaves the transcript";
}

TEST_F(TransformationPreviewTest, VoiceCommandsFeedTheUndoStack)
{
    model->dictation().transcript = std::string("un deux trois");
    model->insertion().applyVoiceCommand(VoiceCommand::replace("deux", "quatre"));
    // Only the fact of a change is required here; the stack check that follows fixes what was
    // saved, namely the whole text before the replacement.
    ASSERT_NE(*model->dictation().transcript, "un deux trois");
    ASSERT_EQ(model->dictation().commandUndoStack, (std::vector<std::string> { "un deux trois" }));
    model->insertion().applyVoiceCommand(VoiceCommand::plain(VoiceCommand::Kind::undoLastCorrection));
    EXPECT_EQ(*model->dictation().transcript, "un deux trois");
    EXPECT_EQ(*model->dictation().commandMessage, std::optional<std::string>("Dernière correction annulée."));
    // Undo takes its entry off the stack and does not push one of its own.
    EXPECT_TRUE(model->dictation().commandUndoStack.empty());

    model->insertion().applyVoiceCommand(VoiceCommand::plain(VoiceCommand::Kind::stop));
    EXPECT_EQ(*model->dictation().transcript, "un deux trois") << "stop changes no text";
}

TEST_F(TransformationPreviewTest, LocalTextCommandsRewriteTheTranscriptAndRecordIt)
{
    struct Case {
        char const* name;
        TextCommand command;
        std::string before;
        std::string after;
    };
    // Fillers go whatever their case, together with the comma after them, but only as whole words.
    // Lists split at commas and semicolons, and a single item gets no number. Rewind drops the
    // last sentence, and text without closing punctuation counts as one sentence.
    Case const cases[] {
        { "fillers with their commas", TextCommand::removeFillers, "Euh, je pense HUM, que oui", "je pense que oui" },
        { "filler inside a word stays", TextCommand::removeFillers, "humain et umami", "humain et umami" },
        { "numbered list", TextCommand::numberedList, "pain, lait; œufs", "1. pain\n2. lait\n3. œufs" },
        { "single item", TextCommand::numberedList, "pain", "pain" },
        { "rewind", TextCommand::rewind, "Il pleut. Viens-tu ?", "Il pleut." },
        { "rewind one sentence", TextCommand::rewind, "Il pleut.", "" },
        { "rewind without punctuation", TextCommand::rewind, "Il pleut", "" },
    };
    // Starts open so that the first command has something to close.
    model->commandPaletteVisible = true;
    for (auto const& c : cases) {
        model->dictation().transcript = c.before;
        // Read anew for each row, because earlier rows have already added to the history.
        auto const entries = model->library().history->size();
        model->insertion().applyTextCommand(c.command);
        EXPECT_EQ(*model->dictation().transcript, c.after) << c.name;
        EXPECT_FALSE(*model->commandPaletteVisible) << c.name;
        // Rewinding the only sentence empties the transcript but adds no history entry. A command
        // that changes nothing is still recorded: "pain" stays "pain", yet the history grows by
        // one, newest first.
        if (c.after.empty()) {
            EXPECT_EQ(model->library().history->size(), entries) << c.name << ": an empty text is never recorded";
            continue;
        }
        ASSERT_EQ(model->library().history->size(), entries + 1) << c.name;
        EXPECT_EQ(model->library().history->front().text, c.after) << c.name;
    }
}

TEST(TextCommandTest, RawValuesKeysAndTransformIdentity)
{
    EXPECT_EQ(textCommandFromRaw("numberedList"), TextCommand::numberedList);
    EXPECT_EQ(textCommandFromRaw("NumberedList"), std::nullopt);
    EXPECT_EQ(titleKey(TextCommand::rewind), "transforms.command.rewind");
    EXPECT_EQ(transformIdentity("custom", "abc"), "custom#abc");
    // An empty identifier counts as an absent one, so no dangling "#" is appended.
    EXPECT_EQ(transformIdentity("custom", ""), "custom");
    EXPECT_EQ(transformIdentity("custom", std::nullopt), "custom");
}

} // namespace
} // namespace lumora::test
