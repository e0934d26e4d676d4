#pragma once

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

    // How many trust checks asked the system to prompt.
    std::size_t accessibilityPrompts() const;
    std::size_t pendingRequests() const;
    // Completes every pending request: the user answers `grant`, and the statuses change accordingly.
    void answerRequests(bool grant);

    bool isAccessibilityTrusted(bool prompt) override;
    AuthorizationStatus microphoneStatus() const override;
    void requestMicrophoneAccess(std::function<void(bool)> completion) override;
    AuthorizationStatus speechRecognitionStatus() const override;
    void requestSpeechRecognition(std::function<void(AuthorizationStatus)> completion) override;

private:
    mutable std::mutex mutex_; // guards: every member below
    bool accessibilityTrusted_ = false;
    AuthorizationStatus microphone_ = AuthorizationStatus::notDetermined;
    AuthorizationStatus speech_ = AuthorizationStatus::notDetermined;
    std::size_t prompts_ = 0;
    std::vector<std::function<void(bool)>> microphoneRequests_;
    std::vector<std::function<void(AuthorizationStatus)>> speechRequests_;
};

} // namespace lumora::permissions
