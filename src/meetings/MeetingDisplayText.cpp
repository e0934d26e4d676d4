/*
 * Turns meeting values into texts for display. Enum values become catalog keys by appending their
 * raw value to a prefix, while durations, sizes and day counts are first reduced to bounded
 * numbers and then placed in a text. Durations and timecodes both pass through wholeSeconds, which
 * absorbs negative and non-finite input before any arithmetic. Nothing is kept between calls.
 */
#include "meetings/MeetingDisplayText.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "app/LocalizedCatalogStore.hpp"
#include "meetings/detail/MeetingCatalog.hpp"
#include "platform/text/GroupedNumber.hpp"

namespace lumora {
namespace {

std::string withArguments(std::string_view key, std::vector<std::string> const& arguments)
{
    return localizedText(key, uiLanguageCode(), arguments);
}

// Pads to at least two digits: 5 gives "05", and a larger value keeps all its digits. The buffer
// holds the longest 64-bit value with its sign and terminator.
std::string twoDigits(std::int64_t value)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%02lld", static_cast<long long>(value));
    return buffer;
}

// Non-negative whole seconds; anything that is not a finite number is 0.
std::int64_t wholeSeconds(double seconds, bool roundToNearest)
{
    if (!std::isfinite(seconds) || seconds <= 0) {
        return 0;
    }
    // Far past any meeting's length, and within what an integer holds.
    constexpr double ceiling = 1e15;
    // The bound comes before the cast, since converting a double beyond the integer's range is
    // undefined. 59.5 then gives 60 when rounded and 59 when floored.
    auto const bounded = std::min(seconds, ceiling);
    return static_cast<std::int64_t>(roundToNearest ? std::round(bounded) : std::floor(bounded));
}

} // namespace

std::string meetingSourceLabel(MeetingSource source)
{
    // The full key is put together only here, so changing a raw value also changes which catalog
    // entry is looked up. The two labels below work the same way.
    return detail::meetingCatalogText("meetings.source." + std::string(rawValue(source)));
}

std::string consentBasisLabel(RecordingConsent::Basis basis)
{
    return detail::meetingCatalogText("meetings.consent." + std::string(rawValue(basis)));
}

std::string audioRetentionLabel(MeetingAudioRetention const& audio)
{
    return detail::meetingCatalogText("meetings.audio." + std::string(rawValue(audio.state())));
}

std::string meetingDurationText(Meeting const& meeting)
{
    if (!meeting.endedAt) {
        return detail::meetingCatalogText("meetings.duration.inProgress");
    }
    // Seconds stay fractional here, so that rounding happens once, in the overload.
    return meetingDurationText(std::chrono::duration<double>(*meeting.endedAt - meeting.startedAt).count());
}

std::string meetingDurationText(double seconds)
{
    // Rounding comes before the choice of form: 59.6 s becomes 60 and reads as 1 minute "00", not
    // as 60 seconds.
    auto const s = wholeSeconds(seconds, true);
    if (s >= 3600) {
        // Seconds left over past an hour are dropped, not rounded: 3,659 s gives 1 and "00".
        return withArguments("meetings.duration.hours", { std::to_string(s / 3600), twoDigits(s % 3600 / 60) });
    }
    if (s < 60) {
        return withArguments("meetings.duration.seconds", { std::to_string(s) });
    }
    return withArguments("meetings.duration.minutes", { std::to_string(s / 60), twoDigits(s % 60) });
}

std::string meetingTimecode(double seconds)
{
    auto const t = wholeSeconds(seconds, false);
    // 65.9 gives "01:05" and 3,725 gives "1:02:05"; hours are not padded.
    if (t < 3600) {
        return twoDigits(t / 60) + ":" + twoDigits(t % 60);
    }
    return std::to_string(t / 3600) + ":" + twoDigits(t % 3600 / 60) + ":" + twoDigits(t % 60);
}

std::string segmentTimeRangeText(TranscriptSegment const& segment)
{
    // Written so that a bound that is not a number fails the test.
    bool const valid = segment.startSeconds >= 0 && segment.endSeconds >= segment.startSeconds;
    if (!valid) {
        return detail::meetingCatalogText("meetings.segment.invalidBounds");
    }
    return meetingTimecode(segment.startSeconds) + " \u2013 " + meetingTimecode(segment.endSeconds);
}

std::string segmentSpeakerName(TranscriptSegment const& segment, Meeting const& meeting)
{
    auto const* speaker = meeting.speaker(segment.speakerID);
    return speaker ? speaker->effectiveName() : detail::meetingCatalogText("meetings.segment.unknownSpeaker");
}

std::string meetingFileSizeText(std::int64_t bytes)
{
    struct Unit {
        char const* key;
        double size;
        int fractionDigits;
    };
    // Ordered from small to large, which the search below relies on. The digits serve both its
    // rounding test and the final text, so the two agree.
    static constexpr Unit units[] = {
        { "meetings.fileSize.kilobytes", 1e3, 0 },
        { "meetings.fileSize.megabytes", 1e6, 1 },
        { "meetings.fileSize.gigabytes", 1e9, 2 },
        { "meetings.fileSize.terabytes", 1e12, 2 },
    };
    auto const language = uiLanguageCode();
    auto const count = std::max<std::int64_t>(bytes, 0);
    if (count < 1000) {
        return withArguments("meetings.fileSize.bytes", { text::groupedInteger(count, language) });
    }
    auto const value = static_cast<double>(count);
    std::size_t unit = 0;
    // A value that rounds to 1,000 of its unit belongs to the next one ("1 000 ko" reads "1,0 Mo").
    while (unit + 1 < std::size(units)) {
        // Rounds as the text will: 999,960,000 bytes are 999.96 MB, which one decimal turns into
        // 1,000, so gigabytes are used. The last unit is never tested, so terabytes may pass
        // 1,000.
        auto const scale = std::pow(10.0, units[unit].fractionDigits);
        if (std::round(value / units[unit].size * scale) / scale < 1000) {
            break;
        }
        ++unit;
    }
    // Divides the original count again, so the shown number is rounded only once.
    return withArguments(
        units[unit].key, { text::fixedFractionNumber(value / units[unit].size, units[unit].fractionDigits, language) });
}

std::string retentionDaysText(std::optional<std::int64_t> days, std::string_view unsetKey)
{
    if (!days) {
        return detail::meetingCatalogText(unsetKey);
    }
    // Zero has its own text, distinct from no limit; other counts go into the general one.
    if (*days == 0) {
        return detail::meetingCatalogText("meetings.retention.none");
    }
    auto text = detail::meetingCatalogText("meetings.retention.days");
    std::string const placeholder = "{count}";
    auto const count = std::to_string(*days);
    // The search resumes after the inserted count, so each placeholder is replaced once; a text
    // without one is returned unchanged.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + count.size())) {
        text.replace(at, placeholder.size(), count);
    }
    return text;
}

} // namespace lumora
