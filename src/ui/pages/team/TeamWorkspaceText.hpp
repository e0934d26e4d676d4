#pragma once

#include <optional>
#include <string>

#include "platform/text/DateFormats.hpp"

namespace lumora::team {

// "team.sync.last" with the date in the locale's abbreviated date and short time, else "team.sync.never".
std::string lastSyncLine(std::optional<Date> lastSync, std::string const& localeId, std::string const& timeZoneId);

} // namespace lumora::team
