/*
 * Builds speaker segments from frame numbers or times, compares them, and merges or stretches them
 * in place. The constructor draws a fresh random id, which equality and ordering ignore, so two
 * segments with the same slot and frames compare equal although their ids differ.
 */
#include "engine/diarization/timeline/DiarizerSegment.hpp"

#include "engine/diarization/timeline/DiarizerTimelineConfig.hpp"

#include <algorithm>
#include <tuple>

namespace velquor {

DiarizerSegment::DiarizerSegment(std::int64_t speakerIndex, std::int64_t startFrame, std::int64_t endFrame,
    bool finalized, float frameDurationSeconds, float activity)
    : speakerIndex(speakerIndex)
    , startFrame(startFrame)
    , endFrame(endFrame)
    , isFinalized(finalized)
    , activity(activity)
    , id_(lumora::UUID::random())
    , frameDurationSeconds_(frameDurationSeconds)
{
}

DiarizerSegment DiarizerSegment::fromTimes(std::int64_t speakerIndex, float startTime, float endTime, bool finalized,
    float frameDurationSeconds, float activity)
{
    return { speakerIndex, secondsToFrames(startTime, frameDurationSeconds, "startTime"),
        secondsToFrames(endTime, frameDurationSeconds, "endTime"), finalized, frameDurationSeconds, activity };
}

// Only frames are compared, not slots: [0, 5) and [5, 8) count as overlapping because 5 >= 5.
bool DiarizerSegment::overlaps(DiarizerSegment const& other) const
{
    return endFrame >= other.startFrame && other.endFrame >= startFrame;
}

void DiarizerSegment::absorb(DiarizerSegment const& other)
{
    // Both lengths are read before the span is widened, since length() follows startFrame and
    // endFrame. With 10 own frames at 0.5 and 30 other frames at 0.9, the activity becomes (27 +
    // 5) / 40 = 0.8.
    auto const own = static_cast<float>(length());
    auto const theirs = static_cast<float>(other.length());
    activity = own + theirs > 0 ? (theirs * other.activity + own * activity) / (own + theirs) : 0.0F;
    startFrame = std::min(startFrame, other.startFrame);
    endFrame = std::max(endFrame, other.endFrame);
}

void DiarizerSegment::extendEnd(std::int64_t toFrame) { endFrame = std::max(endFrame, toFrame); }

void DiarizerSegment::extendStart(std::int64_t toFrame) { startFrame = std::min(startFrame, toFrame); }

bool operator==(DiarizerSegment const& a, DiarizerSegment const& b)
{
    return a.startFrame == b.startFrame && a.endFrame == b.endFrame && a.speakerIndex == b.speakerIndex;
}

bool operator<(DiarizerSegment const& a, DiarizerSegment const& b)
{
    return std::tie(a.startFrame, a.endFrame, a.speakerIndex) < std::tie(b.startFrame, b.endFrame, b.speakerIndex);
}

} // namespace velquor
