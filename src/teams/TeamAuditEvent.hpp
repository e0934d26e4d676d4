#pragma once

#include <optional>
#include <string>

#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"

namespace lumora {

// One entry of the workspace's audit trail. Its wire form comes with the team client.
struct TeamAuditEvent {
    UUID id;
    std::optional<UUID> actorUserID;
    std::optional<std::string> actorEmail;
    std::string action;
    std::optional<UUID> targetUserID;
    std::optional<std::string> targetEmail;
    Date createdAt;

    friend bool operator==(TeamAuditEvent const&, TeamAuditEvent const&) = default;
};

} // namespace lumora
