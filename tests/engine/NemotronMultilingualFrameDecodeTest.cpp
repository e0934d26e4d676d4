/*
 * Tests the frame-by-frame decode and the array helpers beneath it, mostly with small models whose
 * right answer can be worked out by hand. A frame marks its token in one slot, and a scripted
 * model answers with that token until it has been fed back, then with blank. The fixture holds the
 * configuration, the tokenizer and one decode state, which successive calls of run carry on like
 * chunks of a stream. Tests with several rows call SetUp again to start from a fresh state. The
 * call counts of the scripted models show which decode path served and how many steps it took.
 */
#include "engine/asr/multilingual/NemotronMultilingualFrameDecode.hpp"
#include "engine/HubFixture.hpp"
#include "engine/NemotronTestModels.hpp"
#include "engine/asr/ASRError.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>

namespace velquor {
namespace {

namespace arrays = NemotronMultilingualArrays;
namespace decode = NemotronMultilingualFrameDecode;
using lumora::syncWait;
using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelDescription;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using Array = std::shared_ptr<MLMultiArray>;

// Wider than the 17 logits, so a frame's width cannot be mistaken for the number of tokens; slots
// 16 to 23 stay zero in the frames built here.
constexpr std::int64_t dim = 24;
// Tokens are 0 to 15 and blank follows them, which makes blank + 1 = 17 logits.
constexpr std::int64_t blank = 16;
constexpr std::int64_t frenchTag = 14;
constexpr std::int64_t always = 13; // a frame of this token emits it at every step

// Values are written by flat index. An empty list leaves the array as it was allocated, which is
// how the larger states are made.
Array floatArray(std::vector<std::int64_t> shape, std::vector<double> values)
{
    auto array = MLMultiArray::make(std::move(shape), MLMultiArrayDataType::float32);
    for (std::size_t i = 0; i < values.size(); ++i) {
        array->setValue(static_cast<std::int64_t>(i), values[i]);
    }
    return array;
}

// [1, 24, T] with slot `tokens[t]` set at frame t (none for a negative entry).
Array encoded(std::vector<std::int64_t> const& tokens)
{
    auto array
        = MLMultiArray::make({ 1, dim, static_cast<std::int64_t>(tokens.size()) }, MLMultiArrayDataType::float32);
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        // A skipped frame stays all zero, which designedToken reads as blank. This relies on new
        // arrays being zero-filled.
        if (tokens[t] >= 0) {
            std::array<std::int64_t, 3> const at { 0, tokens[t], static_cast<std::int64_t>(t) };
            array->setValue(at, 1.0);
        }
    }
    return array;
}

// The same frames time-major, [1, T, 24].
Array projected(std::vector<std::int64_t> const& tokens)
{
    auto array
        = MLMultiArray::make({ 1, static_cast<std::int64_t>(tokens.size()), dim }, MLMultiArrayDataType::float32);
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        if (tokens[t] >= 0) {
            std::array<std::int64_t, 3> const at { 0, static_cast<std::int64_t>(t), tokens[t] };
            array->setValue(at, 1.0);
        }
    }
    return array;
}

// The designed models' rule: the frame's token unless it was the last one fed; `always` every time.
std::int64_t designedToken(MLMultiArray const& frame, std::int64_t fed)
{
    // The flat index equals the slot for a [1, 24, 1] frame and for a [1, 1, 24] one, so the rule
    // serves both layouts. A frame of token 3 gives 3 when 1 was fed and blank when 3 was fed;
    // that blank is what lets the decoder move on to the next frame.
    for (std::int64_t v = 0; v < blank; ++v) {
        if (frame.value(v) > 0.5) {
            return v == always || v != fed ? v : blank;
        }
    }
    return blank;
}

// A scripted fused model of one path, counting its calls; `failAt` throws at that call, `drop` leaves an output out.
struct ScriptedPath {
    explicit ScriptedPath(std::string input, bool returnsTokenId = false)
        : frameInput(std::move(input))
        , argmax(returnsTokenId)
    {
    }

    std::string frameInput; // "encoder" or "encoder_proj"
    bool argmax = false;
    int calls = 0;
    // Counted from 1 over the life of the object. Calls are incremented before the comparison, so
    // 0 means no failure.
    int failAt = 0;
    std::string drop;

    // The model refers back to this object, so the path must outlive it; the tests declare the
    // path before the set of models.
    std::shared_ptr<MLModel const> model()
    {
        return MLModel::scriptedForTesting(MLModelDescription {},
            [this](MLFeatureProvider const& input, auto const&, auto) -> std::shared_ptr<MLFeatureProvider> {
                if (++calls == failAt) {
                    throw std::runtime_error("step failed");
                }
                // The token fed is the one emitted last, or blank at the start of a stream.
                auto const fed = input.featureValue("token")->multiArrayValue()->value(0);
                // A call without this input, as when the script stands in for a bare decoder, is
                // answered with blank.
                auto const frame = input.featureValue(frameInput);
                auto const token
                    = frame ? designedToken(*frame->multiArrayValue(), static_cast<std::int64_t>(fed)) : blank;
                std::map<std::string, std::shared_ptr<MLFeatureValue>> out;
                if (argmax) {
                    auto id = MLMultiArray::make({ 1 }, MLMultiArrayDataType::int32);
                    id->setValue(0, static_cast<double>(token));
                    out["token_id"] = MLFeatureValue::make(id);
                } else {
                    auto logits = MLMultiArray::make({ 1, 1, 1, blank + 1 }, MLMultiArrayDataType::float32);
                    // The other 16 logits stay 0, so the largest one is the chosen token.
                    logits->setValue(token, 5.0);
                    out["logits"] = MLFeatureValue::make(logits);
                }
                // Each state output is its input plus one, so the stored state counts the steps
                // whose output the decoder kept.
                for (auto const* name : { "h_out", "c_out" }) {
                    auto const in
                        = input.featureValue(name == std::string("h_out") ? "h_in" : "c_in")->multiArrayValue();
                    out[name] = MLFeatureValue::make(floatArray({ 1 }, { in->value(0) + 1 }));
                }
                out.erase(drop);
                // No output has this name, so nothing was erased above; the token output is
                // replaced by a plain integer, which is present but holds no array.
                if (drop == "not an array") {
                    out[argmax ? "token_id" : "logits"] = MLFeatureValue::make(std::int64_t { 3 });
                }
                return std::make_shared<MLDictionaryFeatureProvider>(std::move(out));
            });
    }
};

class NemotronMultilingualFrameDecodeTest : public ::testing::Test {
protected:
    // Also called in the middle of tests to reset the state. It assigns and never appends, so a
    // second call gives the same start as the first.
    void SetUp() override
    {
        state = {};
        std::ofstream(vocabulary.path() / "tokenizer.json")
            << R"({"1": "▁the", "2": "▁cat", "3": "▁sat", "13": "▁la", "14": "<fr>", "15": "<ja>", "16": "<blank>"})";
        config.vocabSize = blank;
        config.blankIdx = blank;
        config.langTagTokenIds = { frenchTag, 15 };
        tokenizer = std::make_shared<NemotronMultilingualTokenizer const>(
            vocabulary.path() / "tokenizer.json", config.langTagTokenIds);
        state.hState = floatArray({ 1 }, { 0 });
        state.cState = floatArray({ 1 }, { 0 });
        // Blank as the last token marks the start of a stream; any real token here would be
        // suppressed if the first frame repeated it.
        state.lastToken = blank;
    }

    // Returns whether the frames emitted a token. The projection carries the same tokens as the
    // encoder output, so whichever path reads it must agree with the others. The state is kept
    // between calls, and frameBase shifts the frame numbers used for timings.
    bool run(NemotronMultilingualDecodeModels const& models, std::vector<std::int64_t> const& frames,
        bool withProjection = false, std::int64_t frameBase = 0)
    {
        return syncWait(decode::decodeFrames(models, config, tokenizer, encoded(frames),
            withProjection ? projected(frames) : nullptr, frameBase, state));
    }

    lumora::test::TemporaryFolder vocabulary;
    NemotronMultilingualStreamingConfig config;
    std::shared_ptr<NemotronMultilingualTokenizer const> tokenizer;
    NemotronMultilingualDecodeState state;
};

TEST(NemotronMultilingualArrays, ArgmaxReadsEveryTypeAndStrideAndNeverPicksNaN)
{
    auto const nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        char const* name;
        MLMultiArrayDataType type;
        std::vector<double> values;
        std::int64_t best;
    };
    // Ties go to the first index. A search that took a leading NaN as its best would stay at 0,
    // since no comparison with NaN is true; one that started from negative infinity with a strict
    // comparison would find nothing in the row that holds just that.
    for (auto const& row : std::vector<Row> { { "first of equal ones", MLMultiArrayDataType::float32, { 1, 3, 3 }, 1 },
             { "leading NaN", MLMultiArrayDataType::float32, { nan, -2, -1 }, 2 },
             { "NaN after the best", MLMultiArrayDataType::float32, { 4, nan, 1 }, 0 },
             { "negative infinity alone", MLMultiArrayDataType::float32, { -INFINITY }, 0 },
             { "float16", MLMultiArrayDataType::float16, { 0.5, 2, 1 }, 1 },
             { "float64", MLMultiArrayDataType::float64, { 0.5, 2, 9 }, 2 } }) {
        auto array = MLMultiArray::make({ static_cast<std::int64_t>(row.values.size()) }, row.type);
        for (std::size_t i = 0; i < row.values.size(); ++i) {
            array->setValue(static_cast<std::int64_t>(i), row.values[i]);
        }
        EXPECT_EQ(arrays::argmaxIndex(*array), row.best) << row.name;
    }

    // A padded row: the elements between the logical ones hold the largest values.
    std::vector<float> memory { 1, 100, 5, 100, 2, 100 };
    // Strides { 6, 2 } pick elements 0, 2 and 4, which are 1, 5 and 2, so the largest is at
    // logical index 1.
    auto const strided = MLMultiArray::make(memory.data(), { 1, 3 }, MLMultiArrayDataType::float32, { 6, 2 });
    EXPECT_EQ(arrays::argmaxIndex(*strided), 1);

    // With no elements, or none but NaN, there is no index to return, so the call must throw.
    for (auto const& refused :
        { MLMultiArray::make({ 0 }, MLMultiArrayDataType::float32), floatArray({ 2 }, { nan, nan }) }) {
        auto const error = test::thrownBy<ASRError>([&] { arrays::argmaxIndex(*refused); });
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
    }
}

TEST(NemotronMultilingualArrays, FramesAreCopiedThroughStridesAndNeverPastTheirBuffer)
{
    // [1, 2, 3] channel-major, stored with padding between channels.
    std::vector<float> memory { 1, 2, 3, -1, 4, 5, 6, -1 };
    // Channel 1 starts at element 4, so its frame 2 is element 4 + 2 = 6 and holds 6. Read as
    // packed, it would be element 3 + 2 = 5 and give 5.
    auto const source = MLMultiArray::make(memory.data(), { 1, 2, 3 }, MLMultiArrayDataType::float32, { 8, 4, 1 });
    auto const buffer = MLMultiArray::make({ 1, 2, 1 }, MLMultiArrayDataType::float32);
    auto const frame = arrays::copyEncoderFrame(*source, 2, buffer);
    // A buffer that fits is filled and handed back, which spares an allocation for each frame.
    EXPECT_EQ(frame, buffer);
    EXPECT_EQ(frame->value(0), 3);
    EXPECT_EQ(frame->value(1), 6);

    // Room for one value where a frame has two: the helper must return an array of its own and
    // leave the small one untouched, not write past its end.
    auto const small = MLMultiArray::make({ 1, 1, 1 }, MLMultiArrayDataType::float32);
    auto const own = arrays::copyEncoderFrame(*source, 1, small);
    EXPECT_NE(own, small);
    EXPECT_EQ(own->shape(), (std::vector<std::int64_t> { 1, 2, 1 }));
    EXPECT_EQ(own->value(1), 5);
    EXPECT_EQ(small->value(0), 0);

    auto const half = MLMultiArray::make({ 1, 3, 2 }, MLMultiArrayDataType::float16);
    // In the time-major layout this is frame 2, channel 1, so it comes out as the second value of
    // the row.
    half->setValue(std::array<std::int64_t, 3> { 0, 2, 1 }, 0.5);
    auto const row = arrays::projectedFrame(*half, 2);
    EXPECT_EQ(row->shape(), (std::vector<std::int64_t> { 1, 1, 2 }));
    EXPECT_EQ(row->value(1), 0.5);
    // The source has frames 0 to 2, so 3 is the first index past the end.
    EXPECT_THROW(arrays::encoderFrame(*source, 3), ASRError);

    std::vector<float> decoderMemory { 7, 0, 8, 0 };
    auto const decoderOut
        = MLMultiArray::make(decoderMemory.data(), { 1, 2, 2 }, MLMultiArrayDataType::float32, { 4, 2, 1 });
    // Two channels of two steps each: step 0 is elements 0 and 2, which are 7 and 8.
    auto const step = arrays::firstDecoderStep(*decoderOut);
    EXPECT_EQ(step->shape(), (std::vector<std::int64_t> { 1, 2, 1 }));
    EXPECT_EQ(step->value(1), 8);
}

// Frame j of band i holds 100 i + j + offset.
Array melOf(std::int64_t bands, std::int64_t frames, double offset)
{
    auto array = MLMultiArray::make({ 1, bands, frames }, MLMultiArrayDataType::float32);
    for (std::int64_t i = 0; i < bands; ++i) {
        for (std::int64_t j = 0; j < frames; ++j) {
            array->setValue(std::array<std::int64_t, 3> { 0, i, j }, 100.0 * i + j + offset);
        }
    }
    return array;
}

// One band over all its frames, so a whole row of an array can be compared at once.
std::vector<double> band(MLMultiArray const& array, std::int64_t i)
{
    std::vector<double> values;
    for (std::int64_t j = 0; j < array.shape()[2]; ++j) {
        values.push_back(array.value(std::array<std::int64_t, 3> { 0, i, j }));
    }
    return values;
}

TEST(NemotronMultilingualArrays, TheEncoderMelIsTheCachedFramesThenTheChunksOwn)
{
    struct Row {
        char const* name;
        bool cached;
        std::int64_t melFrames;
        std::vector<double> band1; // total 6 frames, pre-encode cache 2
    };
    // The window is 2 cached frames and 4 of the chunk. Band 1 of the cache is 100 + 0 + 1050 =
    // 1150, then 1151; the chunk's starts at 100 + 0 + 1 = 101. Without a cache the first two
    // frames are zero. A fifth chunk frame, 105, is dropped, and a chunk of two leaves zeros at
    // the end.
    for (auto const& row : std::vector<Row> { { "first chunk", false, 4, { 0, 0, 101, 102, 103, 104 } },
             { "with the cache", true, 4, { 1150, 1151, 101, 102, 103, 104 } },
             { "frames past the window dropped", true, 5, { 1150, 1151, 101, 102, 103, 104 } },
             { "a short chunk", true, 2, { 1150, 1151, 101, 102, 0, 0 } } }) {
        auto const cache = row.cached ? melOf(2, 2, 1050) : nullptr;
        auto const assembled = arrays::assembleEncoderMel(cache, *melOf(2, row.melFrames, 1), 6, 2, 2);
        EXPECT_EQ(assembled->shape(), (std::vector<std::int64_t> { 1, 2, 6 })) << row.name;
        EXPECT_EQ(band(*assembled, 1), row.band1) << row.name;
    }
    // The last two of the frames 100 to 104. A chunk shorter than the cache gives what it has
    // without padding, down to an array of no frames.
    EXPECT_EQ(band(*arrays::melCacheTail(*melOf(2, 5, 0), 2, 2), 1), (std::vector<double> { 103, 104 }));
    EXPECT_EQ(band(*arrays::melCacheTail(*melOf(2, 1, 0), 2, 2), 1), (std::vector<double> { 100 }));
    EXPECT_EQ(arrays::melCacheTail(*melOf(2, 0, 0), 2, 2)->shape(), (std::vector<std::int64_t> { 1, 2, 0 }));
}

// Each arrangement gives the designed tokens; the first loaded path serves every step.
TEST_F(NemotronMultilingualFrameDecodeTest, TheFirstLoadedPathDecodesAndEveryPathGivesTheSameTokens)
{
    auto const folder = test::NemotronTestModels::shared().modelFolder(NemotronChunkSize::ms1120);
    std::shared_ptr<MLModel const> const decoder = MLModel::load(folder / "decoder.mlmodelc");
    std::shared_ptr<MLModel const> const joint = MLModel::load(folder / "joint.mlmodelc");
    std::shared_ptr<MLModel const> const fused = MLModel::load(folder / "decoder_joint.mlmodelc");
    struct Row {
        char const* name;
        bool bare, b1, b2, b3, projection;
        char const* serving; // "b2", "b3" or "" for a real model
    };
    // Emitting a token takes two steps, one for the token and one for the blank after it; a
    // repeated or empty frame takes one. That is 2 + 1 + 1 + 2 + 2 + 1 + 1 + 2 = 12 calls for the
    // tokens 1, 2, 3, 1. The last 1 is emitted again because 3 came between.
    std::vector<std::int64_t> const frames { 1, 1, -1, 2, 3, 3, -1, 1 };
    // The rows add one path at a time over those already loaded, which fixes the order of
    // preference: B3, B2, B1, then bare. B3 also needs a projection, and without one the next path
    // serves.
    for (auto const& row : std::vector<Row> { { "bare", true, false, false, false, false, "" },
             { "B1 over bare", true, true, false, false, false, "" },
             { "B2 over B1", true, true, true, false, false, "b2" },
             { "B3 with a projection", true, true, true, true, true, "b3" },
             { "B3 without a projection falls to B2", false, false, true, true, false, "b2" } }) {
        // Declared before the models, which call back into them, and made anew for each row so the
        // counts start at 0.
        ScriptedPath b2 { "encoder", true };
        ScriptedPath b3 { "encoder_proj", false };
        NemotronMultilingualDecodeModels models;
        models.decoder = row.bare ? decoder : nullptr;
        models.joint = row.bare ? joint : nullptr;
        models.decoderJoint = row.b1 ? fused : nullptr;
        models.decoderJointArgmax = row.b2 ? b2.model() : nullptr;
        models.decoderJointNoEncProj = row.b3 ? b3.model() : nullptr;
        // Must come before the states are replaced below, as it sets them to single-element
        // arrays.
        SetUp();
        // The real fused and bare models carry [2, 1, 32] states.
        state.hState = floatArray({ 2, 1, 32 }, {});
        state.cState = floatArray({ 2, 1, 32 }, {});
        EXPECT_TRUE(run(models, frames, row.projection)) << row.name;
        EXPECT_EQ(state.accumulatedTokenIds, (std::vector<std::int64_t> { 1, 2, 3, 1 })) << row.name;
        EXPECT_EQ(state.lastToken, 1) << row.name;
        // The path not chosen must have no calls at all, so one path serves from the first step to
        // the last.
        EXPECT_EQ(b2.calls, std::string(row.serving) == "b2" ? 12 : 0) << row.name;
        EXPECT_EQ(b3.calls, std::string(row.serving) == "b3" ? 12 : 0) << row.name;
        // Four tokens were emitted in 12 steps: the state moves on with a token, and the state
        // output of a blank step is thrown away.
        EXPECT_EQ(state.hState->value(0), 4) << row.name;
    }
}

TEST_F(NemotronMultilingualFrameDecodeTest, EachMissingOutputNamesItsPath)
{
    ScriptedPath decoderStandIn { "encoder", false };
    struct Row {
        char const* name;
        // Puts the models of one path into an empty set, using the scripted path where an output
        // has to go missing.
        std::function<void(NemotronMultilingualDecodeModels&, ScriptedPath&)> arrange;
        std::string drop;
        char const* message;
        bool projection = false;
    };
    auto const folder = test::NemotronTestModels::shared().modelFolder(NemotronChunkSize::ms1120);
    std::shared_ptr<MLModel const> const decoder = MLModel::load(folder / "decoder.mlmodelc");
    for (auto const &row : std::vector<Row> { { "B3+B1 without logits",
                                                  [](auto&m, auto&p) {
                                                      p.frameInput = "encoder_proj";
                                                      m.decoderJointNoEncProj = p.model();
                                                  },
                                                  "logits", "B3+B1 fused decoder_joint_noencproj failed", true },
             { "B2 without token_id",
                 [](auto&m, auto&p) {
                     p.argmax = true;
                     m.decoderJointArgmax = p.model();
                 },
                 "token_id", "Triple-fused decoder_joint_argmax failed" },
             { "B2 with a token_id not an array",
                 [](auto&m, auto&p) {
                     p.argmax = true;
                     m.decoderJointArgmax = p.model();
                 },
                 "not an array", "Triple-fused decoder_joint_argmax failed" },
             { "B1 without c_out", [](auto&m, auto&p) { m.decoderJoint = p.model(); }, "c_out",
                 "Fused decoder_joint failed" },
             { "decoder without decoder_out",
                 [&](auto&m, auto&p) {
                     // The script returns logits and the two states but no decoder_out, so the
                     // bare decoder step cannot go on.
                     m.decoder = p.model();
                     // Any model will do here. The bare path counts as loaded only with both
                     // models present, and the decoder fails before the joint is reached.
                     m.joint = decoder;
                 },
                 "h_out", "Decoder failed" },
             { "joint without logits",
                 [&](auto&m, auto&) {
                     m.decoder = decoder;
                     // The real decoder succeeds first, then this joint answers with no outputs,
                     // so the failure is the joint's.
                     m.joint = MLModel::scriptedForTesting(MLModelDescription {}, [](auto const&, auto const&, auto) {
                         return std::make_shared<MLDictionaryFeatureProvider>(
                             std::map<std::string, std::shared_ptr<MLFeatureValue>> {});
                     });
                 },
                 "logits", "Joint failed" },
             { "decoder alone", [&](auto&m, auto&) { m.decoder = decoder; }, "",
                 "No decode path: need a fused decoder_joint (B1/B3/B2) or bare decoder+joint" },
             { "B3 without a projection", [](auto&m, auto&p) { m.decoderJointNoEncProj = p.model(); }, "",
                 "No decode path: need a fused decoder_joint (B1/B3/B2) or bare decoder+joint" } }) {
        ScriptedPath path { "encoder", false };
        path.drop = row.drop;
        NemotronMultilingualDecodeModels models;
        row.arrange(models, path);
        SetUp();
        state.hState = floatArray({ 2, 1, 32 }, {});
        state.cState = floatArray({ 2, 1, 32 }, {});
        // One frame is enough, since the first step already fails. The message is matched in part,
        // so text around it may change.
        auto const error = test::thrownBy<ASRError>([&] { run(models, { 1 }, row.projection); });
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed) << row.name;
        EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos) << row.name << ": " << error.what();
    }
}

TEST_F(NemotronMultilingualFrameDecodeTest, FramesTimingsLanguageAndTheSymbolCap)
{
    ScriptedPath fused { "encoder", false };
    NemotronMultilingualDecodeModels models;
    models.decoderJoint = fused.model();

    // An empty chunk is not an error: it reports no token, calls no model and leaves the last
    // token alone.
    EXPECT_FALSE(run(models, {}));
    EXPECT_EQ(fused.calls, 0);
    EXPECT_EQ(state.lastToken, blank);

    EXPECT_FALSE(run(models, { -1, -1 }));
    EXPECT_EQ(fused.calls, 2);
    // Two blank steps ran, yet the state is still 0, because a blank step's state output is not
    // kept.
    EXPECT_EQ(state.hState->value(0), 0);

    // The tag opens the stream: no timing, and it names the language once.
    EXPECT_TRUE(run(models, { frenchTag, 2 }, false, 100));
    EXPECT_EQ(state.accumulatedTokenIds, (std::vector<std::int64_t> { frenchTag, 2 }));
    EXPECT_EQ(state.firstDetectedLanguage, "fr");
    ASSERT_EQ(state.accumulatedTokenTimings.size(), 1U);
    auto const& timing = state.accumulatedTokenTimings[0];
    EXPECT_EQ(timing.token, "▁cat");
    // The frame is counted across the stream: base 100 plus index 1 is 101. At 0.08 s a frame the
    // token runs from 8.08 s to 8.16 s.
    EXPECT_DOUBLE_EQ(timing.startTime, 101 * 0.08);
    EXPECT_DOUBLE_EQ(timing.endTime, 102 * 0.08);
    EXPECT_EQ(timing.confidence, 1.0F);
    // A later tag is still a token, so the call returns true, but the language stays with the
    // first tag heard.
    EXPECT_TRUE(run(models, { 15 }));
    EXPECT_EQ(state.firstDetectedLanguage, "fr");

    // Ten symbols end a frame, the last frame included; the next frame starts from the tenth.
    fused.calls = 0;
    state.accumulatedTokenIds.clear();
    EXPECT_TRUE(run(models, { always, always }));
    // The cap ends a frame without a blank step, so two frames cost exactly 2 * 10 calls, each
    // with a token.
    EXPECT_EQ(fused.calls, 20);
    EXPECT_EQ(state.accumulatedTokenIds, std::vector<std::int64_t>(20, always));
    EXPECT_EQ(state.lastToken, always);
}

// A chunk failing part-way changes nothing, so its retry repeats no token.
TEST_F(NemotronMultilingualFrameDecodeTest, AChunkFailingPartWayLeavesTheStateAsItWas)
{
    ScriptedPath fused { "encoder", false };
    NemotronMultilingualDecodeModels models;
    models.decoderJoint = fused.model();
    EXPECT_TRUE(run(models, { 1 }));
    // The copy holds pointers to the same arrays, so the state check below compares array
    // identity: a failed chunk must leave the very same array in place.
    auto const before = state;

    // The first run took calls 1 and 2. Here 3 emits token 2, 4 is blank, 5 emits token 3 and 6
    // throws, so tokens were already gathered when the chunk failed.
    fused.failAt = fused.calls + 4; // after "cat" and "sat" were emitted
    EXPECT_THROW(run(models, { 2, 3, -1 }), std::runtime_error);
    EXPECT_EQ(state.accumulatedTokenIds, before.accumulatedTokenIds);
    EXPECT_EQ(state.accumulatedTokenTimings, before.accumulatedTokenTimings);
    EXPECT_EQ(state.hState, before.hState);
    EXPECT_EQ(state.lastToken, before.lastToken);

    // The call counter is now past failAt, so the retry runs through. Token 2 is emitted again
    // only because the last token went back to 1.
    EXPECT_TRUE(run(models, { 2, 3, -1 }));
    EXPECT_EQ(state.accumulatedTokenIds, (std::vector<std::int64_t> { 1, 2, 3 }));
}

TEST_F(NemotronMultilingualFrameDecodeTest, TokenArraysAreReusedUnlessTheSwitchIsPresent)
{
    test::EnvironmentChanges environment;
    ScriptedPath fused { "encoder", false };
    NemotronMultilingualDecodeModels models;
    models.decoderJoint = fused.model();
    models.tokenInputBuf = MLMultiArray::make({ 1, 1 }, MLMultiArrayDataType::int32);
    models.tokenLenBuf = MLMultiArray::make({ 1 }, MLMultiArrayDataType::int32);
    // A step feeds one token, so the length is written once here and not in the rows.
    models.tokenLenBuf->setValue(0, 1);
    struct Row {
        char const* name;
        std::optional<std::string> value;
        bool reused;
    };
    // The presence of the variable decides, not its value: "0" and an empty value switch the reuse
    // off just as any other would.
    for (auto const& row :
        std::vector<Row> { { "absent", std::nullopt, true }, { "\"0\"", "0", false }, { "empty", "", false } }) {
        environment.set("VELQUOR_DISABLE_TOKEN_PREALLOC", row.value);
        // A marker that is never fed as a token, so an untouched buffer can be told from a used
        // one.
        models.tokenInputBuf->setValue(0, -5);
        // Without the reset the last token would still be 3 from the row before, the frame would
        // decode to blank and run would return false.
        SetUp();
        EXPECT_TRUE(run(models, { 3 })) << row.name;
        // The steps feed blank and then 3, so a reused buffer ends with 3, while one passed over
        // still holds -5.
        EXPECT_EQ(models.tokenInputBuf->value(0) == 3, row.reused) << row.name;
    }
}

} // namespace
} // namespace velquor
