/*
 * Scripts the two models behind an OfflineEmbeddingExtractor so that a test can tell from an
 * embedding which audio and which weights produced it. The count of non-zero samples leaves the
 * first model as its feature, and the second model returns it beside the sum of its weights: three
 * non-zero samples under weights adding up to 2 give [2, 3]. Both scripts write their counters
 * into the ScriptedModels object that built them.
 */
#pragma once

#include "engine/diarization/offline/OfflineEmbeddingExtractor.hpp"
#include "platform/coreml/MLFeatureValue.hpp"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor::test {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureDescription;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelDescription;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using Shape = std::vector<std::int64_t>;

inline MLFeatureDescription feature(std::string name, Shape shape = {},
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges = {}, std::vector<Shape> enumerated = {})
{
    MLFeatureDescription described;
    described.name = std::move(name);
    described.shape = std::move(shape);
    described.shapeRange = std::move(ranges);
    described.enumeratedShapes = std::move(enumerated);
    return described;
}

inline std::shared_ptr<MLFeatureProvider> provide(std::string const& name, std::shared_ptr<MLMultiArray> array)
{
    return std::make_shared<MLDictionaryFeatureProvider>(
        std::map<std::string, std::shared_ptr<MLFeatureValue>> { { name, MLFeatureValue::make(std::move(array)) } });
}

// Two models played by the test: the FBANK model hands back, per window, [count of non-zero samples]; the embedding
// model [sum of the weights, first feature value]. Both note their calls.
struct ScriptedModels {
    // These descriptions are handed to the models inside make, so a test that wants other shapes
    // must change them before calling it.
    MLModelDescription fbank { { feature("audio", { 1, 1, 160000 }) }, { feature("fbank_features", { 1, 1 }) }, {} };
    MLModelDescription embedding { { feature("fbank_features", { 1, 1 }), feature("weights", { 1, 589 }) },
        { feature("embedding", { 1, 2 }) }, {} };
    int fbankCalls = 0;
    int embeddingCalls = 0;
    // Values of each embedding: the two above, then zeros.
    std::int64_t embeddingLength = 2;
    // Overwritten on each embedding call, so a test that needs the weights of an earlier call must
    // copy them first.
    std::vector<float> lastWeights;

    // The scripts capture this, so the object must outlive the extractor and stay at the same
    // address while predictions run. In return, embeddingLength can still be changed after make,
    // since it is read on each call.
    OfflineEmbeddingExtractor make(OfflineDiarizerConfig config = {}, std::optional<PLDATransform> plda = {})
    {
        auto fbankModel = MLModel::scriptedForTesting(fbank, [this](MLFeatureProvider const& input, auto&&...) {
            ++fbankCalls;
            auto audio = input.featureValue("audio")->multiArrayValue();
            double nonZero = 0;
            for (std::int64_t i = 0; i < audio->count(); ++i)
                nonZero += audio->value(i) != 0.0 ? 1 : 0;
            auto features = MLMultiArray::make({ 1, 1 }, MLMultiArrayDataType::float32);
            features->setValue(0, nonZero);
            return provide("fbank_features", features);
        });
        auto embeddingModel = MLModel::scriptedForTesting(embedding, [this](MLFeatureProvider const& input, auto&&...) {
            ++embeddingCalls;
            auto weights = input.featureValue("weights")->multiArrayValue();
            lastWeights.assign(std::size_t(weights->count()), 0.0f);
            double sum = 0;
            for (std::int64_t i = 0; i < weights->count(); ++i) {
                lastWeights[std::size_t(i)] = float(weights->value(i));
                sum += weights->value(i);
            }
            // Two values are written below, so embeddingLength must be at least 2; a length of 4
            // gives the sum, the count and two zeros.
            auto output = MLMultiArray::make({ 1, embeddingLength }, MLMultiArrayDataType::float32);
            output->setValue(0, sum);
            output->setValue(1, input.featureValue("fbank_features")->multiArrayValue()->value(0));
            return provide("embedding", output);
        });
        // Used when the test passes no transform. A prediction through it throws, so an unexpected
        // projection cannot pass for a scripted result.
        auto pldaModel = MLModel::scriptedForTesting({}, [](auto&&...) -> std::shared_ptr<MLFeatureProvider> {
            throw std::logic_error("the extractor itself never projects");
        });
        return OfflineEmbeddingExtractor::create(
            fbankModel, embeddingModel, plda ? *plda : PLDATransform(pldaModel, { 1.0 }), config);
    }
};

} // namespace velquor::test
