/*
 * Cuts a recording of known length into overlapping windows by pure arithmetic over the config.
 * The window is rounded down to whole frames first, the overlap is derived from it, and the stride
 * is what remains. windowStarts() validates before it uses any of them; the three size methods
 * check nothing themselves, so a config must have passed validate() before they are called alone.
 */
#include "engine/asr/streaming/unified/UnifiedBatchLayout.hpp"

#include "engine/asr/ASRError.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace velquor {

std::int64_t UnifiedBatchLayout::batchWindowSamples() const
{
    return config.sampleRate * 15 / config.frameSamples * config.frameSamples;
}

std::int64_t UnifiedBatchLayout::overlapSamples() const
{
    return std::min(batchWindowSamples() / 2, 2 * config.sampleRate) / config.frameSamples * config.frameSamples;
}

std::int64_t UnifiedBatchLayout::strideSamples() const { return batchWindowSamples() - overlapSamples(); }

void UnifiedBatchLayout::validate() const
{
    config.validate();
    // Divides the limit instead of multiplying the rate, and comes before strideSamples(), which
    // does multiply by 15.
    if (config.sampleRate > std::numeric_limits<std::int64_t>::max() / 15) {
        throw ASRError::processingFailed(
            "UnifiedConfig.sampleRate is too large for a 15 s window, got " + std::to_string(config.sampleRate));
    }
    // The stride is 0 when one frame is longer than 15 s, since the window then rounds down to no
    // frames.
    if (strideSamples() <= 0) {
        throw ASRError::processingFailed("A 15 s window holds no whole stride of " + std::to_string(config.frameSamples)
            + "-sample frames at " + std::to_string(config.sampleRate) + " Hz");
    }
}

std::vector<std::int64_t> UnifiedBatchLayout::windowStarts(std::int64_t totalSamples) const
{
    validate();
    auto const stride = strideSamples();
    if (totalSamples <= 0) {
        return {};
    }
    std::vector<std::int64_t> starts { 0 };
    // At 16 kHz with 1 280-sample frames, 480 000 samples give 0, 207 360 and 414 720. 239 360
    // samples give 0 alone, as the 32 000 left after one stride are all overlap.
    auto const overlap = overlapSamples();
    // Compared as a difference, so that no sum passes the largest count.
    for (std::int64_t start = stride; start < totalSamples && overlap < totalSamples - start; start += stride) {
        starts.push_back(start);
        if (start > std::numeric_limits<std::int64_t>::max() - stride) {
            break;
        }
    }
    return starts;
}

} // namespace velquor
