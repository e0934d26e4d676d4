#pragma once

#include <optional>
#include <string>

#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"

namespace lumora {

// One member of the workspace, identified by `userID`. Its wire form comes with the team client.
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

} // namespace lumora
