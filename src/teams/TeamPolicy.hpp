#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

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

// Every key may be missing or null (reading the default); a value of the wrong type throws
// json::JsonDecodeError. Writing gives all fourteen keys, an absent domain as null.
void from_json(nlohmann::json const& json, TeamPolicy& policy);
void to_json(nlohmann::json& json, TeamPolicy const& policy);

} // namespace lumora
