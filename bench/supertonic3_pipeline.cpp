// Supertonic-3 synthesis on random-weight models at the real widths (a 144-channel latent through two layers of 1024
// channels, a 256-wide text embedding, 3072 samples per latent frame;
// tests/engine/tts/supertonic3/supertonic3_models.py bench), eight steps. "chunk" rows: one 70-character chunk (about
// 320 latent frames) on the dynamic estimator, and on the 512-frame bucket, beside the runtime's own calls for the same
// predictions (duration, text encoder, eight estimator steps, vocoder) on inputs built once, timed chunk by chunk in
// alternation in one row; "of_runtime" is the pipeline's time as a share of the runtime's (the goal is 1.10 or less)
// and "rtf" the pipeline's time per second of audio. "manager" row: ten minutes of text through the manager, then
// twenty, each from a reset resident high-water mark; "of_ten" is the twenty-minute peak as a share of the ten-minute
// one (the goal is 2.1 or less). Under load, run with
// --benchmark_repetitions=5 and compare the medians.
#include <benchmark/benchmark.h>

#include "engine/tts/supertonic3/Supertonic3Manager.hpp"
#include "engine/tts/supertonic3/Supertonic3Synthesizer.hpp"
#include "platform/files/Files.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include "BenchFolder.hpp"
#include "KeptHeapPages.hpp"
#include "ProcessStatus.hpp"
#include "RuntimeApi.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumora::bench::api;
using lumora::bench::check;
using lumora::coreml::MLComputeUnits;
using velquor::Supertonic3VectorEstimator;
using Q = velquor::Supertonic3Quantization;
using Clock = std::chrono::steady_clock;

// The sentence has 69 characters, so with the space textFor appends each repetition takes 70. The
// pipeline and RuntimeChunk both speak this one string; of_runtime would mean nothing if their
// texts differed.
std::string const chunk70 = "The harbour lights came on one by one as the evening ferry left port.";

// Holds the generated model folder for all rows. The models are written on the first call of
// shared(), and later rows and repeated calls of a benchmark function reuse them.
class Fixture {
public:
    static Fixture& shared()
    {
        static Fixture fixture;
        return fixture;
    }

    fs::path base() const { return folder_.path(); }
    fs::path repository() const { return folder_.path() / "supertonic-3"; }

    velquor::Supertonic3VoiceStyle style() const
    {
        return velquor::Supertonic3VoiceStyle::load(repository() / "voice_styles" / "M1.json");
    }

    // The file must hold one flat JSON array of integers; any other shape makes the JSON library
    // throw here, before anything is timed.
    std::vector<std::int64_t> indexer() const
    {
        auto const bytes = lumora::files::readFile(repository() / "unicode_indexer.json");
        return nlohmann::json::parse(bytes.begin(), bytes.end()).get<std::vector<std::int64_t>>();
    }

private:
    // The script writes into folder_, which is a member and therefore exists before this body
    // runs.
    Fixture()
        : folder_("supertonic3-bench")
    {
        lumora::bench::runModelScript(
            std::filesystem::path(LUMORA_SOURCE_DIR) / "tests/engine/tts/supertonic3/supertonic3_models.py",
            folder_.path(), "bench");
    }

    lumora::test::TemporaryFolder folder_;
};

// The runtime's own sessions over the same files, and the chunk's inputs wrapped once.
class RuntimeChunk {
public:
    // Prepares everything run() needs, so that run() times little beyond the predictions. `padded`
    // is the estimator's input length and `frames` the part of it that is real, so `frames` must
    // not exceed `padded`: the mask below is filled with `frames` ones in a buffer of `padded`
    // values.
    RuntimeChunk(fs::path const& repository, std::string const& estimator, std::int64_t padded, std::int64_t frames,
        velquor::Supertonic3UnicodeProcessor const& processor, velquor::Supertonic3VoiceStyle const& style)
    {
        check(api().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "bench", &env_));
        check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory_));
        duration_ = open(repository / "DurationPredictor.mlmodelc");
        encoder_ = open(repository / "TextEncoder.mlmodelc");
        estimator_ = open(repository / "VectorEstimatorVariants" / estimator);
        vocoder_ = open(repository / "Vocoder.mlmodelc");
        auto const rows = processor.process({ chunk70 }, { "en" });
        // The ids are copied to 32 bits because the tensor is declared INT32. The shape { 1, 128 }
        // needs 128 of them, so the processor's row has to be padded to that length.
        ids_ = std::vector<std::int32_t>(rows.textIds[0].begin(), rows.textIds[0].end());
        textIds_ = wrap(ids_.data(), ids_.size() * 4, { 1, 128 }, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32);
        mask_ = rows.textMask[0];
        textMask_ = floats(mask_, { 1, 1, 128 });
        ttl_ = style.ttlValues;
        dp_ = style.dpValues;
        styleTtl_ = floats(ttl_, { 1, 50, 256 });
        styleDp_ = floats(dp_, { 1, 8, 16 });
        // A fixed seed gives the same starting noise at every run, which keeps repetitions
        // comparable.
        std::mt19937 random(7);
        std::normal_distribution<float> normal;
        // 144 channels for each padded frame: at the 512-frame bucket this is 73728 floats.
        noise_.resize(std::size_t(144 * padded));
        for (auto& value : noise_) {
            value = normal(random);
        }
        latent_ = floats(noise_, { 1, 144, padded });
        // Ones for the real frames and zeros for the padding. With 320 frames in a bucket of 512,
        // the last 192 entries stay zero.
        latentMask_.assign(std::size_t(padded), 0.0F);
        std::fill_n(latentMask_.begin(), frames, 1.0F);
        latentMaskValue_ = floats(latentMask_, { 1, 1, padded });
        // The vocoder gets a constant latent of the unpadded length instead of the estimator's
        // output, so run() needs no step that cuts the padding away.
        final_.assign(std::size_t(144 * frames), 0.5F);
        finalValue_ = floats(final_, { 1, 144, frames });
        // The vector gets its full size before any address is taken. Growing it inside the loop
        // could move the floats and leave the earlier step tensors pointing at freed memory.
        steps_.resize(8);
        for (int step = 0; step < 8; ++step) {
            steps_[std::size_t(step)] = float(step);
            stepValues_.push_back(floats1(&steps_[std::size_t(step)]));
        }
        total_ = 8.0F;
        totalValue_ = floats1(&total_);
    }

    // Releases what the constructor created, with the environment last because the sessions were
    // created from it. The outputs of run() are not in values_; run() releases those itself.
    ~RuntimeChunk()
    {
        for (auto* value : values_) {
            api().ReleaseValue(value);
        }
        for (auto* session : { duration_, encoder_, estimator_, vocoder_ }) {
            api().ReleaseSession(session);
        }
        api().ReleaseMemoryInfo(memory_);
        api().ReleaseEnv(env_);
    }

    // The class owns raw handles, and its tensors point into its own vectors. A copy would release
    // the handles twice.
    RuntimeChunk(RuntimeChunk const&) = delete;
    RuntimeChunk& operator=(RuntimeChunk const&) = delete;

    // One pass of the predictions for the chunk: duration, text encoder, eight estimator steps,
    // vocoder. The duration output is dropped at once, since the lengths were fixed in the
    // constructor.
    void run()
    {
        release(
            runOne(duration_, { "text_ids", "text_mask", "style_dp" }, { textIds_, textMask_, styleDp_ }, "duration"));
        auto* embedding = runOne(
            encoder_, { "text_ids", "text_mask", "style_ttl" }, { textIds_, textMask_, styleTtl_ }, "text_emb");
        // Each step's output becomes the next step's noisy latent. The first input is latent_,
        // which values_ owns and the next run() needs again, so the loop must not release it.
        OrtValue* latent = latent_;
        for (int step = 0; step < 8; ++step) {
            auto* next = runOne(estimator_,
                { "noisy_latent", "text_emb", "style_ttl", "latent_mask", "text_mask", "current_step", "total_step" },
                { latent, embedding, styleTtl_, latentMaskValue_, textMask_, stepValues_[std::size_t(step)],
                    totalValue_ },
                "denoised_latent");
            // The previous latent can go only after the step that read it. Over eight steps this
            // frees seven intermediate outputs, and the eighth is released after the loop.
            if (latent != latent_) {
                release(latent);
            }
            latent = next;
        }
        release(latent);
        release(embedding);
        release(runOne(vocoder_, { "latent" }, { finalValue_ }, "wav"));
    }

private:
    OrtSession* open(fs::path const& folder) { return velquor::test::openStandInSession(env_, folder / "model.onnx"); }

    // The tensor refers to `data` without copying it, so the buffer must outlive the tensor and
    // must not be reallocated. This is why the callers wrap members and not locals. values_ keeps
    // the handle for the destructor.
    OrtValue* wrap(void* data, std::size_t bytes, std::vector<std::int64_t> shape, ONNXTensorElementDataType type)
    {
        OrtValue* value = nullptr;
        check(api().CreateTensorWithDataAsOrtValue(memory_, data, bytes, shape.data(), shape.size(), type, &value));
        values_.push_back(value);
        return value;
    }

    OrtValue* floats(std::vector<float>& values, std::vector<std::int64_t> shape)
    {
        return wrap(values.data(), values.size() * 4, std::move(shape), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    }

    OrtValue* floats1(float* value) { return wrap(value, 4, { 1 }, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT); }

    // Runs a session for one named output. `names` and `inputs` must match in order and length,
    // because the length of `names` is passed for both.
    static OrtValue* runOne(
        OrtSession* session, std::vector<char const*> names, std::vector<OrtValue*> inputs, char const* outputName)
    {
        // A null output asks the runtime to allocate the tensor; the caller then owns it and has
        // to release it.
        OrtValue* output = nullptr;
        std::vector<OrtValue const*> constInputs(inputs.begin(), inputs.end());
        check(api().Run(session, nullptr, names.data(), constInputs.data(), names.size(), &outputName, 1, &output));
        return output;
    }

    static void release(OrtValue* value) { api().ReleaseValue(value); }

    OrtEnv* env_ = nullptr;
    OrtMemoryInfo* memory_ = nullptr;
    OrtSession* duration_ = nullptr;
    OrtSession* encoder_ = nullptr;
    OrtSession* estimator_ = nullptr;
    OrtSession* vocoder_ = nullptr;
    std::vector<OrtValue*> values_;
    std::vector<std::int32_t> ids_;
    std::vector<float> mask_, ttl_, dp_, noise_, latentMask_, final_, steps_;
    float total_ = 0;
    OrtValue* textIds_ = nullptr;
    OrtValue* textMask_ = nullptr;
    OrtValue* styleTtl_ = nullptr;
    OrtValue* styleDp_ = nullptr;
    OrtValue* latent_ = nullptr;
    OrtValue* latentMaskValue_ = nullptr;
    OrtValue* finalValue_ = nullptr;
    std::vector<OrtValue*> stepValues_;
    OrtValue* totalValue_ = nullptr;
};

// `option` and `estimatorFile` must select the same estimator model, or of_runtime would compare
// two different networks.
void BM_Chunk(benchmark::State& state, Supertonic3VectorEstimator option, std::string const& estimatorFile)
{
    auto& fixture = Fixture::shared();
    auto store = std::make_shared<velquor::Supertonic3ModelStore>(fixture.base(), MLComputeUnits::cpuOnly, option);
    lumora::syncWait(store->loadIfNeeded());
    velquor::Supertonic3UnicodeProcessor processor(fixture.indexer());
    velquor::Supertonic3Synthesizer synthesizer(velquor::AppLogger("Supertonic3Synthesizer"), store, processor);
    auto const style = fixture.style();
    // Sizes from a first run; it also warms both sides.
    auto const warm = lumora::syncWait(synthesizer.synthesizeChunk(chunk70, "en", style, 8, 1.05F));
    // Seconds become whole samples, then latent frames rounded up. Ten seconds are 441000 samples,
    // or 143.55 frames, which gives 144.
    auto const frames = std::int64_t((std::int64_t(warm.duration * 44100.0F) + 3071) / 3072);
    auto const padded = lumora::syncWait(store->vectorEstimator(frames)).paddedLength;
    RuntimeChunk runtime(fixture.repository(), estimatorFile, padded, frames, processor, style);
    runtime.run();
    double ours = 0;
    double theirs = 0;
    double audio = 0;
    // Both sides run in every iteration, one after the other, so a change in the machine's load
    // falls on both and largely cancels in the ratio.
    for (auto _ : state) {
        auto const start = Clock::now();
        auto const out = lumora::syncWait(synthesizer.synthesizeChunk(chunk70, "en", style, 8, 1.05F));
        auto const middle = Clock::now();
        runtime.run();
        auto const end = Clock::now();
        benchmark::DoNotOptimize(out.samples.data());
        ours += std::chrono::duration<double>(middle - start).count();
        theirs += std::chrono::duration<double>(end - middle).count();
        audio += double(out.samples.size()) / 44100.0;
        // Only the pipeline's share is reported as the row's time; the runtime's pass shows up in
        // of_runtime alone.
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    // A ratio of sums, so longer iterations weigh more than they would in a mean of ratios. 1.1 s
    // against 1.0 s gives 1.10.
    state.counters["of_runtime"] = ours / theirs;
    state.counters["rtf"] = ours / audio;
    state.counters["frames"] = double(frames);
    state.counters["padded"] = double(padded);
}

// Sentences of about 70 characters, enough for `minutes` of audio at four frames per character.
std::string textFor(double minutes)
{
    // 78 tagged characters: 312.25 frames of 3072 samples.
    auto const chunkSeconds = 312.25 * 3072.0 / 44100.0;
    // A chunk lasts about 21.75 s. Ten minutes give 27.58, cut to 27 and raised by one to 28
    // chunks, about 609 s; twenty minutes give 56 chunks, so the text exactly doubles.
    auto const chunks = int(minutes * 60.0 / chunkSeconds) + 1;
    std::string text;
    for (int index = 0; index < chunks; ++index) {
        text += chunk70 + " ";
    }
    return text;
}

void BM_ManagerMemory(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    auto const style = fixture.style();
    auto const ten = textFor(10);
    auto const twenty = textFor(20);
    for (auto _ : state) {
        auto const manager = lumora::syncWait(velquor::Supertonic3Manager::downloadAndCreate(
            fixture.base(), MLComputeUnits::cpuOnly, Supertonic3VectorEstimator::dynamic(Q::int8)));
        // The warm-up comes before the baseline, so that memory first taken by a synthesis is not
        // charged to the ten-minute run.
        lumora::syncWait(manager->synthesize("Warm up.", "en", style));
        // Both peaks are measured from this one baseline. A new one for the second run would hide
        // whatever the first had left behind.
        auto const base = lumora::bench::statusKilobytes("VmRSS");
        double peaks[2] = { 0, 0 };
        double minutes[2] = { 0, 0 };
        int index = 0;
        for (auto const* text : { &ten, &twenty }) {
            // Without the reset the high-water mark would still hold the earlier maximum, and a
            // smaller later peak could not be seen.
            lumora::bench::resetPeakResident();
            auto const start = Clock::now();
            auto result = lumora::syncWait(manager->synthesize(*text, "en", style));
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
            peaks[index] = double(lumora::bench::statusKilobytes("VmHWM") - base) / 1024.0;
            minutes[index] = double(result.duration) / 60.0;
            benchmark::DoNotOptimize(result.samples.data());
            ++index;
        }
        // The audio lengths are reported because textFor only estimates them; of_ten can be judged
        // only if the second is about twice the first.
        state.counters["minutes_ten"] = minutes[0];
        state.counters["minutes_twenty"] = minutes[1];
        state.counters["peak_ten_mb"] = peaks[0];
        state.counters["peak_twenty_mb"] = peaks[1];
        state.counters["of_ten"] = peaks[1] / peaks[0];
    }
}

BENCHMARK_CAPTURE(BM_Chunk, dynamic, Supertonic3VectorEstimator::dynamic(Q::int8), "VectorEstimator_int8.mlmodelc")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    BM_Chunk, bucket512, Supertonic3VectorEstimator::aneBucketed(Q::int8), "VectorEstimator_L512_int8.mlmodelc")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// One iteration is enough, as it covers both texts and the counters are overwritten by each
// iteration.
BENCHMARK(BM_ManagerMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
