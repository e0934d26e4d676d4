#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velquor {

// The value of an identifier that reads whole as a signed decimal 64-bit integer: an optional "+" or "-", then one or
// more ASCII digits and nothing else, within range. Nothing for any other text.
std::optional<std::int64_t> numericSpeakerId(std::string_view id);

// A number for an identifier that is not numeric: its 64-bit FNV-1a hash with the sign bit cleared, so that every
// hash, the one that would read as the lowest 64-bit integer included, gives a non-negative number.
std::int64_t hashedSpeakerNumber(std::string_view id);
std::int64_t nonNegativeHashNumber(std::uint64_t hash);

} // namespace velquor
