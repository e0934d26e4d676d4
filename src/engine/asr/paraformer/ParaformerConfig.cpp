/*
 * Picks an encoder size by a scan that needs encoderBuckets ascending: 300 frames give 512.
 */
#include "engine/asr/paraformer/ParaformerConfig.hpp"

namespace velquor {

int ParaformerConfig::pickEncoderBucket(std::int64_t frames)
{
    for (auto const bucket : encoderBuckets) {
        if (bucket >= frames) {
            return bucket;
        }
    }
    return 1800;
}

} // namespace velquor
