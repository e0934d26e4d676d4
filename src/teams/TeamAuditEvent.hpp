#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"

namespace lumora {

// One entry of the workspace's audit trail.
struct TeamAuditEvent {
    UUID id;
    std::optional<UUID> actorUserID;
    std::optional<std::string> actorEmail;
    std::string action;
    std::optional<UUID> targetUserID;
    std::optional<std::string> targetEmail;
    Date createdAt;

    // The French name of `action` for the audit list; an unknown code, or one in another case, as it is.
    std::string actionLabel() const;

    friend bool operator==(TeamAuditEvent const&, TeamAuditEvent const&) = default;
};

// Decoding only, from the backend's snake_case keys. Throws json::JsonDecodeError.
void from_json(nlohmann::json const& json, TeamAuditEvent& audit);

} // namespace lumora
