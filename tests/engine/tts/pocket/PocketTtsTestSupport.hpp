#pragma once

#include "engine/tts/pocket/PocketTTSError.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velquor::test {

// The message of the processingFailed error that ends `call`, or "" when it returns; another kind fails the test.
inline std::string pocketProcessingFailure(std::function<void()> const& call)
{
    try {
        call();
    } catch (PocketTTSError const& error) {
        EXPECT_EQ(error.kind(), PocketTTSError::Kind::processingFailed);
        return error.text();
    }
    return "";
}

// A model folder that pocket_models.py writes with `arguments` (after its output folder), made once per process.
inline std::filesystem::path designedPocketModels(std::string const& arguments)
{
    static lumora::test::TemporaryFolder const root("pocket-designed-models");
    static std::mutex mutex;
    std::lock_guard const lock(mutex);
    std::string key = arguments;
    for (auto& c : key) {
        c = c == ' ' ? '-' : c;
    }
    auto const folder = root.path() / key;
    if (!std::filesystem::exists(folder)) {
        auto const script = lumora::test::sourceTree() / "tests/engine/tts/pocket/pocket_models.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + folder.string() + "' " + arguments;
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("model script failed: " + command);
        }
    }
    return folder;
}

// Row r of `count` rows of 1024 values holds first + r in every value.
inline std::vector<float> pocketRows(std::int64_t count, float first = 0)
{
    std::vector<float> values;
    for (std::int64_t row = 0; row < count; ++row) {
        values.insert(values.end(), 1024, first + static_cast<float>(row));
    }
    return values;
}

// What the designed Mimi decoder renders for one latent whose first value is `unit`, from `phase` turns on; `phase`
// moves on by the frame, as the decoder's state does.
inline std::vector<float> designedTone(float unit, double& phase)
{
    double const frequency = 101.0 * unit;
    std::vector<float> samples(1920);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        samples[n]
            = static_cast<float>(0.5 * std::sin(2 * M_PI * (phase + frequency * static_cast<double>(n) / 24000)));
    }
    phase = std::fmod(phase + frequency * 0.08, 1.0);
    return samples;
}

// What the designed encoder gives for `samples`: the first `frames` frames of the padded or cut 10 s input.
inline std::vector<float> designedPocketPrompt(std::vector<float> const& samples, std::int64_t frames)
{
    std::vector<float> prompt;
    for (std::int64_t f = 0; f < frames; ++f) {
        double energy = 0;
        for (std::int64_t n = f * 1920; n < (f + 1) * 1920; ++n) {
            double const x = n < static_cast<std::int64_t>(samples.size()) ? samples[static_cast<std::size_t>(n)] : 0;
            energy += x * x;
        }
        energy /= 1920;
        for (int k = 0; k < 1024; ++k) {
            prompt.push_back(static_cast<float>(energy * static_cast<float>((k + 1) / 1024.0)));
        }
    }
    return prompt;
}

} // namespace velquor::test
