// An hour of 16 kHz tones through the sliding-window recogniser in 10 ms buffers, once without vocabulary boosting and
// once boosting 100 terms, beside the runtime's own calls for the same CTC passes (one mel and one encoder run over
// each of the 328 windows), in the same run. The recogniser is the tests' designed token-and-duration bundle; the CTC
// bundle is the 110M-size random-weight one of bench/ctc_models.py, so a pass costs what the real model's does. Every
// window is confirmed, so every window is rescored. "of_runtime" is the time boosting adds (the boosted run less the
// plain one) over the runtime's time for the passes: the goal is 1.1 or less. "rss_growth" compares the resident size
// after 60 minutes of audio with that after 10 (goal 0.10 or less). Under load, run with --benchmark_repetitions=3 and
// compare medians.
#include "engine/asr/streaming/SlidingWindowAsrManager.hpp"
#include "engine/vocabulary/CtcModels.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/TemporaryFolder.hpp"

#include <benchmark/benchmark.h>

#include "BenchFolder.hpp"
#include "CtcRuntimePass.hpp"
#include "MonoBuffers.hpp"
#include "ProcessStatus.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

using lumora::bench::statusKilobytes;

constexpr std::int64_t hourSamples = 3600LL * 16000;
constexpr std::int64_t minuteSamples = 60LL * 16000;
constexpr std::int64_t chunkSamples = 176000;
constexpr std::int64_t contextSamples = 32000;
constexpr std::int64_t passSamples = lumora::bench::CtcRuntimePass::passSamples;
constexpr std::int64_t bufferSamples = 160;

nlohmann::json readJson(std::filesystem::path const& file) { return nlohmann::json::parse(std::ifstream(file)); }

struct Fixture {
    lumora::test::TemporaryFolder folder { "sliding-window-boosting-bench" };
    velquor::AsrModels bundle;
    velquor::CtcModels ctc;
    velquor::CustomVocabularyContext vocabulary;
    std::vector<float> minute; // the tones of one minute, repeated for the hour

    static Fixture& shared()
    {
        static Fixture fixture;
        return fixture;
    }

    float sample(std::int64_t at) const { return minute[static_cast<std::size_t>(at % minuteSamples)]; }
    std::filesystem::path ctcFolder() const { return folder.path() / "ctc"; }

private:
    Fixture()
    {
        auto const source = std::filesystem::path(LUMORA_SOURCE_DIR);
        auto const tdt = folder.path() / "tdt";
        lumora::bench::runModelScript(source / "tests/engine/make_tdt_models.py", tdt);
        lumora::bench::runModelScript(source / "bench/ctc_models.py", ctcFolder());
        auto const model
            = [&](char const* name) { return lumora::coreml::MLModel::load(tdt / (std::string(name) + ".mlmodelc")); };
        bundle.version = velquor::AsrModelVersion::v3;
        bundle.preprocessor = model("Preprocessor");
        bundle.encoder = model("Encoder");
        bundle.decoder = model("Decoder");
        bundle.joint = model("JointV3");
        auto const pieces = readJson(tdt / "vocab_v3.json");
        for (auto const& [id, piece] : pieces.items()) {
            bundle.vocabulary.emplace(std::stoll(id), piece.get<std::string>());
        }

        // The CTC vocabulary names the ids below the blank, 1024, as the boosting asks.
        auto const designed = readJson(ctcFolder() / "vocab.json");
        nlohmann::json dense = nlohmann::json::object();
        for (int id = 0; id < 1024; ++id) {
            auto const key = std::to_string(id);
            dense[key] = designed.contains(key) ? designed[key] : nlohmann::json("<unused" + key + ">");
        }
        std::ofstream(ctcFolder() / "vocab.json") << dense.dump();
        ctc = lumora::syncWait(velquor::CtcModels::loadDirect(ctcFolder(), velquor::CtcModelVariant::ctc110m));

        // "kat", the CTC reading of the tone of "cat", and 99 terms like no word of the tones.
        vocabulary.terms.emplace_back(
            "Kat", std::nullopt, std::nullopt, std::nullopt, std::vector<std::int64_t> { 13 });
        for (int i = 1; i < 100; ++i) {
            vocabulary.terms.emplace_back("qxzv" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i),
                std::nullopt, std::nullopt, std::nullopt, std::vector<std::int64_t> { 22 });
        }

        // The tone sentence, a word about every second, so that every window is confident.
        std::vector<int> const sentence { 0, 1, 14, 2, 3, 8, 9, 11, 10, 13, 2, 12 }; // indices of the designed tones
        minute.assign(static_cast<std::size_t>(minuteSamples), 0.0F);
        for (std::int64_t frame = 10, word = 0; (frame + 3) * 1280 <= minuteSamples; frame += 12, ++word) {
            auto const hertz = 400.0 + 400.0 * sentence[static_cast<std::size_t>(word) % sentence.size()];
            for (std::int64_t i = 0; i < 3 * 1280; ++i) {
                minute[static_cast<std::size_t>(frame * 1280 + i)] = 0.3F
                    * static_cast<float>(std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / 16000.0));
            }
        }
    }
};

lumora::ThreadPool& pool()
{
    static lumora::ThreadPool threads(4);
    return threads;
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The windows of the hour as the recogniser cuts them: the regular ones, then the rest with its left context.
struct Window {
    std::int64_t start;
    std::int64_t end;
};

std::vector<Window> windowsOfTheHour()
{
    std::vector<Window> windows;
    std::int64_t centre = 0;
    for (; centre + chunkSamples + contextSamples <= hourSamples; centre += chunkSamples) {
        windows.push_back(
            { std::max<std::int64_t>(0, centre - contextSamples), centre + chunkSamples + contextSamples });
    }
    for (; centre < hourSamples; centre += chunkSamples) {
        windows.push_back({ centre - contextSamples, std::min(hourSamples, centre + chunkSamples) });
    }
    return windows;
}

double runtimeSeconds = 0;
double plainSeconds = 0;

void RuntimeOwnCalls(benchmark::State& state)
{
    auto const& fixture = Fixture::shared();
    auto const windows = windowsOfTheHour();
    lumora::bench::CtcRuntimePass runtime(fixture.ctcFolder());
    std::vector<float> pass(passSamples);
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        for (auto const& window : windows) {
            std::fill(pass.begin(), pass.end(), 0.0F);
            for (std::int64_t i = 0; i < window.end - window.start; ++i) {
                pass[static_cast<std::size_t>(i)] = fixture.sample(window.start + i);
            }
            runtime.run(pass, window.end - window.start);
        }
        runtimeSeconds = since(start);
        state.SetIterationTime(runtimeSeconds);
    }
    state.counters["passes"] = static_cast<double>(windows.size());
}
BENCHMARK(RuntimeOwnCalls)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Argument 0: without boosting; 1: boosting the 100 terms.
void SlidingWindowStream(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    bool const boosted = state.range(0) == 1;
    for (auto _ : state) {
        velquor::SlidingWindowAsrManager manager(velquor::SlidingWindowAsrConfig::defaults(), &pool());
        manager.loadModels(fixture.bundle);
        if (boosted) {
            lumora::syncWait(manager.configureVocabularyBoosting(fixture.vocabulary, fixture.ctc));
        }
        auto updates = manager.transcriptionUpdates();
        manager.startStreaming();
        auto const started = std::chrono::steady_clock::now();
        std::int64_t fed = 0;
        std::int64_t windows = 0;
        std::int64_t confirmed = 0;
        std::int64_t residentAfterTen = 0;
        // Each stride of audio, then its window's update: the queue never holds more than one window's buffers.
        for (auto due = chunkSamples + contextSamples; due <= hourSamples; due += chunkSamples) {
            for (; fed < due; fed += bufferSamples) {
                manager.streamAudio(lumora::bench::monoBufferAt(fixture, fed, bufferSamples));
            }
            auto const update = updates.next();
            if (!update) {
                state.SkipWithError("the update stream ended early");
                return;
            }
            ++windows;
            confirmed += update->isConfirmed ? 1 : 0;
            if (residentAfterTen == 0 && fed >= 600 * 16000) {
                residentAfterTen = statusKilobytes("VmRSS");
            }
        }
        for (; fed < hourSamples; fed += bufferSamples) {
            manager.streamAudio(lumora::bench::monoBufferAt(fixture, fed, bufferSamples));
        }
        auto const transcript = lumora::syncWait(manager.finish());
        auto const residentAfterSixty = statusKilobytes("VmRSS");
        auto const elapsed = since(started);
        manager.cancel();
        while (auto update = updates.next()) {
            ++windows;
            confirmed += update->isConfirmed ? 1 : 0;
        }
        state.SetIterationTime(elapsed);
        state.counters["windows"] = static_cast<double>(windows);
        state.counters["confirmed"] = static_cast<double>(confirmed);
        std::size_t terms = 0;
        for (auto at = transcript.find("Kat"); at != std::string::npos; at = transcript.find("Kat", at + 1)) {
            ++terms;
        }
        state.counters["terms_heard"] = static_cast<double>(terms);
        state.counters["rss_10min_mb"] = static_cast<double>(residentAfterTen) / 1024.0;
        state.counters["rss_60min_mb"] = static_cast<double>(residentAfterSixty) / 1024.0;
        state.counters["rss_growth"]
            = static_cast<double>(residentAfterSixty - residentAfterTen) / static_cast<double>(residentAfterTen);
        if (!boosted) {
            plainSeconds = elapsed;
        } else if (plainSeconds > 0 && runtimeSeconds > 0) {
            state.counters["added_s"] = elapsed - plainSeconds;
            state.counters["of_runtime"] = (elapsed - plainSeconds) / runtimeSeconds;
        }
    }
}
BENCHMARK(SlidingWindowStream)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
