#pragma once

#include "meetings/Meeting.hpp"

#include <optional>
#include <string>

namespace lumora {

// What the capture sheet asks to record.
struct MeetingCapturePlan {
    std::string title;
    MeetingSource source = MeetingSource::microphone;
    std::optional<std::string> language; // copied into the meeting

    friend bool operator==(MeetingCapturePlan const&, MeetingCapturePlan const&) = default;
};

} // namespace lumora
