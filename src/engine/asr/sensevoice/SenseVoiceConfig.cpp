/*
 * Picks the padded input length: 128 frames give 128, 129 give 256.
 */
#include "engine/asr/sensevoice/SenseVoiceConfig.hpp"

namespace velquor {

int SenseVoiceConfig::pickBucket(std::int64_t frames)
{
    for (auto const bucket : buckets) {
        if (bucket >= frames) {
            return bucket;
        }
    }
    return 1800;
}

} // namespace velquor
