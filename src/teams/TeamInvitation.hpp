#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"

namespace lumora {

// An invitation of the workspace.
struct TeamInvitation {
    UUID id;
    std::string email;
    std::string role;
    Date expiresAt;
    std::optional<Date> acceptedAt;

    friend bool operator==(TeamInvitation const&, TeamInvitation const&) = default;
};

// Decoding only, from the backend's snake_case keys. Throws json::JsonDecodeError.
void from_json(nlohmann::json const& json, TeamInvitation& invitation);

} // namespace lumora
