/*
 * Holds usage figures at three levels: totals for the period, then lists by day and by member,
 * with each member split by application. The values are plain data, and nothing here keeps the
 * levels consistent with one another.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/text/UUID.hpp"

namespace lumora {

// The workspace's usage over a period, as the backend computes it.
struct TeamUsageSummary {
    // The day stays the text received; decoding does not check its format.
    struct Day {
        std::string day;
        std::int64_t dictations = 0;
        std::int64_t insertions = 0;
        std::int64_t durationMilliseconds = 0;
        friend bool operator==(Day const&, Day const&) = default;
    };
    // The identifier is always decoded, while the e-mail may be absent; code that shows or
    // compares members needs a fallback for that case.
    struct Member {
        struct Application {
            std::string applicationBundle;
            std::int64_t dictations = 0;
            std::int64_t insertions = 0;
            std::int64_t durationMilliseconds = 0;
            friend bool operator==(Application const&, Application const&) = default;
        };
        UUID userID;
        std::optional<std::string> email;
        std::optional<std::string> costCenter;
        std::int64_t dictations = 0;
        std::int64_t insertions = 0;
        std::int64_t durationMilliseconds = 0;
        std::vector<Application> applications;
        friend bool operator==(Member const&, Member const&) = default;
    };

    // Totals are stored as received, so memberCount may differ from members.size().
    std::int64_t periodDays = 0;
    std::int64_t memberCount = 0;
    std::int64_t activeMemberCount = 0;
    std::int64_t dictationCount = 0;
    std::int64_t insertionCount = 0;
    std::int64_t durationMilliseconds = 0;
    std::vector<Day> days;
    std::vector<Member> members;

    // Compares the lists in order too: the same members in another order make the summaries
    // unequal.
    friend bool operator==(TeamUsageSummary const&, TeamUsageSummary const&) = default;
};

// Decoding only; every key is required except a member's "email" and "cost_center".
// Throws json::JsonDecodeError.
void from_json(nlohmann::json const& json, TeamUsageSummary::Day& day);
void from_json(nlohmann::json const& json, TeamUsageSummary::Member::Application& application);
void from_json(nlohmann::json const& json, TeamUsageSummary::Member& member);
void from_json(nlohmann::json const& json, TeamUsageSummary& summary);

} // namespace lumora
