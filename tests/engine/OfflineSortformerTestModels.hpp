#pragma once

#include "engine/DesignedVoiceModels.hpp"
#include "engine/diarization/sortformer/OfflineSortformerModels.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModel.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velquor::test {

// The designed model of make_offline_sortformer_models.py and its faulty forms, made once per process, with the four
// voices the model knows.
class OfflineSortformerTestModels : public DesignedVoiceModels {
public:
    static OfflineSortformerTestModels const& shared()
    {
        static OfflineSortformerTestModels const models;
        return models;
    }

    std::shared_ptr<lumora::coreml::MLModel> model(std::string const& name) const
    {
        return lumora::coreml::MLModel::load(path(name));
    }
    OfflineSortformerModels bundle(std::string const& name = "SortformerOffline",
        OfflineSortformerConfig config = OfflineSortformerConfig::offlineV2_1) const
    {
        return OfflineSortformerModels(config, model(name), 0);
    }

private:
    OfflineSortformerTestModels()
        : DesignedVoiceModels("make_offline_sortformer_models.py", "offline-sortformer-models")
    {
    }
};

// What a scripted window model was given: its "mel_length" and a copy of its "mel" input.
struct SeenWindow {
    std::int32_t melLength;
    std::vector<float> mel; // feature-major, 128 x 3072
};

// A window model whose answer is `answer(window index, what it saw)`, [1, 384, 4] frame-major; every run is noted.
inline std::shared_ptr<lumora::coreml::MLModel> scriptedWindowModel(std::shared_ptr<std::vector<SeenWindow>> seen,
    std::function<std::vector<float>(std::size_t, SeenWindow const&)> answer)
{
    using namespace lumora::coreml;
    auto const lock = std::make_shared<std::mutex>();
    return MLModel::scriptedForTesting({}, [=](MLFeatureProvider const& input, auto const&, auto) {
        auto const mel = input.featureValue("mel")->multiArrayValue();
        auto const length = input.featureValue("mel_length")->multiArrayValue();
        SeenWindow window { static_cast<std::int32_t>(length->value(0)), std::vector<float>(mel->count()) };
        mel->copyToContiguous(window.mel.data());
        std::size_t index = 0;
        {
            std::scoped_lock guard(*lock);
            index = seen->size();
            seen->push_back(window);
        }
        auto values = answer(index, window);
        auto preds
            = MLMultiArray::make({ 1, static_cast<std::int64_t>(values.size() / 4), 4 }, MLMultiArrayDataType::float32);
        preds->copyFromContiguous(values.data());
        return std::make_shared<MLDictionaryFeatureProvider>(std::map<std::string, std::shared_ptr<MLFeatureValue>> {
            { "speaker_preds", MLFeatureValue::make(preds) } });
    });
}

} // namespace velquor::test
