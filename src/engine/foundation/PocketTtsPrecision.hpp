#pragma once

#include <string_view>

namespace velquor {

// Weight precision of the PocketTTS flow model.
enum class PocketTtsPrecision { fp16, int8 };

// The case name, as messages print it.
std::string_view caseName(PocketTtsPrecision precision);

} // namespace velquor
