/*
 * Turns a speaker's text identifier into a number, by strict decimal parsing or by a hash that
 * depends only on the text's bytes.
 */
#include "engine/diarization/SpeakerIdentifier.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace velquor {

std::optional<std::int64_t> numericSpeakerId(std::string_view id)
{
    auto digits = id;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    // Refuses a lone sign and also "+-5", which from_chars would read as -5 once the plus is
    // stripped.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // The minus sign stays with the digits so that the lowest value reads too.
    auto const text = id.front() == '-' ? id : digits;
    std::int64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits beyond the 64-bit range, such as 9223372036854775808, end here.
    if (error != std::errc {} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::int64_t hashedSpeakerNumber(std::string_view id)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char const c : id) {
        // Without the cast, a negative char would sign-extend and flip the upper bits.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return nonNegativeHashNumber(hash);
}

std::int64_t nonNegativeHashNumber(std::uint64_t hash)
{
    // Clearing the top bit keeps the cast from going negative.
    return static_cast<std::int64_t>(hash & static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

} // namespace velquor
