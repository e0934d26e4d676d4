#pragma once

#include "meetings/Meeting.hpp"
#include "platform/text/UUID.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lumora {

// Who spoke from when to when in a diarized channel; the key is the engine's speaker number as text.
struct MeetingSpeakerTurn {
    std::string clusterKey;
    double startSeconds = 0;
    double endSeconds = 0;
    friend bool operator==(MeetingSpeakerTurn const&, MeetingSpeakerTurn const&) = default;
};

// A run of samples [lower, upper) of the diarized channel, spoken by one cluster.
struct SpeakerTurnWindow {
    std::string clusterKey;
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    friend bool operator==(SpeakerTurnWindow const&, SpeakerTurnWindow const&) = default;
};

inline constexpr double minimumSpeakerTurnSeconds = 0.6;
inline constexpr double speakerTurnMergeGapSeconds = 0.7;

// Drops turns shorter than 0.6 s, starting before 0 or with a time that is not finite; sorts by start, then end; and
// extends the last kept turn by a turn of the same cluster that starts at most 0.7 s after its end.
std::vector<MeetingSpeakerTurn> cleanedSpeakerTurns(std::vector<MeetingSpeakerTurn> turns);

// Each turn's samples within [0, sampleCount), cut into windows of at most sampleRate x maxWindowSeconds samples.
// Empty when any of the three numbers is below 1.
std::vector<SpeakerTurnWindow> speakerTurnWindows(std::vector<MeetingSpeakerTurn> const& turns,
    std::int64_t sampleCount, std::int64_t sampleRate, std::int64_t maxWindowSeconds);

struct NumberedMeetingSpeakers {
    std::vector<Speaker> speakers; // one per distinct key, in order of first appearance
    std::map<std::string, UUID> idsByKey;
};

// A participant for every key not seen before, labelled with consecutive numbers from `firstNumber`.
NumberedMeetingSpeakers numberedMeetingSpeakers(std::vector<std::string> const& keys, std::int64_t firstNumber);

} // namespace lumora
