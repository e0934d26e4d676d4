// The one door of the model's text to the AI service, and the transcript polished on demand. Main actor only.
#include "app/LumoraModel.hpp"

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/AccountTasks.hpp"
#include "account/BackendURL.hpp"
#include "account/InstallationIdentity.hpp"
#include "account/OpenAIError.hpp"
#include "account/PolishClient.hpp"
#include "insertion/PolishPolicyError.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ResumeOn.hpp"

namespace lumora {

InstallationIdentity const& LumoraModel::installationIdentity()
{
    mainExecutor().assertCurrent();
    if (!installationIdentity_) {
        installationIdentity_ = std::make_shared<InstallationIdentity>(defaults());
    }
    return *installationIdentity_;
}

void LumoraModel::startTransformTask(Task<void> task)
{
    mainExecutor().assertCurrent();
    if (!transformTasks_) {
        transformTasks_ = std::make_shared<AccountTasks>(mainExecutor());
    }
    transformTasks_->start(std::move(task));
}

Task<void> LumoraModel::transformTasksIdle()
{
    if (!transformTasks_) {
        co_return;
    }
    co_await transformTasks_->whenIdle();
}

PolishRequest LumoraModel::polishRequest(
    std::string text, PolishAction action, std::optional<std::string> instruction) const
{
    PolishRequest request;
    request.text = std::move(text);
    request.style = writingStyleForApplication(*targetApplication);
    request.action = action;
    request.instruction = std::move(instruction);
    for (auto const& sample : *writingSamples) {
        request.writingSamples.push_back(sample.text);
    }
    return request;
}

Task<std::string> LumoraModel::requestPolish(PolishRequest request)
{
    mainExecutor().assertCurrent();
    // Checked here rather than by each caller, so that no path can send text the policy keeps on the device.
    if (account().teamPolicy->disableCloudTranscription) {
        throw PolishPolicyError();
    }
    auto const address = defaults().stringForKey(backendURLDefaultsKey).value_or("");
    if (!account().accountServices_) {
        throw OpenAIError(OpenAIError::Kind::missingBackend);
    }
    PolishClient const client(account().accountServices_->backendEnvironment(defaults()), installationIdentity());
    std::optional<std::string> text;
    std::exception_ptr error;
    try {
        text = co_await client.polish(std::move(request), address);
    } catch (...) {
        error = std::current_exception();
    }
    co_await resumeOn(mainExecutor());
    if (error) {
        std::rethrow_exception(error);
    }
    co_return std::move(*text);
}

// --- Polishing the transcript on demand -----------------------------------------------------------

void LumoraModel::polishTranscript()
{
    mainExecutor().assertCurrent();
    if (text::trimmingWhitespaceAndNewlines(*transcript).empty()) {
        return;
    }
    isPolishing = true;
    startTransformTask(runTranscriptPolish(*transcript));
}

Task<void> LumoraModel::runTranscriptPolish(std::string text)
{
    mainExecutor().assertCurrent();
    auto request = polishRequest(text, PolishAction::polish, std::nullopt);
    std::string result;
    try {
        result = co_await requestPolish(std::move(request));
    } catch (CancelledError const&) {
        throw;
    } catch (...) {
        authorizationMessage = describePolishError(std::current_exception());
        isPolishing = false;
        co_return;
    }
    applyTransformResult(std::move(text), std::move(result), Section::home);
    appliedCorrections = std::vector<AppliedDictationCorrection> {};
    appendHistory(std::nullopt, std::nullopt);
    isPolishing = false;
}

} // namespace lumora
