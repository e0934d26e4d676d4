/*
 * Answers feature lookups from a map of shared values, and lets one model's output be offered
 * under another model's input name by sharing the value object.
 */
#include "engine/foundation/ZeroCopyFeatureProvider.hpp"

namespace velquor {

std::set<std::string> ZeroCopyFeatureProvider::featureNames() const
{
    std::set<std::string> names;
    for (auto const& [name, value] : features_)
        names.insert(name);
    return names;
}

std::shared_ptr<lumora::coreml::MLFeatureValue> ZeroCopyFeatureProvider::featureValue(std::string const& name) const
{
    auto found = features_.find(name);
    return found == features_.end() ? nullptr : found->second;
}

std::shared_ptr<ZeroCopyFeatureProvider> ZeroCopyFeatureProvider::chain(
    lumora::coreml::MLFeatureProvider const& source, std::string const& outputName, std::string const& inputName)
{
    auto value = source.featureValue(outputName);
    if (!value)
        return nullptr;
    // The pointer is moved into a new one-entry map, so the source's other outputs are not carried
    // along.
    return std::make_shared<ZeroCopyFeatureProvider>(Features { { inputName, std::move(value) } });
}

} // namespace velquor
