/*
 * Hands the decoder model its four inputs by exact name; the lookup does not consult `names`, so
 * that set has to list these same strings.
 */
#include "engine/asr/streaming/unified/UnifiedDecoderFeatureProvider.hpp"

namespace velquor {

std::shared_ptr<lumora::coreml::MLFeatureValue> UnifiedDecoderFeatureProvider::featureValue(
    std::string const& name) const
{
    if (name == "h_in") {
        return hIn;
    }
    if (name == "c_in") {
        return cIn;
    }
    if (name == "targets") {
        return targets;
    }
    if (name == "target_length") {
        return targetLength;
    }
    return nullptr;
}

} // namespace velquor
