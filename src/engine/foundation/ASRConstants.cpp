/*
 * Derives encoder frame counts and minimum sample counts from the shared constants: 16000 samples
 * at 1280 per frame are 12.5, so 13 frames.
 */
#include "engine/foundation/ASRConstants.hpp"

#include <cmath>

namespace velquor {

int ASRConstants::calculateEncoderFrames(int sampleCount)
{
    return static_cast<int>(std::ceil(static_cast<double>(sampleCount) / static_cast<double>(samplesPerEncoderFrame)));
}

int ASRConstants::minimumRequiredSamples(int sampleRate)
{
    return static_cast<int>(static_cast<double>(sampleRate) * minimumAudioDurationSeconds);
}

} // namespace velquor
