/*
 * Runs the KV cache, prefill and flow-step functions against a scripted model, so that what they
 * bind and how far they advance can be read back afterwards. Each test builds a cache state,
 * passes it by reference to the function under test, then compares the inputs recorded in
 * Transformer::calls and the position reported by cachePosition with values worked out by hand.
 * Both cache layouts are covered: one array per layer holding keys and values, or separate k and v
 * arrays. Failing input is checked by its exact message and, where capacity, position or BOS is at
 * fault, by the absence of any recorded call.
 */
#include "engine/tts/pocket/PocketTtsGenerationSteps.hpp"

#include "engine/tts/pocket/PocketTTSError.hpp"
#include "engine/tts/pocket/PocketTtsTestSupport.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velquor::PocketTtsSynthesizer {
namespace {

using lumora::syncWait;
using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

// Output names for the combined layout. vCacheKeys stays unset, which is what makes Transformer
// treat the layout as combined. With flowLM false both optional outputs stay unset too, which
// suits prefill and also serves to provoke the missing-keys error of the flow step.
PocketTtsLayerKeys combinedKeys(int layers, bool flowLM)
{
    PocketTtsLayerKeys keys;
    for (int i = 0; i < layers; ++i) {
        keys.cacheKeys.push_back("new_cache" + std::to_string(i));
        keys.positionKeys.push_back("new_position" + std::to_string(i));
    }
    if (flowLM) {
        keys.transformerOut = "transformer_out";
        keys.eosLogit = "is_eos";
    }
    return keys;
}

// A transformer that hands each layer's cache back and advances its position by the rows it was given, recording
// every call's inputs. `omit` names an output it leaves out.
struct Transformer {
    // These name the outputs the script writes. Whether vCacheKeys is set also decides which input
    // names it reads, "cacheN" or "k_cacheN" with "v_cacheN".
    PocketTtsLayerKeys keys;
    std::string omit;
    std::vector<std::map<std::string, std::shared_ptr<MLMultiArray>>> calls;
    std::shared_ptr<MLModel> model;

    explicit Transformer(PocketTtsLayerKeys layerKeys, std::string omitted = {})
        : keys(std::move(layerKeys))
        , omit(std::move(omitted))
    {
        // The script captures `this` and reads keys, omit and calls through it at prediction time,
        // so a Transformer has to stay where it was constructed and outlive the calls made on its
        // model.
        model = MLModel::scriptedForTesting({}, [this](MLFeatureProvider const& input, auto const&, auto) {
            std::map<std::string, std::shared_ptr<MLMultiArray>> seen;
            for (auto const& name : input.featureNames()) {
                seen[name] = input.featureValue(name)->multiArrayValue();
            }
            // Recorded before the lookups below, because operator[] on `seen` adds a null entry
            // for a name that was not bound, and a later contains() on the record would then be
            // misled.
            calls.push_back(seen);
            // A batched call has a fixed number of rows, of which only valid_len are real: a
            // 256-row chunk holding 44 frames moves the position by 44. A call without valid_len
            // carries a single row.
            double const rows = seen.contains("valid_len") ? seen["valid_len"]->value(0) : 1.0;
            std::map<std::string, std::shared_ptr<MLFeatureValue>> out;
            bool const split = keys.vCacheKeys.has_value();
            for (std::size_t i = 0; i < keys.cacheKeys.size(); ++i) {
                auto const index = std::to_string(i);
                out[keys.cacheKeys[i]] = MLFeatureValue::make(seen[(split ? "k_cache" : "cache") + index]);
                if (split) {
                    out[(*keys.vCacheKeys)[i]] = MLFeatureValue::make(seen["v_cache" + index]);
                }
                // The new position goes into a fresh array. The record holds the input arrays by
                // pointer, so adding to the input in place would also change what calls says was
                // passed in.
                auto position = MLMultiArray::make({ 1 }, MLMultiArrayDataType::float32);
                position->setValue(0, seen["position" + index]->value(0) + rows);
                out[keys.positionKeys[i]] = MLFeatureValue::make(position);
            }
            // The two optional outputs go together: eosLogit is dereferenced without a check of
            // its own, so keys that set transformerOut must set it as well.
            if (keys.transformerOut) {
                out[*keys.transformerOut]
                    = MLFeatureValue::make(MLMultiArray::make({ 1, 1, 1024 }, MLMultiArrayDataType::float32));
                auto eos = MLMultiArray::make({ 1, 1, 1 }, MLMultiArrayDataType::float32);
                // -2.5 has an exact float representation, so the test can compare the returned
                // logit with plain equality.
                eos->setValue(0, -2.5);
                out[*keys.eosLogit] = MLFeatureValue::make(eos);
            }
            // Removing the name last lets any output be dropped, whichever branch wrote it; a name
            // that is not in the map changes nothing.
            out.erase(omit);
            return std::make_shared<MLDictionaryFeatureProvider>(std::move(out));
        });
    }
};

// Each layer holds 2048 floats per position: first the keys of all positions, 1024 apiece, then
// the values in the same order. `offset` is stored as given and not derived from seqLen, so a test
// can tell the two apart.
PocketTtsVoiceCacheSnapshot snapshot(int layers, std::int64_t seqLen, std::int64_t offset = 0)
{
    PocketTtsVoiceCacheSnapshot result;
    result.cacheSeqLen = seqLen;
    for (int i = 0; i < layers; ++i) {
        std::vector<float> cache(static_cast<std::size_t>(seqLen * 2048));
        for (std::size_t j = 0; j < cache.size(); ++j) {
            // The pattern is never zero and neighbours differ, so a zero read back means an
            // unfilled place and a shift by one shows. Floats 524287 and 524288, for example, are
            // 287.5 and 288.5.
            cache[j] = static_cast<float>(j % 1000) + 0.5F;
        }
        result.layers.push_back({ std::move(cache), offset });
    }
    return result;
}

TEST(PocketGenerationSteps, SnapshotsOfAnotherShapeAreRefused)
{
    struct Row {
        char const* name;
        PocketTtsVoiceCacheSnapshot snapshot;
        std::string message;
    };
    auto shortLayer = snapshot(2, 1);
    // One position per layer means 2048 floats; dropping one leaves 2047 in layer 0 while layer 1
    // remains correct, so the message has to name the right layer.
    shortLayer.layers[0].cache.pop_back();
    Row const rows[] = {
        { "other layer count", snapshot(3, 1), "voice snapshot layer count 3 != model layer count 2" },
        { "past capacity", snapshot(2, 513), "voice snapshot seqLen 513 exceeds model capacity 512" },
        { "a layer one float short", shortLayer, "voice snapshot layer 0 has 2047 floats, expected 2048" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // The shape checks do not depend on the layout, so the same message is expected with
        // combined and with split caches.
        for (bool split : { false, true }) {
            EXPECT_EQ(test::pocketProcessingFailure([&] { kvCacheState(row.snapshot, 2, split); }), row.message);
        }
    }
}

TEST(PocketGenerationSteps, SnapshotFillsKeysAndValuesAtTheirPlaceInBothLayouts)
{
    auto const full = snapshot(1, 512, 37);
    // The key half of the combined array has 512 positions of 16 x 64 = 1024 floats, so the keys
    // end at 524287 and the values start at 524288. At full length the snapshot has the same
    // boundary, which is why one index serves both sides.
    auto const half = 512 * 1024;
    auto combined = kvCacheState(full, 1, false);
    EXPECT_FALSE(combined.vCaches);
    EXPECT_EQ(combined.caches[0]->shape(), (std::vector<std::int64_t> { 2, 1, 512, 16, 64 }));
    EXPECT_EQ(combined.caches[0]->value(half - 1), full.layers[0].cache[half - 1]);
    EXPECT_EQ(combined.caches[0]->value(half), full.layers[0].cache[half]);
    // The position comes from the snapshot's offset, 37, and not from its 512 filled places.
    EXPECT_EQ(combined.positions[0]->value(0), 37.0);

    // With three positions the snapshot's keys are floats 0 to 3071 and its values start at 3072.
    // A copy that assumed the full-capacity boundary of 524288 would look for the values in the
    // wrong place, which the full snapshot above cannot reveal.
    auto const partial = snapshot(1, 3);
    auto split = kvCacheState(partial, 1, true);
    ASSERT_TRUE(split.vCaches);
    EXPECT_EQ(split.caches[0]->value(3 * 1024 - 1), partial.layers[0].cache[3 * 1024 - 1]);
    EXPECT_EQ(split.caches[0]->value(3 * 1024), 0.0); // positions past seqLen stay zero
    EXPECT_EQ((*split.vCaches)[0]->value(0), partial.layers[0].cache[3 * 1024]);
    // A snapshot of length zero has empty layer vectors and is still accepted, giving a state at
    // position 0.
    auto empty = kvCacheState(snapshot(1, 0), 1, false);
    EXPECT_EQ(empty.positions[0]->value(0), 0.0);
}

TEST(PocketGenerationSteps, DeepCopyCopiesEveryElementWhateverItsTypeAndSharesNothing)
{
    auto state = emptyKVCacheState(1, false);
    // An adopted output of another element type: the last element is the one a copy of four bytes apiece misses.
    auto wide = MLMultiArray::make({ 4 }, MLMultiArrayDataType::float64);
    // Two bytes per element here and eight in `wide`, so a copy that assumes four goes wrong in
    // either direction. The values written, 1.25 to 5.0 and 0.5 to 2.0, are exact in their types
    // and can be compared for equality.
    auto halves = MLMultiArray::make({ 4 }, MLMultiArrayDataType::float16);
    for (int i = 0; i < 4; ++i) {
        wide->setValue(i, 1.25 * (i + 1));
        halves->setValue(i, 0.5 * (i + 1));
    }
    state.caches[0] = wide;
    state.positions[0] = halves;
    auto const copy = state.deepCopy();
    EXPECT_FALSE(copy.vCaches);
    ASSERT_EQ(copy.caches[0]->dataType(), MLMultiArrayDataType::float64);
    // Compares the pointers: the copy must own another array, not share the adopted one.
    EXPECT_NE(copy.caches[0], wide);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(copy.caches[0]->value(i), 1.25 * (i + 1));
        EXPECT_EQ(copy.positions[0]->value(i), 0.5 * (i + 1));
    }
    // Writing to the source after the copy would show through if the storage were shared even
    // though the array objects differ.
    wide->setValue(0, 9.0);
    EXPECT_EQ(copy.caches[0]->value(0), 1.25);
    EXPECT_TRUE(emptyKVCacheState(2, true).deepCopy().vCaches);
}

TEST(PocketGenerationSteps, BatchedConditioningGoesIn256RowChunks)
{
    Transformer prefill(combinedKeys(1, false));
    auto state = emptyKVCacheState(1, false);
    // Zero frames from an empty source is a valid request that returns without running the model.
    syncWait(runCondPrefill({}, 0, state, prefill.model, prefill.keys));
    EXPECT_TRUE(prefill.calls.empty());

    std::vector<float> embeddings(300 * 1024);
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        // Each float equals its own index. The largest stays far below 2 to the power 24, so float
        // holds it exactly and a value read back tells which source element landed there.
        embeddings[i] = static_cast<float>(i);
    }
    embeddings.resize(299 * 1024 + 10); // the last frame reaches only ten floats
    syncWait(runCondPrefill(embeddings, 300, state, prefill.model, prefill.keys));
    // 300 frames split into 256 and 44. Both calls have the full 256-row shape, and valid_len
    // tells the model how many rows count.
    ASSERT_EQ(prefill.calls.size(), 2U);
    EXPECT_EQ(prefill.calls[0]["valid_len"]->value(0), 256.0);
    EXPECT_EQ(prefill.calls[1]["valid_len"]->value(0), 44.0);
    auto const& second = prefill.calls[1]["conditioning"];
    EXPECT_EQ(second->shape(), (std::vector<std::int64_t> { 1, 256, 1024 }));
    // The second chunk starts at frame 256, whose first float is 256 * 1024 = 262144.
    EXPECT_EQ(second->value(0), 262144.0);
    // Frame 299 is row 43 of the second chunk. Its ten floats end at column 9; the rest of that
    // row and the rows from 44 onwards must be zero, not leftovers of the first chunk.
    EXPECT_EQ(second->value(43 * 1024 + 9), embeddings.back());
    EXPECT_EQ(second->value(43 * 1024 + 10), 0.0);
    EXPECT_EQ(second->value(44 * 1024), 0.0);
    // 256 + 44 = 300: the state carries the position from one chunk to the next, and padding rows
    // do not count.
    EXPECT_EQ(cachePosition(state), 300);
}

TEST(PocketGenerationSteps, CapacityAndPositionAreCheckedBeforeAnyCall)
{
    Transformer prefill(combinedKeys(1, false));
    Transformer step(combinedKeys(1, true));
    // A one-layer combined state set to the given position, so that the limit can be tested
    // without feeding hundreds of rows.
    auto at = [](double position) {
        auto state = emptyKVCacheState(1, false);
        state.positions[0]->setValue(0, position);
        return state;
    };
    auto sequence = MLMultiArray::make({ 1, 1, 32 }, MLMultiArrayDataType::float32);
    auto bos = MLMultiArray::make({ 32 }, MLMultiArrayDataType::float32);
    struct Row {
        char const* name;
        std::function<void()> call;
        std::string message;
    };
    Row const rows[] = {
        { "conditioning past 512",
            [&] {
                auto state = at(500);
                // 500 + 13 = 513, one row past capacity, though the 13 rows would fit a chunk by
                // themselves.
                syncWait(runCondPrefill(std::vector<float>(13 * 1024), 13, state, prefill.model, prefill.keys));
            },
            "cond_prefill at KV cache position 500 with 13 rows exceeds model capacity 512" },
        { "step at 512",
            [&] {
                auto state = at(512);
                syncWait(runFlowLMStep(sequence, bos, state, step.model, step.keys));
            },
            "flowlm_step at KV cache position 512 with 1 rows exceeds model capacity 512" },
        { "non-finite position",
            [&] {
                // A NaN compares false with any limit, so a plain capacity comparison would let it
                // through; it needs a check of its own.
                auto state = at(std::nan(""));
                syncWait(runFlowLMStep(sequence, bos, state, step.model, step.keys));
            },
            "KV cache position is not finite (nan)" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(test::pocketProcessingFailure(row.call), row.message);
    }
    // Both models are shared by the rows above, so empty records show that each refusal came
    // before the model ran.
    EXPECT_TRUE(prefill.calls.empty());
    EXPECT_TRUE(step.calls.empty());
    // The last free place: 511 + 1 = 512 reaches capacity without exceeding it and must be
    // accepted.
    auto state = at(511);
    syncWait(runFlowLMStep(sequence, bos, state, step.model, step.keys));
    EXPECT_EQ(cachePosition(state), 512);
}

TEST(PocketGenerationSteps, FlowStepBindsItsLayoutAndReportsMissingOutputs)
{
    auto sequence = MLMultiArray::make({ 1, 1, 32 }, MLMultiArrayDataType::float32);
    auto bos = MLMultiArray::make({ 32 }, MLMultiArrayDataType::float32);
    Transformer combined(combinedKeys(2, true));
    auto state = emptyKVCacheState(2, false);
    auto [hidden, eos] = syncWait(runFlowLMStep(sequence, bos, state, combined.model, combined.keys));
    EXPECT_EQ(eos, -2.5F);
    EXPECT_EQ(hidden->count(), 1024);
    // The BOS embedding is bound as an input in the combined layout, while the split layout below
    // must leave it out although the caller passes it in both cases.
    EXPECT_TRUE(combined.calls[0].contains("bos_emb"));
    EXPECT_TRUE(combined.calls[0].contains("cache1"));

    // The standard names describe the split layout, with new_k_cacheN and new_v_cacheN as separate
    // outputs.
    Transformer split(PocketTtsLayerKeys::standard(2, true));
    auto splitState = emptyKVCacheState(2, true);
    syncWait(runFlowLMStep(sequence, bos, splitState, split.model, split.keys));
    EXPECT_FALSE(split.calls[0].contains("bos_emb"));
    EXPECT_TRUE(split.calls[0].contains("v_cache1"));
    EXPECT_EQ(cachePosition(splitState), 1);

    struct Row {
        char const* name;
        std::string omit;
        std::string message;
    };
    // Layers 0 and 1 are both used, so the message must carry the name of the output that is
    // absent and not just that of the first layer.
    Row const rows[] = {
        { "transformer", "transformer_out", "Missing flowlm_step transformer output" },
        { "eos", "is_eos", "Missing flowlm_step EOS logit" },
        { "cache", "new_k_cache1", "Missing flowlm_step cache output: new_k_cache1" },
        { "position", "new_position0", "Missing flowlm_step position output: new_position0" },
        { "values", "new_v_cache0", "Missing flowlm_step v-cache output: new_v_cache0" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // A new model and state for each row, so an output left out in one row cannot affect the
        // next.
        Transformer broken(PocketTtsLayerKeys::standard(2, true), row.omit);
        auto fresh = emptyKVCacheState(2, true);
        EXPECT_EQ(test::pocketProcessingFailure(
                      [&] { syncWait(runFlowLMStep(sequence, bos, fresh, broken.model, broken.keys)); }),
            row.message);
    }
    // Prefill keys name no transformer or EOS output. The step refuses them before running the
    // model, so this is an error in the keys and not a missing output.
    Transformer noOutputs(combinedKeys(1, false));
    auto fresh = emptyKVCacheState(1, false);
    EXPECT_EQ(test::pocketProcessingFailure(
                  [&] { syncWait(runFlowLMStep(sequence, bos, fresh, noOutputs.model, noOutputs.keys)); }),
        "flowlm_step layer keys missing transformer/eos outputs");
    EXPECT_TRUE(noOutputs.calls.empty());
}

TEST(PocketGenerationSteps, PrefillFeedsTheVoiceThenTheText)
{
    std::vector<float> const bos(1024, 7.0F);
    std::vector<std::vector<float>> const text { std::vector<float>(1024, 1.0F), std::vector<float>(1024, 2.0F) };
    PocketTtsVoiceData prompt;
    // Every row starts with its own number: BOS 7, voice 3 and 4, text 1 and 2. The first float of
    // each recorded row is then enough to establish the order.
    prompt.promptLength = 2;
    prompt.audioPrompt.assign(2 * 1024, 3.0F);
    prompt.audioPrompt[1024] = 4.0F;

    {
        Transformer cond(combinedKeys(1, false));
        // With no voice and no text there is nothing to feed, so the absent BOS is no error and
        // the state stays at position 0.
        auto state = syncWait(prefillKVCache({}, {}, std::nullopt, cond.model, cond.keys, cond.model, cond.keys, true));
        EXPECT_TRUE(cond.calls.empty());
        EXPECT_EQ(cachePosition(state), 0);
    }
    {
        SCOPED_TRACE("step path");
        Transformer cond(combinedKeys(1, false));
        // Without a batched model each row is a call of its own: one BOS, two voice rows and two
        // text rows make five.
        auto state = syncWait(prefillKVCache(prompt, text, bos, cond.model, cond.keys, nullptr, std::nullopt, true));
        ASSERT_EQ(cond.calls.size(), 5U);
        std::vector<double> const firsts { 7.0, 3.0, 4.0, 1.0, 2.0 };
        for (std::size_t i = 0; i < firsts.size(); ++i) {
            EXPECT_EQ(cond.calls[i]["conditioning"]->value(0), firsts[i]);
        }
        EXPECT_EQ(cachePosition(state), 5);
    }
    {
        SCOPED_TRACE("batched path");
        Transformer cond(combinedKeys(1, false));
        Transformer batched(combinedKeys(1, false));
        auto state
            = syncWait(prefillKVCache(prompt, text, bos, cond.model, cond.keys, batched.model, batched.keys, true));
        EXPECT_TRUE(cond.calls.empty());
        ASSERT_EQ(batched.calls.size(), 2U);
        // The voice phase joins the BOS to its two rows, 1 + 2 = 3, and the text goes in a second
        // call. The five rows would fit one chunk, but the phases are not merged.
        EXPECT_EQ(batched.calls[0]["valid_len"]->value(0), 3.0);
        // Row 2 of the first chunk is the second voice row, which starts with 4.
        EXPECT_EQ(batched.calls[0]["conditioning"]->value(2 * 1024), 4.0);
        EXPECT_EQ(batched.calls[1]["valid_len"]->value(0), 2.0);
        EXPECT_EQ(cachePosition(state), 5);
    }
    {
        SCOPED_TRACE("snapshot");
        Transformer cond(combinedKeys(1, false));
        PocketTtsVoiceData voice = prompt;
        // The snapshot takes precedence over the audio prompt that `voice` still carries. Only the
        // two text rows are fed, from 4 to 6, and no BOS is needed.
        voice.cacheSnapshot = snapshot(1, 4, 4);
        auto state
            = syncWait(prefillKVCache(voice, text, std::nullopt, cond.model, cond.keys, nullptr, std::nullopt, false));
        EXPECT_EQ(cond.calls.size(), 2U);
        EXPECT_EQ(cachePosition(state), 6);
    }
    Transformer cond(combinedKeys(1, false));
    // Only the first 63 characters are compared, so the expected text stops in the middle of a
    // word.
    EXPECT_EQ(test::pocketProcessingFailure([&] {
        syncWait(prefillKVCache(prompt, text, std::nullopt, cond.model, cond.keys, nullptr, std::nullopt, false));
    }).substr(0, 63),
        "PocketTTS v1 cloned-voice prefill requires bos_before_voice con");
    EXPECT_EQ(test::pocketProcessingFailure([&] {
        syncWait(
            prefillKVCache(prompt, text, std::vector<float>(32), cond.model, cond.keys, nullptr, std::nullopt, false));
    }),
        "bos_before_voice has 32 floats, expected 1024");
    EXPECT_TRUE(cond.calls.empty());
}

TEST(PocketGenerationSteps, RowArrayReadsAnyElementType)
{
    // The source has three dimensions and another element type; rowArray goes by the element count
    // and returns a { 1, 4 } row. Asking for five of the four values is refused rather than
    // padded.
    auto halves = MLMultiArray::make({ 1, 1, 4 }, MLMultiArrayDataType::float16);
    halves->setValue(3, -1.5);
    auto row = rowArray(*halves, 4);
    EXPECT_EQ(row->shape(), (std::vector<std::int64_t> { 1, 4 }));
    EXPECT_EQ(row->value(3), -1.5);
    EXPECT_EQ(test::pocketProcessingFailure([&] { rowArray(*halves, 5); }), "row source has 4 values, expected 5");
    // The source is as long as one frame, but a frame placed at 1 would run past its end.
    EXPECT_EQ(test::pocketProcessingFailure([&] { conditioningFrame(std::vector<float>(1024), 1, 1024); }),
        "conditioning frame at 1 needs 1024 floats, source has 1024");
}

} // namespace
} // namespace velquor::PocketTtsSynthesizer
