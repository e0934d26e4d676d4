#pragma once

namespace lumora {

// Where one meeting capture stands. A new machine is idle. The payload of each state and the transitions between
// them come with the meeting capture; until then the machine only reports idle.
struct MeetingCaptureMachine {
    enum class State { consentRecorded, capturing, stopping, persisted, failed, idle };

    State state = State::idle;

    friend bool operator==(MeetingCaptureMachine const&, MeetingCaptureMachine const&) = default;
};

} // namespace lumora
