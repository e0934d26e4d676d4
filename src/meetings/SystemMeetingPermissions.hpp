#pragma once

#include "meetings/MeetingPermissionChecking.hpp"
#include "platform/permissions/SystemPermissions.hpp"

#include <memory>

namespace lumora {

// The meeting permissions as the system has them now: every question reads the system's state again.
class SystemMeetingPermissions final : public MeetingPermissionChecking {
public:
    explicit SystemMeetingPermissions(std::shared_ptr<permissions::SystemPermissions> system
        = std::make_shared<permissions::HostSystemPermissions>());

    // The permissions a source needs, whether granted or not, in the order they are asked for.
    static std::vector<MeetingCapturePermission> neededPermissions(MeetingSource source);

    std::vector<MeetingCapturePermission> missingPermissions(MeetingSource source) const override;
    Task<OnboardingPermissionStatus> request(MeetingCapturePermission permission) override;

private:
    std::shared_ptr<permissions::SystemPermissions> system_;
};

} // namespace lumora
