#pragma once

#include "meetings/Meeting.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// The display texts every meetings view shares, in the interface language. Pure; none fails.

std::string meetingSourceLabel(MeetingSource source);
std::string consentBasisLabel(RecordingConsent::Basis basis);
std::string audioRetentionLabel(MeetingAudioRetention const& audio);
// The in-progress text without an end; an end before the start counts as 0 s.
std::string meetingDurationText(Meeting const& meeting);
// Rounded to the nearest second, halves away from zero; a value that is not finite reads as 0 s.
std::string meetingDurationText(double seconds);
// "mm:ss", or "h:mm:ss" from an hour on, rounded down; not localized. A value that is not finite reads as 0 s.
std::string meetingTimecode(double seconds);
std::string segmentTimeRangeText(TranscriptSegment const& segment);
std::string segmentSpeakerName(TranscriptSegment const& segment, Meeting const& meeting);
// A file size in decimal units (1 kB = 1,000 bytes), rounded to the nearest: whole bytes below 1,000, whole
// kilobytes, megabytes with one decimal, gigabytes and terabytes with two, in the interface language's number form;
// a count that rounds to 1,000 of a unit is shown in the next. A negative count reads as 0 bytes.
std::string meetingFileSizeText(std::int64_t bytes);
// `unsetKey` names the text for no limit.
std::string retentionDaysText(std::optional<std::int64_t> days, std::string_view unsetKey);

} // namespace lumora
