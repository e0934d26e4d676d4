#pragma once

#include <cstdint>
#include <string>

namespace lumora {

// The French wording of a duration in the session-limit message: seconds below 120 ("90 secondes"), whole minutes
// from 120 on, the remainder dropped ("2 minutes" for 179).
std::string durationWording(std::int64_t seconds);

} // namespace lumora
