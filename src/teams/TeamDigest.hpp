#pragma once

#include "platform/text/DateFormats.hpp"
#include "teams/TeamUsageSummary.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// The text of the once-a-day team usage notification.
struct TeamDigestContent {
    std::string title;
    std::string body;

    friend bool operator==(TeamDigestContent const&, TeamDigestContent const&) = default;
};

// Where the day of the last digest is kept, as "yyyy-MM-dd".
inline constexpr char const* teamDigestLastDateKey = "orvalin.team-digest.last-date";

// The calendar day of `date` in the time zone, as "%04d-%02d-%02d".
std::string teamDigestDayKey(Date date, std::string_view timeZoneId);

// Runs of characters that are not white space.
std::int64_t countWords(std::string_view text);

// Title "Usage de l’équipe · N jours"; body of the team's dictations, this device's words and,
// when there is one, the leading member, joined with " · ".
TeamDigestContent teamDigestContent(
    TeamUsageSummary const& usage, std::int64_t localWords, std::optional<std::string> const& accountEmail);

} // namespace lumora
