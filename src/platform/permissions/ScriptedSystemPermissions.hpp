#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/permissions/SystemPermissions.hpp"

namespace lumora::permissions {

// Test double: permission states set by the test; requests are recorded and answered when the test
// says so (answerRequests), on the test's thread, as the system answers on a thread of its own.
class ScriptedSystemPermissions final : public SystemPermissions {
public:
    void setAccessibilityTrusted(bool trusted);
    void setMicrophoneStatus(AuthorizationStatus status);
    void setSpeechRecognitionStatus(AuthorizationStatus status);
    void setScreenCaptureAccess(bool granted);
    // Whether a screen-recording request gives access (the user accepts the system's prompt).
    void setScreenCaptureGrantedOnRequest(bool granted);

    // How many trust checks asked the system to prompt.
    std::size_t accessibilityPrompts() const;
    std::size_t pendingRequests() const;
    // Returns once at least `count` requests wait for an answer.
    void waitForPendingRequests(std::size_t count) const;
    std::size_t screenCaptureRequests() const;
    // Completes every pending request: the user answers `grant`, and the statuses change accordingly, except a
    // restricted one, which no answer changes.
    void answerRequests(bool grant);

    bool isAccessibilityTrusted(bool prompt) override;
    AuthorizationStatus microphoneStatus() const override;
    void requestMicrophoneAccess(std::function<void(bool)> completion) override;
    AuthorizationStatus speechRecognitionStatus() const override;
    void requestSpeechRecognition(std::function<void(AuthorizationStatus)> completion) override;
    bool hasScreenCaptureAccess() const override;
    bool requestScreenCaptureAccess() override;

private:
    mutable std::mutex mutex_; // guards: every member below
    mutable std::condition_variable requested_;
    bool accessibilityTrusted_ = false;
    AuthorizationStatus microphone_ = AuthorizationStatus::notDetermined;
    AuthorizationStatus speech_ = AuthorizationStatus::notDetermined;
    std::size_t prompts_ = 0;
    bool screenCapture_ = false;
    bool screenCaptureOnRequest_ = false;
    std::size_t screenCaptureRequests_ = 0;
    std::vector<std::function<void(bool)>> microphoneRequests_;
    std::vector<std::function<void(AuthorizationStatus)>> speechRequests_;
};

} // namespace lumora::permissions
