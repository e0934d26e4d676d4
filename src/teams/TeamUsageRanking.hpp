#pragma once

#include "teams/TeamUsageSummary.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumora {

// The usage members in ranking order: most dictations first, ties by the identifier's text.
struct TeamUsageRanking {
    struct Entry {
        std::int64_t rank = 0; // from 1
        TeamUsageSummary::Member member;
        bool isCurrentMember = false; // the member's e-mail is the current one, ignoring case
    };

    static std::vector<Entry> rank(
        std::vector<TeamUsageSummary::Member> members, std::optional<std::string> const& currentEmail);
};

} // namespace lumora
