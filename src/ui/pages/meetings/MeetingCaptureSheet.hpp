#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "meetings/MeetingCaptureError.hpp"
#include "meetings/MeetingCapturePlan.hpp"
#include "meetings/MeetingConsentDraft.hpp"
#include "meetings/MeetingRetentionPolicy.hpp"
#include "platform/calendar/MeetingCalendarEvent.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

class MeetingRecorder;

// The plain name of a capture permission in the sheet.
std::string meetingPermissionName(MeetingCapturePermission permission);

// Why Start is unavailable, the first rule that applies: a session under way, a dictation, the first missing
// permission, then the recorder's own consent rule (a basis, and one informed participant whenever system audio is
// recorded). None when nothing blocks.
std::optional<std::string> meetingCaptureBlockingReason(bool sessionActive, bool dictationActive,
    std::vector<MeetingCapturePermission> const& missing, MeetingSource source, MeetingConsentDraft const& consent);

// The title as typed, or the untitled text when it is blank once trimmed.
MeetingCapturePlan meetingCapturePlan(std::string const& title, MeetingSource source);

// Whether the audio will be kept, and for system audio that the indicator stays shown.
std::string meetingCaptureNote(MeetingRetentionPolicy const& policy, MeetingSource source);

// The sheet in which a meeting's recording is prepared: title, source, consent, the calendar event under way, the
// permissions the source still lacks, and Start once nothing blocks. Every action goes through a callback.
struct MeetingCaptureSheet {
    std::shared_ptr<MeetingRecorder> recorder;
    MeetingRetentionPolicy retentionPolicy;
    std::function<void(MeetingCapturePlan, MeetingConsentDraft)> onStart;
    std::function<void()> onCancel;
    std::function<void(MeetingCapturePermission)> onRequestPermission;
    std::function<std::optional<calendar::MeetingCalendarEvent>()> currentCalendarEvent;
    std::function<void(std::vector<std::string>)> onCalendarSuggestions;

    ui::State<std::string> title;
    ui::State<MeetingSource> source { MeetingSource::microphoneAndSystemAudio };
    ui::State<std::optional<RecordingConsent::Basis>> basis;
    ui::State<std::int64_t> informedParticipantCount { 0 };
    ui::State<std::optional<calendar::MeetingCalendarEvent>> suggestedEvent;
    ui::State<std::optional<std::string>> appliedEventID;

    std::optional<std::string> blockingReason() const;
    void start() const;
    void loadSuggestedEvent() const;
    void applySuggestedEvent(calendar::MeetingCalendarEvent const& event) const;
    ui::View body() const;
};

} // namespace lumora
