#pragma once

#include "platform/text/UUID.hpp"

#include <string>
#include <vector>

namespace velquor {

// One stretch of speech attributed to a speaker. Each segment gets a new random `id` at construction.
struct TimedSpeakerSegment {
    TimedSpeakerSegment(std::string speakerId, std::vector<float> embedding, float startTimeSeconds,
        float endTimeSeconds, float qualityScore);

    lumora::UUID id;
    std::string speakerId;
    std::vector<float> embedding;
    float startTimeSeconds; // from the start of the recording
    float endTimeSeconds; // from the start of the recording
    float qualityScore;

    // Not clamped: negative when the end lies before the start.
    float durationSeconds() const { return endTimeSeconds - startTimeSeconds; }
};

} // namespace velquor
