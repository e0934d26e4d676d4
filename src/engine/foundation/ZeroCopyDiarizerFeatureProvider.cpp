/*
 * Serves named tensors to a model from a map of shared pointers, and builds such maps from another
 * model's output or from lists of waveforms and masks. Lookups and chaining hand on the same value
 * objects, so tensor data is not copied and stays alive while a provider holds it.
 */
#include "engine/foundation/ZeroCopyDiarizerFeatureProvider.hpp"

#include <algorithm>

namespace velquor {

std::set<std::string> ZeroCopyDiarizerFeatureProvider::featureNames() const
{
    std::set<std::string> names;
    for (auto const& [name, value] : features_)
        names.insert(name);
    return names;
}

std::shared_ptr<lumora::coreml::MLFeatureValue> ZeroCopyDiarizerFeatureProvider::featureValue(
    std::string const& name) const
{
    auto found = features_.find(name);
    // An unknown name gives null, which chain relies on when its source is a provider of this
    // class.
    return found == features_.end() ? nullptr : found->second;
}

std::shared_ptr<ZeroCopyDiarizerFeatureProvider> ZeroCopyDiarizerFeatureProvider::chain(
    lumora::coreml::MLFeatureProvider const& provider, std::string const& outputName, std::string const& inputName,
    Features additionalFeatures)
{
    auto value = provider.featureValue(outputName);
    if (!value)
        return nullptr;
    // The map was taken by value, so adding or replacing an entry leaves an lvalue argument of the
    // caller untouched.
    additionalFeatures[inputName] = std::move(value);
    return std::make_shared<ZeroCopyDiarizerFeatureProvider>(std::move(additionalFeatures));
}

std::vector<std::shared_ptr<ZeroCopyDiarizerFeatureProvider>> ZeroCopyDiarizerFeatureProvider::batchProvider(
    std::vector<std::shared_ptr<lumora::coreml::MLMultiArray>> const& waveforms,
    std::vector<std::shared_ptr<lumora::coreml::MLMultiArray>> const& masks)
{
    using lumora::coreml::MLFeatureValue;
    std::vector<std::shared_ptr<ZeroCopyDiarizerFeatureProvider>> providers;
    // Pairs by index: three waveforms and two masks give two providers, and an empty list gives
    // none.
    for (std::size_t i = 0; i < std::min(waveforms.size(), masks.size()); ++i)
        providers.push_back(std::make_shared<ZeroCopyDiarizerFeatureProvider>(Features {
            { "waveform", MLFeatureValue::make(waveforms[i]) }, { "mask", MLFeatureValue::make(masks[i]) } }));
    return providers;
}

} // namespace velquor
