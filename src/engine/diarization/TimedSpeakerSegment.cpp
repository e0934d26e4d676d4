/*
 * Builds a speech segment by taking over the speaker and embedding passed in; times and score are
 * stored as given, so an end before the start is accepted.
 */
#include "engine/diarization/TimedSpeakerSegment.hpp"

#include <utility>

namespace velquor {

TimedSpeakerSegment::TimedSpeakerSegment(std::string speakerId, std::vector<float> embedding, float startTimeSeconds,
    float endTimeSeconds, float qualityScore)
    : id(lumora::UUID::random())
    , speakerId(std::move(speakerId))
    , embedding(std::move(embedding))
    , startTimeSeconds(startTimeSeconds)
    , endTimeSeconds(endTimeSeconds)
    , qualityScore(qualityScore)
{
}

} // namespace velquor
