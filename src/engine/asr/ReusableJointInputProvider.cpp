/*
 * Answers the two fixed names from feature values wrapped once at construction, so a lookup costs
 * at most two string comparisons and a pointer copy.
 */
#include "engine/asr/ReusableJointInputProvider.hpp"

namespace velquor {

// The values are built from the members because the parameters are already moved from; this relies
// on the arrays being declared before the values.
ReusableJointInputProvider::ReusableJointInputProvider(std::shared_ptr<lumora::coreml::MLMultiArray> encoderStep,
    std::shared_ptr<lumora::coreml::MLMultiArray> decoderStep)
    : encoderStep_(std::move(encoderStep))
    , decoderStep_(std::move(decoderStep))
    , encoderValue_(lumora::coreml::MLFeatureValue::make(encoderStep_))
    , decoderValue_(lumora::coreml::MLFeatureValue::make(decoderStep_))
{
}

std::set<std::string> ReusableJointInputProvider::featureNames() const { return { "encoder_step", "decoder_step" }; }

std::shared_ptr<lumora::coreml::MLFeatureValue> ReusableJointInputProvider::featureValue(std::string const& name) const
{
    if (name == "encoder_step") {
        return encoderValue_;
    }
    if (name == "decoder_step") {
        return decoderValue_;
    }
    return nullptr;
}

} // namespace velquor
