/*
 * Issues windows by moving consumedSamples to the end of each one, so the next call continues from
 * there. Once the final window is out, finalFlushEmitted makes later calls return nothing.
 */
#include "engine/asr/streaming/unified/UnifiedStreamingWindower.hpp"

#include <algorithm>

namespace velquor {
UnifiedStreamingWindower::UnifiedStreamingWindower(UnifiedConfig config)
    : config(config.validated())
{
}

std::optional<UnifiedStreamingWindower::Window> UnifiedStreamingWindower::nextWindow(
    std::int64_t totalSamples, bool isFinal)
{
    if (finalFlushEmitted) {
        return std::nullopt;
    }
    auto const frameSamples = config.frameSamples;
    auto const step
        = consumedSamples == 0 ? (config.chunkFrames + config.rightFrames) * frameSamples : config.chunkSamples();
    auto end = consumedSamples + step;
    if (totalSamples < end) {
        // At the end of input, consumedSamples equal to a non-zero totalSamples still gives a
        // window: its zero right context releases the frames held back before.
        if (!isFinal || consumedSamples > totalSamples || (consumedSamples == totalSamples && totalSamples <= 0)) {
            return std::nullopt;
        }
        end = totalSamples;
    }
    bool const last = isFinal && end >= totalSamples;
    if (last) {
        finalFlushEmitted = true;
    }
    auto const earliest = std::max<std::int64_t>(0, end - config.windowSamples());
    // Rounded up, so the window never exceeds windowSamples(): with 100-sample frames, 250 becomes
    // 300, frame 3.
    auto const start = (earliest + frameSamples - 1) / frameSamples * frameSamples;
    consumedSamples = end;
    return Window { start, end, start / frameSamples, last ? 0 : config.rightFrames };
}

} // namespace velquor
