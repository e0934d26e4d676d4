/*
 * Turns day limits into the date on which a meeting's audio expires. The limits come from JSON
 * with negative counts raised to 0, and the date sum is clamped at both ends of the range, so a
 * huge limit cannot wrap into the past.
 */
#include "meetings/MeetingRetentionPolicy.hpp"

#include "platform/json/JsonFields.hpp"

#include <algorithm>
#include <cmath>

namespace lumora {
namespace {

constexpr double secondsPerDay = 86400;

std::optional<std::int64_t> dayCount(nlohmann::json const& json, std::string_view key)
{
    auto const days = json::optionalField<std::int64_t>(json, key);
    return days ? std::optional(std::max<std::int64_t>(*days, 0)) : std::nullopt;
}

} // namespace

Date addingSecondsSaturated(Date date, double seconds)
{
    using Nanoseconds = std::chrono::nanoseconds;
    auto const now = static_cast<double>(date.time_since_epoch().count());
    // The room left on either side, a second short so that the rounding of the doubles cannot step past it.
    double const roomAfter = (static_cast<double>(Date::max().time_since_epoch().count()) - now) / 1e9 - 1;
    double const roomBefore = (static_cast<double>(Date::min().time_since_epoch().count()) - now) / 1e9 + 1;
    // NaN fails both comparisons below and would reach the integer conversions, which are
    // undefined for it. Infinities need no check of their own, as the comparisons catch them.
    if (std::isnan(seconds)) {
        return date;
    }
    if (seconds >= roomAfter) {
        return Date::max();
    }
    if (seconds <= roomBefore) {
        return Date::min();
    }
    // Whole seconds and the rest are added apart, since a double holds large nanosecond counts
    // only roughly. Both parts share a sign: -1.5 gives -1 s and -500,000,000 ns.
    double const whole = std::trunc(seconds);
    auto const fraction = static_cast<Nanoseconds::rep>(std::llround((seconds - whole) * 1e9));
    return date + std::chrono::seconds(static_cast<std::int64_t>(whole)) + Nanoseconds(fraction);
}

std::optional<Date> MeetingRetentionPolicy::audioExpiry(Date reference) const
{
    if (!keepAudio) {
        return reference;
    }
    // A count of 0 is still a value: it expires the audio at `reference` and does not fall back to
    // the transcript count.
    auto const days = audioRetentionDays ? audioRetentionDays : transcriptRetentionDays;
    if (!days) {
        return std::nullopt;
    }
    return addingSecondsSaturated(reference, static_cast<double>(*days) * secondsPerDay);
}

void from_json(nlohmann::json const& json, MeetingRetentionPolicy& policy)
{
    policy.transcriptRetentionDays = dayCount(json, "transcriptRetentionDays");
    policy.keepAudio = json::fieldOr(json, "keepAudio", false);
    policy.audioRetentionDays = dayCount(json, "audioRetentionDays");
}

} // namespace lumora
