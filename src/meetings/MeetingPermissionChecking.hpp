#pragma once

#include "library/OnboardingPermissionStatus.hpp"
#include "meetings/MeetingCaptureError.hpp"
#include "runtime/Task.hpp"

#include <vector>

namespace lumora {

// Which system permissions a meeting source lacks, and the request of one of them.
class MeetingPermissionChecking {
public:
    virtual ~MeetingPermissionChecking() = default;

    // What `source` needs and is not granted, microphone before screen recording. Main actor.
    virtual std::vector<MeetingCapturePermission> missingPermissions(MeetingSource source) const = 0;
    // Asks the system and answers with the resulting status; never fails. May resume on any thread.
    virtual Task<OnboardingPermissionStatus> request(MeetingCapturePermission permission) = 0;
};

} // namespace lumora
