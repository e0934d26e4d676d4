// The Parakeet Unified recognisers over models of the real tensor sizes (a light encoder giving 1,024-value frames,
// random-weight decoder of 2 LSTM layers of 640 and joint over 1,025 ids; unified_models.py), on noise.
//
// AnHourIn100msBuffers: the 2080 ms streaming recogniser fed an hour in 100 ms buffers, processing after each, beside
// the same windows of its first 10 minutes driven by hand through the windower, the front end, the encoder and the
// decoder, in the same run. "of_by_hand" is the recogniser's time over those 10 minutes as a share of the hand-driven
// loop's (goal: 1.05 or less); "rss_growth" and "peak_growth" the resident size and its high-water mark after 60
// minutes over after 10 (goal: 1.10 or less). Times are process CPU seconds, the wall's ratio beside them.
//
// OfflineRecordings: the offline recogniser transcribing 1 (six times, the fastest run kept), 10 and 60 minutes.
// "per_minute_60_of_1" is the CPU time per minute of the hour over that of one minute (goal: 1.2 or less),
// "hour_windows_late_of_early" the CPU time of the hour's last 40 windows over its first 40; "peak_beyond_input_MB"
// how far the resident size rose above its level with the recording already in memory, and "windows_of_it" that rise
// in 15 s windows of samples (goal: a few).
#include <benchmark/benchmark.h>

#include "engine/asr/streaming/StreamingUnifiedAsrManager.hpp"
#include "engine/asr/streaming/UnifiedAsrManager.hpp"
#include "engine/asr/streaming/unified/UnifiedEncoderFeatureProvider.hpp"
#include "engine/asr/streaming/unified/UnifiedMelExtractor.hpp"
#include "engine/asr/streaming/unified/UnifiedRnntDecoder.hpp"
#include "engine/asr/streaming/unified/UnifiedStreamingWindower.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModel.hpp"
#include "runtime/SyncWait.hpp"

#include "BenchFolder.hpp"
#include "ProcessStatus.hpp"
#include "ScriptedModelFolder.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace lumora::coreml;

constexpr std::int64_t sampleRate = 16000;
constexpr std::int64_t bufferSamples = 1600;

velquor::UnifiedConfig benchConfig() { return { 70, 13, 13, 16000, 1280, 128, 2, 640, 1024, 10 }; }

std::filesystem::path const& modelFolder()
{
    static lumora::bench::ScriptedModelFolder const folder { "unified-bench", "bench/unified_models.py" };
    return folder.path();
}

// `seconds` of noise, the same second again and again.
std::vector<float> noise(std::int64_t seconds)
{
    static auto const second = [] {
        std::vector<float> out(sampleRate);
        std::mt19937 random(3);
        std::normal_distribution<float> normal(0.0F, 0.1F);
        for (auto& sample : out) {
            sample = normal(random);
        }
        return out;
    }();
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(seconds * sampleRate));
    for (std::int64_t s = 0; s < seconds; ++s) {
        out.insert(out.end(), second.begin(), second.end());
    }
    return out;
}

std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> const& buffersOfASecond()
{
    static auto const buffers = [] {
        auto const samples = noise(1);
        std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> out;
        lumora::audio::AudioFormat const format { 16000, 1, lumora::audio::SampleType::float32, false };
        for (std::int64_t at = 0; at < sampleRate; at += bufferSamples) {
            auto buffer = lumora::audio::AudioPCMBuffer::make(format, bufferSamples);
            buffer->setFrameLength(bufferSamples);
            std::copy_n(samples.begin() + at, bufferSamples, buffer->floatSamples().begin());
            out.push_back(std::move(buffer));
        }
        return out;
    }();
    return buffers;
}

void feed(velquor::StreamingUnifiedAsrManager& recogniser, std::int64_t seconds)
{
    for (std::int64_t s = 0; s < seconds; ++s) {
        for (auto const& buffer : buffersOfASecond()) {
            recogniser.appendAudio(*buffer);
            lumora::syncWait(recogniser.processBufferedAudio());
        }
    }
}

// Wall and process CPU seconds since it was made: the CPU time, summed over the runtime's threads, is what the
// other builds on a loaded machine disturb least.
struct Stopwatch {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();

    double wallSeconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    }
    double cpuSeconds() const { return static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC; }
};

// The windows of a stream as the recogniser cuts them while a buffer at a time arrives, each encoded and its new
// frames decoded, with nothing else around them.
struct ByHand {
    std::shared_ptr<MLModel> encoder
        = MLModel::load(modelFolder() / "parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc");
    velquor::UnifiedRnntDecoder rnnt { MLModel::load(modelFolder() / "parakeet_unified_decoder.mlmodelc", cpuOnly()),
        MLModel::load(modelFolder() / "parakeet_unified_joint_decision_single_step.mlmodelc", cpuOnly()),
        benchConfig() };
    velquor::UnifiedMelExtractor extractor { benchConfig().melFeatures, benchConfig().windowSamples() };

    static MLModelConfiguration cpuOnly() { return MLModelConfiguration { .computeUnits = MLComputeUnits::cpuOnly }; }

    // The tokens emitted.
    std::int64_t run(std::vector<float> const& samples)
    {
        rnnt.reset();
        velquor::UnifiedStreamingWindower windower(benchConfig());
        std::int64_t tokens = 0;
        auto const total = static_cast<std::int64_t>(samples.size());
        for (std::int64_t received = bufferSamples; received <= total; received += bufferSamples) {
            while (auto const window = windower.nextWindow(received, false)) {
                std::vector<float> padded(static_cast<std::size_t>(benchConfig().windowSamples()), 0.0F);
                std::copy(samples.begin() + window->startSample, samples.begin() + window->endSample, padded.begin());
                auto const [mel, length] = extractor.extract(padded, window->endSample - window->startSample);
                auto const output = encoder->prediction(velquor::UnifiedEncoderFeatureProvider(
                    { "mel", "mel_length" }, MLFeatureValue::make(mel), MLFeatureValue::make(length)));
                auto const encoded = output->featureValue("encoder")->multiArrayValue();
                auto const valid = std::min(
                    static_cast<std::int64_t>(output->featureValue("encoder_length")->multiArrayValue()->value(0)),
                    encoded->shape()[2]);
                auto const from = windower.decodedFrames - window->startFrame;
                auto const to = valid - window->rightContextFrames;
                if (from < 0 || to <= from) {
                    continue;
                }
                tokens += static_cast<std::int64_t>(rnnt.decode(*encoded, from, to, window->startFrame).size());
                windower.decodedFrames += to - from;
            }
        }
        return tokens;
    }
};

void AnHourIn100msBuffers(benchmark::State& state)
{
    for (auto _ : state) {
        auto const tenMinutes = noise(600);
        ByHand byHand;
        (void)byHand.run(noise(30)); // the runtime's first calls, outside the measure
        Stopwatch const hand;
        auto const handTokens = byHand.run(tenMinutes);
        auto const handSeconds = hand.wallSeconds();
        auto const handCpu = hand.cpuSeconds();

        velquor::StreamingUnifiedAsrManager recogniser(
            MLModelConfiguration {}, benchConfig(), velquor::UnifiedEncoderPrecision::int8);
        lumora::syncWait(recogniser.loadModels(modelFolder()));
        std::int64_t partials = 0;
        recogniser.setPartialTranscriptCallback([&](std::string const&) { ++partials; });
        lumora::bench::resetPeakResident();
        Stopwatch const early;
        feed(recogniser, 600);
        auto const earlySeconds = early.wallSeconds();
        auto const earlyCpu = early.cpuSeconds();
        auto const tokensFirst10 = static_cast<std::int64_t>(recogniser.consumeTokenTimings().size());
        auto const rss10 = lumora::bench::statusKilobytes("VmRSS");
        auto const peak10 = lumora::bench::statusKilobytes("VmHWM");
        feed(recogniser, 2400);
        Stopwatch const late;
        feed(recogniser, 600);
        auto const lateCpu = late.cpuSeconds();
        (void)recogniser.consumeTokenTimings();
        auto const rss60 = lumora::bench::statusKilobytes("VmRSS");
        auto const peak60 = lumora::bench::statusKilobytes("VmHWM");

        state.counters["by_hand_cpu_s"] = handCpu;
        state.counters["recogniser_first10_cpu_s"] = earlyCpu;
        state.counters["of_by_hand_cpu"] = earlyCpu / handCpu;
        state.counters["of_by_hand_wall"] = earlySeconds / handSeconds;
        state.counters["late_of_early_cpu"] = lateCpu / earlyCpu;
        state.counters["rss10_MB"] = static_cast<double>(rss10) / 1024.0;
        state.counters["rss60_MB"] = static_cast<double>(rss60) / 1024.0;
        state.counters["rss_growth"] = static_cast<double>(rss60) / static_cast<double>(rss10);
        state.counters["peak_growth"] = static_cast<double>(peak60) / static_cast<double>(peak10);
        state.counters["tokens_first10"] = static_cast<double>(tokensFirst10);
        state.counters["tokens_by_hand"] = static_cast<double>(handTokens);
        state.counters["partials"] = static_cast<double>(partials);
        state.counters["transcript_MB"] = static_cast<double>(recogniser.getPartialTranscript().size()) / 1e6;
    }
}

BENCHMARK(AnHourIn100msBuffers)->Iterations(1)->Unit(benchmark::kSecond);

// The offline recogniser with the process CPU clock read at each of its windows' encoder calls.
class TimedOffline final : public velquor::UnifiedAsrManager {
public:
    TimedOffline()
        : UnifiedAsrManager(MLModelConfiguration {}, benchConfig(), velquor::UnifiedEncoderPrecision::int8)
    {
    }

    std::vector<std::clock_t> windowClocks;

protected:
    std::shared_ptr<MLModel> loadModel(
        std::filesystem::path const& path, MLModelConfiguration const& configuration) override
    {
        auto inner = UnifiedAsrManager::loadModel(path, configuration);
        if (path.filename() != "parakeet_unified_encoder_int8.mlmodelc") {
            return inner;
        }
        return MLModel::scriptedForTesting(inner->modelDescription(),
            [this, inner](MLFeatureProvider const& input, MLPredictionOptions const& options, std::stop_token) {
                windowClocks.push_back(std::clock());
                return inner->prediction(input, options);
            });
    }
};

// The CPU time of the last `count` windows over that of the first, from the clocks at their encoder calls.
double lateOfEarlyWindows(std::vector<std::clock_t> const& clocks, std::size_t count)
{
    if (clocks.size() < 2 * count + 2) {
        return 0;
    }
    auto const early = static_cast<double>(clocks[count] - clocks[0]);
    auto const late = static_cast<double>(clocks[clocks.size() - 1] - clocks[clocks.size() - 1 - count]);
    return late / early;
}

void OfflineRecordings(benchmark::State& state)
{
    for (auto _ : state) {
        TimedOffline recogniser;
        lumora::syncWait(recogniser.loadModels(modelFolder()));
        (void)lumora::syncWait(recogniser.transcribe(noise(30))); // the runtime's first calls, outside the measure
        std::vector<double> perMinute;
        for (std::int64_t const minutes : { 1, 10, 60 }) {
            // The minute six times, the fastest run kept: a short run suffers most from the load of the machine.
            double best = 0;
            double rise = 0;
            std::size_t textSize = 0;
            for (std::int64_t run = 0; run < std::max<std::int64_t>(1, 6 / minutes); ++run) {
                auto samples = noise(minutes * 60);
                auto const before = lumora::bench::statusKilobytes("VmRSS");
                lumora::bench::resetPeakResident();
                recogniser.windowClocks.clear();
                Stopwatch const watch;
                textSize = lumora::syncWait(recogniser.transcribe(std::move(samples))).size();
                auto const cpu = watch.cpuSeconds();
                best = run == 0 ? cpu : std::min(best, cpu);
                rise = std::max(rise, static_cast<double>(lumora::bench::statusKilobytes("VmHWM") - before) / 1024.0);
            }
            perMinute.push_back(best / static_cast<double>(minutes));
            auto const label = std::to_string(minutes) + "min";
            state.counters[label + "_cpu_s"] = best;
            state.counters[label + "_peak_beyond_input_MB"] = rise;
            state.counters[label + "_windows_of_it"] = rise * 1024.0 * 1024.0 / (240000.0 * sizeof(float));
            state.counters[label + "_text_kB"] = static_cast<double>(textSize) / 1e3;
        }
        // Within the hour's one transcription: its last 40 windows (8.6 minutes) against its first 40.
        state.counters["hour_windows_late_of_early"] = lateOfEarlyWindows(recogniser.windowClocks, 40);
        state.counters["per_minute_60_of_1"] = perMinute.back() / perMinute.front();
        state.counters["per_minute_10_of_1"] = perMinute[1] / perMinute.front();
    }
}

BENCHMARK(OfflineRecordings)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
