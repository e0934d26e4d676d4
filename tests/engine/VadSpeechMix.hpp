#pragma once

#include "engine/foundation/AudioConverter.hpp"
#include "support/SourceTree.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace velquor::test {

// Real recordings between generated silence and white noise, at 16 kHz, with the hand-labelled speech spans of
// tests/fixtures/voice-activity/speech-mix.json placed on the mix.
struct VadSpeechMix {
    struct Span {
        std::int64_t start; // samples
        std::int64_t end;
    };
    // A stretch with no speech: silence or noise.
    struct Quiet {
        std::int64_t start;
        std::int64_t end;
        std::string kind;
    };

    std::vector<float> samples;
    std::vector<Span> speech;
    std::vector<Quiet> quiet;
    std::vector<Span> clips;

    // The fixture's pieces `repeats` times over.
    static VadSpeechMix fromFixture(int repeats = 1)
    {
        return fromJson(nlohmann::json::parse(std::ifstream(
                            lumora::test::sourceTree() / "tests/fixtures/voice-activity/speech-mix.json")),
            repeats);
    }

    // Pieces of the fixture's form: {"clipsFolder", "pieces": [{"silence": s} | {"noise": s, "dBFS": level} |
    // {"clip": path, "speech": [[from, to], ...]}]}.
    static VadSpeechMix fromJson(nlohmann::json const& fixture, int repeats = 1)
    {
        std::filesystem::path const clipsFolder = fixture.at("clipsFolder").get<std::string>();
        AudioConverter const converter;
        std::mt19937 random(2026);
        VadSpeechMix mix;
        auto const at = [](double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 16000)); };
        for (int repeat = 0; repeat < repeats; ++repeat) {
            for (auto const& piece : fixture.at("pieces")) {
                auto const start = static_cast<std::int64_t>(mix.samples.size());
                if (piece.contains("clip")) {
                    auto const clip = converter.resampleAudioFile(clipsFolder / piece.at("clip").get<std::string>());
                    mix.samples.insert(mix.samples.end(), clip.begin(), clip.end());
                    mix.clips.push_back({ start, static_cast<std::int64_t>(mix.samples.size()) });
                    for (auto const& span : piece.at("speech")) {
                        mix.speech.push_back(
                            { start + at(span.at(0).get<double>()), start + at(span.at(1).get<double>()) });
                    }
                    continue;
                }
                if (piece.contains("silence")) {
                    mix.samples.resize(
                        mix.samples.size() + static_cast<std::size_t>(at(piece.at("silence").get<double>())));
                    mix.quiet.push_back({ start, static_cast<std::int64_t>(mix.samples.size()), "silence" });
                    continue;
                }
                // White noise of the given RMS level.
                std::normal_distribution<float> noise(0.0F, std::pow(10.0F, piece.at("dBFS").get<float>() / 20.0F));
                auto const count = at(piece.at("noise").get<double>());
                for (std::int64_t i = 0; i < count; ++i) {
                    mix.samples.push_back(noise(random));
                }
                mix.quiet.push_back({ start, static_cast<std::int64_t>(mix.samples.size()), "noise" });
            }
        }
        return mix;
    }
};

} // namespace velquor::test
