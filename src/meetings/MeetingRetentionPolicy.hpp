#pragma once

#include "runtime/Clock.hpp"

#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace lumora {

// The user's retention choice for meetings, stored once in the meeting library beside the meetings. A day is 86,400 s.
struct MeetingRetentionPolicy {
    std::optional<std::int64_t> transcriptRetentionDays; // none: meetings stay without limit
    bool keepAudio = false;
    std::optional<std::int64_t> audioRetentionDays; // none: audio stays as long as the transcript

    // When a meeting's audio expires, counted from `reference`: `reference` itself when audio is not kept; plus the
    // audio day count, else the transcript day count; none when both are none. Days are counted in double seconds
    // and a count past the range of a date gives the latest date there is.
    std::optional<Date> audioExpiry(Date reference) const;

    friend bool operator==(MeetingRetentionPolicy const&, MeetingRetentionPolicy const&) = default;
};

// `date` plus `seconds`, held to the range of a date instead of overflowing.
Date addingSecondsSaturated(Date date, double seconds);

// Every key is optional when read: keepAudio false, no day limit; a negative day count reads as 0. Writing leaves out
// the day counts that have no value and always writes keepAudio.
void from_json(nlohmann::json const& json, MeetingRetentionPolicy& policy);

} // namespace lumora
