#pragma once

#include "platform/coreml/MLFeatureValue.hpp"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lumora::coreml {

// What a model reads its inputs from and returns its outputs as. Implementations must allow concurrent reads.
class MLFeatureProvider {
public:
    virtual ~MLFeatureProvider() = default;

    virtual std::set<std::string> featureNames() const = 0;
    // The value under `name`, or null.
    virtual std::shared_ptr<MLFeatureValue> featureValue(std::string const& name) const = 0;
};

// A provider over a fixed name-to-value map.
class MLDictionaryFeatureProvider final : public MLFeatureProvider {
public:
    explicit MLDictionaryFeatureProvider(std::map<std::string, std::shared_ptr<MLFeatureValue>> features)
        : features_(std::move(features))
    {
    }

    std::set<std::string> featureNames() const override;
    std::shared_ptr<MLFeatureValue> featureValue(std::string const& name) const override;
    std::map<std::string, std::shared_ptr<MLFeatureValue>> const& dictionary() const { return features_; }

private:
    std::map<std::string, std::shared_ptr<MLFeatureValue>> features_;
};

// The inputs of one batch prediction, in their order.
class MLArrayBatchProvider {
public:
    explicit MLArrayBatchProvider(std::vector<std::shared_ptr<MLFeatureProvider const>> items)
        : items_(std::move(items))
    {
    }

    std::size_t count() const { return items_.size(); }
    std::shared_ptr<MLFeatureProvider const> const& features(std::size_t index) const { return items_.at(index); }

private:
    std::vector<std::shared_ptr<MLFeatureProvider const>> items_;
};

} // namespace lumora::coreml
