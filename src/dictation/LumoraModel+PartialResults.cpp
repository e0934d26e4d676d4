// Partial results of a recording: filtered, checked for a voice command, otherwise processed into the transcript
// and written live. Main actor only; recognisers deliver their text there.
#include <map>

#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "insertion/ExternalTextCommand.hpp"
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
    if (instruction.empty() || text::graphemeCount(instruction) > commandModeInstructionLimit) {
        return true;
    }
    model.pendingCommandContent.clear();
    model.pendingExternalCommand
        = ExternalTextCommand { ExternalTextCommand::Custom { model.resolveDeveloperReferences(instruction) } };
    model.transcript = text;
    model.commandMessage = std::string("Commande vocale : un aperçu sera demandé avant toute écriture.");
    return true;
}

// A built-in or custom text command spoken over the captured selection.
bool takeSelectionTextCommand(LumoraModel& model, std::string const& text)
{
    if (!partialHasSelectedText(*model.focusedTextContext)) {
        return false;
    }
    auto command = ExternalTextCommand::parse(text, *model.library().customTransforms);
    if (!command) {
        return false;
    }
    model.retractLiveInsertion();
    model.pendingExternalCommand = std::move(command);
    model.transcript = text;
    model.commandMessage = std::string("Commande sur la sélection détectée.");
    return true;
}

// A trigger word with an instruction, the words before it being the content the instruction acts on.
bool takeTriggerWordCommand(LumoraModel& model, std::string const& text)
{
    if (!model.hasSelectionCommandContext()) {
        return false;
    }
    std::vector<std::string> triggerWords(
        SpokenCommandSplit::builtInTriggerWords.begin(), SpokenCommandSplit::builtInTriggerWords.end());
    triggerWords.insert(triggerWords.end(), model.commandTriggerWords->begin(), model.commandTriggerWords->end());
    auto split = SpokenCommandSplit::split(text, triggerWords);
    if (!split) {
        return false;
    }
    model.retractLiveInsertion();
    model.pendingCommandContent = split->content;
    model.pendingExternalCommand
        = ExternalTextCommand { ExternalTextCommand::Custom { model.resolveDeveloperReferences(split->instruction) } };
    model.transcript = text;
    model.commandMessage = model.commandScopeHint(split->content);
    return true;
}

} // namespace

void LumoraModel::receivePartialTranscript(std::string const& text, std::int64_t generation)
{
    mainExecutor().assertCurrent();
    if (generation != dictationGeneration) {
        return;
    }
    if (recognitionProviderIdentifier == recognizer.identifier()) {
        appleSpeechVerifiedInCurrentSession = true;
    }
    if (!firstRecognitionResultAt) {
        firstRecognitionResultAt = mainExecutor().clock().now();
    }
    auto const language = recognitionLanguageIdentifier();
    if (ScriptMismatchGuard::isForeignScriptTranscript(text, language)) {
        return;
    }
    auto const cleaned = stripEchoedSpeechHints(text, activeSpeechHints);
    if (text::trimmingWhitespaceAndNewlines(cleaned).empty()) {
        return;
    }
    auto filtered = ScriptMismatchGuard::removingForeignScriptRuns(cleaned, language);
    rawTranscript = filtered;
    adoptPinnedRecognitionLanguage();
    if (!handleVoiceCommand(filtered)) {
        applyRecognizedText(filtered);
    }
}

bool LumoraModel::handleVoiceCommand(std::string const& in)
{
    mainExecutor().assertCurrent();
    if (*commandModeArmed) {
        return takeCommandModeInstruction(*this, in);
    }
    if (takeSelectionTextCommand(*this, in) || takeTriggerWordCommand(*this, in)) {
        return true;
    }
    pendingExternalCommand.reset();
    pendingCommandContent.clear();
    auto command = VoiceCommand::parse(
        in, *library().languageMode, *library().developerMode, hasSelectionCommandContext(), false);
    if (!command) {
        return false;
    }
    // An unconfirmed command is not dictated text either: it waits for the next partial to repeat it.
    if (commandGate.shouldExecute(in)) {
        applyVoiceCommand(std::move(*command));
        syncLiveInsertion();
    }
    return true;
}

void LumoraModel::applyRecognizedText(std::string const& text)
{
    mainExecutor().assertCurrent();
    auto const aliases = dictationAliases(*library().dictionaryAliases, *account().teamDictionaryEntries);
    auto processed = applyDictationCorrections(
        text, *autoFormat, aliases, account().dictationSnippets(), recognitionLanguageIdentifier());
    transcript = std::move(processed.text);
    appliedCorrections = std::move(processed.corrections);
    syncLiveInsertion();
}

void LumoraModel::adoptPinnedRecognitionLanguage()
{
    mainExecutor().assertCurrent();
    if (*library().languageMode != LanguageMode::detect) {
        return;
    }
    auto const pinned = localWhisperRecognizer.pinnedLanguage();
    if (pinned && pinned != *library().detectedLanguage) {
        library().detectedLanguage = *pinned;
    }
}

} // namespace lumora
