#pragma once

#include "platform/coreml/MLFeatureProvider.hpp"

#include <memory>
#include <set>
#include <string>

namespace velquor {

// The encoder's inputs: the band-major log-mel window and its valid frame count.
class UnifiedEncoderFeatureProvider final : public lumora::coreml::MLFeatureProvider {
public:
    UnifiedEncoderFeatureProvider(std::set<std::string> featureNames,
        std::shared_ptr<lumora::coreml::MLFeatureValue> mel, std::shared_ptr<lumora::coreml::MLFeatureValue> melLength)
        : names(std::move(featureNames))
        , mel(std::move(mel))
        , melLength(std::move(melLength))
    {
    }

    std::set<std::string> featureNames() const override { return names; }
    // The stored value of a named input, null for any other name.
    std::shared_ptr<lumora::coreml::MLFeatureValue> featureValue(std::string const& name) const override;

    std::set<std::string> names;
    std::shared_ptr<lumora::coreml::MLFeatureValue> mel; // "mel"
    std::shared_ptr<lumora::coreml::MLFeatureValue> melLength; // "mel_length"
};

} // namespace velquor
