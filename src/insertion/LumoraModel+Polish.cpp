// The one door of the model's text to the AI service, and the transcript polished on demand. Main actor only.
#include "app/LumoraModel.hpp"

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/AccountTasks.hpp"
#include "account/BackendURL.hpp"
#include "account/InstallationIdentity.hpp"
#include "account/OpenAIError.hpp"
#include "account/PolishClient.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "insertion/PolishPolicyError.hpp"
#include "library/LibraryState.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ResumeOn.hpp"

namespace lumora {

// Sends text to the polish service and puts the answer in place of the transcript. A request is
// built from the text, the target application's writing style and the user's samples;
// requestPolish checks the team policy, makes the call and returns on the main executor, and the
// transcript path then applies the result and adds to the history. The installation identity and
// the task set are created on first use and kept. The same task set also runs the engine
// installations and removals.
InstallationIdentity const& InsertionState::installationIdentity()
{
    model_.mainExecutor().assertCurrent();
    if (!installationIdentity_) {
        installationIdentity_ = std::make_shared<InstallationIdentity>(model_.defaults());
    }
    return *installationIdentity_;
}

void InsertionState::startTransformTask(Task<void> task)
{
    model_.mainExecutor().assertCurrent();
    if (!transformTasks_) {
        transformTasks_ = std::make_shared<AccountTasks>(model_.mainExecutor());
    }
    transformTasks_->start(std::move(task));
}

// Finishes at once when no task was ever started. Otherwise it waits for everything in the set,
// engine installations and removals included.
Task<void> InsertionState::transformTasksIdle()
{
    if (!transformTasks_) {
        co_return;
    }
    co_await transformTasks_->whenIdle();
}

PolishRequest InsertionState::polishRequest(
    std::string text, PolishAction action, std::optional<std::string> instruction) const
{
    PolishRequest request;
    request.text = std::move(text);
    // The style depends on the dictation's target application at this moment, so that field must
    // be right before the request is built.
    request.style = model_.library().writingStyleForApplication(*model_.dictation().targetApplication);
    request.action = action;
    request.instruction = std::move(instruction);
    // Sample texts are copied into the request, so later edits to the library do not reach a call
    // under way.
    for (auto const& sample : *model_.library().writingSamples) {
        request.writingSamples.push_back(sample.text);
    }
    return request;
}

Task<std::string> InsertionState::requestPolish(PolishRequest request)
{
    model_.mainExecutor().assertCurrent();
    // Checked here rather than by each caller, so that no path can send text the policy keeps on the device.
    if (model_.account().teamPolicy->disableCloudTranscription) {
        throw PolishPolicyError();
    }
    auto const address = model_.defaults().stringForKey(backendURLDefaultsKey).value_or("");
    // Tested after the policy, so a team that forbids cloud use gets the policy error even without
    // account services.
    if (!model_.account().accountServices_) {
        throw OpenAIError(OpenAIError::Kind::missingBackend);
    }
    // The client lives in the coroutine's frame and so lasts through the awaited call.
    PolishClient const client(
        model_.account().accountServices_->backendEnvironment(model_.defaults()), installationIdentity());
    std::optional<std::string> text;
    std::exception_ptr error;
    try {
        text = co_await client.polish(std::move(request), address);
    } catch (...) {
        // Stored rather than rethrown here, because the switch to the main executor must happen on
        // failure too and co_await is not allowed in a handler. Callers change model state right
        // after this returns or throws.
        error = std::current_exception();
    }
    co_await resumeOn(model_.mainExecutor());
    if (error) {
        std::rethrow_exception(error);
    }
    co_return std::move(*text);
}

// --- Polishing the transcript on demand -----------------------------------------------------------

void InsertionState::polishTranscript()
{
    model_.mainExecutor().assertCurrent();
    // A transcript of nothing but whitespace and newlines is not sent, and the busy flag stays
    // unset.
    if (text::trimmingWhitespaceAndNewlines(*model_.dictation().transcript).empty()) {
        return;
    }
    isPolishing = true;
    startTransformTask(runTranscriptPolish(*model_.dictation().transcript));
}

Task<void> InsertionState::runTranscriptPolish(std::string text)
{
    model_.mainExecutor().assertCurrent();
    // The request gets a copy because the original text is needed again when the result is
    // applied.
    auto request = polishRequest(text, PolishAction::polish, std::nullopt);
    std::string result;
    try {
        result = co_await requestPolish(std::move(request));
    } catch (CancelledError const&) {
        throw;
    } catch (...) {
        // On failure the transcript and the history stay as they were; only the message and the
        // flag change.
        model_.authorizationMessage = describePolishError(std::current_exception());
        isPolishing = false;
        co_return;
    }
    applyTransformResult(std::move(text), std::move(result), Section::home);
    // The corrections recorded for the old wording are emptied before the history entry is added,
    // so both calls see the polished state.
    appliedCorrections = std::vector<AppliedDictationCorrection> {};
    model_.library().appendHistory(std::nullopt, std::nullopt);
    isPolishing = false;
}

} // namespace lumora
