#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumora {

// The active workspace's policy; a new value has every switch off, no domain and empty lists.
struct TeamPolicy {
    bool disableLocalHistory = false;
    bool disableContextAwareness = false;
    bool disableCloudTranscription = false;
    bool disableAggregateMetrics = false;
    bool disablePersonalSync = false;
    bool enforceSSO = false;
    bool zeroDataRetention = false;
    bool disableNoteSharing = false;
    bool hideUsageDashboard = false;
    bool disableAutoTone = false;
    std::optional<std::string> autoInviteDomain;
    std::vector<std::string> applicationDenylist;
    std::vector<std::string> browserURLDenylist;
    std::vector<std::string> ipAllowlist;

    friend bool operator==(TeamPolicy const&, TeamPolicy const&) = default;
};

} // namespace lumora
