// One 35 s window through the Cohere recogniser (the mel front end, the encoder, 108 decoder positions) with
// random-weight models of the real interface (16 float16 caches [1, 8, 108, 128], 16,384 float16 logits, encoder states
// [1, 438, 1280], a small body), beside the same work done with the runtime's own C API in the same run: the same front
// end, the encoder call, and 108 decoder calls that feed each call's caches to the next and the best token back. The
// window row reports its time as a share of the runtime's ("of_runtime"; the goal is 1.10 or less). The long-audio
// rows transcribe 10 and 60 minutes and report the cost of one window against a lone window's ("of_lone_window"; the
// goal is 1.1 or less) and the process's peak resident memory beside the size of the audio, which it holds twice. Under
// load, run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and compare medians.
#include <benchmark/benchmark.h>

#include "engine/asr/cohere/CoherePipeline.hpp"
#include "platform/coreml/Float16.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include "BenchFolder.hpp"
#include "KeptHeapPages.hpp"
#include "ProcessStatus.hpp"
#include "RuntimeApi.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using lumora::bench::api;
using lumora::bench::check;
using velquor::CoherePipeline;

// 35 s at 16 kHz.
constexpr std::size_t windowSamples = 560000;
constexpr int positions = 108;
// One cache holds 8 * 108 * 128 = 110,592 half floats; its third dimension equals `positions`, a
// slot for each decoder call.
constexpr std::int64_t cacheShape[] { 1, 8, 108, 128 };

// Speech-like enough for the front end: a wandering tone over noise.
std::vector<float> signal(std::size_t count)
{
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> samples(count);
    double phase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The frequency swings between 100 and 500 Hz. Adding up the phase sample by sample keeps
        // the tone continuous while it changes. The fixed seed above makes the noise the same on
        // every run.
        phase += 2 * M_PI * (300.0 + 200.0 * std::sin(double(i) / 16000.0)) / 16000.0;
        samples[i] = 0.3f * float(std::sin(phase)) + noise(random);
    }
    return samples;
}

// The models, front end and audio window that all the rows share. RuntimeWindow opens the model
// files in the same folder, so both sides run the same weights. The order of the members matters:
// `pipeline` is built from `mel`.
struct Fixture {
    lumora::test::TemporaryFolder folder { "cohere-bench" };
    CoherePipeline::LoadedModels models;
    std::shared_ptr<velquor::CohereMelSpectrogram const> mel
        = std::make_shared<velquor::CohereMelSpectrogram const>(velquor::CohereMelSpectrogram::Config::standard());
    CoherePipeline pipeline { mel };
    std::vector<float> window = signal(windowSamples);

    // Built on the first call, so the cost of generating and loading the models falls outside the
    // timed loops, which start after a row has fetched the fixture.
    static Fixture& shared()
    {
        static Fixture fixture;
        return fixture;
    }

    // Takes the audio by value because the pipeline consumes it: passing `window` copies it and
    // leaves the fixture's own intact, while LongAudio moves its copy in. `whole` chooses the path
    // for audio longer than one window.
    CoherePipeline::TranscriptionResult transcribe(std::vector<float> audio, bool whole = false) const
    {
        auto const language = velquor::CohereAsrConfig::Language::english;
        return lumora::syncWait(whole ? pipeline.transcribeLong(std::move(audio), models, language, 200, 1.0f, 0)
                                      : pipeline.transcribe(std::move(audio), models, language, 200, 1.0f, 0));
    }

private:
    Fixture()
    {
        // The script writes the models into the folder, so it has to run before loadModels, which
        // is given that one folder for all three of its paths.
        lumora::bench::runModelScript(
            std::filesystem::path(LUMORA_SOURCE_DIR) / "bench/cohere_decoding.py", folder.path());
        models = lumora::syncWait(CoherePipeline::loadModels(folder.path(), folder.path(), folder.path(),
            CoherePipeline::DecoderVariant::v2, lumora::coreml::MLComputeUnits::cpuOnly));
    }
};

// Mean wall time per iteration since `start`, or 0 if nothing ran, which the rows that divide by
// it take as "not measured".
double secondsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State const& state)
{
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    return state.iterations() ? elapsed.count() / static_cast<double>(state.iterations()) : 0;
}

// Figures handed from one row to the next: RuntimeOwnCalls sets the first, PipelineWindow the
// second. While one is still 0, the ratio that needs it is left out.
std::atomic<double> runtimeSeconds { 0 };
std::atomic<double> loneWindowSeconds { 0 };

// The runtime's own caller: values over its own buffers, outputs kept and fed back, nothing copied.
class RuntimeWindow {
public:
    explicit RuntimeWindow(Fixture const& fixture)
        : fixture_(fixture)
    {
        check(api().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "bench", &env_));
        encoder_
            = velquor::test::openStandInSession(env_, fixture.folder.path() / "cohere_encoder.mlmodelc/model.onnx");
        decoder_ = velquor::test::openStandInSession(
            env_, fixture.folder.path() / "cohere_decoder_cache_external_v2.mlmodelc/model.onnx");
        check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory_));
        for (int i = 0; i < 8; ++i) {
            cacheNames_.push_back("k_cache_" + std::to_string(i));
        }
        for (int i = 0; i < 8; ++i) {
            cacheNames_.push_back("v_cache_" + std::to_string(i));
        }
        inputNames_ = { "input_id", "position_id", "encoder_hidden_states", "cross_attention_mask", "attention_mask" };
        outputNames_ = { "logits" };
        // The name lists passed to the runtime hold pointers into these strings. cacheNames_ is
        // complete by now, but outputs_ is still growing and may move its strings, so the pointers
        // to them are taken in a separate loop afterwards.
        for (auto const& name : cacheNames_) {
            inputNames_.push_back(name.c_str());
            outputs_.push_back(name + "_out");
        }
        for (auto const& name : outputs_) {
            outputNames_.push_back(name.c_str());
        }
    }
    // The sessions were opened on the environment, so it is released last.
    ~RuntimeWindow()
    {
        api().ReleaseMemoryInfo(memory_);
        api().ReleaseSession(decoder_);
        api().ReleaseSession(encoder_);
        api().ReleaseEnv(env_);
    }

    // Does one window by hand: front end, one encoder call, then 108 decoder calls, each given the
    // caches the previous one returned. Returns the number of tokens predicted after the prompt,
    // which is 99.
    std::int64_t run() const
    {
        auto output = fixture_.mel->compute(fixture_.window);
        auto [mel, featureLength]
            = velquor::CohereMelSpectrogram::padOrTruncate(std::move(output.mel), output.validFrames, 3500);
        // The front end gives 128 separate rows, but the tensor needs one contiguous block, so row
        // b is copied to offset b * 3,500.
        std::vector<float> features(128 * 3500);
        for (std::size_t b = 0; b < 128; ++b) {
            std::copy_n(mel[b].begin(), 3500, features.begin() + std::ptrdiff_t(b * 3500));
        }
        std::int32_t length = featureLength;
        std::int64_t const featureShape[] { 1, 128, 3500 };
        std::int64_t const lengthShape[] { 1 };
        OrtValue* encoderInputs[] { tensor(features.data(), features.size() * 4, featureShape, 3,
                                        ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT),
            tensor(&length, 4, lengthShape, 1, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32) };
        char const* encoderInputNames[] { "input_features", "feature_length" };
        char const* encoderOutputNames[] { "hidden_states" };
        // A null output asks the runtime to allocate the value, which this code then owns. It
        // feeds every decoder call and is released after the last.
        OrtValue* hidden = nullptr;
        check(api().Run(encoder_, nullptr, encoderInputNames, encoderInputs, 2, encoderOutputNames, 1, &hidden));
        release(encoderInputs);

        std::vector<std::uint16_t> cross(438, 0);
        std::int64_t const crossShape[] { 1, 1, 1, 438 };
        OrtValue* crossValue
            = tensor(cross.data(), cross.size() * 2, crossShape, 4, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16);
        // All sixteen starting caches wrap this one block of zeros. They can share it because a
        // call only reads its inputs and returns its new caches in values of its own.
        std::vector<std::uint16_t> zeros(std::size_t(8 * 108 * 128), 0);
        std::vector<OrtValue*> caches;
        for (int i = 0; i < 16; ++i) {
            caches.push_back(
                tensor(zeros.data(), zeros.size() * 2, cacheShape, 4, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16));
        }
        auto const prompt = velquor::CohereAsrConfig::promptSequence(velquor::CohereAsrConfig::Language::english);
        std::int64_t const scalarShape[] { 1, 1 };
        std::int64_t const maskShape[] { 1, 1, 1, 108 };
        // Added to a score before a softmax, this leaves next to no weight; it also fits a half
        // float, whose largest magnitude is 65,504.
        std::uint16_t const hidden16 = lumora::coreml::floatToHalf(-10000.0f);
        std::int32_t input = prompt[0];
        std::int64_t tokens = 0;
        std::vector<float> scores(16384);
        for (std::int32_t p = 0; p < positions; ++p) {
            std::int32_t position = p;
            std::vector<std::uint16_t> mask(108, 0);
            // Position p may see slots 0 to p: the first call hides 107 of the 108, the last hides
            // none.
            std::fill(mask.begin() + p + 1, mask.end(), hidden16);
            std::vector<OrtValue*> inputs { tensor(&input, 4, scalarShape, 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32),
                tensor(&position, 4, scalarShape, 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32), hidden, crossValue,
                tensor(mask.data(), mask.size() * 2, maskShape, 4, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16) };
            inputs.insert(inputs.end(), caches.begin(), caches.end());
            std::vector<OrtValue*> outputs(outputNames_.size(), nullptr);
            check(api().Run(decoder_, nullptr, inputNames_.data(), inputs.data(), inputs.size(), outputNames_.data(),
                outputs.size(), outputs.data()));
            // Only the values made for this step are released, along with the caches it has used
            // up. Inputs 2 and 3, the encoder's states and the cross mask, serve all the steps.
            api().ReleaseValue(inputs[0]);
            api().ReleaseValue(inputs[1]);
            api().ReleaseValue(inputs[4]);
            for (auto* cache : caches) {
                api().ReleaseValue(cache);
            }
            // Moves the handles, not the contents. Output 0 is the logits; the rest come in the
            // order of cacheNames_, so each cache returns to the input it came from.
            std::copy(outputs.begin() + 1, outputs.end(), caches.begin());
            std::uint16_t* logits = nullptr;
            check(api().GetTensorMutableData(outputs[0], reinterpret_cast<void**>(&logits)));
            // The logits are memory owned by outputs[0], so they are converted to floats before
            // that value is released.
            std::transform(logits, logits + scores.size(), scores.begin(), lumora::coreml::halfToFloat);
            api().ReleaseValue(outputs[0]);
            auto const best = std::int32_t(std::max_element(scores.begin(), scores.end()) - scores.begin());
            // The ten prompt tokens occupy positions 0 to 9, and the call at position 9 is the
            // first whose prediction counts: 108 - 9 = 99.
            tokens += p >= 9 ? 1 : 0;
            // While prompt tokens remain, the next one is fed and the prediction ignored: after p
            // = 8 comes prompt[9], after p = 9 the best token.
            input = p + 1 < 10 ? prompt[std::size_t(p + 1)] : best;
        }
        for (auto* cache : caches) {
            api().ReleaseValue(cache);
        }
        api().ReleaseValue(crossValue);
        api().ReleaseValue(hidden);
        return tokens;
    }

private:
    // Wraps the caller's memory without copying it, so the data must stay in place until the calls
    // using the value are done. The size is in bytes, not elements; the caller releases the value.
    OrtValue* tensor(void* data, std::size_t bytes, std::int64_t const* shape, std::size_t rank,
        ONNXTensorElementDataType type) const
    {
        OrtValue* value = nullptr;
        check(api().CreateTensorWithDataAsOrtValue(memory_, data, bytes, shape, rank, type, &value));
        return value;
    }
    template <std::size_t N>
    static void release(OrtValue* (&values)[N])
    {
        for (auto* value : values) {
            api().ReleaseValue(value);
        }
    }

    Fixture const& fixture_;
    OrtEnv* env_ = nullptr;
    OrtSession* encoder_ = nullptr;
    OrtSession* decoder_ = nullptr;
    OrtMemoryInfo* memory_ = nullptr;
    std::vector<std::string> cacheNames_;
    std::vector<std::string> outputs_;
    std::vector<char const*> inputNames_;
    std::vector<char const*> outputNames_;
};

void RuntimeOwnCalls(benchmark::State& state)
{
    RuntimeWindow const runtime(Fixture::shared());
    // An untimed first run, so that one-off costs of the first call stay out of the mean.
    std::int64_t tokens = runtime.run();
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        tokens = runtime.run();
    }
    runtimeSeconds = secondsPerIteration(start, state);
    state.counters["tokens"] = double(tokens);
}

void PipelineWindow(benchmark::State& state)
{
    auto const& fixture = Fixture::shared();
    std::size_t tokens = fixture.transcribe(fixture.window).tokenIds.size();
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The copy of the window is made inside the timed loop and counts against the pipeline.
        tokens = fixture.transcribe(fixture.window).tokenIds.size();
    }
    double const seconds = secondsPerIteration(start, state);
    loneWindowSeconds = seconds;
    if (runtimeSeconds > 0) {
        state.counters["of_runtime"] = seconds / runtimeSeconds;
    }
    state.counters["tokens"] = double(tokens);
}

void LongAudio(benchmark::State& state)
{
    auto const& fixture = Fixture::shared();
    std::size_t const minutes = std::size_t(state.range(0));
    auto const audio = signal(minutes * 60 * 16000);
    // Windows start every 480,000 samples (30 s), and the division rounds up: 10 minutes make 19 +
    // 1 = 20 windows, an hour 120. The audio must be at least one window long, or the unsigned
    // subtraction would wrap.
    std::size_t const windows = (audio.size() - windowSamples + 480000 - 1) / 480000 + 1;
    double seconds = 0;
    std::int64_t peakKilobytes = 0;
    std::size_t tokens = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = audio;
        // Reset after the copy is made, so the peak covers the transcription and not whatever
        // earlier rows reached.
        lumora::bench::resetPeakResident();
        state.ResumeTiming();
        auto const start = std::chrono::steady_clock::now();
        tokens = fixture.transcribe(std::move(copy), true).tokenIds.size();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peakKilobytes = std::max(peakKilobytes, lumora::bench::statusKilobytes("VmHWM"));
    }
    double const perWindow = seconds / double(state.iterations()) / double(windows);
    state.counters["windows"] = double(windows);
    state.counters["window_ms"] = perWindow * 1000;
    if (loneWindowSeconds > 0) {
        state.counters["of_lone_window"] = perWindow / loneWindowSeconds;
    }
    // The process holds the audio twice here (the row's and the copy handed over): what the call adds is the rest.
    state.counters["peak_mb"] = double(peakKilobytes) / 1024.0;
    // The size of one copy, for comparison with the peak: about 37 for 10 minutes and 220 for an
    // hour.
    state.counters["audio_mb"] = double(audio.size() * sizeof(float)) / (1024.0 * 1024.0);
    state.counters["tokens"] = double(tokens);
}

} // namespace

// The order of registration matters in a plain run: each row divides by a time that the one before
// it has stored.
BENCHMARK(RuntimeOwnCalls)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(PipelineWindow)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(LongAudio)->Arg(10)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);
