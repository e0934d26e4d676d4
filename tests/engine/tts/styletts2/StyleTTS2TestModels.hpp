#pragma once

#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor::test {

// The designed stage models of make_styletts2_models.py, made once per test process.
class StyleTTS2TestModels {
public:
    static StyleTTS2TestModels const& shared()
    {
        static StyleTTS2TestModels const models;
        return models;
    }

    // The eight stages and the six bucket bundles.
    std::filesystem::path repo() const { return folder_.path() / "repo"; }
    // A folder of models that each break one rule.
    std::filesystem::path variant(std::string const& name) const { return folder_.path() / "variants" / name; }
    // {"noise": {seed: [1280 samples]}, "noiseMap": {seed: [value 0, value 128]}}.
    nlohmann::json const& reference() const { return reference_; }

    // Copies the repository's models whose names `keep` accepts into `destination`.
    template <typename Keep>
    void install(std::filesystem::path const& destination, Keep keep) const
    {
        std::filesystem::create_directories(destination);
        for (auto const& entry : std::filesystem::directory_iterator(repo())) {
            auto const name = entry.path().filename().string();
            if (keep(name)) {
                std::filesystem::copy(entry.path(), destination / name, std::filesystem::copy_options::recursive);
            }
        }
    }

private:
    StyleTTS2TestModels()
        : folder_("styletts2-models")
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/make_styletts2_models.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("model script failed: " + command);
        }
        std::ifstream in(folder_.path() / "reference.json");
        reference_ = nlohmann::json::parse(in);
    }

    lumora::test::TemporaryFolder folder_;
    nlohmann::json reference_;
};

// The frames the designed duration predictor gives an id.
inline int designedDuration(std::int32_t id) { return id == 0 ? 2 : 1 + id % 3; }

// What the designed stages render for `ids` at a level: each frame's tone at 200 + 10 id Hz (silent for the pad),
// shifted one frame later, 300 samples a frame, less the 50-sample tail.
inline std::vector<float> designedWaveform(std::vector<std::int32_t> const& ids, float level)
{
    std::vector<std::int32_t> frames;
    for (auto const id : ids) {
        frames.insert(frames.end(), static_cast<std::size_t>(designedDuration(id)), id);
    }
    std::vector<std::int32_t> shifted { frames.front() };
    shifted.insert(shifted.end(), frames.begin(), frames.end() - 1);
    std::vector<float> samples;
    double cycles = 0.0;
    for (auto const id : shifted) {
        double const frequency = id == 0 ? 0.0 : 200.0 + 10.0 * id;
        for (int n = 0; n < 300; ++n) {
            cycles += static_cast<double>(static_cast<float>(frequency)) / 24000.0;
            auto const turn = static_cast<float>(std::fmod(cycles, 1.0));
            float const tone = std::sin(turn * static_cast<float>(2.0 * std::numbers::pi));
            samples.push_back(id == 0 ? 0.0F : tone * level);
        }
    }
    samples.resize(samples.size() - 50);
    return samples;
}

inline void expectWaveform(std::vector<float> const& actual, std::vector<float> const& expected, char const* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t index = 0; index < actual.size(); ++index) {
        ASSERT_NEAR(actual[index], expected[index], 2e-4F) << what << ": sample " << index;
    }
}

} // namespace velquor::test
