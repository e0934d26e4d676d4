#include "platform/permissions/ScriptedSystemPermissions.hpp"

namespace lumora::permissions {

void ScriptedSystemPermissions::setAccessibilityTrusted(bool trusted)
{
    std::lock_guard lock(mutex_);
    accessibilityTrusted_ = trusted;
}

void ScriptedSystemPermissions::setMicrophoneStatus(AuthorizationStatus status)
{
    std::lock_guard lock(mutex_);
    microphone_ = status;
}

void ScriptedSystemPermissions::setSpeechRecognitionStatus(AuthorizationStatus status)
{
    std::lock_guard lock(mutex_);
    speech_ = status;
}

std::size_t ScriptedSystemPermissions::accessibilityPrompts() const
{
    std::lock_guard lock(mutex_);
    return prompts_;
}

std::size_t ScriptedSystemPermissions::pendingRequests() const
{
    std::lock_guard lock(mutex_);
    return microphoneRequests_.size() + speechRequests_.size();
}

void ScriptedSystemPermissions::answerRequests(bool grant)
{
    auto const answer = grant ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
    std::vector<std::function<void(bool)>> microphone;
    std::vector<std::function<void(AuthorizationStatus)>> speech;
    {
        std::lock_guard lock(mutex_);
        microphone.swap(microphoneRequests_);
        speech.swap(speechRequests_);
        if (!microphone.empty()) {
            microphone_ = answer;
        }
        if (!speech.empty()) {
            speech_ = answer;
        }
    }
    // Completions run without the lock: they may read the statuses.
    for (auto& completion : microphone) {
        completion(grant);
    }
    for (auto& completion : speech) {
        completion(answer);
    }
}

bool ScriptedSystemPermissions::isAccessibilityTrusted(bool prompt)
{
    std::lock_guard lock(mutex_);
    if (prompt) {
        ++prompts_;
    }
    return accessibilityTrusted_;
}

AuthorizationStatus ScriptedSystemPermissions::microphoneStatus() const
{
    std::lock_guard lock(mutex_);
    return microphone_;
}

void ScriptedSystemPermissions::requestMicrophoneAccess(std::function<void(bool)> completion)
{
    std::lock_guard lock(mutex_);
    microphoneRequests_.push_back(std::move(completion));
}

AuthorizationStatus ScriptedSystemPermissions::speechRecognitionStatus() const
{
    std::lock_guard lock(mutex_);
    return speech_;
}

void ScriptedSystemPermissions::requestSpeechRecognition(std::function<void(AuthorizationStatus)> completion)
{
    std::lock_guard lock(mutex_);
    speechRequests_.push_back(std::move(completion));
}

} // namespace lumora::permissions
