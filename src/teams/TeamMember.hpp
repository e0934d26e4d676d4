#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"

namespace lumora {

// One member of the workspace, identified by `userID`.
struct TeamMember {
    struct Profile {
        std::optional<std::string> email;
        friend bool operator==(Profile const&, Profile const&) = default;
    };

    UUID userID;
    std::string role;
    std::optional<std::string> costCenter;
    Date createdAt;
    std::optional<Profile> profiles;

    friend bool operator==(TeamMember const&, TeamMember const&) = default;
};

// Decoding only, from the backend's snake_case keys. Throws json::JsonDecodeError.
void from_json(nlohmann::json const& json, TeamMember::Profile& profile);
void from_json(nlohmann::json const& json, TeamMember& member);

} // namespace lumora
