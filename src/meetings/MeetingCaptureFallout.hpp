#pragma once

#include "meetings/MeetingCaptureError.hpp"

#include <optional>
#include <string>

namespace lumora {

// What a failed capture leaves behind: its error and the audio file its owner must delete from the audio folder.
struct MeetingCaptureFallout {
    MeetingCaptureError error;
    std::optional<std::string> orphanAudioFileName;
    bool discardsMeeting = true; // the failure leaves no meeting

    friend bool operator==(MeetingCaptureFallout const&, MeetingCaptureFallout const&) = default;
};

} // namespace lumora
