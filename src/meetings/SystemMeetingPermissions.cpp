/*
 * Tells which permissions a meeting source needs and lacks, and asks the system for one at a time.
 * The needed list is fixed per source; the missing list filters it by the status read during the
 * call. A request is a task that reads its result from the system after asking, instead of using
 * the answer to the question itself.
 */
#include "meetings/SystemMeetingPermissions.hpp"

#include <coroutine>

namespace lumora {
namespace {

using permissions::AuthorizationStatus;

// Resumes the asking task from the system's answer, on whichever thread gives it.
struct MicrophoneAnswer {
    permissions::SystemPermissions& system;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // The flag is dropped because request() reads the full status after resuming. A coroutine
        // handle may be resumed once per suspension, so this relies on a single callback.
        system.requestMicrophoneAccess([waiting](bool) { waiting.resume(); });
    }
    void await_resume() const noexcept { }
};

} // namespace

SystemMeetingPermissions::SystemMeetingPermissions(std::shared_ptr<permissions::SystemPermissions> system)
    : system_(std::move(system))
{
}

std::vector<MeetingCapturePermission> SystemMeetingPermissions::neededPermissions(MeetingSource source)
{
    switch (source) {
    case MeetingSource::microphone:
        return { MeetingCapturePermission::microphone };
    case MeetingSource::systemAudio:
        return { MeetingCapturePermission::screenRecording };
    case MeetingSource::microphoneAndSystemAudio:
        return { MeetingCapturePermission::microphone, MeetingCapturePermission::screenRecording };
    // An imported recording captures nothing, so its list is empty and nothing can be missing.
    case MeetingSource::importedRecording:
        break;
    }
    return {};
}

std::vector<MeetingCapturePermission> SystemMeetingPermissions::missingPermissions(MeetingSource source) const
{
    std::vector<MeetingCapturePermission> missing;
    // Filtering keeps the asking order: with both needed and the microphone already authorized,
    // the result is screenRecording alone.
    for (auto const permission : neededPermissions(source)) {
        bool const granted = permission == MeetingCapturePermission::microphone
            ? system_->microphoneStatus() == AuthorizationStatus::authorized
            : system_->hasScreenCaptureAccess();
        if (!granted) {
            missing.push_back(permission);
        }
    }
    return missing;
}

Task<OnboardingPermissionStatus> SystemMeetingPermissions::request(MeetingCapturePermission permission)
{
    auto const system = system_; // the task may outlive this value
    if (permission == MeetingCapturePermission::screenRecording) {
        (void)system->requestScreenCaptureAccess(); // its answer is read again below
        // The access check is a plain yes or no, so a refusal cannot be told from a question still
        // open; both give notDetermined.
        co_return system->hasScreenCaptureAccess() ? OnboardingPermissionStatus::granted
                                                   : OnboardingPermissionStatus::notDetermined;
    }
    co_await MicrophoneAnswer { *system };
    co_return onboardingPermissionStatus(system->microphoneStatus());
}

} // namespace lumora
