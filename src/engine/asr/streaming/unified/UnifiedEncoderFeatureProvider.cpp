/*
 * Hands the encoder model its mel window and length by exact name, independently of what `names`
 * lists.
 */
#include "engine/asr/streaming/unified/UnifiedEncoderFeatureProvider.hpp"

namespace velquor {

std::shared_ptr<lumora::coreml::MLFeatureValue> UnifiedEncoderFeatureProvider::featureValue(
    std::string const& name) const
{
    if (name == "mel") {
        return mel;
    }
    if (name == "mel_length") {
        return melLength;
    }
    return nullptr;
}

} // namespace velquor
