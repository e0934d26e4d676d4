#pragma once

#include "platform/coreml/MLFeatureProvider.hpp"

#include <map>
#include <memory>
#include <string>

namespace velquor {

// A feature provider over a fixed name-to-value map, so one model's output feeds the next model's input without a
// copy. Never changes after construction; any thread may read it.
class ZeroCopyFeatureProvider final : public lumora::coreml::MLFeatureProvider {
public:
    using Features = std::map<std::string, std::shared_ptr<lumora::coreml::MLFeatureValue>>;

    explicit ZeroCopyFeatureProvider(Features features)
        : features_(std::move(features))
    {
    }

    std::set<std::string> featureNames() const override;
    std::shared_ptr<lumora::coreml::MLFeatureValue> featureValue(std::string const& name) const override;

    // A provider whose only feature is `source`'s `outputName` value object under `inputName`; null when the source
    // lacks it.
    static std::shared_ptr<ZeroCopyFeatureProvider> chain(
        lumora::coreml::MLFeatureProvider const& source, std::string const& outputName, std::string const& inputName);

private:
    Features features_;
};

} // namespace velquor
