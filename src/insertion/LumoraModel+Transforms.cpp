// Text commands, AI transforms and their undo preview, and the correction undo of voice commands. Main actor only.
#include "app/LumoraModel.hpp"

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/BackendURL.hpp"
#include "account/PolishClient.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "insertion/TextCommand.hpp"
#include "library/LibraryState.hpp"
#include "platform/text/RegularExpression.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/FocusedTextTarget.hpp"
#include "text/VoiceCommand.hpp"
#include "text/VoiceTextFormatter.hpp"
#include "text/WordDiff.hpp"

#include <algorithm>
#include <chrono>

namespace lumora {
namespace {

// Matches a filler as a whole word, in either case, together with one comma or full stop after it:
// "Uhhh," goes entirely, while the "hum" in "human" stays because no word boundary follows it.
text::RegularExpression const& fillerExpression()
{
    // Built on the first call and kept for the life of the process, so later calls reuse the same
    // expression.
    static auto const expression = text::RegularExpression::create(
        R"(\b(?:euh+|heu+|hein|hum+|uh+|um+)\b[,.]?)", text::RegularExpression::Matching::caseInsensitive);
    return expression;
}

std::string removingFillers(std::string const& text, std::string const& languageIdentifier)
{
    // Fillers go first, so that words they kept apart become neighbours before repetitions are
    // collapsed: "the uh the" is then "the  the". Spacing comes last because each removal leaves
    // its surrounding spaces behind.
    auto result = fillerExpression().replacingMatches(text, "");
    result = VoiceTextFormatter::collapseRepetitions(result);
    result = VoiceTextFormatter::applySpokenCorrections(result);
    return VoiceTextFormatter::normalizeSpacing(result, languageIdentifier);
}

// Says in `operationMessage` why an AI transform cannot run; true when it can.
bool reportUnlessAIReady(LumoraModel& model)
{
    // The checks run in order and stop at the first failure, so a user who is signed out hears
    // about signing in even when the backend is unusable too. On success `operationMessage` is
    // left as it was.
    auto const readiness = model.insertion().aiProcessingReadiness();
    if (!readiness.signedIn) {
        model.operationMessage = localizedText("transforms.prerequisite.signIn", uiLanguageCode());
        return false;
    }
    if (!readiness.backendUsable) {
        model.operationMessage = localizedText("transforms.prerequisite.backend", uiLanguageCode());
        return false;
    }
    if (!readiness.transformsOffered) {
        model.operationMessage = localizedText("transforms.prerequisite.unavailableHere", uiLanguageCode());
        return false;
    }
    return true;
}

// Where a scratchpad transform's answer goes: into the note it was sent from, and only while that note still holds
// the text sent; what the user typed or chose meanwhile is never overwritten.
enum class ScratchpadAnswer { selectedNote, otherNote, changed };

// Decides without writing anything. The comparison is exact, so even one added space counts as a
// change.
ScratchpadAnswer placeScratchpadAnswer(LumoraModel& model, std::optional<UUID> const& noteID, std::string const& sent)
{
    auto const& library = model.library();
    if (!noteID) // no note was selected: the loose text is the one to match
        return *library.scratchpad == sent ? ScratchpadAnswer::selectedNote : ScratchpadAnswer::changed;
    auto const& notes = *library.scratchpadNotes;
    auto const note = std::find_if(notes.begin(), notes.end(), [&](auto const& n) { return n.id == *noteID; });
    // A note deleted while the request was running is treated like an edited one: the answer has
    // nowhere to go.
    if (note == notes.end() || note->text != sent)
        return ScratchpadAnswer::changed;
    // The text still matches, so what remains is whether the note is on screen. That decides
    // between the path with an undo preview and `replaceTextOfNote`.
    return *library.selectedScratchpadNoteID == noteID ? ScratchpadAnswer::selectedNote : ScratchpadAnswer::otherNote;
}

// Writes the answer into a note that is no longer shown; no undo preview, which acts on the shown text.
void replaceTextOfNote(LumoraModel& model, UUID noteID, std::string const& text)
{
    auto& library = model.library();
    // Edits a copy and assigns the whole list back below, rather than changing the stored list in
    // place.
    auto notes = *library.scratchpadNotes;
    auto const note = std::find_if(notes.begin(), notes.end(), [&](auto const& n) { return n.id == noteID; });
    // The iterator is not checked: the caller must know that the note exists. The transform task
    // calls this right after `placeScratchpadAnswer` found the note, with no suspension between
    // the two.
    note->text = text;
    note->updatedAt = model.mainExecutor().clock().now();
    // Copied out while `notes` still owns the note, because the next line gives the vector away.
    auto const title = note->title;
    library.scratchpadNotes = std::move(notes);
    library.saveLibrary();
    model.operationMessage = localizedText("transforms.message.replacedInNote", uiLanguageCode(), { title });
}

} // namespace

// --- Text commands and AI transforms ---------------------------------------------------------------

InsertionState::AIProcessingReadiness InsertionState::aiProcessingReadiness() const
{
    // Without account services the backend and offer fields keep their defaults; only the sign-in
    // field is filled in either case.
    AIProcessingReadiness readiness;
    readiness.signedIn = model_.account().accountEmail->has_value();
    if (auto const* services = model_.account().accountServices()) {
        readiness.backendUsable = validatedBackendURL(*model_.account().backendURL, services->bundle).has_value();
        readiness.transformsOffered = services->aiTransforms;
    }
    return readiness;
}

// The AI commands return from inside the switch, since their answer arrives later. Only the three
// local rewrites reach the lines after it, which close the palette and add a history entry.
void InsertionState::applyTextCommand(TextCommand command)
{
    model_.mainExecutor().assertCurrent();
    // Cleared for every command, including an AI command that is then refused for lack of text or
    // readiness.
    appliedCorrections = std::vector<AppliedDictationCorrection> {};
    switch (command) {
    case TextCommand::email:
        return runAITransform(PolishAction::email, std::nullopt);
    case TextCommand::summarize:
        return runAITransform(PolishAction::summarize, std::nullopt);
    case TextCommand::concise:
        return runAITransform(PolishAction::concise, std::nullopt);
    case TextCommand::removeFillers:
        model_.dictation().transcript
            = removingFillers(*model_.dictation().transcript, localeIdentifier(*model_.library().languageMode));
        break;
    case TextCommand::numberedList:
        model_.dictation().transcript = VoiceTextFormatter::formatNumberedList(*model_.dictation().transcript);
        break;
    case TextCommand::rewind:
        model_.dictation().transcript = VoiceTextFormatter::removeLastSentence(*model_.dictation().transcript);
        break;
    }
    model_.commandPaletteVisible = false;
    model_.library().appendHistory(std::nullopt, std::nullopt);
}

// Checks that there is text and that AI can run, records where the text came from, then starts a
// task that sends it and places the answer. The method returns before the answer exists.
void InsertionState::runAITransform(PolishAction action, std::optional<std::string> instruction)
{
    model_.mainExecutor().assertCurrent();
    // Read once, here: the answer goes back to the section the text was taken from, even if the
    // user switches sections during the request.
    bool const toScratchpad = *model_.selectedSection == Section::scratchpad;
    auto source = toScratchpad ? *model_.library().scratchpad : *model_.dictation().transcript;
    auto const destination = toScratchpad ? Section::scratchpad : Section::home;
    // Trimming serves this test alone. The text is sent and later compared untrimmed, since a
    // trimmed copy would not match a note that ends in a newline.
    if (text::trimmingWhitespaceAndNewlines(source).empty()) {
        model_.operationMessage = localizedText("transforms.message.noText", uiLanguageCode());
        return;
    }
    if (!reportUnlessAIReady(model_)) {
        return;
    }
    // The note selected at sending time, kept so that the answer can find it after the selection
    // has moved. It stays empty for a transform of the transcript.
    auto const noteID = toScratchpad ? *model_.library().selectedScratchpadNoteID : std::nullopt;
    isTransforming = true;
    activeTransformIdentity = transformIdentity(rawValue(action), instruction);
    model_.operationMessage = std::nullopt;
    // The lambda captures nothing and takes all it needs as parameters. A coroutine keeps its
    // parameters in its own frame, whereas captures would live in this temporary lambda and be
    // gone once the statement ends, before the task resumes.
    auto task = [](LumoraModel& model, std::string source, PolishAction action, std::optional<std::string> instruction,
                    Section destination, std::optional<UUID> noteID) -> Task<void> {
        // `source` is passed without a move because it is needed again after the wait, for the
        // comparison and as the preview's original.
        auto request = model.insertion().polishRequest(source, action, std::move(instruction));
        std::string result;
        try {
            result = co_await model.insertion().requestPolish(std::move(request));
        } catch (CancelledError const&) {
            // Cancellation is passed on without a message, and the rest of the task, including the
            // two resets at its end, does not run.
            throw;
        } catch (...) {
            // On any other failure the text stays untouched; the user sees the reason and the
            // transform is marked as finished.
            model.operationMessage = describePolishError(std::current_exception());
            model.insertion().isTransforming = false;
            model.insertion().activeTransformIdentity = std::nullopt;
            co_return;
        }
        // Looked up after the wait, against the library as it is now. The comparison covers
        // scratchpad text; an answer for the home section goes straight to `applyTransformResult`.
        auto const place = destination == Section::scratchpad ? placeScratchpadAnswer(model, noteID, source)
                                                              : ScratchpadAnswer::selectedNote;
        if (place == ScratchpadAnswer::changed) {
            model.operationMessage = localizedText("transforms.message.noteChanged", uiLanguageCode());
        } else if (place == ScratchpadAnswer::otherNote) {
            replaceTextOfNote(model, *noteID, result);
        } else {
            model.insertion().applyTransformResult(std::move(source), std::move(result), destination);
            model.operationMessage = localizedText("transforms.message.replaced", uiLanguageCode());
        }
        model.insertion().isTransforming = false;
        model.insertion().activeTransformIdentity = std::nullopt;
    }(model_, std::move(source), action, std::move(instruction), destination, noteID);
    startTransformTask(std::move(task));
}

// Runs a saved transform on the text selected in another application. An unknown id returns
// silently; each later refusal leaves a message, and no dictation state changes until all the
// checks have passed.
void InsertionState::runCustomTransformShortcut(UUID id)
{
    model_.mainExecutor().assertCurrent();
    auto const& transforms = *model_.library().customTransforms;
    auto const found = std::find_if(
        transforms.begin(), transforms.end(), [&](CustomTransform const& transform) { return transform.id == id; });
    if (found == transforms.end()) {
        return;
    }
    if (!reportUnlessAIReady(model_)) {
        return;
    }
    // Consent is the user's choice and the policy is the team's, so both are tested: consent
    // already given does not override a policy that forbids cloud use.
    if (!*model_.engines().cloudTranscriptionConsent) {
        model_.operationMessage = localizedText("transforms.message.cloudConsent", uiLanguageCode());
        return;
    }
    if (model_.account().teamPolicy->disableCloudTranscription) {
        model_.operationMessage = localizedText("policy.refusal.textOffDevice", uiLanguageCode());
        return;
    }
    // Captured after the cheaper checks. Without a desktop there is no field, which ends in the
    // same message as an empty selection.
    auto field = desktop ? FocusedTextTarget::captureFocusedField(*desktop) : nullptr;
    if (!field || field->context.selectedText.empty()) {
        model_.operationMessage = localizedText("transforms.message.selectText", uiLanguageCode(), { found->name });
        return;
    }
    // The context, application and selection are copied out before `field` is moved into
    // `focusedTextTarget`, after which it can no longer be read.
    model_.dictation().focusedTextContext = field->context;
    model_.dictation().targetApplication = field->context.application;
    model_.dictation().transcript = field->context.selectedText;
    focusedTextTarget = std::move(field);
    auto instruction = model_.dictation().resolveDeveloperReferences(found->instruction);
    runExternalTextCommand({ ExternalTextCommand::Custom { std::move(instruction) } });
}

// The policy is tested before the consent is recorded, so a forbidden consent is never set here,
// not even briefly.
void InsertionState::acceptCloudConsent()
{
    model_.mainExecutor().assertCurrent();
    if (model_.account().teamPolicy->disableCloudTranscription) {
        model_.engines().cloudConsentPromptPresented = false;
        model_.authorizationMessage = localizedText("policy.refusal.cloudTranscription", uiLanguageCode());
        return;
    }
    model_.engines().cloudTranscriptionConsent = true;
    model_.engines().cloudConsentPromptPresented = false;
    // Either may turn the consent off again.
    model_.applyManagedConfiguration();
    // Saving waits until the managed configuration and the team policy have both run.
    model_.account().enforceTeamPolicy();
    model_.library().saveLibrary();
    model_.dictation().startDictation(false);
}

// --- The transform's undo preview ------------------------------------------------------------------

void InsertionState::applyTransformResult(std::string original, std::string result, Section destination)
{
    // `result` is copied into the visible text first and moved into the preview afterwards; the
    // other order would write a moved-from string. The new preview replaces an earlier one, so
    // only the latest transform can be undone.
    model_.mainExecutor().assertCurrent();
    if (destination == Section::scratchpad) {
        model_.library().setScratchpadText(result);
    } else {
        model_.dictation().transcript = result;
    }
    auto const now = model_.mainExecutor().clock().now();
    TransformationPreview preview;
    preview.id = UUID::random();
    preview.original = std::move(original);
    preview.result = std::move(result);
    preview.destination = destination;
    // With a lifetime of 10 minutes, a transform applied at 14:00:00 can be undone up to and
    // including 14:10:00.
    preview.expiresAt = now + std::chrono::minutes(*commandPreviewLifetimeMinutes);
    transformationPreview = std::move(preview);
    model_.library().saveLibrary();
}

// Puts the original text back if the preview is still valid and the text is still exactly the
// transform's result.
void InsertionState::cancelTransformationPreview()
{
    model_.mainExecutor().assertCurrent();
    if (!transformationPreview->has_value()) {
        return;
    }
    // Copied before the property is cleared. The preview is used up by the first attempt, even
    // when that attempt is refused below.
    auto const preview = **transformationPreview;
    transformationPreview = std::nullopt;
    // Follows the destination stored in the preview, not the section now on screen.
    auto const& current
        = preview.destination == Section::scratchpad ? *model_.library().scratchpad : *model_.dictation().transcript;
    // Still valid at `expiresAt` itself. Text typed, pasted or dictated since the transform is the user's newer
    // work: the earlier text never replaces it.
    if (preview.expiresAt < model_.mainExecutor().clock().now() || current != preview.result) {
        model_.operationMessage = localizedText("transforms.message.previewExpired", uiLanguageCode());
        return;
    }
    if (preview.destination == Section::scratchpad) {
        model_.library().setScratchpadText(preview.original);
    } else {
        model_.dictation().transcript = preview.original;
    }
    model_.operationMessage = localizedText("transforms.message.cancelled", uiLanguageCode());
    model_.library().saveLibrary();
}

// Copies the result as stored in the preview, without later edits to the text. The preview stays
// open and can still be cancelled.
void InsertionState::copyTransformationResult()
{
    model_.mainExecutor().assertCurrent();
    if (!transformationPreview->has_value()) {
        return;
    }
    model_.pasteboard().clearContents();
    model_.pasteboard().setString((*transformationPreview)->result);
    model_.operationMessage = localizedText("transforms.message.copied", uiLanguageCode());
}

std::vector<TextDiffSegment> InsertionState::transformationPreviewSegments() const
{
    if (!transformationPreview->has_value()) {
        return {};
    }
    return WordDiff::segments((*transformationPreview)->original, (*transformationPreview)->result);
}

// Derived from the same segments that the preview shows, so the counts and the displayed
// differences agree. Without a preview the list is empty.
std::pair<std::int64_t, std::int64_t> InsertionState::transformationPreviewChangeCounts() const
{
    return WordDiff::changedWordCounts(transformationPreviewSegments());
}

void InsertionState::pasteTransformSource()
{
    model_.mainExecutor().assertCurrent();
    // A clipboard without text and one holding only whitespace both end up empty here, and the
    // transcript is then left alone.
    auto const text = text::trimmingWhitespaceAndNewlines(model_.pasteboard().string().value_or(""));
    if (text.empty()) {
        model_.operationMessage = localizedText("transforms.message.clipboardEmpty", uiLanguageCode());
        return;
    }
    // An open preview is not cleared. If it belongs to the transcript and the pasted text differs
    // from its result, `cancelTransformationPreview` refuses to undo.
    model_.dictation().transcript = text;
    model_.operationMessage = localizedText("transforms.message.pasted", uiLanguageCode());
}

void InsertionState::clearTransformSource()
{
    model_.mainExecutor().assertCurrent();
    model_.dictation().transcript = std::string();
    // Dropped along with the text, so that a later cancel has nothing to restore.
    transformationPreview = std::nullopt;
    model_.operationMessage = localizedText("transforms.message.sourceCleared", uiLanguageCode());
}

// --- The correction undo of voice commands ---------------------------------------------------------

void InsertionState::pushCommandUndo(std::string previousText)
{
    model_.mainExecutor().assertCurrent();
    // The newest text sits at the back, where `undoLastCorrection` takes it. Past the limit the
    // oldest entries go: with a limit of 3 and four entries, the erased range is begin() to end()
    // - 3, which is the first one.
    model_.dictation().commandUndoStack.push_back(std::move(previousText));
    if (model_.dictation().commandUndoStack.size() > commandUndoLimit) {
        model_.dictation().commandUndoStack.erase(model_.dictation().commandUndoStack.begin(),
            model_.dictation().commandUndoStack.end() - static_cast<std::ptrdiff_t>(commandUndoLimit));
    }
}

void InsertionState::undoLastCorrection()
{
    model_.mainExecutor().assertCurrent();
    if (model_.dictation().commandUndoStack.empty()) {
        model_.dictation().commandMessage = localizedText("dictation.command.nothingToUndo", uiLanguageCode());
        return;
    }
    // The entry is moved out before it is popped, as popping destroys it. The replaced transcript
    // is not kept, so there is no redo.
    model_.dictation().transcript = std::move(model_.dictation().commandUndoStack.back());
    model_.dictation().commandUndoStack.pop_back();
    model_.dictation().commandMessage = localizedText("dictation.command.undone", uiLanguageCode());
}

// Stop and undo act on the session and are handled first; the other kinds are computed by
// `command.apply`, and its result is stored here.
void InsertionState::applyVoiceCommand(VoiceCommand command)
{
    model_.mainExecutor().assertCurrent();
    using Kind = VoiceCommand::Kind;
    if (command.kind == Kind::stop) {
        return model_.dictation().stopDictation();
    }
    if (command.kind == Kind::undoLastCorrection) {
        return undoLastCorrection();
    }
    // The identifier and literal commands write their argument, not the transcript.
    bool const onEmptyText = command.kind == Kind::camelCase || command.kind == Kind::snakeCase
        || command.kind == Kind::kebabCase || command.kind == Kind::literalCode;
    auto result = command.apply(
        onEmptyText ? std::string() : *model_.dictation().transcript, localeIdentifier(*model_.library().languageMode));
    // A command that reports no previous text adds no undo step.
    if (result.previousText) {
        pushCommandUndo(std::move(*result.previousText));
    }
    model_.dictation().transcript = std::move(result.text);
    // An empty message clears the one left by an earlier command.
    model_.dictation().commandMessage
        = result.message.empty() ? std::nullopt : std::optional<std::string>(std::move(result.message));
    if (result.languageChange) {
        model_.library().setLanguageMode(*result.languageChange);
        model_.library().saveLibrary();
    }
}

} // namespace lumora
