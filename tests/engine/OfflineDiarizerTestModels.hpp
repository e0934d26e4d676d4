#pragma once

#include "platform/coreml/MLModel.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor::test {

// The designed models of make_offline_diarizer_models.py, made once per process, with their variants and faulty forms,
// the parameter file, the projection P and psi as plain numbers, and the four voices the models know.
class OfflineDiarizerTestModels {
public:
    static OfflineDiarizerTestModels const& shared()
    {
        static OfflineDiarizerTestModels const models;
        return models;
    }

    std::filesystem::path const& folder() const { return folder_.path(); }
    std::shared_ptr<lumora::coreml::MLModel> model(std::string const& name) const
    {
        return lumora::coreml::MLModel::load(folder_.path() / (name + ".mlmodelc"));
    }

    // rho = x P, in the model's float32 arithmetic widened: the test's own expectation of the projection.
    std::vector<double> project(std::vector<float> const& embedding) const
    {
        std::vector<double> rho(128, 0.0);
        for (std::size_t i = 0; i < 256; ++i) {
            for (std::size_t j = 0; j < 128; ++j) {
                rho[j] += double(embedding[i]) * double(projection[i * 128 + j]);
            }
        }
        return rho;
    }

    std::filesystem::path path(std::string const& name) const { return folder_.path() / (name + ".mlmodelc"); }

    std::vector<float> projection; // row-major 256 x 128
    std::vector<double> psi;
    // The voices' fundamentals (voice v sounds in local slot v mod 3), harmonic amplitudes, level, and the direction
    // (256 values, unit length) the embedding model gives each voice.
    std::vector<double> pitches;
    std::vector<double> harmonics;
    double amplitude = 0;
    std::vector<std::vector<double>> directions;

private:
    OfflineDiarizerTestModels()
        : folder_("offline-diarizer-models")
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/make_offline_diarizer_models.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("model script failed: " + command);
        }
        auto const design = nlohmann::json::parse(std::ifstream(folder_.path() / "plda-design.json"));
        projection = design.at("projection").get<std::vector<float>>();
        psi = design.at("psi").get<std::vector<double>>();
        auto const voices = nlohmann::json::parse(std::ifstream(folder_.path() / "voices-design.json"));
        pitches = voices.at("pitches").get<std::vector<double>>();
        harmonics = voices.at("harmonics").get<std::vector<double>>();
        amplitude = voices.at("amplitude").get<double>();
        directions = voices.at("directions").get<std::vector<std::vector<double>>>();
    }

    lumora::test::TemporaryFolder folder_;
};

// Runs jobs through tests/engine/offline_clustering_reference.py (numpy and scipy) and gives back its results.
inline nlohmann::json offlineClusteringReference(nlohmann::json const& jobs)
{
    lumora::test::TemporaryFolder folder("offline-clustering-reference");
    auto const input = folder.path() / "jobs.json";
    auto const output = folder.path() / "results.json";
    std::ofstream(input) << jobs.dump();
    auto const script = lumora::test::sourceTree() / "tests/engine/offline_clustering_reference.py";
    auto const command
        = "/usr/bin/python3 '" + script.string() + "' '" + input.string() + "' '" + output.string() + "'";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("reference script failed: " + command);
    }
    return nlohmann::json::parse(std::ifstream(output));
}

// `perSpeaker` points around each of `speakers` random directions in `dimension` dimensions, with Gaussian noise of
// `noise` per coordinate (0 speakers: unstructured points), interleaved speaker by speaker; `labels` gets the
// planted speaker of each point.
inline std::vector<std::vector<double>> plantedPoints(std::size_t speakers, std::size_t perSpeaker,
    std::size_t dimension, double noise, std::uint32_t seed, std::vector<std::int64_t>* labels = nullptr)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<std::vector<double>> centres(speakers, std::vector<double>(dimension));
    for (auto& centre : centres) {
        for (auto& x : centre) {
            x = normal(random);
        }
    }
    std::vector<std::vector<double>> points;
    auto const total = speakers == 0 ? perSpeaker : speakers * perSpeaker;
    for (std::size_t i = 0; i < total; ++i) {
        std::vector<double> point(dimension);
        for (std::size_t d = 0; d < dimension; ++d) {
            point[d] = (speakers == 0 ? 0.0 : centres[i % speakers][d]) + noise * normal(random);
        }
        points.push_back(std::move(point));
        if (labels && speakers > 0) {
            labels->push_back(static_cast<std::int64_t>(i % speakers));
        }
    }
    return points;
}

} // namespace velquor::test
