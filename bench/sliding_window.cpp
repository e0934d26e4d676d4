// An hour of 16 kHz tones through the sliding-window recogniser, fed as 10 ms (and 100 ms) buffers one window stride at
// a time, beside AsrManager::runInference called directly, on a thread of the same pool, on the very same 328 windows,
// in the same run. The decoder and the
// joint are real-size random-weight models (bench/tdt_decoding.py); the front end is the tests' designed one, so the
// window cost is the decoder's. The manager's row reports the processor time it adds to the direct calls, all threads
// of the process counted, as a share of theirs ("own_work", the goal is 0.05 or less), the same for the elapsed time
// ("own_wall", which a loaded machine's wake-up delays at every window and buffer hand-over inflate), and its resident
// size after 10 and after 60 minutes of audio ("rss_growth", the goal is 0.10 or less). Under load, run with
// --benchmark_repetitions=3 and compare medians.
#include <benchmark/benchmark.h>

#include "engine/asr/AsrManager.hpp"
#include "engine/asr/streaming/SlidingWindowAsrManager.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "runtime/ResumeOn.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/TemporaryFolder.hpp"

#include "BenchFolder.hpp"
#include "MonoBuffers.hpp"
#include "ProcessStatus.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <numbers>
#include <string>
#include <vector>

namespace {

using velquor::AsrManager;
using velquor::AsrModels;

constexpr std::int64_t hourSamples = 3600LL * 16000;
constexpr std::int64_t chunkSamples = 176000;
constexpr std::int64_t contextSamples = 32000;

struct Fixture {
    lumora::test::TemporaryFolder folder { "sliding-window-bench" };
    AsrModels bundle;
    std::vector<float> minute; // the tones of one minute, repeated for the hour

    static Fixture& shared()
    {
        static Fixture fixture;
        return fixture;
    }

    float sample(std::int64_t at) const { return minute[static_cast<std::size_t>(at % 960000)]; }

private:
    Fixture()
    {
        for (auto const* script : { "tests/engine/make_tdt_models.py", "bench/tdt_decoding.py" }) {
            lumora::bench::runModelScript(std::filesystem::path(LUMORA_SOURCE_DIR) / script, folder.path());
        }
        auto const model = [&](char const* name) {
            return lumora::coreml::MLModel::load(folder.path() / (std::string(name) + ".mlmodelc"));
        };
        bundle.version = velquor::AsrModelVersion::v2; // blank 1024, as the random joint has it
        bundle.preprocessor = model("Preprocessor");
        bundle.encoder = model("Encoder");
        bundle.decoder = model("Decoder"); // the random one overwrote the designed one of the same name
        bundle.joint = model("JointDecision");
        for (std::int64_t id = 0; id < 1024; ++id) {
            bundle.vocabulary.emplace(id, "\xE2\x96\x81w" + std::to_string(id));
        }
        // A code tone of three encoder frames every five, cycling through the designed tones.
        minute.assign(960000, 0.0F);
        for (std::int64_t frame = 2, tone = 0; (frame + 3) * 1280 <= 960000; frame += 5, ++tone) {
            auto const hertz = 400.0 + 400.0 * static_cast<double>(tone % 15);
            for (std::int64_t i = 0; i < 3 * 1280; ++i) {
                minute[static_cast<std::size_t>(frame * 1280 + i)] = 0.3F
                    * static_cast<float>(std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / 16000.0));
            }
        }
    }
};

velquor::ASRConfig recogniserConfig()
{
    auto config = velquor::ASRConfig::defaults();
    config.sampleRate = 16000;
    return config;
}

lumora::ThreadPool& pool()
{
    static lumora::ThreadPool threads(4);
    return threads;
}

std::atomic<double> directSeconds { 0 };
std::atomic<double> directProcessorSeconds { 0 };

// Processor time of every thread of the process.
double processorSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The 328 windows of the hour as the recogniser cuts them: 327 regular ones, then the last 3 s with its left context.
struct Window {
    std::int64_t start;
    std::int64_t end;
    bool isLast;
};

std::vector<Window> windowsOfTheHour()
{
    std::vector<Window> windows;
    std::int64_t centre = 0;
    for (; centre + chunkSamples + contextSamples <= hourSamples; centre += chunkSamples) {
        windows.push_back(
            { std::max<std::int64_t>(0, centre - contextSamples), centre + chunkSamples + contextSamples, false });
    }
    while (centre < hourSamples) {
        auto const length = std::min(hourSamples - centre, chunkSamples);
        windows.push_back({ centre - contextSamples, centre + length, centre + length >= hourSamples });
        centre += length;
    }
    return windows;
}

// The windows decoded on a thread of the recogniser's pool, as the manager's task decodes them.
lumora::Task<std::int64_t> decodeTheHour(std::vector<Window> const& windows)
{
    co_await lumora::resumeOn(pool());
    auto const& fixture = Fixture::shared();
    auto const manager = AsrManager::create(recogniserConfig(), fixture.bundle, &pool());
    auto decoderState = velquor::TdtDecoderState::make(2);
    std::int64_t tokens = 0;
    for (auto const& window : windows) {
        std::vector<float> samples(static_cast<std::size_t>(window.end - window.start));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = fixture.sample(window.start + static_cast<std::int64_t>(i));
        }
        auto [padded, length] = AsrManager::padToEncoderFrames(std::move(samples), window.start == 0);
        padded.resize(240000, 0.0F);
        AsrManager::InferenceRequest request;
        request.validSampleCount = length;
        request.isLastChunk = window.isLast;
        tokens
            += static_cast<std::int64_t>(manager->runInference(padded, decoderState, request).first.ySequence.size());
    }
    co_return tokens;
}

void DirectInference(benchmark::State& state)
{
    Fixture::shared();
    auto const windows = windowsOfTheHour();
    for (auto _ : state) {
        auto const started = std::chrono::steady_clock::now();
        auto const processorStarted = processorSeconds();
        auto const tokens = lumora::syncWait(decodeTheHour(windows));
        std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - started;
        directSeconds = elapsed.count();
        directProcessorSeconds = processorSeconds() - processorStarted;
        state.counters["processor_s"] = directProcessorSeconds.load();
        state.SetIterationTime(elapsed.count());
        state.counters["windows"] = static_cast<double>(windows.size());
        state.counters["tokens"] = static_cast<double>(tokens);
    }
}
BENCHMARK(DirectInference)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void SlidingWindowManager(benchmark::State& state)
{
    auto const& fixture = Fixture::shared();
    auto const bufferSamples = state.range(0);
    for (auto _ : state) {
        auto const started = std::chrono::steady_clock::now();
        auto const processorStarted = processorSeconds();
        velquor::SlidingWindowAsrManager manager(velquor::SlidingWindowAsrConfig::defaults(), &pool());
        manager.loadModels(fixture.bundle);
        auto updates = manager.transcriptionUpdates();
        manager.startStreaming();
        std::int64_t fed = 0;
        std::int64_t windows = 0;
        std::int64_t residentAfterTen = 0;
        // Each stride of audio, then its window's update: the queue never holds more than one window's buffers.
        for (auto due = chunkSamples + contextSamples; due <= hourSamples; due += chunkSamples) {
            for (; fed < due; fed += bufferSamples) {
                manager.streamAudio(lumora::bench::monoBufferAt(fixture, fed, bufferSamples));
            }
            if (!updates.next()) {
                state.SkipWithError("the update stream ended early");
                return;
            }
            ++windows;
            if (residentAfterTen == 0 && fed >= 600 * 16000) {
                residentAfterTen = lumora::bench::statusKilobytes("VmRSS");
            }
        }
        for (; fed < hourSamples; fed += bufferSamples) {
            manager.streamAudio(lumora::bench::monoBufferAt(fixture, fed, bufferSamples));
        }
        auto const transcript = lumora::syncWait(manager.finish());
        auto const residentAfterSixty = lumora::bench::statusKilobytes("VmRSS");
        manager.cancel();
        while (updates.next()) {
            ++windows;
        }
        std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - started;
        auto const processor = processorSeconds() - processorStarted;
        state.SetIterationTime(elapsed.count());
        state.counters["windows"] = static_cast<double>(windows);
        state.counters["processor_s"] = processor;
        state.counters["characters"] = static_cast<double>(transcript.size());
        if (directSeconds > 0) {
            state.counters["own_work"] = processor / directProcessorSeconds - 1.0;
            state.counters["own_wall"] = elapsed.count() / directSeconds - 1.0;
        }
        state.counters["rss_10min_mb"] = static_cast<double>(residentAfterTen) / 1024.0;
        state.counters["rss_60min_mb"] = static_cast<double>(residentAfterSixty) / 1024.0;
        state.counters["rss_growth"]
            = static_cast<double>(residentAfterSixty - residentAfterTen) / static_cast<double>(residentAfterTen);
    }
}
// Buffers of 10 ms as a capture delivers them, and of 100 ms: what one buffer costs beside what one window does.
BENCHMARK(SlidingWindowManager)->Arg(160)->Arg(1600)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
