// An hour of 16 kHz audio in 1120 ms chunks (3,216 of them, fed four chunks at a time so each chunk but the last of a
// feed has its look-ahead) through the multilingual Nemotron streaming recogniser over random-weight models of the
// real tensor sizes (caches [1, 24, 56, 1024] and [1, 24, 1024, 8], a fused 2-layer LSTM of 640 and joint over 13,088
// classes), with a token on every fourth frame ("sparse") or every frame ("dense"), beside the runtime's own C API
// calls for the same predictions of its first 10 minutes, in the same run (a minute at a time: the encoder's calls
// with each call's caches handed to the next, then that minute's decode calls replayed as recorded). "of_runtime" is
// the recogniser's time over those 10 minutes as a share of the runtime's (goal: 1.15 or less); "cpu_of_runtime" the
// same in processor time, which a busy machine sways less; "without_mel_of_runtime" the same less the mel front end's
// time alone over as many chunks. "rss_growth" is the resident size after 60 minutes over after 10, "peak_growth" the
// peak resident size from minute 10 to minute 60 over the resident size at minute 10 (goal for both: 1.10 or less).
#include <benchmark/benchmark.h>

#include "engine/asr/multilingual/StreamingNemotronMultilingualAsrManager.hpp"
#include "engine/asr/streaming/NemotronMelExtractor.hpp"
#include "runtime/SyncWait.hpp"

#include "BenchFolder.hpp"
#include "ProcessStatus.hpp"
#include "RuntimeReplay.hpp"
#include "ScriptedModelFolder.hpp"

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace lumora::coreml;
using lumora::bench::RecordedCall;
using lumora::bench::RuntimeReplay;
using Manager = velquor::StreamingNemotronMultilingualAsrManager;

constexpr std::size_t chunkSamples = 17920;
constexpr std::size_t chunksPerFeed = 4;
constexpr int feedsPerHour = 804;
constexpr int feedsPerTenMinutes = 134;

std::filesystem::path const& modelFolder()
{
    static lumora::bench::ScriptedModelFolder const folder { "nemotron-multilingual-bench",
        "bench/nemotron_multilingual_streaming.py" };
    return folder.path();
}

// Four chunks of noise whose loudness changes every 50 ms, as speech does, fed again and again.
std::vector<float> const& feedSamples()
{
    static auto const samples = [] {
        std::vector<float> out(chunkSamples * chunksPerFeed);
        std::mt19937 random(5);
        std::normal_distribution<float> normal(0.0F, 1.0F);
        std::uniform_real_distribution<float> decibels(-50.0F, -10.0F);
        float level = 0.1F;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (i % 800 == 0) {
                level = std::pow(10.0F, decibels(random) / 20.0F);
            }
            out[i] = level * normal(random);
        }
        return out;
    }();
    return samples;
}

void feed(Manager& recogniser, int feeds)
{
    for (int f = 0; f < feeds; ++f) {
        lumora::syncWait(recogniser.process(feedSamples()));
    }
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Starts the kernel's peak resident size again from the current one.
void resetPeakResidentSize() { std::ofstream("/proc/self/clear_refs") << "5"; }

void AnHour(benchmark::State& state, char const* variant)
{
    auto const folder = modelFolder() / variant;
    auto set = lumora::syncWait(Manager::preloadShared(folder, MLModelConfiguration {}));
    auto const plain = set;

    // The first 10 minutes with the models' calls recorded: the encoder's first call in full (its cost does not
    // depend on the values) and every decode call, with where each feed's calls end.
    auto const encoder = MLModel::load(folder / "encoder.mlmodelc");
    auto const fused = MLModel::load(folder / "decoder_joint.mlmodelc");
    std::vector<RecordedCall> encoderCall;
    std::vector<RecordedCall> decodeCalls;
    std::atomic<std::int64_t> encoderCalls { 0 };
    auto const recordedEncoder = lumora::bench::recordingModel(encoder, 0, encoderCall);
    set.encoder = MLModel::scriptedForTesting(encoder->modelDescription(),
        [&, encoder, recordedEncoder](
            MLFeatureProvider const& input, MLPredictionOptions const& options, std::stop_token) {
            return ++encoderCalls == 1 ? recordedEncoder->prediction(input, options)
                                       : encoder->prediction(input, options);
        });
    set.decoderJoint = lumora::bench::recordingModel(fused, 0, decodeCalls);
    std::vector<std::int64_t> encoderCallsAfter;
    std::vector<std::size_t> decodeCallsAfter;
    {
        Manager recording(MLModelConfiguration {});
        lumora::syncWait(recording.loadFromShared(set));
        for (int f = 0; f < feedsPerTenMinutes; ++f) {
            feed(recording, 1);
            encoderCallsAfter.push_back(encoderCalls.load());
            decodeCallsAfter.push_back(decodeCalls.size());
        }
    }
    // Inputs 2 to 4 are carried from outputs 1 to 3.
    lumora::bench::ChainedModel encoderReplay(
        folder / "encoder.mlmodelc/model.onnx", *encoder, encoderCall.front(), { { 2, 1 }, { 3, 2 }, { 4, 3 } });
    RuntimeReplay decodeReplay({ { fused.get(), folder / "decoder_joint.mlmodelc/model.onnx" } }, decodeCalls);

    for (auto _ : state) {
        velquor::NemotronMelExtractor const mel { velquor::NemotronMelExtractor::spectrogram(128), 128, 160 };
        std::vector<float> const chunk(feedSamples().begin(), feedSamples().begin() + chunkSamples);
        auto const melStart = std::chrono::steady_clock::now();
        for (std::int64_t i = 0; i < encoderCallsAfter.back(); ++i) {
            benchmark::DoNotOptimize(mel.extract(chunk));
        }
        auto const melSeconds = since(melStart);

        Manager recogniser(MLModelConfiguration {});
        lumora::syncWait(recogniser.loadFromShared(plain));
        std::int64_t partials = 0;
        recogniser.setPartialCallback([&](std::string const&) { ++partials; });
        double runtimeSeconds = 0;
        double runtimeCpu = 0;
        double earlySeconds = 0;
        double earlyCpu = 0;
        encoderReplay.start();
        for (int minute = 0; minute < 10; ++minute) {
            auto const first = minute * feedsPerTenMinutes / 10;
            auto const last = (minute + 1) * feedsPerTenMinutes / 10;
            auto const encoderFrom = first == 0 ? 0 : encoderCallsAfter[static_cast<std::size_t>(first - 1)];
            auto const decodeFrom = first == 0 ? 0 : decodeCallsAfter[static_cast<std::size_t>(first - 1)];
            auto const runtimeStart = std::chrono::steady_clock::now();
            auto const runtimeCpuStart = cpuSeconds();
            for (auto e = encoderFrom; e < encoderCallsAfter[static_cast<std::size_t>(last - 1)]; ++e) {
                encoderReplay.step();
            }
            decodeReplay.run(decodeFrom, decodeCallsAfter[static_cast<std::size_t>(last - 1)]);
            runtimeSeconds += since(runtimeStart);
            runtimeCpu += cpuSeconds() - runtimeCpuStart;
            auto const start = std::chrono::steady_clock::now();
            auto const cpuStart = cpuSeconds();
            feed(recogniser, last - first);
            earlySeconds += since(start);
            earlyCpu += cpuSeconds() - cpuStart;
        }
        auto const rssAfter10 = lumora::bench::statusKilobytes("VmRSS");
        resetPeakResidentSize();
        feed(recogniser, feedsPerHour - feedsPerTenMinutes);
        auto const rssAfter60 = lumora::bench::statusKilobytes("VmRSS");
        auto const peakTo60 = lumora::bench::statusKilobytes("VmHWM");

        state.counters["runtime_s"] = runtimeSeconds;
        state.counters["recogniser_first10_s"] = earlySeconds;
        state.counters["of_runtime"] = earlySeconds / runtimeSeconds;
        state.counters["cpu_of_runtime"] = earlyCpu / runtimeCpu;
        state.counters["mel_s"] = melSeconds;
        state.counters["without_mel_of_runtime"] = (earlySeconds - melSeconds) / runtimeSeconds;
        state.counters["rss10_MB"] = static_cast<double>(rssAfter10) / 1024.0;
        state.counters["rss60_MB"] = static_cast<double>(rssAfter60) / 1024.0;
        state.counters["rss_growth"] = static_cast<double>(rssAfter60) / static_cast<double>(rssAfter10);
        state.counters["peak_growth"] = static_cast<double>(peakTo60) / static_cast<double>(rssAfter10);
        state.counters["chunks_60min"] = static_cast<double>(recogniser.chunkCount());
        state.counters["encoder_calls_first10"] = static_cast<double>(encoderCallsAfter.back());
        state.counters["decode_calls_first10"] = static_cast<double>(decodeCalls.size());
        state.counters["partials"] = static_cast<double>(partials);
        state.counters["tokens_60min"] = static_cast<double>(recogniser.getTokenTimings().size());
    }
}

void ATokenEveryFourthFrame(benchmark::State& state) { AnHour(state, "sparse"); }
void ATokenEveryFrame(benchmark::State& state) { AnHour(state, "dense"); }

BENCHMARK(ATokenEveryFourthFrame)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(ATokenEveryFrame)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
