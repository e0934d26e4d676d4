// Partial results of a recording: filtered, checked for a voice command, otherwise processed into the transcript
// and written live. Main actor only; recognisers deliver their text there.
#include <map>

#include "app/LumoraModel.hpp"
#include "insertion/ExternalTextCommand.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/MainExecutor.hpp"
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
        auto const instruction = text::trimmingWhitespaceAndNewlines(in);
        if (instruction.empty() || text::graphemeCount(instruction) > commandModeInstructionLimit) {
            return true;
        }
        pendingCommandContent.clear();
        pendingExternalCommand
            = ExternalTextCommand { ExternalTextCommand::Custom { resolveDeveloperReferences(instruction) } };
        transcript = in;
        commandMessage = std::string("Commande vocale : un aperçu sera demandé avant toute écriture.");
        return true;
    }
    if (partialHasSelectedText(*focusedTextContext)) {
        if (auto command = ExternalTextCommand::parse(in, *customTransforms)) {
            retractLiveInsertion();
            pendingExternalCommand = std::move(command);
            transcript = in;
            commandMessage = std::string("Commande sur la sélection détectée.");
            return true;
        }
    }
    if (hasSelectionCommandContext()) {
        std::vector<std::string> triggerWords(
            SpokenCommandSplit::builtInTriggerWords.begin(), SpokenCommandSplit::builtInTriggerWords.end());
        triggerWords.insert(triggerWords.end(), commandTriggerWords->begin(), commandTriggerWords->end());
        if (auto split = SpokenCommandSplit::split(in, triggerWords)) {
            retractLiveInsertion();
            pendingCommandContent = split->content;
            pendingExternalCommand = ExternalTextCommand { ExternalTextCommand::Custom {
                resolveDeveloperReferences(split->instruction) } };
            transcript = in;
            commandMessage = commandScopeHint(split->content);
            return true;
        }
    }
    pendingExternalCommand.reset();
    pendingCommandContent.clear();
    auto command = VoiceCommand::parse(in, *languageMode, *developerMode, hasSelectionCommandContext(), false);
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
    auto aliases = *dictionaryAliases;
    std::map<std::string, std::string> pronunciations;
    for (auto const& entry : *teamDictionaryEntries) {
        if (entry.pronunciation) {
            pronunciations[*entry.pronunciation] = entry.term;
        }
    }
    // The workspace's spelling wins over the user's alias for the same spoken form.
    for (auto& [spoken, term] : pronunciations) {
        aliases[spoken] = std::move(term);
    }
    auto processed
        = applyDictationCorrections(text, *autoFormat, aliases, dictationSnippets(), recognitionLanguageIdentifier());
    transcript = std::move(processed.text);
    appliedCorrections = std::move(processed.corrections);
    syncLiveInsertion();
}

void LumoraModel::adoptPinnedRecognitionLanguage()
{
    mainExecutor().assertCurrent();
    if (*languageMode != LanguageMode::detect) {
        return;
    }
    auto const pinned = localWhisperRecognizer.pinnedLanguage();
    if (pinned && pinned != *detectedLanguage) {
        detectedLanguage = *pinned;
    }
}

} // namespace lumora
