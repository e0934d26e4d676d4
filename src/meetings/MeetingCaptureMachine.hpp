#pragma once

#include "meetings/Meeting.hpp"
#include "meetings/MeetingCaptureError.hpp"
#include "meetings/MeetingCaptureFallout.hpp"
#include "meetings/MeetingCapturePlan.hpp"
#include "meetings/MeetingRetentionPolicy.hpp"
#include "meetings/RecordingConsent.hpp"
#include "platform/text/UUID.hpp"
#include "runtime/Clock.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumora {

// Where one meeting capture stands, from its recorded consent to the built meeting or the failure. A plain value
// kept by the recorder on the main actor: every transition either changes the state or throws a MeetingCaptureError
// and leaves the state as it was. A new machine is idle.
class MeetingCaptureMachine {
public:
    struct Consented {
        UUID id; // the meeting's, from consent to storage
        MeetingCapturePlan plan;
        MeetingRetentionPolicy policy; // in force at consent: whether audio is kept and when it expires
        RecordingConsent consent;
        friend bool operator==(Consented const&, Consented const&) = default;
    };
    struct Active {
        UUID id;
        MeetingCapturePlan plan;
        MeetingRetentionPolicy policy;
        RecordingConsent consent;
        Date startedAt; // whole second
        std::optional<std::string> audioFileName; // a bare name in the audio folder; none when audio is not kept
        friend bool operator==(Active const&, Active const&) = default;
    };

    struct ConsentRecorded {
        Consented consented;
        friend bool operator==(ConsentRecorded const&, ConsentRecorded const&) = default;
    };
    struct Capturing {
        Active active;
        friend bool operator==(Capturing const&, Capturing const&) = default;
    };
    struct Stopping {
        Active active;
        Date endedAt;
        friend bool operator==(Stopping const&, Stopping const&) = default;
    };
    struct Persisted {
        Meeting meeting;
        friend bool operator==(Persisted const&, Persisted const&) = default;
    };
    struct Failed {
        MeetingCaptureFallout fallout;
        friend bool operator==(Failed const&, Failed const&) = default;
    };
    struct Idle {
        friend bool operator==(Idle const&, Idle const&) = default;
    };

    // In the order of StateKind.
    using State = std::variant<ConsentRecorded, Capturing, Stopping, Persisted, Failed, Idle>;
    enum class StateKind { consentRecorded, capturing, stopping, persisted, failed, idle };

    State state = Idle {};

    StateKind stateKind() const { return static_cast<StateKind>(state.index()); }
    // True in consentRecorded, capturing and stopping: what the recorder reports as a meeting being recorded.
    bool isUnderWay() const;
    // The state's name in the interface language ("consentement obtenu", "capture", "arrêt"... in French).
    std::string stateLabel() const;
    static std::string label(StateKind kind);
    std::optional<UUID> meetingID() const;
    std::optional<MeetingCapturePlan> plan() const;
    std::optional<std::string> audioFileName() const;

    // The owner's step once it has recorded the consent: only from idle.
    void recordConsent(Consented consented);
    // Checks, in this order: the state, the indicator for a source beyond the microphone, the consent against the
    // start rounded down to the second, audio kept by the policy, the file name.
    void start(Date at, bool indicatorVisible, std::optional<std::string> const& audioFileName);
    // A stop dated before the start (a clock set back) ends the capture at its start.
    void stop(Date at);
    // `audioByteCount`: the finished file's size with its header, none when no file was written.
    Meeting persist(std::optional<std::int64_t> audioByteCount, std::vector<TranscriptSegment> segments,
        std::vector<Speaker> participants);
    // Accepted from every state; a second failure keeps the first one's fallout.
    MeetingCaptureFallout fail(MeetingCaptureError const& error);
    void reset();

    friend bool operator==(MeetingCaptureMachine const&, MeetingCaptureMachine const&) = default;
};

} // namespace lumora
