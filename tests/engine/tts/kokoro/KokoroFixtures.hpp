#pragma once

#include "engine/tts/kokoro/VovoziVerConstants.hpp"
#include "engine/tts/kokoro/VovoziVerSynthesizer.hpp"
#include "engine/tts/kokoro/VovoziVerVoicePack.hpp"
#include "platform/crypto/Sha256.hpp"
#include "support/LoopbackHub.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor::test {

inline std::string kokoroFileBytes(std::filesystem::path const& at)
{
    std::ifstream in(at, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The 54 real voice packs that scripts/bootstrap fetched into the download cache, each checked again against its
// row of scripts/model-weights.lock before a test reads it.
class KokoroVoices {
public:
    static KokoroVoices const& shared()
    {
        static KokoroVoices const voices;
        return voices;
    }

    // Voice names in the lock's order.
    std::vector<std::string> const& names() const { return names_; }
    std::filesystem::path file(std::string const& name) const
    {
        if (!sha256_.contains(name))
            throw std::invalid_argument("no real voice pack named " + name);
        return folder_ / (name + ".bin");
    }
    std::string bytes(std::string const& name) const { return kokoroFileBytes(file(name)); }

private:
    KokoroVoices()
        : folder_(std::filesystem::path(LUMORA_MODEL_WEIGHTS) / "kokoro-js-1.2.1")
    {
        std::ifstream lock(lumora::test::sourceTree() / "scripts/model-weights.lock");
        std::string line;
        while (std::getline(lock, line)) {
            std::istringstream fields(line);
            std::string package, version, integrity, file, sha256;
            fields >> package >> version >> integrity >> file >> sha256;
            if (package != "kokoro-js" || !file.starts_with("voices/"))
                continue;
            auto const name = file.substr(7, file.size() - 7 - 4);
            names_.push_back(name);
            sha256_[name] = sha256;
        }
        for (auto const& name : names_) {
            if (lumora::crypto::Sha256::hexDigest(kokoroFileBytes(folder_ / (name + ".bin"))) != sha256_.at(name))
                throw std::runtime_error("voice pack " + name + " does not match scripts/model-weights.lock");
        }
    }

    std::filesystem::path folder_;
    std::vector<std::string> names_;
    std::map<std::string, std::string> sha256_;
};

// The seven designed stages of make_kokoro_stages.py, their "vocab.json" and the tables they follow, made once per
// test process.
class KokoroStages {
public:
    static KokoroStages const& shared()
    {
        static KokoroStages const stages;
        return stages;
    }

    std::filesystem::path const& folder() const { return folder_.path(); }
    // Frames of each id at speed 1, and its frequency bin in a frame's spectrum.
    std::vector<int> const& durations() const { return durations_; }
    std::vector<int> const& bins() const { return bins_; }
    int samplesPerFrame() const { return samplesPerFrame_; }

    // Copies the stage bundles and "vocab.json" into `destination`, created when missing; `except` is left out.
    void install(std::filesystem::path const& destination, std::string const& except = {}) const
    {
        std::filesystem::create_directories(destination);
        for (auto const& entry : std::filesystem::directory_iterator(folder())) {
            auto const name = entry.path().filename().string();
            if (name != except && (name.ends_with(".mlmodelc") || name == "vocab.json"))
                std::filesystem::copy(entry.path(), destination / name, std::filesystem::copy_options::recursive);
        }
    }

private:
    KokoroStages()
        : folder_("kokoro-stages")
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/tts/kokoro/make_kokoro_stages.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("stage script failed: " + command);
        auto const tables = nlohmann::json::parse(kokoroFileBytes(folder_.path() / "stages.json"));
        durations_ = tables.at("durations").get<std::vector<int>>();
        bins_ = tables.at("bins").get<std::vector<int>>();
        samplesPerFrame_ = tables.at("samplesPerFrame").get<int>();
    }

    lumora::test::TemporaryFolder folder_;
    std::vector<int> durations_;
    std::vector<int> bins_;
    int samplesPerFrame_ = 0;
};

// Serves the designed stages (but the bundle `except`), the vocabulary and the real `voice` as `voiceFile` in the
// variant's folder `folderOnHub` of `repository`.
inline void serveKokoroVariant(lumora::test::LoopbackHub& hub, std::string const& repository,
    std::string const& folderOnHub, std::string const& voiceFile, std::string const& voice,
    std::string const& except = "-")
{
    auto const& stages = KokoroStages::shared().folder();
    for (auto const& entry : std::filesystem::recursive_directory_iterator(stages)) {
        if (!entry.is_regular_file())
            continue;
        auto const relative = std::filesystem::relative(entry.path(), stages).string();
        if (relative.starts_with(except + "/"))
            continue;
        if (relative.find(".mlmodelc/") != std::string::npos || relative == "vocab.json")
            hub.addFile(repository, folderOnHub + "/" + relative, kokoroFileBytes(entry.path()));
    }
    hub.addFile(repository, folderOnHub + "/" + voiceFile, KokoroVoices::shared().bytes(voice));
}

// The levels of a frame's tone at `bin` and at the bin above, and the share of the frame's energy left over.
struct KokoroFrameLevels {
    double level;
    double partial;
    double rest;
};

inline double kokoroAmplitude(std::vector<float> const& samples, std::size_t start, int size, int bin)
{
    double re = 0;
    double im = 0;
    for (int s = 0; s < size; ++s) {
        auto const angle = 2 * std::numbers::pi * bin * s / size;
        re += samples[start + s] * std::cos(angle);
        im -= samples[start + s] * std::sin(angle);
    }
    return 2 * std::hypot(re, im) / size;
}

inline KokoroFrameLevels kokoroFrame(std::vector<float> const& samples, int frame, int size, int bin)
{
    auto const start = static_cast<std::size_t>(frame) * size;
    double energy = 0;
    for (int s = 0; s < size; ++s)
        energy += double(samples[start + s]) * samples[start + s];
    auto const level = kokoroAmplitude(samples, start, size, bin);
    auto const partial = kokoroAmplitude(samples, start, size, bin + 1);
    return { level, partial, (energy - size / 2.0 * (level * level + partial * partial)) / energy };
}

inline double kokoroMeanMagnitude(std::vector<float> const& values)
{
    double sum = 0;
    for (auto const value : values)
        sum += std::abs(value);
    return sum / values.size();
}

// The samples hold, frame after frame, each id's tone for its designed duration at speed 1, at the levels of the
// styles of `slice`: the timbre half's mean magnitude, and a tenth of the prosody half's for the partial.
inline void expectSpelled(VovoziVerSynthesisResult const& result, std::vector<std::int32_t> const& ids,
    VovoziVerVoicePack::Slice const& slice)
{
    auto const& stages = KokoroStages::shared();
    auto const size = stages.samplesPerFrame();
    auto const level = kokoroMeanMagnitude(slice.styleTimbre);
    auto const partial = 0.1 * kokoroMeanMagnitude(slice.styleS);
    int frame = 0;
    for (auto const id : ids) {
        for (int repeat = 0; repeat < stages.durations()[id]; ++repeat, ++frame) {
            ASSERT_LE(static_cast<std::size_t>(frame + 1) * size, result.samples.size());
            auto const measured = kokoroFrame(result.samples, frame, size, stages.bins()[id]);
            ASSERT_NEAR(measured.level, level, 2e-3) << "frame " << frame << " id " << id;
            ASSERT_NEAR(measured.partial, partial, 2e-3) << "frame " << frame << " id " << id;
            ASSERT_LT(std::abs(measured.rest), 1e-3) << "frame " << frame << " id " << id;
        }
    }
    EXPECT_EQ(result.samples.size(), static_cast<std::size_t>(frame) * size);
    EXPECT_EQ(result.acousticFrames, frame);
}

} // namespace velquor::test
