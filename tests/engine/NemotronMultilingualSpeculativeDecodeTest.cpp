/*
 * Checks that decoding a chunk window by window gives exactly what decoding it frame by frame
 * gives. In a window a batched joint classifies several projected frames at once; a frame that is
 * not blank is then drained through a fused model or the decoder and joint until blank or a cap of
 * ten tokens. Small models are generated by a script once per process, and wrappers around them
 * count calls, drop outputs or change the logits' layout. Chunks are built from lists of codes,
 * one per frame, and run against a decode state held by the fixture or the test. The table tests
 * call SetUp() again for each row, so rows do not inherit tokens or decoder state.
 */
#include "engine/asr/multilingual/NemotronMultilingualSpeculativeDecode.hpp"
#include "engine/CapturedOutput.hpp"
#include "engine/HubFixture.hpp"
#include "engine/asr/ASRError.hpp"
#include "platform/coreml/Float16.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLModelDescription.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "runtime/SyncWait.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>

namespace velquor {
namespace speculative_decode_test {
namespace {

namespace speculative = NemotronMultilingualSpeculativeDecode;
using lumora::syncWait;
using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelDescription;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using Array = std::shared_ptr<MLMultiArray>;
using Model = std::shared_ptr<MLModel const>;

// The channel count of the encoded frames, so a code ranges from 0 to 7; code 0 sets no channel.
constexpr std::int64_t codeSlots = 8;
constexpr std::int64_t blank = 16;
// Token ids 0 to 15 plus blank at 16, which makes blank the last class of the logits.
constexpr std::int64_t classes = 17;
// Passed to the script as well as used as the loop bound, so the seeded test never asks for a
// folder that was not written.
constexpr int seeds = 50;
constexpr double marker = 0.1; // the last channel of every projected frame: the model ignores it, the copies keep it

// The models of make_nemotron_speculative_models.py, written once per test process.
class SpeculativeModels {
public:
    // The script runs on first use, so tests that need no models do not pay for it. If the
    // constructor throws, the static stays uninitialised and the next caller runs the script
    // again.
    static SpeculativeModels& shared()
    {
        static SpeculativeModels models;
        return models;
    }

    Model design(std::string const& name) { return load(folder_.path() / "design" / (name + ".mlmodelc")); }
    // A model drawn for one seed, from a folder such as "seed7". The seed must be below `seeds`.
    Model seeded(int seed, std::string const& name)
    {
        return load(folder_.path() / ("seed" + std::to_string(seed)) / (name + ".mlmodelc"));
    }

private:
    SpeculativeModels()
        : folder_("speculative-models")
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/make_nemotron_speculative_models.py";
        auto const command
            = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "' " + std::to_string(seeds);
        // std::system waits for the script to end, so the files are complete once it returns. Any
        // status but zero stops here, before a test could fail less clearly on a missing model.
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("model script failed: " + command);
        }
    }

    Model load(std::filesystem::path const& path)
    {
        // Indexing inserts an empty slot on the first request and the reference fills it in place.
        // If loading throws, the slot stays empty and the next request tries again.
        auto& model = loaded_[path];
        if (!model) {
            model = MLModel::load(path);
        }
        return model;
    }

    // Declared before the map, so it is destroyed after it: the map lets go of its models before
    // their files are deleted.
    lumora::test::TemporaryFolder folder_;
    std::map<std::filesystem::path, Model> loaded_;
};

// A model that counts its calls and hands on a real model's outputs, one output left out at a named call or the
// logits laid out again with padding.
struct Spy {
    // Takes over the model that does the actual computing; without further settings the wrapper
    // changes nothing but the count.
    explicit Spy(Model wrapped)
        : real(std::move(wrapped))
    {
    }

    Model real;
    // Raised before it is compared with `dropAt`, so the first call is 1 and the default `dropAt`
    // of 0 matches no call.
    int calls = 0;
    int dropAt = 0; // the call that loses `drop`
    std::string drop;
    bool padLogits = false;

    // The returned model points back to this object, so the Spy must outlive it and stay where it
    // is. Several models made from one Spy add to the same counter.
    Model model()
    {
        // Hands on the real description, because code that reads shapes from it, such as the
        // window length, must see the same model.
        return MLModel::scriptedForTesting(
            real->modelDescription(), [this](MLFeatureProvider const& input, auto const& options, auto) {
                ++calls;
                auto const out = real->prediction(input, options);
                // The outputs are gathered in a new map so that one can be removed or replaced
                // without touching the real model's result.
                std::map<std::string, std::shared_ptr<MLFeatureValue>> features;
                for (auto const& name : out->featureNames()) {
                    features[name] = out->featureValue(name);
                }
                if (calls == dropAt) {
                    features.erase(drop);
                }
                if (padLogits) {
                    // Expects a four-dimensional "logits" output, so `padLogits` may be set only
                    // on a wrapper around the batched joint.
                    features["logits"] = MLFeatureValue::make(padded(*features["logits"]->multiArrayValue()));
                }
                return std::make_shared<MLDictionaryFeatureProvider>(std::move(features));
            });
    }

    // The same [1, K, 1, V] values two elements apart, rows padded further, the padding holding the largest values.
    static Array padded(MLMultiArray const& logits)
    {
        auto const& shape = logits.shape();
        // With 17 classes a row takes 2 * 17 + 3 = 37 floats: class v lies at 2v, the last one at
        // 32, and the rest is padding.
        auto const rowStride = 2 * shape[3] + 3;
        // The fill of 1e30 exceeds the models' logits, so a reader that ignores the strides picks
        // padding and gives a wrong class.
        auto memory = std::make_shared<std::vector<float>>(static_cast<std::size_t>(shape[1] * rowStride), 1e30F);
        // The array does not own the memory it is given. The deleter does nothing but hold the
        // shared pointer, which keeps the buffer alive as long as the array.
        auto array = MLMultiArray::make(memory->data(), shape, MLMultiArrayDataType::float32,
            { shape[1] * rowStride, rowStride, 2 * shape[3], 2 }, [memory](void*) {});
        // Both calls take the logical index, so the strides of either side are applied inside and
        // the gaps keep their fill.
        for (std::int64_t i = 0; i < logits.count(); ++i) {
            array->setValue(i, logits.value(i));
        }
        return array;
    }
};

// A chunk whose frame t carries the code frames[t]: encoded [1, 8, T] and projected [1, T, width].
struct Chunk {
    Array encoded;
    Array projected;
};

// Each frame becomes a one-hot vector. For {1, 4, 1}, frame 1 sets encoded [0, 4, 1] and projected
// [0, 1, 4] to 1; the two arrays have channel and time in opposite order. An empty list gives
// arrays with a time dimension of zero.
Chunk chunkOf(std::vector<int> const& frames, MLMultiArrayDataType projectionType = MLMultiArrayDataType::float32,
    std::int64_t width = 640)
{
    auto const count = static_cast<std::int64_t>(frames.size());
    Chunk chunk { MLMultiArray::make({ 1, codeSlots, count }, MLMultiArrayDataType::float32),
        MLMultiArray::make({ 1, count, width }, projectionType) };
    for (std::int64_t t = 0; t < count; ++t) {
        auto const code = frames[static_cast<std::size_t>(t)];
        // Written for code 0 as well, so a projected frame is never all zeros and a copied row can
        // be told from an untouched one.
        chunk.projected->setValue(std::array<std::int64_t, 3> { 0, t, width - 1 }, marker);
        // Code 0 leaves both vectors without a set channel and relies on new arrays being zeroed.
        if (code > 0) {
            chunk.encoded->setValue(std::array<std::int64_t, 3> { 0, code, t }, 1.0);
            chunk.projected->setValue(std::array<std::int64_t, 3> { 0, t, code }, 1.0);
        }
    }
    return chunk;
}

Array zeros(std::vector<std::int64_t> shape)
{
    return MLMultiArray::make(std::move(shape), MLMultiArrayDataType::float32);
}

// Reads in logical order, so padding is left out and arrays of different layout compare by value.
// Widening to double is exact, which makes equality of two lists a strict test.
std::vector<double> valuesOf(MLMultiArray const& array)
{
    std::vector<double> values;
    for (std::int64_t i = 0; i < array.count(); ++i) {
        values.push_back(array.value(i));
    }
    return values;
}

// The drain models of a path: "b3", "b2", "b1", "bare" or "none" (the decoder alone).
struct DrainModels {
    // Loads all five models whatever the path; the path only decides later which of them are
    // offered to the decode. The source maps a file name to a model, so the caller chooses the
    // family.
    explicit DrainModels(std::string const& path, std::function<Model(std::string const&)> const& source)
        : decoder(source("decoder"))
        , joint(source("joint"))
        , b1(source("decoder_joint"))
        , b2(source("decoder_joint_argmax"))
        , b3(source("decoder_joint_noencproj"))
        , path_(path)
    {
    }

    Spy decoder, joint, b1, b2, b3;

    // Offers the decoder and at most one drain model, so the decode cannot quietly take another
    // path than the row names; "none" leaves only the decoder. Each call makes new wrappers around
    // the same counters, so counts must be read before a second decode runs.
    NemotronMultilingualDecodeModels models()
    {
        NemotronMultilingualDecodeModels models;
        models.decoder = decoder.model();
        models.joint = path_ == "bare" ? joint.model() : nullptr;
        models.decoderJoint = path_ == "b1" ? b1.model() : nullptr;
        models.decoderJointArgmax = path_ == "b2" ? b2.model() : nullptr;
        models.decoderJointNoEncProj = path_ == "b3" ? b3.model() : nullptr;
        return models;
    }

    // The decoder is left out because it also runs once per window, which would blur how many
    // drain steps there were. Only the offered path can add to the sum.
    int drainCalls() const { return joint.calls + b1.calls + b2.calls + b3.calls; }

private:
    std::string path_;
};

class NemotronMultilingualSpeculativeDecodeTest : public ::testing::Test {
protected:
    // Also called by hand for each table row. It renews the vocabulary, tokenizer and state but
    // not the statistics, which rows clear themselves.
    void SetUp() override
    {
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the tokenizer reads it. Ids 14 and 15 are language tags, the others shown are
        // words or blank.
        std::ofstream(vocabulary.path() / "tokenizer.json")
            << R"({"1": "▁the", "2": "▁cat", "3": "▁sat", "13": "▁la", "14": "<fr>", "15": "<ja>", "16": "<blank>"})";
        config.vocabSize = blank;
        config.blankIdx = blank;
        config.langTagTokenIds = { 14, 15 };
        tokenizer = std::make_shared<NemotronMultilingualTokenizer const>(
            vocabulary.path() / "tokenizer.json", config.langTagTokenIds);
        state = freshState();
    }

    // The start of a stream: two layers of zero state and blank as the last token. Each call
    // allocates new arrays, so two fresh states share nothing.
    static NemotronMultilingualDecodeState freshState()
    {
        NemotronMultilingualDecodeState fresh;
        fresh.hState = zeros({ 2, 1, 32 });
        fresh.cState = zeros({ 2, 1, 32 });
        fresh.lastToken = blank;
        return fresh;
    }

    static Model design(std::string const& name) { return SpeculativeModels::shared().design(name); }

    // The window length is read first because the model is moved away on the next line.
    static NemotronMultilingualBatchedJoint batchedOver(Model model)
    {
        NemotronMultilingualBatchedJoint batched;
        batched.jointNoEncProjBatchedK = speculative::windowLength(model->modelDescription());
        batched.jointNoEncProjBatched = std::move(model);
        return batched;
    }

    // Runs against the fixture's state and statistics, so successive calls continue one stream;
    // `frameBase` is the number of frames before this chunk and shifts the token timings.
    bool speculativeRun(NemotronMultilingualDecodeModels const& models, NemotronMultilingualBatchedJoint& batched,
        Chunk const& chunk, std::int64_t frameBase = 0)
    {
        return syncWait(speculative::speculativeDecode(
            models, batched, config, tokenizer, chunk.encoded, chunk.projected, frameBase, state, statistics));
    }

    lumora::test::TemporaryFolder vocabulary;
    NemotronMultilingualStreamingConfig config;
    std::shared_ptr<NemotronMultilingualTokenizer const> tokenizer;
    NemotronMultilingualDecodeState state;
    NemotronMultilingualSpeculativeStatistics statistics;
};

// Compares without tolerance, decoder states included. That is fair because both decodes feed the
// same inputs to the same models, and a skipped or repeated decoder step would show in the states
// even if the tokens matched.
void expectSameDecode(NemotronMultilingualDecodeState const& speculativeState,
    NemotronMultilingualDecodeState const& perFrameState, std::string const& name)
{
    EXPECT_EQ(speculativeState.accumulatedTokenIds, perFrameState.accumulatedTokenIds) << name;
    EXPECT_EQ(speculativeState.accumulatedTokenTimings, perFrameState.accumulatedTokenTimings) << name;
    EXPECT_EQ(speculativeState.lastToken, perFrameState.lastToken) << name;
    EXPECT_EQ(valuesOf(*speculativeState.hState), valuesOf(*perFrameState.hState)) << name;
    EXPECT_EQ(valuesOf(*speculativeState.cState), valuesOf(*perFrameState.cState)) << name;
    EXPECT_EQ(speculativeState.firstDetectedLanguage, perFrameState.firstDetectedLanguage) << name;
}

TEST(NemotronMultilingualSpeculativeWindow, TheWindowIsTheProjectionInputsSecondDimension)
{
    struct Row {
        char const* name;
        std::optional<std::vector<std::int64_t>> shape;
        std::int64_t window;
    };
    // A missing input, a shape without a second dimension and a dimension of zero all fall back to
    // 8, so a window can never be empty and stall the decode.
    for (auto const& row : std::vector<Row> { { "sixteen frames", std::vector<std::int64_t> { 1, 16, 640 }, 16 },
             { "eight frames", std::vector<std::int64_t> { 1, 8, 640 }, 8 },
             { "one dimension", std::vector<std::int64_t> { 640 }, 8 },
             { "no frames", std::vector<std::int64_t> { 1, 0, 640 }, 8 }, { "no such input", std::nullopt, 8 } }) {
        MLModelDescription description;
        if (row.shape) {
            description.inputs.push_back({ "encoder_proj", MLMultiArrayDataType::float32, *row.shape, {} });
        }
        EXPECT_EQ(speculative::windowLength(description), row.window) << row.name;
    }
    // Reads a generated model's own description, to show that the name and shape assumed above
    // match what is loaded.
    EXPECT_EQ(speculative::windowLength(
                  SpeculativeModels::shared().design("joint_noencproj_batched_k16")->modelDescription()),
        16);
}

TEST(NemotronMultilingualSpeculativeWindow, APositionsClassIsItsFirstLargestValueAndNaNNeverWins)
{
    auto const nan = std::numeric_limits<double>::quiet_NaN();
    // The most negative finite float. A value must lie strictly above it to win, so a row of such
    // values, of minus infinity or of NaN has no winner.
    auto const lowest = -static_cast<double>(std::numeric_limits<float>::max());
    struct Row {
        char const* name;
        MLMultiArrayDataType type;
        bool padded;
        std::vector<double> values; // position 1 of [1, 2, 1, 4]; position 0 holds 100 everywhere
        std::int64_t chosen;
    };
    // None of position 1's rows expects class 0, which is what position 0 gives, so reading the
    // wrong position cannot pass. Where nothing wins, the blank argument 16 comes back although
    // the array has only four classes. The remaining rows repeat the rule for padded float32 and
    // for the two other float types.
    for (auto const& row :
        std::vector<Row> { { "the largest", MLMultiArrayDataType::float32, false, { 1, 3, 2, 0 }, 1 },
            { "the first of equal ones", MLMultiArrayDataType::float32, false, { 1, 3, 3, 0 }, 1 },
            { "NaN before the largest", MLMultiArrayDataType::float32, false, { nan, 1, 2, nan }, 2 },
            { "only NaN is blank", MLMultiArrayDataType::float32, false, { nan, nan, nan, nan }, blank },
            { "only the most negative is blank", MLMultiArrayDataType::float32, false,
                { lowest, -INFINITY, lowest, lowest }, blank },
            { "padded float32", MLMultiArrayDataType::float32, true, { 1, 3, 3, 0 }, 1 },
            { "padded NaN", MLMultiArrayDataType::float32, true, { nan, 1, 2, nan }, 2 },
            { "float16", MLMultiArrayDataType::float16, false, { 0.5, 0.25, 2, 2 }, 2 },
            { "float64", MLMultiArrayDataType::float64, false, { 0.5, 9, 2, 2 }, 1 } }) {
        auto array = MLMultiArray::make({ 1, 2, 1, 4 }, row.type);
        for (std::int64_t v = 0; v < 4; ++v) {
            // Index v is position 0 and index 4 + v position 1. The 100s exceed the values of
            // position 1, so a scan that strays into its neighbour gives another class.
            array->setValue(v, 100);
            array->setValue(4 + v, row.values[static_cast<std::size_t>(v)]);
        }
        if (row.padded) {
            array = Spy::padded(*array);
        }
        EXPECT_EQ(speculative::windowClass(*array, 1, blank), row.chosen) << row.name;
        EXPECT_EQ(speculative::windowClass(*array, 0, blank), 0) << row.name;
    }
}

// Rows of the fixed design: code 1 is blank, 2 and 3 their own token once, 4 always "the", 5 a tie of 2 and 3, 6 and 7
// the tags <fr> and <ja>; the zero frame would give "la".
TEST_F(NemotronMultilingualSpeculativeDecodeTest, WindowsDecideBlankRunsAndDrainTheirHits)
{
    struct Row {
        char const* name;
        char const* batchedModel;
        std::string drain;
        std::vector<int> frames;
        std::vector<std::int64_t> tokens;
        std::vector<std::int64_t> timedFrames;
        // The first count is the sum of the other two, as a window either passes as all blank or
        // ends at its first hit.
        std::array<std::int64_t, 3> windows; // total, all blank, hit
        // One decoder call per window, since its output serves all frames up to the first hit. The
        // bare path adds one for each drain step.
        int decoderCalls;
        int drainCalls;
        std::optional<std::string> language = std::nullopt;
        bool padded = false;
    };
    // Twenty frames do not divide evenly: windows of eight take 8, 8 and 4 frames, windows of
    // sixteen take 16 and 4.
    std::vector<int> const twentyBlank(20, 1);
    std::vector<int> hitAt12 = twentyBlank;
    hitAt12[12] = 3;
    std::vector<std::int64_t> const tenThe(10, 1);
    auto const cappedThenDrained = std::vector<std::int64_t> { 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    // For {1, 4, 1} the first window hits at frame 1. Its class is the first token and nine drain
    // calls bring the frame to ten tokens; a second window then starts at frame 2 and is blank.
    // That makes two windows, and 2 + 9 = 11 decoder calls on the bare path. Code 2 needs one
    // drain call, which answers blank. Tags are kept as tokens but get no timing, and the first
    // one sets the language.
    for (auto const& row : std::vector<Row> { { "no frames", "k8", "b3", {}, {}, {}, { 0, 0, 0 }, 0, 0 },
             { "three frames in a window of eight", "k8", "b3", { 1, 1, 1 }, {}, {}, { 1, 1, 0 }, 1, 0 },
             { "twenty blank frames", "k8", "b3", twentyBlank, {}, {}, { 3, 3, 0 }, 3, 0 },
             { "a hit at position 2", "k8", "b3", { 1, 1, 2, 1, 1, 1, 1, 1, 1, 1 }, { 2 }, { 2 }, { 2, 1, 1 }, 2, 1 },
             { "a hit on the last frame", "k8", "b3", { 1, 1, 1, 1, 3 }, { 3 }, { 4 }, { 1, 0, 1 }, 1, 1 },
             { "a drain never answering blank", "k8", "b3", { 1, 4, 1 }, tenThe, std::vector<std::int64_t>(10, 1),
                 { 2, 1, 1 }, 2, 9 },
             { "drained through B2", "k8", "b2", { 1, 4, 1 }, tenThe, std::vector<std::int64_t>(10, 1), { 2, 1, 1 }, 2,
                 9 },
             { "drained through B1", "k8", "b1", { 1, 4, 1 }, tenThe, std::vector<std::int64_t>(10, 1), { 2, 1, 1 }, 2,
                 9 },
             { "drained through the decoder and joint", "k8", "bare", { 1, 4, 1 }, tenThe,
                 std::vector<std::int64_t>(10, 1), { 2, 1, 1 }, 11, 9 },
             { "tied logits", "k8", "b3", { 5 }, { 2 }, { 0 }, { 1, 0, 1 }, 1, 1 },
             { "tags", "k8", "b3", { 6, 2, 7 }, { 14, 2, 15 }, { 1 }, { 3, 0, 3 }, 3, 3, "fr" },
             { "a window of sixteen", "k16", "b3", twentyBlank, {}, {}, { 2, 2, 0 }, 2, 0 },
             { "a window of sixteen with a hit", "k16", "b3", hitAt12, { 3 }, { 12 }, { 2, 1, 1 }, 2, 1 },
             { "float16 logits", "k8_f16", "b3", { 1, 1, 2, 1, 4, 1 }, cappedThenDrained,
                 { 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4 }, { 3, 1, 2 }, 3, 10 },
             { "padded logits", "k8", "b3", { 1, 1, 2, 1, 4, 1 }, cappedThenDrained,
                 { 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4 }, { 3, 1, 2 }, 3, 10, std::nullopt, true } }) {
        // Gives the row a fresh state; the statistics are cleared separately because SetUp()
        // leaves them alone.
        SetUp();
        statistics = {};
        DrainModels drain { row.drain, design };
        Spy batchedJoint { design(std::string("joint_noencproj_batched_") + row.batchedModel) };
        batchedJoint.padLogits = row.padded;
        auto batched = batchedOver(batchedJoint.model());
        auto const chunk = chunkOf(row.frames);
        // The copy shares the state arrays by pointer. It serves as the starting point of the
        // second decode, which holds only if the first one does not write into those arrays.
        auto const before = state;

        // The base of 10 makes a timing that forgets the chunk's position visible. The return
        // value tells whether the chunk emitted a token.
        EXPECT_EQ(speculativeRun(drain.models(), batched, chunk, 10), !row.tokens.empty()) << row.name;
        EXPECT_EQ(state.accumulatedTokenIds, row.tokens) << row.name;
        std::vector<std::int64_t> timed;
        for (auto const& timing : state.accumulatedTokenTimings) {
            // Turns seconds back into a frame of this chunk: frame 2 starts at (10 + 2) * 0.08 =
            // 0.96 s, and 0.96 / 0.08 - 10 gives 2. Rounding absorbs the error of the division.
            timed.push_back(std::llround(timing.startTime / 0.08) - 10);
            EXPECT_NEAR(timing.endTime - timing.startTime, 0.08, 1e-9) << row.name;
        }
        EXPECT_EQ(timed, row.timedFrames) << row.name;
        EXPECT_EQ(state.firstDetectedLanguage, row.language) << row.name;
        EXPECT_EQ((std::array {
                      statistics.specWindowsTotal, statistics.specWindowsAllBlank, statistics.specWindowsHitNonBlank }),
            row.windows)
            << row.name;
        // Read before the frame-by-frame decode below, which runs on the same wrappers and raises
        // the same counters.
        EXPECT_EQ(drain.decoder.calls, row.decoderCalls) << row.name;
        EXPECT_EQ(drain.drainCalls(), row.drainCalls) << row.name;
        if (row.tokens.empty()) {
            // Compares pointers, not values: without a token the decoder's new state must be
            // discarded and the old array kept.
            EXPECT_EQ(state.hState, before.hState) << row.name;
            EXPECT_EQ(state.lastToken, blank) << row.name;
        }
        if (row.frames.size() == 3 && row.tokens.empty()) {
            // Rows past the window are zeros, and the joint's answer there ("la") was never read.
            auto const rows = valuesOf(*batched.encProjBatchReusable);
            // Index 1919 is the last channel of the third row. Finding the marker there shows that
            // whole rows were copied up to the end of the chunk.
            EXPECT_EQ(rows[3 * 640 - 1], static_cast<float>(marker)) << row.name;
            EXPECT_TRUE(std::all_of(rows.begin() + 3 * 640, rows.end(), [](double v) { return v == 0; })) << row.name;
        }

        // The per-frame decode of the same frames agrees.
        auto const speculativeState = state;
        // Rewinds to the state before the chunk, so both decodes start alike and only the method
        // differs.
        state = before;
        auto const perFrameEmitted = syncWait(NemotronMultilingualFrameDecode::decodeFrames(
            drain.models(), config, tokenizer, chunk.encoded, chunk.projected, 10, state));
        EXPECT_EQ(perFrameEmitted, !row.tokens.empty()) << row.name;
        expectSameDecode(speculativeState, state, row.name);
    }
}

TEST_F(NemotronMultilingualSpeculativeDecodeTest, AFloat16ProjectionDrainsExactly)
{
    DrainModels drain { "b3", design };
    auto models = drain.models();
    // Supplying the step buffer lets the test look at the frame the drain was given.
    models.encoderProjStepBuf = zeros({ 1, 1, 640 });
    auto batched = batchedOver(design("joint_noencproj_batched_k8"));
    EXPECT_TRUE(speculativeRun(models, batched, chunkOf({ 1, 2, 4 }, MLMultiArrayDataType::float16)));
    EXPECT_EQ(state.accumulatedTokenIds, (std::vector<std::int64_t> { 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }));
    // 0.1 has no exact binary form and rounds differently in 16 and 32 bits: about 0.09998 as a
    // half. The next check makes sure the two differ, since otherwise the comparisons below could
    // not tell a converted value from a recomputed one.
    auto const half = static_cast<double>(lumora::coreml::halfToFloat(lumora::coreml::floatToHalf(marker)));
    EXPECT_NE(half, static_cast<double>(static_cast<float>(marker)));
    EXPECT_EQ(models.encoderProjStepBuf->value(639), half); // the drained frame, converted exactly
    // Channel 4 is set, so the buffer holds the frame with code 4, the last one drained.
    EXPECT_EQ(models.encoderProjStepBuf->value(4), 1);
    // Index 639 is the last channel of the window's first row, so the copy into the window
    // converts the half values exactly too.
    EXPECT_EQ(batched.encProjBatchReusable->value(639), half);
}

// A failure anywhere leaves the chunk's tokens out and the state as it was; the windows evaluated stay counted.
TEST_F(NemotronMultilingualSpeculativeDecodeTest, EachMissingOutputNamesItsEvaluationAndTheChunkKeepsNothing)
{
    struct Row {
        char const* name;
        std::string drain;
        std::string spy; // "decoder", "batched" or the drain model's path
        std::string drop;
        int dropAt;
        char const* message;
    };
    // Dropping at call 2 lets the first call succeed. For the window decoder and the batched joint
    // that is the second window, after the first frame reached its cap. On the bare path the
    // decoder's first call belongs to the window, so its second is the first drain step. The last
    // row drops nothing: the window hits and finds no model to drain with.
    for (auto const& row :
        std::vector<Row> { { "window decoder", "b3", "decoder", "h_out", 2, "Speculative decoder failed" },
            { "batched joint", "b3", "batched", "logits", 2, "Speculative joint_noencproj_batched failed" },
            { "drain B3+B1", "b3", "b3", "c_out", 2, "Drain B3+B1 failed" },
            { "drain B2", "b2", "b2", "token_id", 2, "Drain B2 failed" },
            { "drain B1", "b1", "b1", "logits", 2, "Drain B1 failed" },
            { "drain decoder", "bare", "decoder", "decoder_out", 2, "Drain decoder failed" },
            { "drain joint", "bare", "bare", "logits", 2, "Drain joint failed" },
            { "no drain path", "none", "", "", 0,
                "No decode path: need a fused decoder_joint (B1/B3/B2) or bare decoder+joint" } }) {
        SetUp();
        statistics = {};
        // A token from an earlier chunk, which has to survive when this chunk is given up.
        state.accumulatedTokenIds = { 3 };
        DrainModels drain { row.drain, design };
        Spy batchedJoint { design("joint_noencproj_batched_k8") };
        // Names that match no branch, "bare" and the empty one, end at the joint. For the row
        // without a drain path this is harmless, as `dropAt` is 0 there.
        auto* const spy = row.spy == "decoder" ? &drain.decoder
            : row.spy == "batched"             ? &batchedJoint
            : row.spy == "b3"                  ? &drain.b3
            : row.spy == "b2"                  ? &drain.b2
            : row.spy == "b1"                  ? &drain.b1
                                               : &drain.joint;
        spy->drop = row.drop;
        spy->dropAt = row.dropAt;
        auto batched = batchedOver(batchedJoint.model());
        auto const before = state;

        // "the" drained to the cap, then "cat": the failure comes after tokens were emitted.
        auto const error = test::thrownBy<ASRError>([&] {
            speculativeRun(drain.models(), batched, chunkOf({ 4, 2 }));
        });
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed) << row.name;
        EXPECT_EQ(error.detail(), row.message) << row.name;
        EXPECT_EQ(state.accumulatedTokenIds, before.accumulatedTokenIds) << row.name;
        EXPECT_TRUE(state.accumulatedTokenTimings.empty()) << row.name;
        // Pointer equality again: the state advanced during the chunk must not be stored when the
        // chunk fails.
        EXPECT_EQ(state.hState, before.hState) << row.name;
        EXPECT_EQ(state.lastToken, blank) << row.name;
        EXPECT_FALSE(state.firstDetectedLanguage) << row.name;
        EXPECT_GE(statistics.specWindowsTotal, 1) << row.name;
        // Must hold after a failure too, so a window is counted only once its outcome is known;
        // one whose joint failed appears in none of the counts.
        EXPECT_EQ(statistics.specWindowsTotal, statistics.specWindowsAllBlank + statistics.specWindowsHitNonBlank)
            << row.name;
    }
}

TEST_F(NemotronMultilingualSpeculativeDecodeTest, UnusableLogitsAreRefusedNamingTheBatchedJoint)
{
    struct Row {
        char const* name;
        std::vector<std::int64_t> shape;
        MLMultiArrayDataType type;
    };
    // Each row breaks one condition for reading a class: the rank, a floating-point type, at least
    // one class, and enough positions. In the last row the chunk fills three positions but the
    // logits have two, so reading the third would run past the array.
    for (auto const& row : std::vector<Row> { { "three dimensions", { 1, 8, classes }, MLMultiArrayDataType::float32 },
             { "integers", { 1, 8, 1, classes }, MLMultiArrayDataType::int32 },
             { "no class", { 1, 8, 1, 0 }, MLMultiArrayDataType::float32 },
             { "fewer positions than the window", { 1, 2, 1, classes }, MLMultiArrayDataType::float32 } }) {
        SetUp();
        DrainModels drain { "b3", design };
        // Built over the real joint first, which sets the window length to 8; only the model is
        // then replaced by one that returns the row's array.
        auto batched = batchedOver(design("joint_noencproj_batched_k8"));
        // The callback holds `row` by reference, which is valid because the model is used only
        // within this iteration.
        batched.jointNoEncProjBatched
            = MLModel::scriptedForTesting(MLModelDescription {}, [&](auto const&, auto const&, auto) {
                  return std::make_shared<MLDictionaryFeatureProvider>(
                      std::map<std::string, std::shared_ptr<MLFeatureValue>> {
                          { "logits", MLFeatureValue::make(MLMultiArray::make(row.shape, row.type)) } });
              });
        auto const error = test::thrownBy<ASRError>([&] {
            speculativeRun(drain.models(), batched, chunkOf({ 1, 1, 1 }));
        });
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed) << row.name;
        EXPECT_NE(error.detail().find("Speculative joint_noencproj_batched gave logits"), std::string::npos)
            << row.name << ": " << error.detail();
        EXPECT_TRUE(state.accumulatedTokenIds.empty()) << row.name;
    }
}

// Without 640 channels a frame cannot fill the window: the chunk is decoded frame by frame, said once per holder.
TEST_F(NemotronMultilingualSpeculativeDecodeTest, AProjectionOfAnotherWidthIsDecodedFrameByFrame)
{
    DrainModels drain { "b1", design };
    auto const models = drain.models();
    Spy batchedJoint { design("joint_noencproj_batched_k8") };
    auto batched = batchedOver(batchedJoint.model());
    // Captures descriptor 2, standard error, and has to exist before the first decode so that the
    // warning is not missed.
    test::CapturedOutput log(2);
    EXPECT_TRUE(speculativeRun(models, batched, chunkOf({ 1, 2, 4 }, MLMultiArrayDataType::float32, 320)));
    // The same holder goes in again, since it remembers that the warning was given. The base of 3
    // continues after the first chunk's three frames.
    EXPECT_TRUE(speculativeRun(models, batched, chunkOf({ 3 }, MLMultiArrayDataType::float32, 320), 3));
    auto const text = log.text();
    // No call and no counted window show that the batched joint was passed over entirely, not
    // tried and then abandoned.
    EXPECT_EQ(batchedJoint.calls, 0);
    EXPECT_EQ(statistics.specWindowsTotal, 0);
    // Code 2 gives one token, code 4 ten up to the cap, and code 3 in the second chunk one more,
    // so the fallback carries the state from chunk to chunk.
    EXPECT_EQ(state.accumulatedTokenIds, (std::vector<std::int64_t> { 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3 }));
    auto const warning
        = std::string("[WARN] [Velquor.NemotronMultilingualStreaming] Projected encoder frames of width 320");
    auto const first = text.find(warning);
    ASSERT_NE(first, std::string::npos) << text;
    // Searching from one character past the first match finds a second warning if there is one.
    EXPECT_EQ(text.find(warning, first + 1), std::string::npos) << text;
}

// Over tables drawn from each seed, the window decode and the per-frame decode of the same encoder outputs agree
// chunk after chunk.
TEST_F(NemotronMultilingualSpeculativeDecodeTest, WindowsAndFramesDecodeAlikeOverFiftySeeds)
{
    std::int64_t tokens = 0;
    std::int64_t hits = 0;
    std::int64_t allBlank = 0;
    int capped = 0;
    for (int seed = 0; seed < seeds; ++seed) {
        auto const name = "seed " + std::to_string(seed);
        // The decoder is the same for all seeds; only the joints and fused models come from the
        // seed's tables.
        auto const source = [seed](std::string const& model) {
            return model == "decoder" ? design(model) : SpeculativeModels::shared().seeded(seed, model);
        };
        // The path alternates by seed while the window length changes every two, so any four
        // successive seeds cover both paths with both lengths.
        std::string const path = seed % 2 == 0 ? "b3" : "bare";
        NemotronMultilingualDecodeModels models;
        models.decoder = source("decoder");
        models.joint = source("joint");
        models.decoderJointNoEncProj = path == "b3" ? source("decoder_joint_noencproj") : nullptr;
        // A third of the seeds lend reusable step buffers and the others leave them null. As 3 is
        // odd, both paths meet both cases. The token length is set to 1 to match the single token
        // of the [1, 1] input.
        if (seed % 3 == 0) {
            models.encoderStepBuf = zeros({ 1, codeSlots, 1 });
            models.encoderProjStepBuf = zeros({ 1, 1, 640 });
            models.tokenInputBuf = MLMultiArray::make({ 1, 1 }, MLMultiArrayDataType::int32);
            models.tokenLenBuf = MLMultiArray::make({ 1 }, MLMultiArrayDataType::int32);
            models.tokenLenBuf->setValue(0, 1);
        }
        auto batched = batchedOver(source("joint_noencproj_batched"));
        EXPECT_EQ(batched.jointNoEncProjBatchedK, seed % 4 < 2 ? 8 : 16) << name;

        // Seeded by the loop, so a failing seed can be run again alone. The generator's numbers
        // are fixed by the standard but the distributions' are not, so another standard library
        // may draw other chunks.
        std::mt19937 random(static_cast<std::uint32_t>(seed));
        auto speculativeState = freshState();
        // Both states start with the same arrays, which is sound only as long as neither decode
        // writes its result into the state it was given.
        auto perFrameState = speculativeState;
        NemotronMultilingualSpeculativeStatistics seedStatistics;
        std::int64_t frameBase = 0;
        for (int chunkIndex = 0; chunkIndex < 3; ++chunkIndex) {
            // From 0 to 30 frames, so chunks may be empty, shorter than a window or spread over
            // several. Codes include 0, the frame without a set channel.
            std::vector<int> frames(std::uniform_int_distribution<std::size_t>(0, 30)(random));
            for (auto& code : frames) {
                code = std::uniform_int_distribution<int>(0, 7)(random);
            }
            auto const chunk = chunkOf(frames);
            // Both decodes use the same models and step buffers in turn, so neither may depend on
            // what the other left in them.
            auto const windowed = syncWait(speculative::speculativeDecode(models, batched, config, tokenizer,
                chunk.encoded, chunk.projected, frameBase, speculativeState, seedStatistics));
            auto const framed = syncWait(NemotronMultilingualFrameDecode::decodeFrames(
                models, config, tokenizer, chunk.encoded, chunk.projected, frameBase, perFrameState));
            EXPECT_EQ(windowed, framed) << name;
            // Advanced by empty chunks too, by zero, so timings of later chunks stay aligned with
            // the stream.
            frameBase += static_cast<std::int64_t>(frames.size());
        }
        expectSameDecode(speculativeState, perFrameState, name);
        EXPECT_EQ(
            seedStatistics.specWindowsTotal, seedStatistics.specWindowsAllBlank + seedStatistics.specWindowsHitNonBlank)
            << name;
        tokens += static_cast<std::int64_t>(speculativeState.accumulatedTokenIds.size());
        hits += seedStatistics.specWindowsHitNonBlank;
        allBlank += seedStatistics.specWindowsAllBlank;
        // Keyed by start time: tokens of one frame share the exact same double, so they meet in
        // one entry.
        std::map<double, int> perFrame;
        for (auto const& timing : speculativeState.accumulatedTokenTimings) {
            // Adds one at the moment a frame reaches its tenth timed token, so a capped frame is
            // counted once.
            capped += ++perFrame[timing.startTime] == 10 ? 1 : 0;
        }
    }
    // The property is not vacuous: windows hit and pass, frames drain to the cap.
    EXPECT_GT(tokens, 500);
    EXPECT_GT(hits, 200);
    EXPECT_GT(allBlank, 20);
    EXPECT_GT(capped, 0);
}

} // namespace
} // namespace speculative_decode_test
} // namespace velquor
