#pragma once

#include <functional>

namespace lumora::permissions {

enum class AuthorizationStatus { notDetermined, denied, restricted, authorized };

// The three permissions dictation needs: trust for Accessibility, microphone capture and speech
// recognition; and screen recording, through which the system grants the system audio to a meeting capture.
// Status reads may run from any thread; request completions run on an arbitrary thread.
class SystemPermissions {
public:
    virtual ~SystemPermissions() = default;

    // Whether the process is trusted for Accessibility; with `prompt` the system may ask the user.
    virtual bool isAccessibilityTrusted(bool prompt) = 0;
    virtual AuthorizationStatus microphoneStatus() const = 0;
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> completion) = 0;
    virtual AuthorizationStatus speechRecognitionStatus() const = 0;
    virtual void requestSpeechRecognition(std::function<void(AuthorizationStatus)> completion) = 0;
    // Whether the process may record the screen; shows nothing.
    virtual bool hasScreenCaptureAccess() const = 0;
    // Asks for screen recording, which may show the system's prompt; whether the system says it was given.
    virtual bool requestScreenCaptureAccess() = 0;
};

// This desktop grants no per-application permissions: capture devices, the simulated desktop and
// the local recogniser are open to the user's own processes, so everything reads as granted.
class HostSystemPermissions final : public SystemPermissions {
public:
    bool isAccessibilityTrusted(bool) override { return true; }
    AuthorizationStatus microphoneStatus() const override { return AuthorizationStatus::authorized; }
    void requestMicrophoneAccess(std::function<void(bool)> completion) override { completion(true); }
    AuthorizationStatus speechRecognitionStatus() const override { return AuthorizationStatus::authorized; }
    void requestSpeechRecognition(std::function<void(AuthorizationStatus)> completion) override
    {
        completion(AuthorizationStatus::authorized);
    }
    // The sound server's outputs can be recorded by any of the user's processes.
    bool hasScreenCaptureAccess() const override { return true; }
    bool requestScreenCaptureAccess() override { return true; }
};

} // namespace lumora::permissions
