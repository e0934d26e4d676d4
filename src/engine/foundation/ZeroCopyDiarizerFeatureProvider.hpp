#pragma once

#include "platform/coreml/MLFeatureProvider.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velquor {

// Hands a map of tensors to a model by reference. Never changes after construction; any thread may read it.
class ZeroCopyDiarizerFeatureProvider final : public lumora::coreml::MLFeatureProvider {
public:
    using Features = std::map<std::string, std::shared_ptr<lumora::coreml::MLFeatureValue>>;

    explicit ZeroCopyDiarizerFeatureProvider(Features features)
        : features_(std::move(features))
    {
    }

    std::set<std::string> featureNames() const override;
    std::shared_ptr<lumora::coreml::MLFeatureValue> featureValue(std::string const& name) const override;

    // `additionalFeatures` plus `provider`'s `outputName` value under `inputName` (replacing one of that name), or
    // null when the provider has no such output.
    static std::shared_ptr<ZeroCopyDiarizerFeatureProvider> chain(lumora::coreml::MLFeatureProvider const& provider,
        std::string const& outputName, std::string const& inputName, Features additionalFeatures = {});

    // One provider of "waveform" and "mask" per pair, up to the shorter list.
    static std::vector<std::shared_ptr<ZeroCopyDiarizerFeatureProvider>> batchProvider(
        std::vector<std::shared_ptr<lumora::coreml::MLMultiArray>> const& waveforms,
        std::vector<std::shared_ptr<lumora::coreml::MLMultiArray>> const& masks);

private:
    Features features_;
};

} // namespace velquor
