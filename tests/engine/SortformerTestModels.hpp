#pragma once

#include "engine/DesignedVoiceModels.hpp"
#include "engine/diarization/sortformer/SortformerModels.hpp"
#include "platform/coreml/MLModel.hpp"

#include <memory>
#include <string>

namespace velquor::test {

// The designed streaming models of make_sortformer_models.py and their faulty forms, made once per process, with
// the four voices the models know.
class SortformerTestModels : public DesignedVoiceModels {
public:
    static SortformerTestModels const& shared()
    {
        static SortformerTestModels const models;
        return models;
    }

    std::shared_ptr<lumora::coreml::MLModel> model(std::string const& name) const
    {
        return lumora::coreml::MLModel::load(path(name));
    }
    SortformerModels bundle(std::string const& name, SortformerConfig const& config) const
    {
        return SortformerModels(config, model(name), 0);
    }
    // The designed model exported for the preset's shapes.
    static std::string presetModel(SortformerConfig const& config)
    {
        if (config.chunkLen == 340)
            return "Sortformer_highContext";
        if (config.chunkLen == 25)
            return "Sortformer_efficient";
        return config.fifoLen == 188 ? "Sortformer_balanced" : "Sortformer_fast";
    }

private:
    SortformerTestModels()
        : DesignedVoiceModels("make_sortformer_models.py", "sortformer-models")
    {
    }
};

} // namespace velquor::test
