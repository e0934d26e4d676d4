#pragma once

#include "platform/coreml/MLFeatureProvider.hpp"

#include <memory>

namespace velquor {

// The joint model's two inputs, "encoder_step" and "decoder_step", handed over as the very arrays the decoder writes
// each frame and projection into: nothing is copied per prediction. One decoding call at a time.
class ReusableJointInputProvider final : public lumora::coreml::MLFeatureProvider {
public:
    ReusableJointInputProvider(std::shared_ptr<lumora::coreml::MLMultiArray> encoderStep,
        std::shared_ptr<lumora::coreml::MLMultiArray> decoderStep);

    std::set<std::string> featureNames() const override;
    // The array's value for the two names, null for any other.
    std::shared_ptr<lumora::coreml::MLFeatureValue> featureValue(std::string const& name) const override;

    std::shared_ptr<lumora::coreml::MLMultiArray> const& encoderStep() const { return encoderStep_; }
    std::shared_ptr<lumora::coreml::MLMultiArray> const& decoderStep() const { return decoderStep_; }

private:
    std::shared_ptr<lumora::coreml::MLMultiArray> encoderStep_;
    std::shared_ptr<lumora::coreml::MLMultiArray> decoderStep_;
    std::shared_ptr<lumora::coreml::MLFeatureValue> encoderValue_;
    std::shared_ptr<lumora::coreml::MLFeatureValue> decoderValue_;
};

} // namespace velquor
