// The Paraformer and SenseVoice recognisers on random-weight models of the real interface (features 560 wide, encoder
// width 512, vocabularies of 8,404 and 25,055), each at its largest input: 512 Paraformer frames (30.7 s, bucket 512,
// about 100 fired tokens) and 1,800 SenseVoice frames (108 s, bucket 1,800, 1,804 logit frames). Beside each, the
// runtime's own C API makes the same predictions in the same run over its own buffers (the same sessions' options, the
// features padded into the encoder's input, the encoder output fed on): the reference. Each recogniser row reports
// its time as a share of its reference's ("of_runtime"; the goal is 1.10 or less). Under load, run with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and compare medians.
#include <benchmark/benchmark.h>

#include "engine/asr/paraformer/ParaformerManager.hpp"
#include "engine/asr/sensevoice/SenseVoiceManager.hpp"
#include "support/TemporaryFolder.hpp"

#include "BenchFolder.hpp"
#include "RuntimeApi.hpp"

#include <algorithm>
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
using lumora::bench::RuntimeCalls;

// Samples behind one feature frame, so audio lengths follow from the frame counts: 512 x 960 =
// 491,520 samples for Paraformer and 1,800 x 960 = 1,728,000 for SenseVoice.
constexpr std::int64_t frameSamples = 960;
constexpr std::int64_t paraformerFrames = 512;
constexpr std::int64_t senseVoiceFrames = 1800;

std::vector<float> noise(std::int64_t frames)
{
    // The fixed seed gives the same signal on each run, so a recogniser row and its reference stay
    // comparable. The shorter signal equals the start of the longer one, as both draw from the
    // same sequence.
    std::mt19937 random(3);
    std::normal_distribution<float> value(0.0F, 0.2F);
    std::vector<float> samples(static_cast<std::size_t>(frames * frameSamples));
    for (auto& sample : samples) {
        sample = value(random);
    }
    return samples;
}

// Shared by the four rows. The folder is declared first, so it exists before the constructor
// writes models into it and outlives the two managers loaded from it.
struct Fixture {
    lumora::test::TemporaryFolder folder { "offline-asr-bench" };
    std::vector<float> paraformerAudio = noise(paraformerFrames);
    std::vector<float> senseVoiceAudio = noise(senseVoiceFrames);
    std::unique_ptr<velquor::ParaformerManager> paraformer;
    std::unique_ptr<velquor::SenseVoiceManager> senseVoice;

    // Built on the first call and kept for the process. The rows call it before they take their
    // start time, so writing and loading the models stays out of the measured seconds.
    static Fixture& shared()
    {
        static Fixture fixture;
        return fixture;
    }

    std::filesystem::path model(char const* bundle, char const* name) const
    {
        return folder.path() / bundle / (std::string(name) + ".mlmodelc") / "model.onnx";
    }

private:
    Fixture()
    {
        // Has to come before the two loads below, which read what the script writes into the
        // folder.
        lumora::bench::runModelScript(
            std::filesystem::path(LUMORA_SOURCE_DIR) / "bench/paraformer_sensevoice.py", folder.path());
        paraformer = std::make_unique<velquor::ParaformerManager>(
            velquor::ParaformerModels::load(folder.path() / "paraformer", velquor::ParaformerPrecision::fp16));
        // The 0 and 15 match the language and textnorm values that the reference row feeds its
        // encoder; change them together, or the two rows no longer make the same prediction.
        senseVoice = std::make_unique<velquor::SenseVoiceManager>(
            velquor::SenseVoiceModels::load(folder.path() / "sensevoice", velquor::SenseVoiceEncoderPrecision::fp32), 0,
            15);
    }
};

// Mean wall time of an iteration, to be called straight after the loop since the clock runs until
// the call: 3 s over 4 iterations gives 0.75. Without iterations it returns 0 instead of dividing
// by zero.
double secondsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State const& state)
{
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    return state.iterations() ? elapsed.count() / static_cast<double>(state.iterations()) : 0;
}

// Written by the reference rows and read by the recogniser rows. Each run of a reference
// overwrites its value, so a share is taken against the latest one; 0 means the reference has not
// run, for instance when a filter left it out.
std::atomic<double> paraformerRuntimeSeconds { 0 };
std::atomic<double> senseVoiceRuntimeSeconds { 0 };

constexpr auto floatType = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
constexpr auto int32Type = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;

// Chains the four models by hand: waveform to features, features to encoder output, that output to
// the alphas and to the decoder. The alphas feed nothing but the checksum; the decoder's "ac"
// input stays zero and its token count fixed at 100, so its work does not depend on what the
// random weights predict.
void ParaformerRuntimeOwnCalls(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    RuntimeCalls calls;
    auto* preprocessor = calls.open(fixture.model("paraformer", "ParaformerPreprocessor"));
    auto* encoder = calls.open(fixture.model("paraformer", "ParaformerEncoder"));
    auto* cif = calls.open(fixture.model("paraformer", "ParaformerCifAlphas"));
    auto* decoder = calls.open(fixture.model("paraformer", "ParaformerDecoder"));
    std::vector<float> waveform(fixture.paraformerAudio.size());
    std::vector<float> speech(static_cast<std::size_t>(paraformerFrames * 560));
    std::vector<float> enc(512 * 512);
    std::vector<float> ac(128 * 512);
    std::vector<std::int32_t> lengths { static_cast<std::int32_t>(paraformerFrames) };
    std::vector<std::int32_t> tokens { 100 };
    // The tensors are made once over the vectors' storage, and the loop refills the vectors in
    // place. Resizing one afterwards would leave its tensor pointing at freed memory.
    auto* waveformValue = calls.over(waveform, { 1, static_cast<std::int64_t>(waveform.size()) }, floatType);
    auto* speechValue = calls.over(speech, { 1, paraformerFrames, 560 }, floatType);
    auto* lengthsValue = calls.over(lengths, { 1 }, int32Type);
    auto* encValue = calls.over(enc, { 1, 512, 512 }, floatType);
    auto* acValue = calls.over(ac, { 1, 128, 512 }, floatType);
    auto* tokensValue = calls.over(tokens, { 1 }, int32Type);
    float checksum = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Scales into a separate buffer, so the fixture's audio stays unscaled for the next
        // iteration and the other row: 0.5 becomes 16,384.
        std::transform(fixture.paraformerAudio.begin(), fixture.paraformerAudio.end(), waveform.begin(),
            [](float sample) { return sample * 32768.0F; });
        auto* features = RuntimeCalls::runSingle(preprocessor, { "waveform" }, { waveformValue }, "features");
        // Copies 512 x 560 = 286,720 floats, so the preprocessor must return at least that many.
        // The copy comes before the release because the pointer leads into the tensor's own
        // memory.
        std::copy_n(RuntimeCalls::floats(features), speech.size(), speech.begin());
        api().ReleaseValue(features);
        auto* encoded = RuntimeCalls::runSingle(
            encoder, { "speech", "speech_lengths" }, { speechValue, lengthsValue }, "enc_out");
        auto* alphas = RuntimeCalls::runSingle(cif, { "enc_out" }, { encoded }, "alphas");
        checksum += RuntimeCalls::floats(alphas)[0];
        // Fills the buffer that encValue wraps. The encoder's tensor must live until here, having
        // also served as the alphas model's input.
        std::copy_n(RuntimeCalls::floats(encoded), enc.size(), enc.begin());
        api().ReleaseValue(alphas);
        api().ReleaseValue(encoded);
        // The length tensor serves a second time as "elen", since the encoder's output has as many
        // frames, 512, as its input.
        auto* logits = RuntimeCalls::runSingle(
            decoder, { "enc", "elen", "ac", "tn" }, { encValue, lengthsValue, acValue, tokensValue }, "logits");
        checksum += RuntimeCalls::floats(logits)[0];
        api().ReleaseValue(logits);
    }
    paraformerRuntimeSeconds = secondsPerIteration(start, state);
    benchmark::DoNotOptimize(checksum);
}

void Paraformer(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    std::size_t characters = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        characters += fixture.paraformer->transcribe(std::span<float const>(fixture.paraformerAudio)).size();
    }
    auto const seconds = secondsPerIteration(start, state);
    // With 0.42 s here and 0.40 s for the reference, the share is 1.05. It reads 0, not a perfect
    // score, when no reference time exists.
    state.counters["of_runtime"] = paraformerRuntimeSeconds > 0 ? seconds / paraformerRuntimeSeconds : 0;
    state.counters["characters"] = static_cast<double>(characters) / static_cast<double>(state.iterations());
}

// Two models suffice here: features, then an encoder that yields the logits directly. One logit
// goes into the checksum and no text is decoded from them, whereas the recogniser's row times a
// whole transcribe call.
void SenseVoiceRuntimeOwnCalls(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    RuntimeCalls calls;
    auto* preprocessor = calls.open(fixture.model("sensevoice", "SenseVoicePreprocessor"));
    auto* encoder = calls.open(fixture.model("sensevoice", "SenseVoiceSmall_fp32"));
    std::vector<float> waveform(fixture.senseVoiceAudio.size());
    std::vector<float> speech(static_cast<std::size_t>(senseVoiceFrames * 560));
    std::vector<std::int32_t> lengths { static_cast<std::int32_t>(senseVoiceFrames) };
    std::vector<std::int32_t> language { 0 };
    std::vector<std::int32_t> textNorm { 15 };
    auto* waveformValue = calls.over(waveform, { 1, static_cast<std::int64_t>(waveform.size()) }, floatType);
    auto* speechValue = calls.over(speech, { 1, senseVoiceFrames, 560 }, floatType);
    // The order must match the input names passed in the loop: speech, speech_lengths, language,
    // textnorm.
    std::vector<OrtValue*> const encoderInputs { speechValue, calls.over(lengths, { 1 }, int32Type),
        calls.over(language, { 1 }, int32Type), calls.over(textNorm, { 1 }, int32Type) };
    float checksum = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::transform(fixture.senseVoiceAudio.begin(), fixture.senseVoiceAudio.end(), waveform.begin(),
            [](float sample) { return sample * 32768.0F; });
        auto* features = RuntimeCalls::runSingle(preprocessor, { "waveform" }, { waveformValue }, "features");
        std::copy_n(RuntimeCalls::floats(features), speech.size(), speech.begin());
        api().ReleaseValue(features);
        auto* logits = RuntimeCalls::runSingle(
            encoder, { "speech", "speech_lengths", "language", "textnorm" }, encoderInputs, "ctc_logits");
        checksum += RuntimeCalls::floats(logits)[0];
        api().ReleaseValue(logits);
    }
    senseVoiceRuntimeSeconds = secondsPerIteration(start, state);
    benchmark::DoNotOptimize(checksum);
}

void SenseVoice(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    std::size_t characters = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        characters += fixture.senseVoice->transcribe(std::span<float const>(fixture.senseVoiceAudio)).size();
    }
    auto const seconds = secondsPerIteration(start, state);
    state.counters["of_runtime"] = senseVoiceRuntimeSeconds > 0 ? seconds / senseVoiceRuntimeSeconds : 0;
    state.counters["characters"] = static_cast<double>(characters) / static_cast<double>(state.iterations());
}

// Rows run in registration order by default, so each reference stands before the recogniser that
// divides by its time. Real time decides the iteration count, as CPU time of the calling thread
// would miss work done on other threads.
BENCHMARK(ParaformerRuntimeOwnCalls)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Paraformer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SenseVoiceRuntimeOwnCalls)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SenseVoice)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
