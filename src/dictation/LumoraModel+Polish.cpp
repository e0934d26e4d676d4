// AI polishing and translation of a finished dictation. Main actor only; both go through requestPolish, so the
// workspace policy is checked before any text leaves the device.
#include "app/LumoraModel.hpp"

#include "app/LocalizedCatalogStore.hpp"

#include <algorithm>
#include <exception>

#include "account/AccountState.hpp"
#include "account/PolishClient.hpp"
#include "diagnostics/TimedTextRefinement.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/FocusedTextTarget.hpp"

namespace lumora {
namespace {

std::string translationNotInsertedMessage()
{
    return localizedText("dictation.insertion.readyInApp", uiLanguageCode());
}

DictationInsertionStatus notInsertedStatus(std::optional<FocusedApplication> application)
{
    DictationInsertionStatus status;
    status.outcome = DictationInsertionOutcome::notRequested;
    status.targetApplication = std::move(application);
    status.message = translationNotInsertedMessage();
    return status;
}

// An empty result equals neither value, so a dictation that was not inserted gives false, as do a
// failure and a copy.
bool wasInsertedIntoTarget(std::optional<TextInsertionResult> result)
{
    return result == TextInsertionResult::insertedViaAccessibility || result == TextInsertionResult::pasted;
}

// The request is taken by value, so the coroutine keeps its own copy while it waits; the model is
// only referenced and has to outlive the task.
Task<std::optional<std::string>> polishAnswer(LumoraModel& model, PolishRequest request)
{
    co_return co_await model.insertion().requestPolish(std::move(request));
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
    // Both texts go through the same fitting as the insertion. The untrimmed transcript is used
    // because the trimmed one could differ from what the field received, and the replacement would
    // then look for the wrong text.
    auto const written = model.insertion().fitTextToFocusedField(untrimmedText, context, context.application);
    auto const replacement = model.insertion().fitTextToFocusedField(improved, context, context.application);
    // Equal texts need no write. Otherwise this line itself changes the field, and its answer
    // decides whether the history may follow.
    return written == replacement || target->replaceInsertedText(replacement, written);
}

} // namespace

// Every condition has to hold. A local-only preference, missing cloud consent or a team policy
// that disables automatic tone each keeps the text from being sent for polishing.
bool DictationState::shouldPolishAfterDictation() const
{
    auto const readiness = model_.insertion().aiProcessingReadiness();
    return readiness.signedIn && readiness.backendUsable && *model_.library().autoToneEnabled
        && *model_.engines().asrProviderPreference != ASRProviderPreference::localOnly
        && *model_.engines().cloudTranscriptionConsent && !model_.account().teamPolicy->disableAutoTone;
}

// Returns at once; the work goes on in a transform task. The generation passed along lets the late
// answer tell whether its dictation is still the current one.
void DictationState::polishAfterDictation(std::optional<UUID> transcriptID, std::string text, std::string untrimmedText,
    std::shared_ptr<FocusedTextTarget> target, std::optional<TextInsertionResult> insertionResult,
    std::int64_t generation, std::optional<std::string> instruction, WritingStyle style)
{
    model_.mainExecutor().assertCurrent();
    PolishRequest request;
    // Copied, not moved, because the same text also goes to the task as the original for the timed
    // refinement.
    request.text = text;
    request.style = style;
    // A missing or empty instruction selects the plain polish action and is sent as none.
    bool const custom = instruction && !instruction->empty();
    request.action = custom ? PolishAction::custom : PolishAction::polish;
    request.instruction = custom ? std::move(instruction) : std::nullopt;
    // The transform tasks end with the model, so the task never reaches a model that is gone.
    model_.insertion().startTransformTask(runPolishAfterDictation(transcriptID, std::move(text),
        std::move(untrimmedText), std::move(target), insertionResult, generation, std::move(request)));
}

// The parameters are held by value, the target through a shared pointer, so they stay valid across
// the wait even after the insertion has let go of the field.
Task<void> DictationState::runPolishAfterDictation(std::optional<UUID> transcriptID, std::string text,
    std::string untrimmedText, std::shared_ptr<FocusedTextTarget> target,
    std::optional<TextInsertionResult> insertionResult, std::int64_t generation, PolishRequest request)
{
    model_.mainExecutor().assertCurrent();
    TimedTextRefinement::Operation operation = [this, request] { return polishAnswer(model_, request); };
    auto const outcome = co_await TimedTextRefinement::run(
        model_.mainExecutor(), text, dictationPolishTimeLimitSeconds, std::move(operation));
    // Only a refined outcome changes anything. With any other, the field and the history keep the
    // text as dictated.
    auto const* refined = std::get_if<TimedTextRefinement::Refined>(&outcome);
    if (!refined) {
        co_return;
    }
    // The field comes first and the history second: if the field refuses the improved text, the
    // history keeps the original and the two still agree.
    if (fieldAgreesWithImprovedText(model_, untrimmedText, refined->text, target.get(), insertionResult)) {
        replaceHistoryText(transcriptID, refined->text, generation);
    }
}

void DictationState::replaceHistoryText(
    std::optional<UUID> transcriptID, std::string const& text, std::int64_t generation)
{
    model_.mainExecutor().assertCurrent();
    if (!transcriptID) {
        return;
    }
    auto entries = *model_.library().history;
    auto const entry = std::find_if(
        entries.begin(), entries.end(), [&](Transcript const& item) { return item.id == *transcriptID; });
    // The entry may have left the history while the answer was on its way; nothing is put back
    // then.
    if (entry == entries.end()) {
        return;
    }
    // The change is made in a copy, which is then assigned back as a whole.
    entry->text = text;
    model_.library().history = std::move(entries);
    // If polishing started at generation 4 returns during generation 5, the older history entry is
    // still improved, but the transcript now belongs to the newer dictation and stays untouched.
    if (dictationGeneration == generation) {
        transcript = text;
    }
    model_.library().saveLibrary();
}

// --- Translation -------------------------------------------------------------------------------------

void DictationState::beginTranslationAfterDictation()
{
    model_.mainExecutor().assertCurrent();
    auto text = text::trimmingWhitespaceAndNewlines(*transcript);
    // Blank text ends here without a request and without a history entry; only the status is set.
    if (text.empty()) {
        model_.insertion().insertionStatus = notInsertedStatus(*targetApplication);
        dictationStatus = DictationStatus::phase(DictationStatus::Phase::idle);
        return;
    }
    // Raised before the task starts, so the translating state already covers the wait for the
    // answer.
    model_.insertion().isTranslating = true;
    model_.insertion().startTransformTask(translateDictation(std::move(text), dictationGeneration));
}

// Asks for the translation, then checks that the dictation is still current before it touches any
// shared state. The later steps depend on that check, as other work can run on the main executor
// during the wait.
Task<void> DictationState::translateDictation(std::string text, std::int64_t generation)
{
    model_.mainExecutor().assertCurrent();
    PolishRequest request;
    request.text = std::move(text);
    request.style = model_.library().writingStyleForApplication(*targetApplication);
    request.action = PolishAction::translate;
    request.targetLanguage = localeIdentifier(*model_.insertion().translationTargetLanguage);
    std::optional<std::string> translated;
    std::string failure;
    try {
        translated = co_await model_.insertion().requestPolish(std::move(request));
    } catch (CancelledError const&) {
        // Passed on before the general handler can catch it, so a cancelled task is not recorded
        // as a failed translation.
        throw;
    } catch (...) {
        failure = describePolishError(std::current_exception());
    }
    if (dictationGeneration != generation) {
        model_.insertion().isTranslating = false; // cancelled meanwhile: neither inserted nor recorded
        co_return;
    }
    if (!translated) {
        // The transcript has not been replaced yet, so the untranslated words are kept in the
        // history together with the reason.
        model_.library().appendHistory(std::string("translation_failed"), failure);
        model_.insertion().clearInsertionTarget();
        dictationStatus = DictationStatus::failed(failure);
        model_.authorizationMessage = localizedText("dictation.translation.failed", uiLanguageCode(), { failure });
        model_.insertion().isTranslating = false;
        co_return;
    }
    transcript = std::move(*translated);
    // The corrections described the text before translation and no longer match the new one.
    model_.insertion().appliedCorrections = std::vector<AppliedDictationCorrection> {};
    // Only the general setting is asked here; the per-application rules read by
    // shouldInsertAutomatically play no part in a translation.
    if (!*model_.insertion().autoInsert) {
        model_.insertion().insertionStatus = notInsertedStatus(*targetApplication);
        recordTranslatedDictation(std::nullopt);
        co_return;
    }
    // Raised before the call and lowered first in the callback, as in finalizeDictation, so it
    // covers exactly the time in which the text is being written.
    writingFinalText_ = true;
    model_.insertion().insertTranscriptIntoTarget(false, [this](std::optional<TextInsertionResult> result) {
        writingFinalText_ = false;
        recordTranslatedDictation(result);
    });
}

// Serves both the inserted and the uninserted translation. An empty result leaves the history
// without an insertion status and is counted as "translated_not_inserted".
void DictationState::recordTranslatedDictation(std::optional<TextInsertionResult> result)
{
    model_.mainExecutor().assertCurrent();
    model_.library().appendHistory(result ? std::optional<std::string>(rawValue(*result)) : std::nullopt, std::nullopt);
    model_.recordUsageEvent(result ? std::string(rawValue(*result)) : std::string("translated_not_inserted"));
    dictationStatus = DictationStatus::phase(DictationStatus::Phase::idle);
    model_.insertion().isTranslating = false;
}

} // namespace lumora
