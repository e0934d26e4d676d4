// The end of a dictation: what becomes of the finished text, the reconciliation of live-inserted text, the
// finished-dictation usage event and the warming of the local engines. Main actor only.
#include <chrono>

#include "app/LumoraModel.hpp"
#include "app/StartupLog.hpp"
#include "library/LibraryState.hpp"
#include "library/RemainderAfterPrefix.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/FocusedTextTarget.hpp"
#include "text/InsertionStatusMessages.hpp"
#include "text/VoiceCommand.hpp"

namespace lumora {
namespace {

// The language the trailing Return command is applied in, whatever the dictation's language.
constexpr char const* pressReturnLocale = "fr-FR";

} // namespace

void LumoraModel::finalizeDictation()
{
    mainExecutor().assertCurrent();
    if (pendingExternalCommand) {
        retractLiveInsertion();
        runExternalTextCommand(*pendingExternalCommand);
        return;
    }
    if (pendingDictationDestination) {
        auto const destination = *pendingDictationDestination;
        pendingDictationDestination.reset();
        auto text = *transcript;
        observeDictationCorrection(rawTranscript, text);
        dictationStatus = DictationStatus::phase(DictationStatus::Phase::idle);
        std::erase_if(dictationEndTasks_, [](TaskHandle const& task) { return task.isDone(); });
        dictationEndTasks_.push_back(spawn(mainExecutor(), deliverDictation(std::move(text), destination)));
        return;
    }

    applyTrailingPressReturnCommand();
    observeDictationCorrection(rawTranscript, *transcript);
    if (*translationEnabled) {
        beginTranslationAfterDictation();
        return;
    }
    auto const keptTarget = focusedTextTarget;
    auto const keptApplication = *targetApplication;
    auto const keptTranscript = *transcript;
    // The insertion forgets the captured field, this flag with it.
    bool const keptPressReturn = *pendingPressReturn;

    auto const result = insertFinalTranscript();
    pendingPressReturn = keptPressReturn;
    pressReturnIfPending(result);
    auto const entry
        = library().appendHistory(result ? std::optional<std::string>(rawValue(*result)) : std::nullopt, std::nullopt);
    recordUsageEvent(result ? std::string(rawValue(*result)) : std::string("not_inserted"));
    dictationStatus = DictationStatus::phase(DictationStatus::Phase::idle);

    auto const trimmed = text::trimmingWhitespaceAndNewlines(keptTranscript);
    if (!*translationEnabled && !trimmed.empty() && shouldPolishAfterDictation()) {
        std::optional<std::string> instruction;
        if (auto const rule = dictationModeRule(keptApplication); rule && rule->customInstruction) {
            if (auto custom = text::trimmingWhitespaceAndNewlines(*rule->customInstruction); !custom.empty()) {
                instruction = std::move(custom);
            }
        }
        polishAfterDictation(entry ? std::optional<UUID>(entry->id) : std::nullopt, trimmed, keptTranscript, keptTarget,
            result, dictationGeneration, instruction, library().writingStyleForApplication(keptApplication));
    }
}

void LumoraModel::applyTrailingPressReturnCommand()
{
    mainExecutor().assertCurrent();
    if (!*pressEnterEnabled || *commandModeArmed) {
        return;
    }
    auto const command = VoiceCommand::parse(*transcript, *library().languageMode, false, false, true);
    if (!command || command->kind != VoiceCommand::Kind::pressReturn) {
        return;
    }
    auto result = command->apply(*transcript, pressReturnLocale);
    transcript = std::move(result.text);
    pendingPressReturn = result.pressesReturn;
    commandMessage = result.message.empty() ? std::nullopt : std::optional<std::string>(std::move(result.message));
}

std::optional<TextInsertionResult> LumoraModel::insertFinalTranscript()
{
    mainExecutor().assertCurrent();
    if (*liveInsertionEnabled && !liveInsertedText.empty()) {
        return completeLiveInsertion();
    }
    if (shouldInsertAutomatically()) {
        return insertTranscriptIntoTarget(false);
    }
    insertionStatus = DictationInsertionStatus { DictationInsertionOutcome::notRequested, *targetApplication,
        std::string("Transcription prête dans Orvalin."), std::nullopt, std::nullopt };
    return std::nullopt;
}

bool LumoraModel::shouldInsertAutomatically() const
{
    if (auto const rule = dictationModeRule(*targetApplication); rule && rule->automaticInsertion) {
        return *rule->automaticInsertion;
    }
    return *autoInsert;
}

std::optional<DictationModeRule> LumoraModel::dictationModeRule(
    std::optional<FocusedApplication> const& application) const
{
    std::optional<std::string_view> bundleIdentifier;
    if (application && application->bundleIdentifier) {
        bundleIdentifier = *application->bundleIdentifier;
    }
    std::optional<std::string> host;
    std::optional<FocusedFieldKind> fieldKind;
    auto const& context
        = focusedTextTarget ? std::optional<FocusedTextContext>(focusedTextTarget->context) : *focusedTextContext;
    if (context) {
        host = pageHost(*context);
        fieldKind = context->fieldKind;
    }
    return DictationModeRule::firstMatch(*library().dictationModeRules, bundleIdentifier,
        host ? std::optional<std::string_view>(*host) : std::nullopt, fieldKind);
}

TextInsertionResult LumoraModel::completeLiveInsertion()
{
    mainExecutor().assertCurrent();
    auto const target = focusedTextTarget;
    if (!target) {
        return insertTranscriptIntoTarget(false).value_or(TextInsertionResult::failed);
    }
    reactivateApplication(*targetApplication);
    auto const finalText = fitTextToFocusedField(*transcript, target->context, target->context.application);

    auto result = TextInsertionResult::insertedViaAccessibility;
    auto diagnostic = InsertionDiagnosticResult::confirmedInserted;
    if (finalText != liveInsertedText && !replaceLiveInsertedText(finalText, liveInsertedText, *target)) {
        auto const remainder = library::remainderAfterPrefix(finalText, liveInsertedText);
        // The field already holds the live text: inserting the whole text again would write it twice. The field
        // keeps what was written and the final text goes to the pasteboard.
        if (!remainder) {
            return copyTranscriptForStaleTarget(*targetApplication);
        }
        if (!remainder->empty()) {
            // Typed behind the live text, with the caret put back there first: a refused replacement may have
            // left the live text selected, and typing would then overwrite it.
            if (!target->retypeInsertedText(liveInsertedText + *remainder, liveInsertedText)) {
                return copyTranscriptForStaleTarget(*targetApplication);
            }
            result = TextInsertionResult::pasted;
            diagnostic = InsertionDiagnosticResult::unknown;
        }
    }

    auto const application = *targetApplication;
    insertionStatus = makeDictationInsertionStatus(result, application);
    auto event = LocalUsageEvent::make(
        LocalUsageEvent::Kind::insertion, mainExecutor().clock().now(), std::string("live_inserted"));
    event.applicationBundleIdentifier = application ? application->bundleIdentifier : std::nullopt;
    usageStore.append(std::move(event));
    if (application) {
        library().recordInsertionDiagnostic(*application, diagnostic);
    }
    clearInsertionTarget();
    return result;
}

void LumoraModel::prewarmLocalEngines(ModelPrewarmPolicy::PrewarmTrigger reason)
{
    mainExecutor().assertCurrent();
    auto const now = mainExecutor().clock().now();
    auto const last = lastModelPrewarm ? std::optional<std::chrono::nanoseconds>(lastModelPrewarm->time_since_epoch())
                                       : std::nullopt;
    if (!ModelPrewarmPolicy::shouldPrewarm(*isRecording, *localParakeetAvailable || *localWhisperAvailable, last,
            std::chrono::nanoseconds(now.time_since_epoch()))) {
        return;
    }
    startupLog("prewarm:" + std::string(ModelPrewarmPolicy::name(reason)));
    lastModelPrewarm = now;
    if (*localParakeetAvailable) {
        parakeetRecognizer.prewarm();
    }
    if (*localWhisperAvailable) {
        localWhisperRecognizer.prewarm();
    }
}

} // namespace lumora
