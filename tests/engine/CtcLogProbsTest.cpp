/*
 * Runs the whole audio path of the spotter against scripted models and checks the rows of log
 * probabilities it returns. Samples are cut into overlapping passes; each pass goes through the
 * mel model, then the encoder, and the encoder's head becomes rows that are joined where passes
 * overlap. A bundle holds both the script and the record of what the models received, so a test
 * fills in the script, runs the audio, then reads the calls. The sample values equal their
 * indexes, which lets the scripted head tell which pass it is answering.
 */
#include "engine/vocabulary/CtcKeywordSpotter.hpp"

#include "engine/ProcessingFailure.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor {
namespace {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureDescription;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelDescription;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using HeadShape = std::vector<std::int64_t>;

// The log of probability zero; its exponential is exactly 0, so such an entry adds nothing to a
// row's sum.
constexpr float logProbZero = -std::numeric_limits<float>::infinity();
// Rows in the head of one full pass of 240000 samples, or about 1276.6 samples for each row.
constexpr std::int64_t fullFrames = 188;

// What the scripted mel model saw of one pass.
struct MelCall {
    HeadShape audioShape;
    MLMultiArrayDataType audioType;
    double firstSample;
    double lastValidSample;
    double pastValid; // the sample after the valid ones, 0 when the tensor is full
    std::int64_t audioLength;
};

// What the scripted encoder saw of one pass.
struct EncoderCall {
    std::int64_t melLength;
    std::optional<double> input1;
};

// The encoder's CTC head of one pass, given where the pass's audio started.
using HeadMaker = std::function<std::map<std::string, std::shared_ptr<MLFeatureValue>>(double chunkStart)>;

// A bundle of scripted models: the mel model passes the first sample on (so the encoder knows its chunk) in features of
// `featureShape`, with a "mel_length" output unless none is given.
struct ScriptedBundle {
    std::vector<MelCall> melCalls;
    std::vector<EncoderCall> encoderCalls;
    std::optional<MLFeatureDescription> declaredAudio
        = MLFeatureDescription { "audio", MLMultiArrayDataType::float32, { 1, 240000 }, {} };
    HeadShape featureShape { 1, 80, 1501 };
    // Without a value the mel model leaves the output out altogether, and the spotter has to
    // derive the length from the feature shape.
    std::optional<std::int64_t> melLengthOutput = 1501;
    bool featuresMissing = false;
    // Must be set before a pass reaches the encoder: calling an empty std::function throws
    // std::bad_function_call.
    HeadMaker head;
    // The pass number counts from 1. The hook runs inside the mel model, after the call is
    // recorded and before any output is made.
    std::function<void(int pass)> beforePass; // may throw

    CtcKeywordSpotter spotter(std::int64_t blankId = 3)
    {
        MLModelDescription melDescription;
        if (declaredAudio) {
            melDescription.inputs.push_back(*declaredAudio);
        }
        auto mel = MLModel::scriptedForTesting(
            melDescription, [this](MLFeatureProvider const& input, auto const&, std::stop_token) {
                auto const audio = input.featureValue("audio")->multiArrayValue();
                auto const length
                    = static_cast<std::int64_t>(input.featureValue("audio_length")->multiArrayValue()->value(0));
                // Reading the last valid sample needs a length of at least 1. The sample after it
                // exists only when the audio is shorter than the tensor, hence the comparison with
                // the element count.
                melCalls.push_back({ audio->shape(), audio->dataType(), audio->value(0), audio->value(length - 1),
                    length < audio->count() ? audio->value(length) : 0.0, length });
                if (beforePass) {
                    beforePass(static_cast<int>(melCalls.size()));
                }
                std::map<std::string, std::shared_ptr<MLFeatureValue>> out;
                if (!featuresMissing) {
                    auto features = MLMultiArray::make(featureShape, MLMultiArrayDataType::float32);
                    // A shape without elements has no slot for the chunk start; the encoder then
                    // falls back to 0, as for the first chunk.
                    if (features->count() > 0) {
                        features->setValue(0, audio->value(0));
                    }
                    out["melspectrogram_features"] = MLFeatureValue::make(features);
                }
                if (melLengthOutput) {
                    auto melLength = MLMultiArray::make({ 1 }, MLMultiArrayDataType::int32);
                    melLength->setValue(0, static_cast<double>(*melLengthOutput));
                    out["mel_length"] = MLFeatureValue::make(melLength);
                }
                return std::make_shared<MLDictionaryFeatureProvider>(out);
            });
        auto encoder
            = MLModel::scriptedForTesting({}, [this](MLFeatureProvider const& input, auto const&, std::stop_token) {
                  auto const features = input.featureValue("melspectrogram_features")->multiArrayValue();
                  auto const one = input.featureValue("input_1");
                  // An absent "input_1" is recorded as no value, which keeps it distinct from an
                  // input that holds 0.
                  encoderCalls.push_back(
                      { static_cast<std::int64_t>(input.featureValue("mel_length")->multiArrayValue()->value(0)),
                          one ? std::optional<double>(one->multiArrayValue()->value(0)) : std::nullopt });
                  return std::make_shared<MLDictionaryFeatureProvider>(
                      head(features->count() > 0 ? features->value(0) : 0));
              });
        CtcModels models;
        models.melSpectrogram = mel;
        models.encoder = encoder;
        return CtcKeywordSpotter(models, blankId);
    }
};

// Samples whose value is their index (exact in floats), so a pass's first sample names its chunk.
std::vector<float> indexSamples(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Floats hold whole numbers exactly up to 16777216, far above the longest audio here,
        // 448001 samples.
        samples[i] = static_cast<float>(i);
    }
    return samples;
}

// A head of `frames` rows over `vocabulary` entries, each entry `value(chunkStart, t, v)`.
HeadMaker headOf(std::string name, HeadShape shape, std::function<float(double, std::int64_t, std::int64_t)> value)
{
    return [name, shape, value](double chunkStart) {
        auto head = MLMultiArray::make(shape, MLMultiArrayDataType::float32);
        // Rank 4 is laid out as 1, vocabulary, 1, frames and rank 3 as 1, frames, vocabulary. The
        // two differ in axis order as well as rank, so the sizes and the index are chosen
        // together.
        bool const rank4 = shape.size() == 4;
        auto const frames = rank4 ? shape[3] : shape[1];
        auto const vocabulary = rank4 ? shape[1] : shape[2];
        for (std::int64_t t = 0; t < frames; ++t) {
            for (std::int64_t v = 0; v < vocabulary; ++v) {
                HeadShape const index = rank4 ? HeadShape { 0, v, 0, t } : HeadShape { 0, t, v };
                head->setValue(index, value(chunkStart, t, v));
            }
        }
        return std::map<std::string, std::shared_ptr<MLFeatureValue>> { { name, MLFeatureValue::make(head) } };
    };
}

// Equal logits make a uniform distribution: with four entries each log probability is log(1/4),
// about -1.386. This suits tests that look at row counts or model inputs and not at the values.
HeadMaker flatLogits(std::int64_t frames = fullFrames, std::int64_t vocabulary = 4)
{
    return headOf(
        "ctc_head_raw_output", { 1, frames, vocabulary }, [](double, std::int64_t, std::int64_t) { return 0.0F; });
}

CtcKeywordSpotter::SpotKeywordsResult spotAudio(CtcKeywordSpotter const& spotter, std::vector<float> samples)
{
    // The vocabulary is empty, so the result carries rows and timing but no detections. The wait
    // blocks until the task ends and lets a model's exception reach the test.
    return lumora::syncWait(spotter.spotKeywordsWithLogProbs(std::move(samples), CustomVocabularyContext {}));
}

struct ChunkCase {
    char const* name;
    // GoogleTest finds this by argument-dependent lookup and prints the name on a failure instead
    // of the raw bytes of the row.
    friend void PrintTo(ChunkCase const& row, std::ostream* out) { *out << row.name; }
    std::size_t samples;
    std::vector<std::int64_t> audioLengths; // of each pass, in order
    std::size_t rows;
    double frameDuration;
};

class CtcAudioChunks : public testing::TestWithParam<ChunkCase> { };

TEST_P(CtcAudioChunks, PassesEvery13SecondsKeepTheFramesThatHoldSamples)
{
    auto const& row = GetParam();
    ScriptedBundle bundle;
    bundle.head = flatLogits();
    auto const result = spotAudio(bundle.spotter(), indexSamples(row.samples));
    std::vector<std::int64_t> lengths;
    for (std::size_t i = 0; i < bundle.melCalls.size(); ++i) {
        lengths.push_back(bundle.melCalls[i].audioLength);
        // Each pass starts 208000 samples after the one before.
        EXPECT_EQ(bundle.melCalls[i].firstSample, static_cast<double>(i * 208000));
    }
    EXPECT_EQ(lengths, row.audioLengths);
    EXPECT_EQ(result.logProbs.size(), row.rows);
    EXPECT_EQ(result.totalFrames, static_cast<std::int64_t>(row.rows));
    EXPECT_NEAR(result.frameDuration, row.frameDuration, 1e-9);
}

// Rows are the offset of the last pass plus the frames its samples reach. For 240001 samples the
// second pass starts at 208000, which lands on row 163, and its 32001 samples reach into 26
// frames: 163 + 26 = 189. For 320000 it is 163 + 88 = 251, and for 448001 the third pass starts at
// row 326, giving 352. A short single pass divides its own length by the frames kept, so ten
// seconds over 126 rows gives about 0.0794 seconds.
INSTANTIATE_TEST_SUITE_P(Lengths, CtcAudioChunks,
    testing::Values(ChunkCase { "Empty", 0, {}, 0, 0.0 },
        ChunkCase { "ExactlyOnePass", 240000, { 240000 }, 188, 240000.0 / 188 / 16000 },
        ChunkCase { "OneSampleMore", 240001, { 240000, 32001 }, 189, 240000.0 / 188 / 16000 },
        ChunkCase { "TwentySeconds", 320000, { 240000, 112000 }, 251, 240000.0 / 188 / 16000 },
        ChunkCase { "TenSecondsTrimmed", 160000, { 160000 }, 126, 160000.0 / 126 / 16000 },
        ChunkCase { "ThreeChunks", 448001, { 240000, 240000, 32001 }, 352, 240000.0 / 188 / 16000 }),
    [](auto const& info) { return info.param.name; });

TEST(CtcAudioPass, ValidSamplesFillTheTensorFromZeroAndTheRestStaysZero)
{
    ScriptedBundle bundle;
    bundle.head = flatLogits();
    auto samples = indexSamples(1000);
    // A quarter fraction is exact in binary, so the value survives the float tensor and can be
    // compared without tolerance.
    samples[999] = 0.75F;
    spotAudio(bundle.spotter(), samples);
    ASSERT_EQ(bundle.melCalls.size(), 1u);
    auto const& call = bundle.melCalls[0];
    EXPECT_EQ(call.audioShape, (HeadShape { 1, 240000 }));
    EXPECT_EQ(call.audioType, MLMultiArrayDataType::float32);
    EXPECT_EQ(call.lastValidSample, 0.75);
    // This is element 1000 of the 240000, the first one beyond the audio.
    EXPECT_EQ(call.pastValid, 0.0);
    EXPECT_EQ(call.audioLength, 1000);
    ASSERT_EQ(bundle.encoderCalls.size(), 1u);
    EXPECT_EQ(bundle.encoderCalls[0].input1, 1.0);
}

struct AudioInputCase {
    char const* name;
    friend void PrintTo(AudioInputCase const& row, std::ostream* out) { *out << row.name; }
    std::optional<MLFeatureDescription> declared;
    HeadShape shape;
    MLMultiArrayDataType type;
};

// The tensor takes the shape and element type the mel model declares; without a declaration it is
// flat float32. The last sample, 499, is also exact in float16, so one comparison serves both
// types.
class CtcAudioInputs : public testing::TestWithParam<AudioInputCase> { };

TEST_P(CtcAudioInputs, FollowTheDeclaredAudioInput)
{
    ScriptedBundle bundle;
    bundle.declaredAudio = GetParam().declared;
    bundle.head = flatLogits();
    spotAudio(bundle.spotter(), indexSamples(500));
    ASSERT_EQ(bundle.melCalls.size(), 1u);
    EXPECT_EQ(bundle.melCalls[0].audioShape, GetParam().shape);
    EXPECT_EQ(bundle.melCalls[0].audioType, GetParam().type);
    EXPECT_EQ(bundle.melCalls[0].lastValidSample, 499.0);
}

INSTANTIATE_TEST_SUITE_P(Declarations, CtcAudioInputs,
    testing::Values(
        AudioInputCase { "Batched", MLFeatureDescription { "audio", MLMultiArrayDataType::float32, { 1, 240000 }, {} },
            { 1, 240000 }, MLMultiArrayDataType::float32 },
        AudioInputCase { "Flat", MLFeatureDescription { "audio", MLMultiArrayDataType::float32, { 240000 }, {} },
            { 240000 }, MLMultiArrayDataType::float32 },
        AudioInputCase { "HalfFloat",
            MLFeatureDescription { "audio", MLMultiArrayDataType::float16, { 1, 240000 }, {} }, { 1, 240000 },
            MLMultiArrayDataType::float16 },
        AudioInputCase { "Undeclared", std::nullopt, { 240000 }, MLMultiArrayDataType::float32 }),
    [](auto const& info) { return info.param.name; });

struct MelLengthCase {
    char const* name;
    friend void PrintTo(MelLengthCase const& row, std::ostream* out) { *out << row.name; }
    HeadShape features;
    std::optional<std::int64_t> melLengthOutput;
    std::int64_t melLength;
};

// With three dimensions the model's own output wins, and the last dimension stands in when it is
// absent. With four dimensions the third is used even if an output is given, so 777 yields to 300.
class CtcMelLengths : public testing::TestWithParam<MelLengthCase> { };

TEST_P(CtcMelLengths, ComeFromTheOutputOrTheFeatureShape)
{
    ScriptedBundle bundle;
    bundle.featureShape = GetParam().features;
    bundle.melLengthOutput = GetParam().melLengthOutput;
    bundle.head = flatLogits();
    spotAudio(bundle.spotter(), indexSamples(240000));
    ASSERT_EQ(bundle.encoderCalls.size(), 1u);
    EXPECT_EQ(bundle.encoderCalls[0].melLength, GetParam().melLength);
}

INSTANTIATE_TEST_SUITE_P(Features, CtcMelLengths,
    testing::Values(MelLengthCase { "OutputGiven", { 1, 80, 300 }, 777, 777 },
        MelLengthCase { "LastDimensionWithoutOutput", { 1, 80, 300 }, std::nullopt, 300 },
        MelLengthCase { "FourDimensionsUseTheThird", { 1, 1, 300, 80 }, std::nullopt, 300 },
        MelLengthCase { "FourDimensionsOverrideTheOutput", { 1, 1, 300, 80 }, 777, 300 }),
    [](auto const& info) { return info.param.name; });

TEST(CtcAudioPass, RawLogitsBecomeLogSoftmaxRowsAndRankFourReadsAsRankThree)
{
    auto const logit = [](double, std::int64_t t, std::int64_t v) {
        // The NaN sits in one cell, row 5 and entry 1; the other logits are small whole numbers
        // from 0 to 4.
        return v == 1 && t == 5 ? std::nanf("") : static_cast<float>((t * 7 + v * 3) % 5);
    };
    ScriptedBundle rank3;
    rank3.head = headOf("ctc_head_raw_output", { 1, fullFrames, 6 }, logit);
    ScriptedBundle rank4;
    rank4.head = headOf("ctc_head_raw_output", { 1, 6, 1, fullFrames }, logit);
    auto const a = spotAudio(rank3.spotter(), indexSamples(240000));
    auto const b = spotAudio(rank4.spotter(), indexSamples(240000));
    ASSERT_EQ(a.logProbs.size(), 188u);
    // Exact equality is meant: both layouts describe the same logits. A NaN left in a row would
    // fail here too, since NaN is unequal to itself.
    EXPECT_EQ(a.logProbs, b.logProbs);
    for (auto const& row : a.logProbs) {
        ASSERT_EQ(row.size(), 6u);
        double total = 0;
        for (auto const x : row) {
            total += std::exp(static_cast<double>(x));
        }
        // Row 5 must also sum to 1, which shows that its NaN is kept out of the normaliser.
        EXPECT_NEAR(total, 1.0, 1e-5);
    }
    EXPECT_EQ(a.logProbs[5][1], logProbZero) << "a NaN logit never wins";
    // Frame 0 holds the logits 0, 3, 1, 4, 2, 0.
    float const norm = std::log(2 + std::exp(1.0F) + std::exp(2.0F) + std::exp(3.0F) + std::exp(4.0F));
    EXPECT_NEAR(a.logProbs[0][3], 4 - norm, 1e-5);
}

TEST(CtcAudioPass, ProbabilitiesAreLoggedAndSharedFramesAveragedInProbability)
{
    // Chunk one holds e^-1 everywhere, chunk two e^-3; entry 1 is impossible in both.
    ScriptedBundle bundle;
    // This head name marks values that are already probabilities, so they are logged without a
    // softmax. The three equal entries would otherwise become log(1/3), about -1.099, instead of
    // -1.
    bundle.head = headOf("ctc_head_output", { 1, fullFrames, 4 }, [](double start, std::int64_t, std::int64_t v) {
        return v == 1 ? 0.0F : std::exp(start == 0 ? -1.0F : -3.0F);
    });
    auto const result = spotAudio(bundle.spotter(), indexSamples(320000));
    ASSERT_EQ(result.logProbs.size(), 251u);
    for (std::size_t t = 0; t < result.logProbs.size(); ++t) {
        // Chunk two begins at row 163 and chunk one ends after row 187, so 25 rows are shared.
        // There the mean of 0.3679 and 0.0498 is 0.2088, whose log is -1.5662; averaging the logs
        // would give -2.
        float const expected = t < 163 ? -1.0F : t < 188 ? -1.5662F : -3.0F;
        EXPECT_NEAR(result.logProbs[t][0], expected, 1e-4) << "frame " << t;
        // Two impossible values must average to minus infinity and not turn into NaN.
        EXPECT_EQ(result.logProbs[t][1], logProbZero) << "frame " << t;
    }
}

TEST(CtcLogSoftmax, TemperatureAndBlankBiasApplyRowByRow)
{
    // The second row is empty and has to come back empty, with nothing to normalise or bias.
    CtcDPAlgorithm::Rows const logits { { 0.0F, 2.0F, 4.0F }, {} };
    auto const plain = CtcKeywordSpotter::applyLogSoftmax(logits, 0, 1.0F, 0.0F);
    float const norm = std::log(1 + std::exp(2.0F) + std::exp(4.0F));
    EXPECT_NEAR(plain[0][2], 4 - norm, 1e-5);
    EXPECT_TRUE(plain[1].empty());
    // A temperature of 2 halves the logits to 0, 1, 2 before the softmax, so the last entry moves
    // from about -0.143 to -0.408.
    auto const warm = CtcKeywordSpotter::applyLogSoftmax(logits, 0, 2.0F, 0.0F);
    EXPECT_NEAR(warm[0][2], 2 - std::log(1 + std::exp(1.0F) + std::exp(2.0F)), 1e-5);
    auto const biased = CtcKeywordSpotter::applyLogSoftmax(logits, 0, 1.0F, 0.5F);
    // The bias is subtracted from the blank's log probability after the softmax, so the row no
    // longer sums to 1.
    EXPECT_NEAR(biased[0][0], -norm - 0.5F, 1e-5);
    EXPECT_NEAR(biased[0][1], 2 - norm, 1e-5) << "no renormalisation";
    // Valid columns are 0 to 2. A blank id on either side of them leaves the rows unbiased instead
    // of indexing outside the row.
    for (std::int64_t outside : { -1, 3 }) {
        EXPECT_EQ(CtcKeywordSpotter::applyLogSoftmax(logits, outside, 1.0F, 0.5F), plain) << outside;
    }
}

struct FailureCase {
    char const* name;
    friend void PrintTo(FailureCase const& row, std::ostream* out) { *out << row.name; }
    std::function<void(ScriptedBundle&)> setUp;
    std::string detail;
};

class CtcAudioFailures : public testing::TestWithParam<FailureCase> { };

TEST_P(CtcAudioFailures, NameTheMissingOrMisshapenOutput)
{
    ScriptedBundle bundle;
    bundle.head = flatLogits();
    // The change is applied after the working head is in place, so a case replaces just the part
    // it breaks.
    GetParam().setUp(bundle);
    auto const spotter = bundle.spotter();
    EXPECT_EQ(test::processingFailureDetail([&] { spotAudio(spotter, indexSamples(240000)); }), GetParam().detail);
}

INSTANTIATE_TEST_SUITE_P(Outputs, CtcAudioFailures,
    testing::Values(FailureCase { "NoFeatures", [](auto& b) { b.featuresMissing = true; },
                        "Missing melspectrogram_features from CTC MelSpectrogram model" },
        FailureCase {
            "MelLengthZero", [](auto& b) { b.melLengthOutput = 0; }, "Invalid mel_length for CTC encoder input" },
        FailureCase { "NoMelLengthAtAll",
            [](auto& b) {
                b.featureShape = {};
                b.melLengthOutput = std::nullopt;
            },
            "Invalid mel_length for CTC encoder input" },
        FailureCase { "NoHead",
            [](auto& b) { b.head = [](double) { return std::map<std::string, std::shared_ptr<MLFeatureValue>> {}; }; },
            "Missing CTC head output from encoder model (expected ctc_head_raw_output or ctc_head_output)" },
        FailureCase { "RankTwo",
            [](auto& b) {
                b.head = [](double) {
                    return std::map<std::string, std::shared_ptr<MLFeatureValue>> { { "ctc_head_raw_output",
                        MLFeatureValue::make(MLMultiArray::make({ 188, 1025 }, MLMultiArrayDataType::float32)) } };
                };
            },
            "Unexpected CTC output rank: [188, 1025]" }),
    [](auto const& info) { return info.param.name; });

TEST(CtcAudioFailures, AChunkedPassStopsAtItsFirstFailingChunk)
{
    // A type of its own shows that a model's exception arrives unchanged, not wrapped in a
    // processing failure.
    struct ModelFault : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    ScriptedBundle bundle;
    bundle.head = flatLogits();
    bundle.beforePass = [](int pass) {
        if (pass == 2) {
            throw ModelFault("second pass");
        }
    };
    auto const spotter = bundle.spotter();
    // This length needs three passes. The second fails in the mel model after being recorded, so
    // two mel calls stand against one encoder call and the third pass never starts.
    EXPECT_THROW(spotAudio(spotter, indexSamples(448001)), ModelFault);
    EXPECT_EQ(bundle.melCalls.size(), 2u);
    EXPECT_EQ(bundle.encoderCalls.size(), 1u);
}

} // namespace
} // namespace velquor
