// The PocketTTS generation steps on random-weight models of the real interface (1024 wide, key-value caches of
// 512 x 16 x 64, 6 and 24 layers, a Mimi decoder to 1920 samples a frame): a voice of 126 conditioning rows (the
// voice start and 125 prompt frames), 50 text tokens, then 100 steps of flow model, flow decoder and Mimi decoder.
// "Classic" feeds the caches as tensors from call to call (the GPU conversions' combined layout); "State" keeps them in
// the stateful model's float16 state through the state engine. Beside each, the runtime's own C API makes the same
// predictions in the same run over its own buffers, each call's outputs fed to the next: the reference. Each row
// reports its time as a share of its reference's ("of_runtime"; the goal is 1.10 or less for classic, 1.15 for the
// state). Under load, run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and compare
// medians.
#include <benchmark/benchmark.h>

#include "engine/tts/pocket/PocketTtsGenerationSteps.hpp"
#include "engine/tts/pocket/PocketTtsMimiDecoding.hpp"
#include "engine/tts/pocket/PocketTtsStateEngine.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/TemporaryFolder.hpp"

#include "BenchFolder.hpp"
#include "PocketTtsRuntime.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using lumora::bench::api;
using lumora::bench::CarriedCaches;
using lumora::bench::pointers;
using lumora::bench::Runtime;
using lumora::bench::RuntimeMimi;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelConfiguration;
namespace Steps = velquor::PocketTtsSynthesizer;

// Must equal the rows in voiceBlock(): one voice start row and 125 prompt frames. State hands this
// count to the engine, while the runtime benchmarks divide the block's size by the width, so a
// change on one side alone makes the two condition different lengths.
constexpr std::int64_t voiceRows = 126;
constexpr std::int64_t textTokens = 50;
// With one cache position for each row and each step, a pass takes 126 + 50 + 100 = 276 of the 512
// positions. More steps or rows have to stay within that capacity. The count is fixed: the
// end-of-speech output is read but never ends the loop.
constexpr int steps = 100;
constexpr std::int64_t width = 1024;

// A slow sine between -0.5 and 0.5 that depends only on the index and the phase, so both sides and
// every run get the same input. The phase sets one block of values apart from another.
std::vector<float> pattern(std::int64_t count, float phase)
{
    std::vector<float> values(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = 0.5F * std::sin(static_cast<float>(i) * 0.001F + phase);
    }
    return values;
}

// Everything the benchmarks of one layer count share: the generated model files, the models loaded
// from them, and the inputs. The runtime benchmarks open the ONNX files in the folder themselves,
// whereas Classic and State use the loaded models, so both sides run the same weights. The default
// member initialisers run before the constructor's body, so the folder exists by the time the
// script writes to it.
struct Fixture {
    explicit Fixture(int layerCount)
        : layers(layerCount)
    {
        lumora::bench::runModelScript(std::filesystem::path(LUMORA_SOURCE_DIR) / "bench/pockettts_steps.py",
            folder.path(), std::to_string(layers));
        cond = MLModel::load(model("cond_prefill"));
        flow = MLModel::load(model("flowlm_step"));
        flowDecoder = MLModel::load(model("flow_decoder_fused"));
        mimi = MLModel::load(model("mimi_decoder"));
        condKeys = velquor::PocketTtsLayerKeys::discover(*cond, layers, false, "cond_prefill");
        flowKeys = velquor::PocketTtsLayerKeys::discover(*flow, layers, true, "flowlm_step");
        // One package holds two functions, each loaded as a model of its own through the function
        // name. StateRuntime opens the same two as prefill.onnx and generate.onnx.
        for (char const* function : { "prefill", "generate" }) {
            MLModelConfiguration configuration;
            configuration.functionName = function;
            (std::string(function) == "prefill" ? stateModels.prefill : stateModels.generate)
                = MLModel::load(model("pocket_state"), configuration);
        }
        // Without a cache snapshot there is nothing to restore, so the voice's rows have to go
        // through the conditioning model on every pass.
        voice = { pattern(125 * width, 0.3F), 125, std::nullopt };
        for (std::int64_t t = 0; t < textTokens; ++t) {
            text.push_back(pattern(width, static_cast<float>(t)));
        }
    }

    // The first call builds both fixtures, whichever count it asks for, so it pays for two script
    // runs and two sets of models. The benchmarks call this before they take their start time,
    // which keeps that cost out of the figures. Any count other than 6 gets the 24-layer fixture.
    static Fixture& shared(int layers)
    {
        static Fixture six(6);
        static Fixture twentyFour(24);
        return layers == 6 ? six : twentyFour;
    }

    std::filesystem::path model(char const* name) const { return folder.path() / (std::string(name) + ".mlmodelc"); }

    // The conditioning rows as one block: the voice start and the prompt, then the text.
    std::vector<float> voiceBlock() const
    {
        // The voice start row comes first, as in the manager's conditioning: 1,024 + 125 x 1,024 =
        // 129,024 floats, which divided by the width gives back 126 rows.
        std::vector<float> block(bosBeforeVoice);
        block.insert(block.end(), voice.audioPrompt.begin(), voice.audioPrompt.end());
        return block;
    }

    std::vector<float> textBlock() const
    {
        std::vector<float> block;
        for (auto const& row : text) {
            block.insert(block.end(), row.begin(), row.end());
        }
        return block;
    }

    int layers;
    lumora::test::TemporaryFolder folder { "pockettts-bench" };
    lumora::ThreadPool pool { 1 };
    std::shared_ptr<MLModel> cond, flow, flowDecoder, mimi;
    velquor::PocketTtsLayerKeys condKeys, flowKeys;
    velquor::PocketTtsStateModels stateModels;
    velquor::PocketTtsVoiceData voice;
    std::vector<std::vector<float>> text;
    std::vector<float> bosBeforeVoice = pattern(width, 2.0F);
    std::vector<float> bosEmbedding = pattern(32, 1.0F);
    // Pairs the Mimi decoder's state input with the output that holds its value for the next
    // frame.
    std::vector<std::pair<std::string, std::string>> const mimiMapping { { "upsample_partial", "var_9" } };
};

// Wall time since the start, averaged over the iterations done, so it has to be called right after
// the loop: 3 s over 4 iterations gives 0.75. No iterations give 0, which the readers of
// runtimeSeconds take as no reference.
double secondsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State const& state)
{
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    return state.iterations() ? elapsed.count() / static_cast<double>(state.iterations()) : 0;
}

// The latest time of each runtime benchmark, under keys such as "classic6" or "state24".
// ClassicRuntime and StateRuntime write it when they end; Classic and State read it for their
// share. A key not yet written reads as 0.
std::map<std::string, std::atomic<double>> runtimeSeconds;

std::string key(char const* mode, int layers) { return std::string(mode) + std::to_string(layers); }

// The reference for Classic: the same two prefills and 100 steps through ONNX Runtime's C API.
// CarriedCaches hands the cache outputs of each call to the next as inputs, so the names, the
// first tensors and the outputs all have to keep one order, cache then position, layer by layer.
void ClassicRuntime(benchmark::State& state)
{
    auto& fixture = Fixture::shared(static_cast<int>(state.range(0)));
    auto const layers = fixture.layers;
    Runtime runtime;
    auto* cond = runtime.open(fixture.model("cond_prefill") / "model.onnx");
    auto* flow = runtime.open(fixture.model("flowlm_step") / "model.onnx");
    auto* decoder = runtime.open(fixture.model("flow_decoder_fused") / "model.onnx");
    auto* mimi = runtime.open(fixture.model("mimi_decoder") / "model.onnx");
    std::vector<std::string> cacheInputs, cacheOutputs;
    for (int i = 0; i < layers; ++i) {
        cacheInputs.push_back("cache" + std::to_string(i));
        cacheInputs.push_back("position" + std::to_string(i));
        // These names come from the conditioning model's keys but are asked of the flow model too,
        // so both models must give their cache outputs the same names.
        cacheOutputs.push_back(fixture.condKeys.cacheKeys[static_cast<std::size_t>(i)]);
        cacheOutputs.push_back(fixture.condKeys.positionKeys[static_cast<std::size_t>(i)]);
    }
    auto condNames = std::vector<std::string> { "conditioning", "valid_len" };
    condNames.insert(condNames.end(), cacheInputs.begin(), cacheInputs.end());
    auto flowNames = std::vector<std::string> { "sequence", "bos_emb" };
    flowNames.insert(flowNames.end(), cacheInputs.begin(), cacheInputs.end());
    auto flowOutputs = cacheOutputs;
    // The two extra outputs go after the caches, so the caches start at index 0 for both models
    // and the transformer output is second from the end. With 6 layers there are 12 cache outputs
    // and 14 in all, which puts it at index 12.
    flowOutputs.push_back(*fixture.flowKeys.transformerOut);
    flowOutputs.push_back(*fixture.flowKeys.eosLogit);
    auto const condInputNames = pointers(condNames);
    auto const flowInputNames = pointers(flowNames);
    auto const cacheOutputNames = pointers(cacheOutputs);
    auto const flowOutputNames = pointers(flowOutputs);

    auto voiceBlock = fixture.voiceBlock();
    auto textBlock = fixture.textBlock();
    auto bos = fixture.bosEmbedding;
    float checksum = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::vector<std::vector<float>> caches(static_cast<std::size_t>(layers));
        std::vector<std::vector<float>> positions(static_cast<std::size_t>(layers), std::vector<float>(1, 0));
        std::vector<OrtValue*> initial;
        for (int i = 0; i < layers; ++i) {
            // Each layer's cache holds keys and values together: 2 x 512 x 16 x 64 = 1,048,576
            // floats. Fresh zeros and positions of 0 start every iteration from an empty cache.
            caches[static_cast<std::size_t>(i)].assign(2 * 512 * width, 0);
            initial.push_back(runtime.over(caches[static_cast<std::size_t>(i)], { 2, 1, 512, 16, 64 }));
            initial.push_back(runtime.over(positions[static_cast<std::size_t>(i)], { 1 }));
        }
        CarriedCaches carried(std::move(initial));
        for (auto* block : { &voiceBlock, &textBlock }) {
            // The model takes a fixed block of 256 rows, so the rest is padded with zeros and
            // valid_len tells how many rows count: 126 for the voice, then 50 for the text.
            std::vector<float> conditioning(256 * width, 0);
            std::copy(block->begin(), block->end(), conditioning.begin());
            std::vector<float> valid { static_cast<float>(block->size() / width) };
            carried.run(cond, condInputNames,
                { runtime.over(conditioning, { 1, 256, width }), runtime.over(valid, { 1 }) }, cacheOutputNames, 0);
        }
        // No latent precedes the first step, so the sequence starts as NaN and the start embedding
        // goes in beside it as bos_emb. The state model has no such input; there the sequence
        // starts as the embedding itself.
        std::vector<float> sequence(32, std::numeric_limits<float>::quiet_NaN());
        std::vector<float> noise(32, 0);
        RuntimeMimi mimiDecoder(runtime, mimi);
        for (int step = 0; step < steps; ++step) {
            auto const& outputs = carried.run(flow, flowInputNames,
                { runtime.over(sequence, { 1, 1, 32 }), runtime.over(bos, { 32 }) }, flowOutputNames, 0);
            // The flow decoder wants a tensor of 1 x 1,024, so this gives the same output that
            // shape. The view is a value of its own and is released separately from the outputs
            // that carried holds.
            auto* transformerOut = runtime.view(outputs[outputs.size() - 2], { 1, width }, width * sizeof(float));
            auto latent = Runtime::run(decoder, { "transformer_out", "latent_init" },
                { transformerOut, runtime.over(noise, { 1, 32 }) }, { "latent_final" });
            api().ReleaseValue(transformerOut);
            // Decoding and copying both read the latent, so they come before its release. The copy
            // is what the next flow step takes as its sequence.
            checksum += mimiDecoder.decode(latent[0]);
            std::copy_n(lumora::bench::RuntimeCalls::floats(latent[0]), 32, sequence.begin());
            Runtime::release(latent);
            runtime.releaseWrapped();
        }
        runtime.releaseWrapped();
    }
    runtimeSeconds[key("classic", layers)] = secondsPerIteration(start, state);
    benchmark::DoNotOptimize(checksum);
}

// The code under measurement for the classic layout. It makes the same predictions as
// ClassicRuntime from the same inputs, but through the generation steps the synthesizer uses, and
// then divides its time by that benchmark's.
void Classic(benchmark::State& state)
{
    auto& fixture = Fixture::shared(static_cast<int>(state.range(0)));
    float checksum = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The one conditioning model is passed for both the voice and the text, just as the
        // reference runs both blocks through a single session.
        auto cache = lumora::syncWait(Steps::prefillKVCache(fixture.voice, fixture.text, fixture.bosBeforeVoice,
            fixture.cond, fixture.condKeys, fixture.cond, fixture.condKeys, true));
        Steps::MimiState mimi { { { "upsample_partial",
            lumora::coreml::MLMultiArray::make({ 1, 512, 16 }, lumora::coreml::MLMultiArrayDataType::float32) } } };
        // zeroArray gives the array along with a pointer into its data. Writing through
        // sequenceData therefore changes the array that the next step passes to the flow model.
        auto [bos, bosData] = Steps::zeroArray({ 32 });
        std::copy(fixture.bosEmbedding.begin(), fixture.bosEmbedding.end(), bosData);
        auto [sequence, sequenceData] = Steps::zeroArray({ 1, 1, 32 });
        std::fill_n(sequenceData, 32, std::numeric_limits<float>::quiet_NaN());
        for (int step = 0; step < steps; ++step) {
            auto const [out, eos]
                = lumora::syncWait(Steps::runFlowLMStep(sequence, bos, cache, fixture.flow, fixture.flowKeys));
            // Zero noise on both sides keeps the latents free of chance, so the two do comparable
            // work.
            auto [noise, noiseData] = Steps::zeroArray({ 1, 32 });
            std::map<std::string, std::shared_ptr<lumora::coreml::MLFeatureValue>> inputs {
                { "transformer_out", lumora::coreml::MLFeatureValue::make(Steps::rowArray(*out, width)) },
                { "latent_init", lumora::coreml::MLFeatureValue::make(noise) },
            };
            auto const decoded = lumora::syncWait(fixture.flowDecoder->predictionAsync(
                std::make_shared<lumora::coreml::MLDictionaryFeatureProvider>(std::move(inputs))));
            auto const latentArray = decoded->featureValue("latent_final")->multiArrayValue();
            auto const* latentData = static_cast<float const*>(latentArray->dataPointer());
            std::vector<float> latent(latentData, latentData + 32);
            auto const samples = lumora::syncWait(
                Steps::decodeMimiFrame(latent, mimi, fixture.mimi, "audio_frame", fixture.mimiMapping));
            std::copy(latent.begin(), latent.end(), sequenceData);
            // The last of the frame's 1,920 samples and the end-of-speech value go into a sum that
            // is used after the loop, so the compiler can't drop the work.
            checksum += samples[1919] + eos;
        }
    }
    auto const seconds = secondsPerIteration(start, state);
    auto const reference = runtimeSeconds[key("classic", fixture.layers)].load();
    // If the reference hasn't run yet, for instance because a filter left it out, the share is
    // reported as 0 instead of a division by zero.
    state.counters["of_runtime"] = reference > 0 ? seconds / reference : 0;
    benchmark::DoNotOptimize(checksum);
}

// The reference for State. The caches are float16 tensors carried from call to call, and a single
// position, kept here and not in the caches, goes in with each call.
void StateRuntime(benchmark::State& state)
{
    auto& fixture = Fixture::shared(static_cast<int>(state.range(0)));
    auto const layers = fixture.layers;
    Runtime runtime;
    auto* prefill = runtime.open(fixture.model("pocket_state") / "prefill.onnx");
    auto* generate = runtime.open(fixture.model("pocket_state") / "generate.onnx");
    auto* mimi = runtime.open(fixture.model("mimi_decoder") / "model.onnx");
    std::vector<std::string> stateInputs, stateOutputs;
    for (int i = 0; i < layers; ++i) {
        // The order is k0, v0, k1, v1 and so on, and the buffers are matched to it by place alone.
        // All of them have the same shape, so a mix-up would not show as a shape error.
        for (char const* kind : { "k_cache", "v_cache" }) {
            stateInputs.push_back(kind + std::to_string(i));
            stateOutputs.push_back(std::string("new_") + kind + std::to_string(i));
        }
    }
    auto prefillNames = std::vector<std::string> { "conditioning", "valid_len", "position" };
    prefillNames.insert(prefillNames.end(), stateInputs.begin(), stateInputs.end());
    auto prefillOutputs = std::vector<std::string> { "new_position" };
    prefillOutputs.insert(prefillOutputs.end(), stateOutputs.begin(), stateOutputs.end());
    auto generateNames = std::vector<std::string> { "sequence", "latent_init", "position" };
    generateNames.insert(generateNames.end(), stateInputs.begin(), stateInputs.end());
    auto generateOutputs = std::vector<std::string> { "latent_final", "is_eos" };
    generateOutputs.insert(generateOutputs.end(), stateOutputs.begin(), stateOutputs.end());
    auto const prefillInputNames = pointers(prefillNames);
    auto const prefillOutputNames = pointers(prefillOutputs);
    auto const generateInputNames = pointers(generateNames);
    auto const generateOutputNames = pointers(generateOutputs);

    auto voiceBlock = fixture.voiceBlock();
    auto textBlock = fixture.textBlock();
    // The integers hold raw float16 bits, and zero bits mean 0.0. The buffers are allocated once,
    // outside the timed loop, and cleared at the start of each iteration.
    std::vector<std::vector<std::uint16_t>> buffers(
        static_cast<std::size_t>(2 * layers), std::vector<std::uint16_t>(512 * width, 0));
    float checksum = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::vector<OrtValue*> initial;
        for (auto& buffer : buffers) {
            std::fill(buffer.begin(), buffer.end(), 0);
            initial.push_back(runtime.over(buffer, { 1, 512, 16, 64 }, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16));
        }
        CarriedCaches carried(std::move(initial));
        float position = 0;
        for (auto* block : { &voiceBlock, &textBlock }) {
            std::vector<float> conditioning(256 * width, 0);
            std::copy(block->begin(), block->end(), conditioning.begin());
            std::vector<float> valid { static_cast<float>(block->size() / width) };
            std::vector<float> at { position };
            // The 1 is the number of outputs ahead of the caches, here new_position alone. The
            // generate call below has two, the latent and the end of speech, so it passes 2.
            auto const& outputs = carried.run(prefill, prefillInputNames,
                { runtime.over(conditioning, { 1, 256, width }), runtime.over(valid, { 1 }), runtime.over(at, { 1 }) },
                prefillOutputNames, 1);
            // Prefill returns the next position, but generate has no such output, so the step loop
            // adds one by hand after each call.
            position = lumora::bench::RuntimeCalls::floats(outputs[0])[0];
            runtime.releaseWrapped();
        }
        std::vector<float> sequence(fixture.bosEmbedding);
        std::vector<float> noise(32, 0);
        RuntimeMimi mimiDecoder(runtime, mimi);
        for (int step = 0; step < steps; ++step) {
            std::vector<float> at { position };
            auto const& outputs = carried.run(generate, generateInputNames,
                { runtime.over(sequence, { 1, 1, 32 }), runtime.over(noise, { 1, 32 }), runtime.over(at, { 1 }) },
                generateOutputNames, 2);
            position += 1;
            checksum += mimiDecoder.decode(outputs[0]) + lumora::bench::RuntimeCalls::floats(outputs[1])[0];
            // Must happen before the next run, which replaces the outputs this latent belongs to.
            std::copy_n(lumora::bench::RuntimeCalls::floats(outputs[0]), 32, sequence.begin());
            runtime.releaseWrapped();
        }
        runtime.releaseWrapped();
    }
    runtimeSeconds[key("state", layers)] = secondsPerIteration(start, state);
    benchmark::DoNotOptimize(checksum);
}

void State(benchmark::State& state)
{
    auto& fixture = Fixture::shared(static_cast<int>(state.range(0)));
    velquor::PocketTtsStateEngine engine(fixture.stateModels, fixture.layers, fixture.pool);
    auto const voiceBlock = fixture.voiceBlock();
    auto const textBlock = fixture.textBlock();
    float checksum = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The engine outlives the iterations, so its caches have to be emptied each time.
        // Otherwise a second pass would carry on from position 276 and need 552 of the 512
        // positions.
        lumora::syncWait(engine.reset());
        lumora::syncWait(engine.prefill(voiceBlock, voiceRows));
        lumora::syncWait(engine.prefill(textBlock, textTokens));
        Steps::MimiState mimi { { { "upsample_partial",
            lumora::coreml::MLMultiArray::make({ 1, 512, 16 }, lumora::coreml::MLMultiArrayDataType::float32) } } };
        std::vector<float> sequence(fixture.bosEmbedding);
        std::vector<float> const noise(32, 0);
        for (int step = 0; step < steps; ++step) {
            auto [latent, eos] = lumora::syncWait(engine.generate(sequence, noise));
            auto const samples = lumora::syncWait(
                Steps::decodeMimiFrame(latent, mimi, fixture.mimi, "audio_frame", fixture.mimiMapping));
            // The latent is moved only after the Mimi decoder has read it; it then becomes the
            // next step's input.
            sequence = std::move(latent);
            checksum += samples[1919] + eos;
        }
    }
    auto const seconds = secondsPerIteration(start, state);
    auto const reference = runtimeSeconds[key("state", fixture.layers)].load();
    state.counters["of_runtime"] = reference > 0 ? seconds / reference : 0;
    benchmark::DoNotOptimize(checksum);
}

// Each reference is registered ahead of the benchmark that divides by it, so in registration order
// its time is ready. Real time is used because work done on other threads would not count in the
// main thread's CPU time.
BENCHMARK(ClassicRuntime)->Arg(6)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Classic)->Arg(6)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StateRuntime)->Arg(6)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(State)->Arg(6)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
