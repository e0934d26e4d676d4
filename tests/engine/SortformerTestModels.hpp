#pragma once

#include "engine/SyntheticVoices.hpp"
#include "engine/diarization/sortformer/SortformerModels.hpp"
#include "platform/coreml/MLModel.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor::test {

// The designed streaming models of make_sortformer_models.py and their faulty forms, made once per process, with
// the four voices the models know.
class SortformerTestModels {
public:
    static SortformerTestModels const& shared()
    {
        static SortformerTestModels const models;
        return models;
    }

    std::filesystem::path path(std::string const& name) const { return folder_.path() / (name + ".mlmodelc"); }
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
    SyntheticVoices voices(std::vector<VoiceTurn> turns) const
    {
        return SyntheticVoices(std::move(turns), pitches, harmonics, amplitude);
    }

    std::vector<double> pitches;
    std::vector<double> harmonics;
    double amplitude = 0;

private:
    SortformerTestModels()
        : folder_("sortformer-models")
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/make_sortformer_models.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("model script failed: " + command);
        auto const voices = nlohmann::json::parse(std::ifstream(folder_.path() / "voices-design.json"));
        pitches = voices.at("pitches").get<std::vector<double>>();
        harmonics = voices.at("harmonics").get<std::vector<double>>();
        amplitude = voices.at("amplitude").get<double>();
    }

    lumora::test::TemporaryFolder folder_;
};

} // namespace velquor::test
