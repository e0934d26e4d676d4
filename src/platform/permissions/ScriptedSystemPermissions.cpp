/*
 * Plays the system's side of the permission dialogue from values set beforehand. Microphone and
 * speech requests are queued with their completions until answerRequests takes both queues,
 * updates the statuses and calls back; screen recording and Accessibility answer within the call.
 * One mutex guards all the state, and waitForPendingRequests lets one thread sleep until others
 * have made their requests.
 */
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

void ScriptedSystemPermissions::setScreenCaptureAccess(bool granted)
{
    std::lock_guard lock(mutex_);
    screenCapture_ = granted;
}

void ScriptedSystemPermissions::setScreenCaptureGrantedOnRequest(bool granted)
{
    std::lock_guard lock(mutex_);
    screenCaptureOnRequest_ = granted;
}

std::size_t ScriptedSystemPermissions::screenCaptureRequests() const
{
    std::lock_guard lock(mutex_);
    return screenCaptureRequests_;
}

bool ScriptedSystemPermissions::hasScreenCaptureAccess() const
{
    std::lock_guard lock(mutex_);
    return screenCapture_;
}

bool ScriptedSystemPermissions::requestScreenCaptureAccess()
{
    std::lock_guard lock(mutex_);
    ++screenCaptureRequests_;
    // Access once held is kept: a request can turn false into true but never the reverse, so
    // withdrawing it takes setScreenCaptureAccess(false). The request is counted even when access
    // was already there.
    screenCapture_ = screenCapture_ || screenCaptureOnRequest_;
    return screenCapture_;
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

void ScriptedSystemPermissions::waitForPendingRequests(std::size_t count) const
{
    std::unique_lock lock(mutex_);
    // Both queues count together, so one microphone and one speech request satisfy a count of 2.
    // The wait releases the mutex, which lets the requests in, and has no time limit; a count of 0
    // returns at once.
    requested_.wait(lock, [&] { return microphoneRequests_.size() + speechRequests_.size() >= count; });
}

void ScriptedSystemPermissions::answerRequests(bool grant)
{
    auto const answer = grant ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
    // A restricted status stays as it is; the other states take the answer, so a refusal also
    // turns authorized into denied.
    auto const answered = [answer](AuthorizationStatus current) {
        return current == AuthorizationStatus::restricted ? current : answer;
    };
    std::vector<std::function<void(bool)>> microphone;
    std::vector<std::function<void(AuthorizationStatus)>> speech;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties the queues before any completion runs, so a request made from inside a
        // completion waits for the next answer. A status whose queue was empty is left alone.
        microphone.swap(microphoneRequests_);
        speech.swap(speechRequests_);
        if (!microphone.empty()) {
            microphone_ = answered(microphone_);
        }
        if (!speech.empty()) {
            speech_ = answered(speech_);
        }
    }
    // These accessors lock the mutex themselves, and it is not recursive, so they are called after
    // the block above has released it. A restricted microphone gives false here even when the
    // answer was a grant.
    auto const microphoneGranted = microphoneStatus() == AuthorizationStatus::authorized;
    auto const speechAnswer = speechRecognitionStatus();
    // Completions run without the lock: they may read the statuses.
    for (auto& completion : microphone) {
        completion(microphoneGranted);
    }
    for (auto& completion : speech) {
        completion(speechAnswer);
    }
}

bool ScriptedSystemPermissions::isAccessibilityTrusted(bool prompt)
{
    std::lock_guard lock(mutex_);
    // Counts checks that asked for a prompt, whether or not trust is already given.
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
    requested_.notify_all();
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
    requested_.notify_all();
}

} // namespace lumora::permissions
