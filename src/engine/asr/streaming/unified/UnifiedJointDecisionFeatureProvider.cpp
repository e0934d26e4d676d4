/*
 * Hands the joint model its two step inputs by exact name, whatever the set given as `names`
 * holds.
 */
#include "engine/asr/streaming/unified/UnifiedJointDecisionFeatureProvider.hpp"

namespace velquor {

std::shared_ptr<lumora::coreml::MLFeatureValue> UnifiedJointDecisionFeatureProvider::featureValue(
    std::string const& name) const
{
    if (name == "encoder_step") {
        return encoderStep;
    }
    if (name == "decoder_step") {
        return decoderStep;
    }
    return nullptr;
}

} // namespace velquor
