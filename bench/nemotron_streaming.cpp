// An hour of 16 kHz audio in 560 ms chunks (6,428 of them, fed in 10 ms buffers) through the English Nemotron streaming
// recogniser over random-weight models of the real tensor sizes (caches [1, 24, 70, 1024] and [1, 24, 1024, 8], a
// 2-layer LSTM of 640, 1,025 logits), beside the runtime's own C API calls for the same predictions of its first 10
// minutes, in the same run (chunk by chunk: the encoder's with each call's caches handed to the next, then that chunk's
// decoder and joint calls replayed as recorded). "of_runtime" is the recogniser's time over those 10 minutes as a share
// of the runtime's (goal: 1.10 or less); "without_mel_of_runtime" the same less the mel front end's time alone over as
// many chunks; "late_of_early" the time of the last 10 minutes over the first; "rss_growth" the resident size after 60
// minutes over after 10 (goal: 1.05 or less). "cpu_of_runtime" is "of_runtime" in processor time, which a busy machine
// sways less.
#include <benchmark/benchmark.h>

#include "engine/asr/streaming/NemotronMelExtractor.hpp"
#include "engine/asr/streaming/StreamingNemotronAsrManager.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "runtime/SyncWait.hpp"

#include "BenchFolder.hpp"
#include "ProcessStatus.hpp"
#include "RuntimeReplay.hpp"
#include "ScriptedModelFolder.hpp"
#include "StreamingRecogniserBench.hpp"

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace lumora::coreml;
using lumora::bench::cpuSeconds;
using lumora::bench::RuntimeReplay;
using lumora::bench::since;

constexpr int buffersPerSecond = 100;
constexpr int buffersPerChunk = 56;

std::filesystem::path const& modelFolder()
{
    static lumora::bench::ScriptedModelFolder const folder { "nemotron-bench", "bench/nemotron_streaming.py" };
    return folder.path();
}

// One second of noise whose loudness changes every 50 ms, as speech does, in 10 ms buffers fed again and again.
std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> const& second()
{
    static auto const buffers = [] {
        std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> out;
        std::mt19937 random(3);
        std::normal_distribution<float> normal(0.0F, 1.0F);
        std::uniform_real_distribution<float> decibels(-50.0F, -10.0F);
        float level = 0.1F;
        lumora::audio::AudioFormat const format { 16000, 1, lumora::audio::SampleType::float32, false };
        for (int i = 0; i < buffersPerSecond; ++i) {
            auto buffer = lumora::audio::AudioPCMBuffer::make(format, 160);
            buffer->setFrameLength(160);
            if (i % 5 == 0) {
                level = std::pow(10.0F, decibels(random) / 20.0F);
            }
            for (auto& sample : buffer->floatSamples()) {
                sample = level * normal(random);
            }
            out.push_back(std::move(buffer));
        }
        return out;
    }();
    return buffers;
}

using Recording = lumora::bench::RecordingRecogniser<velquor::StreamingNemotronAsrManager>;

// Feeds `seconds` of audio, processing after every 560 ms as a live caller would.
template <class Recogniser>
void feed(Recogniser& recogniser, int seconds)
{
    lumora::bench::feedSeconds(recogniser, second(), seconds, buffersPerChunk);
}

void AnHourOf560msChunks(benchmark::State& state)
{
    auto const folder = modelFolder() / "nemotron_coreml_560ms";
    Recording recorded("encoder_int8.mlmodelc", MLModelConfiguration {}, velquor::NemotronChunkSize::ms560);
    lumora::syncWait(recorded.loadModels(folder));
    feed(recorded, 600);
    // Outputs 1 to 3 are the updated caches of inputs 2 to 4.
    lumora::bench::ChainedModel encoderReplay(folder / "encoder/encoder_int8.mlmodelc/model.onnx", *recorded.encoder,
        recorded.encoderCall.front(), { { 2, 1 }, { 3, 2 }, { 4, 3 } });
    RuntimeReplay decoderReplay({ { recorded.decoder.get(), folder / "decoder.mlmodelc/model.onnx" },
                                    { recorded.joint.get(), folder / "joint.mlmodelc/model.onnx" } },
        recorded.decoderCalls);

    for (auto _ : state) {
        // The recogniser's front end alone over as many chunks, to tell its share of the difference.
        velquor::NemotronMelExtractor const mel { velquor::NemotronMelExtractor::spectrogram(128), 128, 160 };
        std::vector<float> chunk;
        for (auto const& buffer : second()) {
            chunk.insert(chunk.end(), buffer->floatSamples().begin(), buffer->floatSamples().end());
        }
        chunk.resize(8960);
        auto const melStart = std::chrono::steady_clock::now();
        for (std::int64_t i = 0; i < recorded.encoderCalls; ++i) {
            benchmark::DoNotOptimize(mel.extract(chunk));
        }
        lumora::bench::HourFigures figures;
        figures.melSeconds = since(melStart);

        velquor::StreamingNemotronAsrManager recogniser(MLModelConfiguration {}, velquor::NemotronChunkSize::ms560);
        lumora::syncWait(recogniser.loadModels(folder));
        std::int64_t partials = 0;
        recogniser.setPartialCallback([&](std::string const&) { ++partials; });
        // The first 10 minutes a minute at a time, each beside the runtime's calls for the same chunks (chunk by
        // chunk, as the recogniser interleaves them), so that both see the machine's load of the same moment.
        double runtimeCpu = 0;
        double earlyCpu = 0;
        encoderReplay.start();
        auto const chunks = recorded.chunkStarts.size();
        for (std::size_t minute = 0; minute < 10; ++minute) {
            auto const runtimeStart = std::chrono::steady_clock::now();
            auto const runtimeCpuStart = cpuSeconds();
            lumora::bench::replayChunks(
                encoderReplay, decoderReplay, recorded, minute * chunks / 10, (minute + 1) * chunks / 10);
            figures.runtimeSeconds += since(runtimeStart);
            runtimeCpu += cpuSeconds() - runtimeCpuStart;
            auto const start = std::chrono::steady_clock::now();
            auto const cpuStart = cpuSeconds();
            feed(recogniser, 60);
            figures.earlySeconds += since(start);
            earlyCpu += cpuSeconds() - cpuStart;
        }
        lumora::bench::feedRestOfHour([&](int seconds) { feed(recogniser, seconds); }, figures);

        lumora::bench::reportHour(state, figures);
        state.counters["cpu_of_runtime"] = earlyCpu / runtimeCpu;
        state.counters["chunks_first10"] = static_cast<double>(recorded.encoderCalls);
        state.counters["model_calls_first10"] = static_cast<double>(recorded.decoderCalls.size());
        state.counters["partials"] = static_cast<double>(partials);
        state.counters["tokens_60min"] = static_cast<double>(recogniser.getTokenTimings().size());
    }
}

BENCHMARK(AnHourOf560msChunks)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
