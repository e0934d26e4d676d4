#pragma once

#include "engine/diarization/timeline/DiarizerSegment.hpp"

#include <cstdint>
#include <vector>

namespace velquor {

// One model run's predictions as handed to a timeline: finalized frames, then the tentative look-ahead, each
// frame-major with one value per speaker slot.
struct DiarizerChunkResult {
    DiarizerChunkResult(std::int64_t startFrame, std::vector<float> finalizedPredictions,
        std::int64_t finalizedFrameCount, std::vector<float> tentativePredictions, std::int64_t tentativeFrameCount)
        : finalizedPredictions(std::move(finalizedPredictions))
        , finalizedFrameCount(finalizedFrameCount)
        , startFrame(startFrame)
        , tentativePredictions(std::move(tentativePredictions))
        , tentativeFrameCount(tentativeFrameCount)
    {
    }

    std::int64_t tentativeStartFrame() const { return startFrame + finalizedFrameCount; }
    // `frame` counts from the chunk's first frame of that part; 0 outside it.
    float probability(std::int64_t speaker, std::int64_t frame, std::int64_t numSpeakers) const
    {
        return lookUp(finalizedPredictions, finalizedFrameCount, speaker, frame, numSpeakers);
    }
    float tentativeProbability(std::int64_t speaker, std::int64_t frame, std::int64_t numSpeakers) const
    {
        return lookUp(tentativePredictions, tentativeFrameCount, speaker, frame, numSpeakers);
    }

    std::vector<float> finalizedPredictions;
    std::int64_t finalizedFrameCount;
    std::int64_t startFrame;
    std::vector<float> tentativePredictions;
    std::int64_t tentativeFrameCount;

private:
    static float lookUp(std::vector<float> const& values, std::int64_t frames, std::int64_t speaker, std::int64_t frame,
        std::int64_t numSpeakers)
    {
        if (frame < 0 || frame >= frames || speaker < 0 || speaker >= numSpeakers)
            return 0;
        auto const index = static_cast<std::size_t>(frame * numSpeakers + speaker);
        return index < values.size() ? values[index] : 0.0F;
    }
};

// What one call into a timeline produced: the segments that became final, the whole current tentative view and the
// chunk behind them.
struct DiarizerTimelineUpdate {
    std::vector<DiarizerSegment> finalizedSegments;
    std::vector<DiarizerSegment> tentativeSegments;
    DiarizerChunkResult chunkResult;
};

} // namespace velquor
