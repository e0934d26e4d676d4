/*
 * Fills the recogniser's settings, adjusting only the chunk concurrency, and supplies a ready-made
 * preset.
 */
#include "engine/asr/ASRConfig.hpp"

#include <utility>

namespace velquor {

// The initialisers read the parameters, which hide the members of the same name.
ASRConfig::ASRConfig(std::int64_t sampleRate, TdtConfig tdtConfig, std::int64_t encoderHiddenSize,
    std::int64_t parallelChunkConcurrency, bool streamingEnabled, std::int64_t streamingThreshold, bool melChunkContext,
    bool dualDecodeArbitration)
    : sampleRate(sampleRate)
    , tdtConfig(std::move(tdtConfig))
    , encoderHiddenSize(encoderHiddenSize)
    , parallelChunkConcurrency(parallelChunkConcurrency < 2 ? 1 : parallelChunkConcurrency)
    , streamingEnabled(streamingEnabled)
    , streamingThreshold(streamingThreshold)
    , melChunkContext(melChunkContext)
    , dualDecodeArbitration(dualDecodeArbitration)
{
}

ASRConfig ASRConfig::defaults()
{
    // At 16000 samples per second, the threshold of 480000 samples is 30 seconds of audio.
    static ASRConfig const preset(16000, TdtConfig::defaults(), 1024, 4, true, 480000, true, false);
    return preset;
}

} // namespace velquor
