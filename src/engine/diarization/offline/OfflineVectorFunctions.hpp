#pragma once

#include "engine/foundation/AppLogger.hpp"

#include <span>
#include <string_view>

namespace velquor {

// ln Σ exp(xᵢ) in 32-bit floats, shifted by the largest element so that no exponential overflows; negative infinity
// for no values.
float logSumExp(std::span<float const> values);

// Writes "[Profiling] " + message + a line feed to standard error in one piece. A failed write is logged as a warning
// on `logger` and goes no further.
void writeProfilingLine(std::string_view message, AppLogger const& logger);

} // namespace velquor
