#pragma once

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

// The designed models of make_diarizer_models.py, made once per process: the segmentation model that hears the test
// voices by their pitches, the embedding model of band energies, the probes and the faulty forms.
class DiarizerTestModels {
public:
    static DiarizerTestModels const& shared()
    {
        static DiarizerTestModels const models;
        return models;
    }

    std::filesystem::path const& folder() const { return folder_.path(); }
    std::filesystem::path path(std::string const& name) const { return folder_.path() / (name + ".mlmodelc"); }
    std::shared_ptr<lumora::coreml::MLModel> model(std::string const& name) const
    {
        return lumora::coreml::MLModel::load(path(name));
    }

    // The fundamentals of the voices the models know, the harmonic amplitudes and the fundamental's level.
    std::vector<double> pitches;
    std::vector<double> harmonics;
    double amplitude = 0;
    // Where EmbeddingProbe samples its inputs: waveform row 0 every this many samples, mask row 0 at these frames.
    std::int64_t waveformProbeStride = 0;
    std::vector<std::int64_t> maskProbeFrames;

private:
    DiarizerTestModels()
        : folder_("diarizer-models")
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/make_diarizer_models.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("model script failed: " + command);
        }
        auto const voices = nlohmann::json::parse(std::ifstream(folder_.path() / "voices.json"));
        pitches = voices.at("pitches").get<std::vector<double>>();
        harmonics = voices.at("harmonics").get<std::vector<double>>();
        amplitude = voices.at("amplitude").get<double>();
        waveformProbeStride = voices.at("waveformProbeStride").get<std::int64_t>();
        maskProbeFrames = voices.at("maskProbeFrames").get<std::vector<std::int64_t>>();
    }

    lumora::test::TemporaryFolder folder_;
};

} // namespace velquor::test
