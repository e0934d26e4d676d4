// Partial results of a recording: filtered, checked for a voice command, otherwise processed into the transcript
// and written live. Main actor only; recognisers deliver their text there.
#include "app/LocalizedCatalogStore.hpp"
#include <map>

#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/ExternalTextCommand.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/MainExecutor.hpp"
#include "text/DictationAliases.hpp"
#include "text/DictationCorrections.hpp"
#include "text/ScriptMismatchGuard.hpp"
#include "text/SpeechHints.hpp"
#include "text/SpokenCommandSplit.hpp"
#include "text/VoiceCommand.hpp"

namespace lumora {

namespace {

// Longest command-mode instruction taken, in characters.
constexpr std::size_t commandModeInstructionLimit = 2000;

bool partialHasSelectedText(std::optional<FocusedTextContext> const& context)
{
    return context && !context->selectedText.empty();
}

// The whole text is the instruction of a command-mode dictation; a blank or too long one is ignored.
bool takeCommandModeInstruction(LumoraModel& model, std::string const& text)
{
    auto const instruction = text::trimmingWhitespaceAndNewlines(text);
    // Returning true still claims the text, so an ignored instruction is not processed as
    // dictation either. An instruction of exactly 2000 characters is accepted, one of 2001 is
    // ignored.
    if (instruction.empty() || text::graphemeCount(instruction) > commandModeInstructionLimit) {
        return true;
    }
    // Here the whole text is the instruction, so content left by an earlier trigger-word command
    // must not go with it.
    model.dictation().pendingCommandContent.clear();
    model.dictation().pendingExternalCommand = ExternalTextCommand { ExternalTextCommand::Custom {
        model.dictation().resolveDeveloperReferences(instruction) } };
    model.dictation().transcript = text;
    model.dictation().commandMessage = localizedText("dictation.command.previewFirst", uiLanguageCode());
    return true;
}

// A built-in or custom text command spoken over the captured selection.
bool takeSelectionTextCommand(LumoraModel& model, std::string const& text)
{
    if (!partialHasSelectedText(*model.dictation().focusedTextContext)) {
        return false;
    }
    // Parsed before anything is changed: when no command matches, the live text and the pending
    // state stay as they are for the next check.
    auto command = ExternalTextCommand::parse(text, *model.library().customTransforms);
    if (!command) {
        return false;
    }
    // Earlier partials may have put the beginning of the spoken command into the field as live
    // text; it is taken back before the command is stored.
    model.dictation().retractLiveInsertion();
    model.dictation().pendingExternalCommand = std::move(command);
    model.dictation().transcript = text;
    model.dictation().commandMessage = localizedText("dictation.command.onSelection", uiLanguageCode());
    return true;
}

// A trigger word with an instruction, the words before it being the content the instruction acts on.
bool takeTriggerWordCommand(LumoraModel& model, std::string const& text)
{
    if (!model.insertion().hasSelectionCommandContext()) {
        return false;
    }
    // The built-in words and the user's own are joined into one list, so both are split in the
    // same way.
    std::vector<std::string> triggerWords(
        SpokenCommandSplit::builtInTriggerWords.begin(), SpokenCommandSplit::builtInTriggerWords.end());
    triggerWords.insert(triggerWords.end(), model.dictation().commandTriggerWords->begin(),
        model.dictation().commandTriggerWords->end());
    auto split = SpokenCommandSplit::split(text, triggerWords);
    if (!split) {
        return false;
    }
    model.dictation().retractLiveInsertion();
    model.dictation().pendingCommandContent = split->content;
    model.dictation().pendingExternalCommand = ExternalTextCommand { ExternalTextCommand::Custom {
        model.dictation().resolveDeveloperReferences(split->instruction) } };
    model.dictation().transcript = text;
    model.dictation().commandMessage = model.insertion().commandScopeHint(split->content);
    return true;
}

} // namespace

// Takes a partial through its filters in order: stale generation, foreign script, echoed hints,
// blank text. What remains is tried as a voice command first and becomes dictated text only when
// no command claims it.
void DictationState::receivePartialTranscript(std::string const& text, std::int64_t generation)
{
    model_.mainExecutor().assertCurrent();
    // A recogniser may still deliver text for a dictation that has ended; its older generation
    // keeps it out of the current transcript.
    if (generation != dictationGeneration) {
        return;
    }
    if (recognitionProviderIdentifier == model_.capture().recognizer.identifier()) {
        model_.engines().appleSpeechVerifiedInCurrentSession = true;
    }
    // Set once, by the first result of the current generation, even if the filters below then
    // discard its text.
    if (!firstRecognitionResultAt) {
        firstRecognitionResultAt = model_.mainExecutor().clock().now();
    }
    auto const language = model_.engines().recognitionLanguageIdentifier();
    // Here the whole partial is dropped, while removingForeignScriptRuns below only cuts foreign
    // passages out of a text that is otherwise kept.
    if (ScriptMismatchGuard::isForeignScriptTranscript(text, language)) {
        return;
    }
    auto const cleaned = stripEchoedSpeechHints(text, activeSpeechHints);
    if (text::trimmingWhitespaceAndNewlines(cleaned).empty()) {
        return;
    }
    auto filtered = ScriptMismatchGuard::removingForeignScriptRuns(cleaned, language);
    // Kept before aliases and corrections are applied, because finalizeDictation compares it with
    // the final transcript.
    rawTranscript = filtered;
    adoptPinnedRecognitionLanguage();
    if (!handleVoiceCommand(filtered)) {
        applyRecognizedText(filtered);
    }
}

// Returns true when the partial has been claimed and must not reach applyRecognizedText, which
// includes a command that is recognised but not yet confirmed.
bool DictationState::handleVoiceCommand(std::string const& in)
{
    model_.mainExecutor().assertCurrent();
    if (*commandModeArmed) {
        return takeCommandModeInstruction(model_, in);
    }
    // The selection command is tried first, and the trigger words only if it declines.
    if (takeSelectionTextCommand(model_, in) || takeTriggerWordCommand(model_, in)) {
        return true;
    }
    // A partial can revise the one before it. When the new text no longer reads as an external
    // command, the earlier match is dropped here, or finalizeDictation would still run it.
    pendingExternalCommand.reset();
    pendingCommandContent.clear();
    auto command = VoiceCommand::parse(in, *model_.library().languageMode, *model_.library().developerMode,
        model_.insertion().hasSelectionCommandContext(), false);
    if (!command) {
        return false;
    }
    // An unconfirmed command is not dictated text either: it waits for the next partial to repeat it.
    if (commandGate.shouldExecute(in)) {
        model_.insertion().applyVoiceCommand(std::move(*command));
        // Brings the field in line with the transcript as it stands after the command.
        syncLiveInsertion();
    }
    return true;
}

// Each partial is processed afresh and replaces the transcript and its corrections instead of
// being added to them, so a revised partial leaves no trace of the earlier wording.
void DictationState::applyRecognizedText(std::string const& text)
{
    model_.mainExecutor().assertCurrent();
    auto const aliases = dictationAliases(*model_.library().dictionaryAliases, *model_.account().teamDictionaryEntries);
    auto processed = applyDictationCorrections(text, *model_.insertion().autoFormat, aliases,
        model_.account().dictationSnippets(), model_.engines().recognitionLanguageIdentifier());
    transcript = std::move(processed.text);
    model_.insertion().appliedCorrections = std::move(processed.corrections);
    syncLiveInsertion();
}

// Only detect mode takes over the language pinned by the local recogniser; a language chosen by
// the user is left alone.
void DictationState::adoptPinnedRecognitionLanguage()
{
    model_.mainExecutor().assertCurrent();
    if (*model_.library().languageMode != LanguageMode::detect) {
        return;
    }
    auto const pinned = model_.engines().localWhisperRecognizer.pinnedLanguage();
    // Assigned only when it differs, since this runs for every partial that passes the filters.
    if (pinned && pinned != *model_.library().detectedLanguage) {
        model_.library().detectedLanguage = *pinned;
    }
}

} // namespace lumora
