#pragma once

#include "platform/coreml/MLFeatureProvider.hpp"

#include <memory>
#include <set>
#include <string>

namespace velquor {

// The joint decision's inputs: one encoder frame and the decoder's output.
class UnifiedJointDecisionFeatureProvider final : public lumora::coreml::MLFeatureProvider {
public:
    UnifiedJointDecisionFeatureProvider(std::set<std::string> featureNames,
        std::shared_ptr<lumora::coreml::MLFeatureValue> encoderStep,
        std::shared_ptr<lumora::coreml::MLFeatureValue> decoderStep)
        : names(std::move(featureNames))
        , encoderStep(std::move(encoderStep))
        , decoderStep(std::move(decoderStep))
    {
    }

    std::set<std::string> featureNames() const override { return names; }
    // The stored value of a named input, null for any other name.
    std::shared_ptr<lumora::coreml::MLFeatureValue> featureValue(std::string const& name) const override;

    std::set<std::string> names;
    std::shared_ptr<lumora::coreml::MLFeatureValue> encoderStep; // "encoder_step"
    std::shared_ptr<lumora::coreml::MLFeatureValue> decoderStep; // "decoder_step"
};

} // namespace velquor
