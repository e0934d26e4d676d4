// AI polishing and translation of a finished dictation. Main actor only; both go through requestPolish, so the
// workspace policy is checked before any text leaves the device.
#include "app/LumoraModel.hpp"

#include <algorithm>
#include <exception>

#include "account/AccountState.hpp"
#include "account/PolishClient.hpp"
#include "diagnostics/TimedTextRefinement.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/FocusedTextTarget.hpp"

namespace lumora {
namespace {

constexpr char const* translationNotInsertedMessage = "Transcription prête dans Orvalin.";
constexpr char const* translationFailedPrefix
    = "La traduction a échoué. La transcription originale reste disponible dans Orvalin. ";

DictationInsertionStatus notInsertedStatus(std::optional<FocusedApplication> application)
{
    DictationInsertionStatus status;
    status.outcome = DictationInsertionOutcome::notRequested;
    status.targetApplication = std::move(application);
    status.message = translationNotInsertedMessage;
    return status;
}

bool wasInsertedIntoTarget(std::optional<TextInsertionResult> result)
{
    return result == TextInsertionResult::insertedViaAccessibility || result == TextInsertionResult::pasted;
}

Task<std::optional<std::string>> polishAnswer(LumoraModel& model, PolishRequest request)
{
    co_return co_await model.requestPolish(std::move(request));
}

// Whether the history may take the improved text: only when the field shows it too, or was never written.
bool fieldAgreesWithImprovedText(LumoraModel const& model, std::string const& untrimmedText,
    std::string const& improved, FocusedTextTarget const* target, std::optional<TextInsertionResult> result)
{
    if (!wasInsertedIntoTarget(result)) {
        return true;
    }
    if (!target) {
        return false; // the written text cannot be corrected
    }
    auto const& context = target->context;
    auto const written = model.fitTextToFocusedField(untrimmedText, context, context.application);
    auto const replacement = model.fitTextToFocusedField(improved, context, context.application);
    return written == replacement || target->replaceInsertedText(replacement, written);
}

} // namespace

bool LumoraModel::shouldPolishAfterDictation() const
{
    auto const readiness = aiProcessingReadiness();
    return readiness.signedIn && readiness.backendUsable && *autoToneEnabled
        && *asrProviderPreference != ASRProviderPreference::localOnly && *cloudTranscriptionConsent
        && !account().teamPolicy->disableAutoTone;
}

void LumoraModel::polishAfterDictation(std::optional<UUID> transcriptID, std::string text, std::string untrimmedText,
    std::shared_ptr<FocusedTextTarget> target, std::optional<TextInsertionResult> insertionResult,
    std::int64_t generation, std::optional<std::string> instruction, WritingStyle style)
{
    mainExecutor().assertCurrent();
    PolishRequest request;
    request.text = text;
    request.style = style;
    bool const custom = instruction && !instruction->empty();
    request.action = custom ? PolishAction::custom : PolishAction::polish;
    request.instruction = custom ? std::move(instruction) : std::nullopt;
    // The transform tasks end with the model, so the task never reaches a model that is gone.
    startTransformTask(runPolishAfterDictation(transcriptID, std::move(text), std::move(untrimmedText),
        std::move(target), insertionResult, generation, std::move(request)));
}

Task<void> LumoraModel::runPolishAfterDictation(std::optional<UUID> transcriptID, std::string text,
    std::string untrimmedText, std::shared_ptr<FocusedTextTarget> target,
    std::optional<TextInsertionResult> insertionResult, std::int64_t generation, PolishRequest request)
{
    mainExecutor().assertCurrent();
    TimedTextRefinement::Operation operation = [this, request] { return polishAnswer(*this, request); };
    auto const outcome = co_await TimedTextRefinement::run(
        mainExecutor(), text, dictationPolishTimeLimitSeconds, std::move(operation));
    auto const* refined = std::get_if<TimedTextRefinement::Refined>(&outcome);
    if (!refined) {
        co_return;
    }
    if (fieldAgreesWithImprovedText(*this, untrimmedText, refined->text, target.get(), insertionResult)) {
        replaceHistoryText(transcriptID, refined->text, generation);
    }
}

void LumoraModel::replaceHistoryText(std::optional<UUID> transcriptID, std::string const& text, std::int64_t generation)
{
    mainExecutor().assertCurrent();
    if (!transcriptID) {
        return;
    }
    auto entries = *history;
    auto const entry = std::find_if(
        entries.begin(), entries.end(), [&](Transcript const& item) { return item.id == *transcriptID; });
    if (entry == entries.end()) {
        return;
    }
    entry->text = text;
    history = std::move(entries);
    if (dictationGeneration == generation) {
        transcript = text;
    }
    saveLibrary();
}

// --- Translation -------------------------------------------------------------------------------------

void LumoraModel::beginTranslationAfterDictation()
{
    mainExecutor().assertCurrent();
    auto text = text::trimmingWhitespaceAndNewlines(*transcript);
    if (text.empty()) {
        insertionStatus = notInsertedStatus(*targetApplication);
        dictationStatus = DictationStatus::phase(DictationStatus::Phase::idle);
        return;
    }
    isTranslating = true;
    startTransformTask(translateDictation(std::move(text), dictationGeneration));
}

Task<void> LumoraModel::translateDictation(std::string text, std::int64_t generation)
{
    mainExecutor().assertCurrent();
    PolishRequest request;
    request.text = std::move(text);
    request.style = writingStyleForApplication(*targetApplication);
    request.action = PolishAction::translate;
    request.targetLanguage = localeIdentifier(*translationTargetLanguage);
    std::optional<std::string> translated;
    std::string failure;
    try {
        translated = co_await requestPolish(std::move(request));
    } catch (CancelledError const&) {
        throw;
    } catch (...) {
        failure = describePolishError(std::current_exception());
    }
    if (dictationGeneration != generation) {
        isTranslating = false; // cancelled meanwhile: neither inserted nor recorded
        co_return;
    }
    if (!translated) {
        appendHistory(std::string("translation_failed"), failure);
        clearInsertionTarget();
        dictationStatus = DictationStatus::failed(failure);
        authorizationMessage = translationFailedPrefix + failure;
        isTranslating = false;
        co_return;
    }
    transcript = std::move(*translated);
    appliedCorrections = std::vector<AppliedDictationCorrection> {};
    std::optional<TextInsertionResult> result;
    if (*autoInsert) {
        result = insertTranscriptIntoTarget(false);
    } else {
        insertionStatus = notInsertedStatus(*targetApplication);
    }
    appendHistory(result ? std::optional<std::string>(rawValue(*result)) : std::nullopt, std::nullopt);
    recordUsageEvent(result ? std::string(rawValue(*result)) : std::string("translated_not_inserted"));
    dictationStatus = DictationStatus::phase(DictationStatus::Phase::idle);
    isTranslating = false;
}

} // namespace lumora
