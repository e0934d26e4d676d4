// An hour of 16 kHz audio at 160ms windows (45,000 of them, fed in 10 ms buffers) through the end-of-utterance
// streaming recogniser over random-weight models of the real tensor sizes (both encoder caches, an LSTM of 640, a joint
// over 1,027 ids), beside the runtime's own C API calls for the same predictions of its first 10 minutes, in the same
// run (window by window: the encoder's with each call's caches handed to the next, then that window's decoder and joint
// calls replayed as recorded). "of_runtime" is the recogniser's time over those 10 minutes as a share of the runtime's
// (goal: 1.10 or less); "without_mel_of_runtime" the same less the log-mel front end's time alone over as many windows;
// "late_of_early" the time of the last 10 minutes over the first; "rss_growth" the resident size after 60 minutes over
// after 10 (goal: 1.05 or less).
#include <benchmark/benchmark.h>

#include "engine/asr/streaming/StreamingEouAsrManager.hpp"
#include "engine/foundation/AudioMelSpectrogram.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "runtime/SyncWait.hpp"

#include "BenchFolder.hpp"
#include "ProcessStatus.hpp"
#include "RuntimeReplay.hpp"
#include "ScriptedModelFolder.hpp"
#include "StreamingRecogniserBench.hpp"

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace lumora::coreml;
using lumora::bench::RuntimeReplay;
using lumora::bench::since;

constexpr std::int64_t windowsPerMinute = 750;
constexpr int buffersPerSecond = 100;

std::filesystem::path const& modelFolder()
{
    static lumora::bench::ScriptedModelFolder const folder { "eou-bench", "bench/eou_streaming.py" };
    return folder.path();
}

// One second of noise as 10 ms buffers, fed again and again.
std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> const& second()
{
    static auto const buffers = [] {
        std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> out;
        std::mt19937 random(3);
        std::normal_distribution<float> normal(0.0F, 0.1F);
        lumora::audio::AudioFormat const format { 16000, 1, lumora::audio::SampleType::float32, false };
        for (int i = 0; i < buffersPerSecond; ++i) {
            auto buffer = lumora::audio::AudioPCMBuffer::make(format, 160);
            buffer->setFrameLength(160);
            for (auto& sample : buffer->floatSamples()) {
                sample = normal(random);
            }
            out.push_back(std::move(buffer));
        }
        return out;
    }();
    return buffers;
}

using Recording = lumora::bench::RecordingRecogniser<velquor::StreamingEouAsrManager>;

// Feeds `seconds` of audio, processing after every 160 ms as a live caller would.
template <class Recogniser>
void feed(Recogniser& recogniser, int seconds)
{
    lumora::bench::feedSeconds(recogniser, second(), seconds, 16);
}

void AnHourOf160msWindows(benchmark::State& state)
{
    auto const folder = modelFolder() / "160ms";
    Recording recorded(
        "streaming_encoder.mlmodelc", MLModelConfiguration {}, velquor::StreamingChunkSize::ms160, 1280, false);
    lumora::syncWait(recorded.loadModels(folder));
    feed(recorded, 600);
    // Outputs 1 to 4 are the updated caches of inputs 2 to 5.
    lumora::bench::ChainedModel encoderReplay(folder / "streaming_encoder.mlmodelc/model.onnx", *recorded.encoder,
        recorded.encoderCall.front(), { { 2, 1 }, { 3, 2 }, { 4, 3 }, { 5, 4 } });
    RuntimeReplay decoderReplay({ { recorded.decoder.get(), folder / "decoder.mlmodelc/model.onnx" },
                                    { recorded.joint.get(), folder / "joint_decision.mlmodelc/model.onnx" } },
        recorded.decoderCalls);

    for (auto _ : state) {
        lumora::bench::HourFigures figures;
        auto const runtimeStart = std::chrono::steady_clock::now();
        // Window by window, as the recogniser interleaves them.
        encoderReplay.start();
        lumora::bench::replayChunks(encoderReplay, decoderReplay, recorded, 0, recorded.chunkStarts.size());
        figures.runtimeSeconds = since(runtimeStart);

        // The recogniser's front end alone over as many windows, to tell its share of the difference.
        velquor::AudioMelSpectrogram mel;
        std::vector<float> window;
        for (auto const& buffer : second()) {
            window.insert(window.end(), buffer->floatSamples().begin(), buffer->floatSamples().end());
        }
        window.resize(2560);
        auto const melStart = std::chrono::steady_clock::now();
        for (std::int64_t i = 0; i < recorded.encoderCalls; ++i) {
            benchmark::DoNotOptimize(mel.computeFlat(window, 0.0F));
        }
        figures.melSeconds = since(melStart);

        velquor::StreamingEouAsrManager recogniser(
            MLModelConfiguration {}, velquor::StreamingChunkSize::ms160, 1280, false);
        lumora::syncWait(recogniser.loadModels(folder));
        std::int64_t partials = 0;
        recogniser.setPartialCallback([&](std::string const&) { ++partials; });
        auto const start = std::chrono::steady_clock::now();
        feed(recogniser, 600);
        figures.earlySeconds = since(start);
        lumora::bench::feedRestOfHour([&](int seconds) { feed(recogniser, seconds); }, figures);

        lumora::bench::reportHour(state, figures);
        state.counters["windows_first10"] = static_cast<double>(recorded.encoderCalls);
        state.counters["model_calls_first10"] = static_cast<double>(recorded.decoderCalls.size());
        state.counters["partials"] = static_cast<double>(partials);
        state.counters["tokens_60min"] = static_cast<double>(recogniser.getTokenTimestampsMs().size());
    }
}

BENCHMARK(AnHourOf160msWindows)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
