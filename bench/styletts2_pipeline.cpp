// The StyleTTS2 synthesis pipeline on random-weight stages of the real interface (text features 512 wide, a BERT
// 768 wide, 256-wide styles, 640 prosody channels, a 512-channel decoder input over 2F, 300 samples a frame), at 57
// tokens (the default BERT and sampler) and 256 (the largest bucket). Beside each, the runtime's own C API makes the
// same eight predictions in the same run over its own buffers (the same sessions' options, outputs fed on, the
// durations summed in a plain loop and the frame-wise inputs sized to match): the reference. Each pipeline row reports
// its time as a share of its reference's ("of_runtime"; the goal is 1.10 or less) and its real-time factor
// ("rtf", seconds of work per second of audio). Under load, run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true and compare medians.
#include <benchmark/benchmark.h>

#include "engine/tts/styletts2/StyleTTS2ModelStore.hpp"
#include "engine/tts/styletts2/StyleTTS2Noise.hpp"
#include "engine/tts/styletts2/StyleTTS2Synthesizer.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/TemporaryFolder.hpp"

#include "BenchFolder.hpp"
#include "RuntimeApi.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using lumora::bench::api;
using lumora::bench::check;
using lumora::bench::RuntimeCalls;

constexpr int melFrames = 200;
constexpr std::int64_t textWidth = 512;
constexpr std::int64_t styleWidth = 256;
constexpr std::int64_t prosodyWidth = 640;
constexpr std::int64_t decoderWidth = 512;

std::vector<std::int32_t> tokenIds(int count)
{
    std::vector<std::int32_t> ids { 0 };
    for (int index = 1; index < count; ++index) {
        ids.push_back(1 + (index * 53) % 176);
    }
    return ids;
}

std::vector<float> referenceMel()
{
    std::vector<float> mel(80 * melFrames);
    for (std::size_t index = 0; index < mel.size(); ++index) {
        mel[index] = std::sin(static_cast<float>(index) * 0.01F);
    }
    return mel;
}

struct Fixture {
    lumora::test::TemporaryFolder folder { "styletts2-bench" };
    lumora::ThreadPool pool { 1 };
    std::unique_ptr<velquor::StyleTTS2ModelStore> store;
    std::unique_ptr<velquor::StyleTTS2Synthesizer> synthesizer;

    static Fixture& shared()
    {
        static Fixture fixture;
        return fixture;
    }

    std::filesystem::path model(char const* name) const
    {
        return folder.path() / "styletts2" / (std::string(name) + ".mlmodelc") / "model.onnx";
    }

private:
    Fixture()
    {
        lumora::bench::runModelScript(
            std::filesystem::path(LUMORA_SOURCE_DIR) / "bench/styletts2_pipeline.py", folder.path());
        store = std::make_unique<velquor::StyleTTS2ModelStore>(
            pool, folder.path(), lumora::coreml::MLComputeUnits::cpuOnly);
        lumora::syncWait(store->loadIfNeeded());
        synthesizer = std::make_unique<velquor::StyleTTS2Synthesizer>(*store);
    }
};

double secondsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State const& state)
{
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    return state.iterations() ? elapsed.count() / static_cast<double>(state.iterations()) : 0;
}

std::map<int, std::atomic<double>> runtimeSeconds;

void RuntimeOwnCalls(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    int const t = static_cast<int>(state.range(0));
    int const bucket = t <= 57 ? 57 : 256;
    char const* bertName = bucket == 57 ? "bert_fp16" : "bert_fp16_t256";
    char const* samplerName = bucket == 57 ? "fused_diffusion_sampler_fp16" : "fused_diffusion_sampler_fp16_t256";
    RuntimeCalls calls;
    auto* textEncoder = calls.open(fixture.model("text_encoder_fp16"));
    auto* bert = calls.open(fixture.model(bertName));
    auto* refEncoder = calls.open(fixture.model("ref_encoder_fp16"));
    auto* sampler = calls.open(fixture.model(samplerName));
    auto* durationPredictor = calls.open(fixture.model("duration_predictor_fp16"));
    auto* f0Stage = calls.open(fixture.model("fused_f0n_har_source"));
    auto* decoderPre = calls.open(fixture.model("decoder_pre_fp16"));
    auto* decoderUpsample = calls.open(fixture.model("decoder_upsample_fp16"));
    auto ids = tokenIds(t);
    auto mel = referenceMel();
    std::vector<std::int32_t> length { t };
    std::vector<float> mask(static_cast<std::size_t>(t), 0.0F);
    std::vector<std::int32_t> paddedIds(static_cast<std::size_t>(bucket), 0);
    std::vector<std::int32_t> attention(static_cast<std::size_t>(bucket), 0);
    std::copy(ids.begin(), ids.end(), paddedIds.begin());
    std::fill_n(attention.begin(), t, 1);
    std::vector<float> noiseInit(styleWidth);
    std::vector<float> noise(4 * styleWidth);
    std::vector<float> dEn(static_cast<std::size_t>(textWidth * t));
    std::vector<float> style(128, 0.1F);
    float checksum = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        velquor::StyleTTS2NoiseSource source(1);
        noiseInit = source.nextGaussianArray(static_cast<int>(styleWidth));
        noise = source.nextGaussianArray(static_cast<int>(4 * styleWidth));
        auto const tEn = calls.run(textEncoder, { "tokens", "input_lengths", "text_mask" },
            { calls.over(ids, { 1, t }), calls.over(length, { 1 }), calls.over(mask, { 1, t }) }, { "t_en" });
        auto const bertOut = calls.run(bert, { "tokens", "attention_mask" },
            { calls.over(paddedIds, { 1, bucket }), calls.over(attention, { 1, bucket }) },
            { "bert_embedding", "d_en" });
        auto const refS = calls.run(refEncoder, { "mel" }, { calls.over(mel, { 1, 1, 80, melFrames }) }, { "ref_s" });
        auto const sPred = calls.run(sampler, { "noise_init", "noise", "embedding", "features" },
            { calls.over(noiseInit, { 1, 1, styleWidth }), calls.over(noise, { 4, 1, 1, styleWidth }), bertOut[0],
                refS[0] },
            { "s_pred" });
        auto const* full = RuntimeCalls::floats(bertOut[1]);
        for (std::int64_t c = 0; c < textWidth; ++c) {
            std::copy_n(full + c * bucket, t, dEn.begin() + c * t);
        }
        auto const duration = calls.run(durationPredictor, { "d_en", "s", "text_mask" },
            { calls.over(dEn, { 1, textWidth, t }), calls.over(style, { 1, 128 }), calls.over(mask, { 1, t }) },
            { "d_features", "duration_logits" });
        auto const* logits = RuntimeCalls::floats(duration[1]);
        std::int64_t const columns = RuntimeCalls::count(duration[1]) / t;
        std::int64_t frames = 0;
        for (std::int64_t token = 0; token < t; ++token) {
            float sum = 0;
            for (std::int64_t c = 0; c < columns; ++c) {
                sum += 1.0F / (1.0F + std::exp(-logits[token * columns + c]));
            }
            frames += std::max<std::int64_t>(1, std::lround(sum));
        }
        std::vector<float> en(static_cast<std::size_t>(prosodyWidth * frames), 0.01F);
        std::vector<float> asr(static_cast<std::size_t>(textWidth * frames), 0.01F);
        auto const f0 = calls.run(f0Stage, { "en", "s" },
            { calls.over(en, { 1, prosodyWidth, frames }), calls.over(style, { 1, 128 }) },
            { "F0_pred", "N_pred", "har_source" });
        auto const f0Length = RuntimeCalls::count(f0[0]);
        auto const xPre = calls.run(decoderPre, { "asr", "f0_pred", "n_pred", "ref" },
            { calls.over(asr, { 1, textWidth, frames }), f0[0], f0[1], calls.over(style, { 1, 128 }) }, { "x_pre" });
        auto const waveform = calls.run(decoderUpsample, { "x_pre", "ref", "har_source" },
            { xPre[0], calls.over(style, { 1, 128 }), f0[2] }, { "waveform" });
        checksum += RuntimeCalls::floats(waveform[0])[0] + RuntimeCalls::floats(sPred[0])[0]
            + RuntimeCalls::floats(tEn[0])[0] + static_cast<float>(f0Length);
        calls.releaseValues();
    }
    runtimeSeconds[t] = secondsPerIteration(start, state);
    benchmark::DoNotOptimize(checksum);
}

void Pipeline(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    int const t = static_cast<int>(state.range(0));
    auto const ids = tokenIds(t);
    auto const mel = referenceMel();
    std::size_t samples = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        samples = lumora::syncWait(fixture.synthesizer->synthesize(ids, mel, melFrames, 0.3F, 0.7F, 1)).size();
    }
    auto const seconds = secondsPerIteration(start, state);
    auto const reference = runtimeSeconds[t].load();
    state.counters["of_runtime"] = reference > 0 ? seconds / reference : 0;
    state.counters["rtf"] = samples ? seconds / (static_cast<double>(samples) / 24000.0) : 0;
    state.counters["audio_s"] = static_cast<double>(samples) / 24000.0;
}

BENCHMARK(RuntimeOwnCalls)->Arg(57)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Pipeline)->Arg(57)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
