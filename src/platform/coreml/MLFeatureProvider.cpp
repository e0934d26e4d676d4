/*
 * Looks names and values up in the map given at construction, which no method changes, so
 * concurrent reads need no lock; an unknown name gives null.
 */
#include "platform/coreml/MLFeatureProvider.hpp"

namespace lumora::coreml {

std::set<std::string> MLDictionaryFeatureProvider::featureNames() const
{
    std::set<std::string> names;
    for (auto const& [name, value] : features_)
        names.insert(name);
    return names;
}

std::shared_ptr<MLFeatureValue> MLDictionaryFeatureProvider::featureValue(std::string const& name) const
{
    auto found = features_.find(name);
    return found == features_.end() ? nullptr : found->second;
}

} // namespace lumora::coreml
