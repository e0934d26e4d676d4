#pragma once

#include <string>
#include <string_view>

#include "runtime/Clock.hpp"

namespace lumora::text {

// How long ago (or ahead) `date` is from `now`, in the largest whole unit that fits, written out in full and with
// the locale's names where it has them ("hier", "il y a 3 heures", "in 2 weeks", "now"). Never fails: an unknown
// locale uses the root locale's words.
std::string relativeDateText(Date date, Date now, std::string_view localeIdentifier);

} // namespace lumora::text
