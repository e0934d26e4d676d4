#pragma once

#include "platform/coreml/MLFeatureProvider.hpp"

#include <memory>
#include <set>
#include <string>

namespace velquor {

// The decoder's inputs for one step: the LSTM state, the previous token and its length (1).
class UnifiedDecoderFeatureProvider final : public lumora::coreml::MLFeatureProvider {
public:
    UnifiedDecoderFeatureProvider(std::set<std::string> featureNames,
        std::shared_ptr<lumora::coreml::MLFeatureValue> hIn, std::shared_ptr<lumora::coreml::MLFeatureValue> cIn,
        std::shared_ptr<lumora::coreml::MLFeatureValue> targets,
        std::shared_ptr<lumora::coreml::MLFeatureValue> targetLength)
        : names(std::move(featureNames))
        , hIn(std::move(hIn))
        , cIn(std::move(cIn))
        , targets(std::move(targets))
        , targetLength(std::move(targetLength))
    {
    }

    std::set<std::string> featureNames() const override { return names; }
    // The stored value of a named input, null for any other name.
    std::shared_ptr<lumora::coreml::MLFeatureValue> featureValue(std::string const& name) const override;

    std::set<std::string> names;
    std::shared_ptr<lumora::coreml::MLFeatureValue> hIn; // "h_in"
    std::shared_ptr<lumora::coreml::MLFeatureValue> cIn; // "c_in"
    std::shared_ptr<lumora::coreml::MLFeatureValue> targets; // "targets"
    std::shared_ptr<lumora::coreml::MLFeatureValue> targetLength; // "target_length"
};

} // namespace velquor
