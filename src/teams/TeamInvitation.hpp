#pragma once

#include <optional>
#include <string>

#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"

namespace lumora {

// An invitation of the workspace. Its wire form comes with the team client.
struct TeamInvitation {
    UUID id;
    std::string email;
    std::string role;
    Date expiresAt;
    std::optional<Date> acceptedAt;

    friend bool operator==(TeamInvitation const&, TeamInvitation const&) = default;
};

} // namespace lumora
