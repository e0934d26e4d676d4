#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/UUID.hpp"

namespace lumora {

// The workspace's usage over a period, as the backend computes it. Its wire form comes with the team client.
struct TeamUsageSummary {
    struct Day {
        std::string day;
        std::int64_t dictations = 0;
        std::int64_t insertions = 0;
        std::int64_t durationMilliseconds = 0;
        friend bool operator==(Day const&, Day const&) = default;
    };
    struct Member {
        UUID userID;
        std::optional<std::string> email;
        friend bool operator==(Member const&, Member const&) = default;
    };

    std::int64_t periodDays = 0;
    std::int64_t memberCount = 0;
    std::int64_t activeMemberCount = 0;
    std::int64_t dictationCount = 0;
    std::int64_t insertionCount = 0;
    std::int64_t durationMilliseconds = 0;
    std::vector<Day> days;
    std::vector<Member> members;

    friend bool operator==(TeamUsageSummary const&, TeamUsageSummary const&) = default;
};

} // namespace lumora
