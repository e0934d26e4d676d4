#include "engine/tts/pocket/PocketTtsGenerationSteps.hpp"
#include "engine/tts/pocket/PocketTtsMimiDecoding.hpp"

#include "engine/tts/pocket/PocketTtsTestSupport.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

// The generation steps and Mimi decoding over the designed models of pocket_models.py, which compute what they do
// from their inputs and caches, so a row written at the wrong place, a position not carried or a state not handed
// over shows in what comes out.
namespace velquor::PocketTtsSynthesizer {
namespace {

using lumora::syncWait;
using lumora::coreml::MLModel;

struct Layout {
    char const* name;
    bool split;
    std::string pack; // pocket_models.py placement
    std::string prefill; // model file in the pack
    std::string flow;
};

std::vector<Layout> const layouts {
    { "combined", false, "gpu", "cond_prefill", "flowlm_step" },
    { "split", true, "ane", "cond_prefill_ane", "flowlm_step_ane" },
};

std::filesystem::path pack(Layout const& layout) { return test::designedPocketModels("pack 2 " + layout.pack); }

// The Neural Engine conversions have fixed names; the others are discovered, as the store does.
PocketTtsLayerKeys keysOf(MLModel const& model, bool flow)
{
    if (model.modelDescription().input("k_cache0")) {
        return PocketTtsLayerKeys::standard(2, flow);
    }
    return PocketTtsLayerKeys::discover(model, 2, flow, "designed");
}

// Layer `layer`'s keys (values when `values`) at `position`, value `index`.
float cached(KVCacheState const& state, std::int64_t layer, std::int64_t position, bool values, std::int64_t index = 0)
{
    auto const at = position * floatsPerPosition + index;
    if (state.vCaches) {
        return static_cast<float>((values ? (*state.vCaches)[layer] : state.caches[layer])->value(at));
    }
    return static_cast<float>(state.caches[layer]->value((values ? cacheCapacity * floatsPerPosition : 0) + at));
}

TEST(PocketDesignedSteps, BatchedConditioningWritesEveryRowAtItsPositionInBothLayouts)
{
    for (auto const& layout : layouts) {
        SCOPED_TRACE(layout.name);
        auto const model = MLModel::load(pack(layout) / (layout.prefill + ".mlmodelc"));
        auto state = emptyKVCacheState(2, layout.split);
        syncWait(runCondPrefill(test::pocketRows(300), 300, state, model, keysOf(*model, false)));
        for (std::int64_t layer = 0; layer < 2; ++layer) {
            EXPECT_EQ(state.positions[layer]->value(0), 300) << "layer " << layer;
        }
        // Keys are row + 1 + layer, values their negation; positions past the rows stay zero.
        for (std::int64_t position : { 0, 255, 256, 299, 300, 511 }) {
            float const row = position < 300 ? static_cast<float>(position) + 2 : 0;
            EXPECT_EQ(cached(state, 1, position, false, 1023), row) << "position " << position;
            EXPECT_EQ(cached(state, 1, position, true), -row) << "position " << position;
        }
    }
}

TEST(PocketDesignedSteps, TheStepAndBatchedPathsConditionAVoicePromptAndTextAlike)
{
    PocketTtsVoiceData voice { test::pocketRows(2, 5), 2, std::nullopt };
    std::vector<std::vector<float>> const text { std::vector<float>(1024, 9) };
    std::vector<float> const bosBeforeVoice(1024, 0.5F);
    for (auto const& layout : layouts) {
        auto const batched = MLModel::load(pack(layout) / (layout.prefill + ".mlmodelc"));
        auto const step
            = MLModel::load(test::designedPocketModels("cond_step 2 " + layout.pack) / "cond_step.mlmodelc");
        for (bool useCondPrefill : { false, true }) {
            SCOPED_TRACE(std::string(layout.name) + (useCondPrefill ? " batched" : " one row per call"));
            auto const state = syncWait(prefillKVCache(voice, text, bosBeforeVoice, step, keysOf(*step, false), batched,
                keysOf(*batched, false), useCondPrefill));
            EXPECT_EQ(state.positions[0]->value(0), 4);
            // The voice start, the two prompt frames, the text; each + 1 in layer 0.
            std::vector<float> const expected { 1.5F, 6, 7, 10, 0 };
            for (std::size_t position = 0; position < expected.size(); ++position) {
                EXPECT_EQ(cached(state, 0, static_cast<std::int64_t>(position), false, 512), expected[position])
                    << "position " << position;
            }
        }
    }
}

TEST(PocketDesignedSteps, FlowStepsReturnTheLastConditionedRowsThenTheEnd)
{
    auto const nan = std::numeric_limits<float>::quiet_NaN();
    auto const bos = [] {
        auto [array, data] = zeroArray({ 32 });
        for (int i = 0; i < 32; ++i) {
            data[i] = static_cast<float>(i);
        }
        return array;
    }();
    for (auto const& layout : layouts) {
        SCOPED_TRACE(layout.name);
        auto const prefill = MLModel::load(pack(layout) / (layout.prefill + ".mlmodelc"));
        auto const flow = MLModel::load(pack(layout) / (layout.flow + ".mlmodelc"));
        auto const flowKeys = keysOf(*flow, true);
        auto state = emptyKVCacheState(2, layout.split);
        syncWait(runCondPrefill(test::pocketRows(5, 10), 5, state, prefill, keysOf(*prefill, false)));
        auto [sequence, first] = zeroArray({ 1, 1, 32 });
        std::fill(first, first + 32, nan); // no previous frame
        struct Step {
            float first; // transformer_out[0]
            float last; // transformer_out[31]
            bool endOfSpeech;
        };
        // Rows 2, 3 and 4 (13 to 15 in layer 0), then the row the first step wrote: its sequence was all NaN, which
        // the combined layout's model replaces by the voice-start latent.
        std::vector<Step> const steps { { 13, 13, false }, { 14, 14, false }, { 15, 15, false },
            { 0, layout.split ? 0.0F : 31.0F, true } };
        for (std::size_t i = 0; i < steps.size(); ++i) {
            auto const [out, eos] = syncWait(runFlowLMStep(sequence, bos, state, flow, flowKeys));
            EXPECT_EQ(out->value(0), steps[i].first) << "step " << i;
            EXPECT_EQ(out->value(31), steps[i].last) << "step " << i;
            EXPECT_EQ(eos > -4, steps[i].endOfSpeech) << "step " << i << " logit " << eos;
            EXPECT_EQ(state.positions[1]->value(0), 6 + static_cast<double>(i)) << "step " << i;
            sequence = [&] {
                auto [next, data] = zeroArray({ 1, 1, 32 });
                for (std::int64_t v = 0; v < 32; ++v) {
                    data[v] = static_cast<float>(out->value(v));
                }
                return next;
            }();
        }
    }
}

TEST(PocketDesignedMimi, TonesContinueAcrossFramesOnlyWhenTheStateIsHandedOver)
{
    for (std::string const type : { "float32", "float16" }) {
        SCOPED_TRACE(type);
        auto const folder = test::designedPocketModels("mimi " + type);
        auto const model = MLModel::load(folder / "mimi_decoder.mlmodelc");
        auto const keys = PocketTtsMimiKeys::discover(*model);
        double const tolerance = type == "float16" ? 1e-3 : 1e-4;
        MimiState state { loadMimiInitialState(folder, keys.stateShapes) };
        double phase = 0;
        for (float unit : { 1.0F, 2.0F, 3.0F }) {
            auto const samples = syncWait(
                decodeMimiFrame(std::vector<float>(32, unit), state, model, keys.audioOutput, keys.stateMapping));
            auto const expected = test::designedTone(unit, phase);
            ASSERT_EQ(samples.size(), expected.size());
            for (std::size_t n = 0; n < samples.size(); n += 97) {
                ASSERT_NEAR(samples[n], expected[n], tolerance) << "unit " << unit << " sample " << n;
            }
        }
        // From a fresh state the second tone starts at phase 0, not where the first left it.
        MimiState fresh { loadMimiInitialState(folder, keys.stateShapes) };
        auto const restarted = syncWait(
            decodeMimiFrame(std::vector<float>(32, 2.0F), fresh, model, keys.audioOutput, keys.stateMapping));
        double continued = std::fmod(101.0 * 0.08, 1.0);
        EXPECT_GT(std::abs(restarted[100] - test::designedTone(2.0F, continued)[100]), 0.05);
    }
}

} // namespace
} // namespace velquor::PocketTtsSynthesizer
