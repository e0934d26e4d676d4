#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "teams/TeamUsageSummary.hpp"

namespace lumora::team {

inline constexpr std::size_t shownUsageDays = 30;

// Three points a dictation, from 3 to 60.
double usageBarHeight(std::int64_t dictations);
// The last 30 days of the summary, in its order.
std::span<TeamUsageSummary::Day const> shownDays(std::vector<TeamUsageSummary::Day> const& days);
// Hours with one decimal and a full stop, whatever the locale.
std::string usageHours(std::int64_t milliseconds);

} // namespace lumora::team
