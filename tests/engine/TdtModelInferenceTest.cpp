/*
 * Checks the boundary between the decoder and its models: which arrays are accepted, which are
 * refused and with what message, and which are shared instead of copied. Some tests call
 * TdtModelInference and the joint input provider directly with hand-made arrays. Others run a
 * whole TdtDecoderV3 call over a model whose outputs are malformed and compare the failure detail.
 * Malformed outputs come either from scripted models that give fixed answers or from designed
 * models with one broken output.
 */
#include <gtest/gtest.h>

#include "engine/ProcessingFailure.hpp"
#include "engine/TdtTestModels.hpp"
#include "engine/asr/TdtDecoderV3.hpp"

namespace velquor {
namespace {

using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using test::DesignedFrames;
using test::processingFailureDetail;
using test::TdtTestModels;

// Each value is its own index modulo 1000, so in an array of 640 a misplaced element is noticed at
// once. Numbers below 1000 are exact in float16 as well as float32.
std::shared_ptr<MLMultiArray> countingProjection(std::vector<std::int64_t> shape, MLMultiArrayDataType type)
{
    auto array = MLMultiArray::make(std::move(shape), type);
    for (std::int64_t i = 0; i < array->count(); ++i) {
        array->setValue(i, static_cast<double>(i % 1000));
    }
    return array;
}

struct ProjectionCase {
    char const* name;
    std::vector<std::int64_t> shape;
    MLMultiArrayDataType type;
    std::string detail; // empty: copied
};

// The hidden size of 640 may sit on the last or the middle axis, and the remaining axis must be 1.
// When both are 640 the last one is taken as hidden, which leaves 640 time steps and a refusal.
class DecoderProjection : public testing::TestWithParam<ProjectionCase> { };

TEST_P(DecoderProjection, IsCopiedFromEitherLayoutOrRefused)
{
    auto const& row = GetParam();
    auto const projection = countingProjection(row.shape, row.type);
    if (!row.detail.empty()) {
        EXPECT_EQ(
            processingFailureDetail([&] { TdtModelInference::prepareDecoderStep(*projection, nullptr); }), row.detail);
        return;
    }
    // A null second argument makes the call allocate the step itself.
    auto const step = TdtModelInference::prepareDecoderStep(*projection, nullptr);
    ASSERT_EQ(step->shape(), (std::vector<std::int64_t> { 1, 640, 1 }));
    EXPECT_EQ(step->strides()[1], 16); // the aligned step keeps one value every 16 floats
    for (std::int64_t i = 0; i < 640; ++i) {
        // value takes the logical index, so neighbouring elements compare as neighbours although
        // the stride keeps them 16 floats apart in memory.
        ASSERT_EQ(step->value(i), static_cast<double>(i)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(TdtModelInference, DecoderProjection,
    testing::Values(ProjectionCase { "hiddenLast", { 1, 1, 640 }, MLMultiArrayDataType::float32, "" },
        ProjectionCase { "hiddenMiddle", { 1, 640, 1 }, MLMultiArrayDataType::float32, "" },
        ProjectionCase { "squareTakesTheLastAxis", { 1, 640, 640 }, MLMultiArrayDataType::float32,
            "Decoder projection time axis must be 1: [1, 640, 640]" },
        ProjectionCase { "twoSteps", { 1, 2, 640 }, MLMultiArrayDataType::float32,
            "Decoder projection time axis must be 1: [1, 2, 640]" },
        ProjectionCase { "narrow", { 1, 1, 512 }, MLMultiArrayDataType::float32,
            "Decoder projection hidden size mismatch: [1, 1, 512]" },
        ProjectionCase {
            "batchOfTwo", { 2, 1, 640 }, MLMultiArrayDataType::float32, "Unsupported decoder batch dimension: 2" },
        ProjectionCase { "flat", { 640 }, MLMultiArrayDataType::float32, "Invalid decoder projection rank: [640]" },
        ProjectionCase {
            "half", { 1, 1, 640 }, MLMultiArrayDataType::float16, "Unsupported decoder projection type: float16" }),
    [](auto const& info) { return std::string(info.param.name); });

// A step array that is passed in gets filled and returned as the same object, so one array can
// serve every step of a decoding. Its shape is checked first: two time steps instead of one are
// refused.
TEST(TdtModelInference, AGivenDecoderStepMustHaveTheStepShape)
{
    auto const projection = countingProjection({ 1, 1, 640 }, MLMultiArrayDataType::float32);
    auto const wrong = MLMultiArray::make({ 1, 640, 2 }, MLMultiArrayDataType::float32);
    EXPECT_EQ(processingFailureDetail([&] { TdtModelInference::prepareDecoderStep(*projection, wrong); }),
        "Prepared decoder step shape mismatch: 1x640x2");
    auto const given = TdtWorkingArrays::makeDecoderStep();
    EXPECT_EQ(TdtModelInference::prepareDecoderStep(*projection, given), given);
    // The last of the 640 values, so the copy reached the end of the array.
    EXPECT_EQ(given->value(639), 639.0);
}

// Both features hold the very arrays they were built from, so values written into a step array
// later reach the model without a new provider. A name that is not an input gives null.
TEST(TdtModelInference, JointProviderHandsOverTheStepArraysThemselves)
{
    auto const arrays = TdtWorkingArrays::make(1024);
    ReusableJointInputProvider const provider(arrays.encoderStep, arrays.decoderStep);
    EXPECT_EQ(provider.featureValue("encoder_step")->multiArrayValue(), arrays.encoderStep);
    EXPECT_EQ(provider.featureValue("decoder_step")->multiArrayValue(), arrays.decoderStep);
    EXPECT_EQ(provider.featureValue("joint"), nullptr);
    EXPECT_EQ(provider.featureNames(), (std::set<std::string> { "encoder_step", "decoder_step" }));
}

// A joint model whose every answer is `outputs`, whatever it is asked.
std::shared_ptr<MLModel> scriptedJoint(std::map<std::string, std::shared_ptr<MLMultiArray>> outputs)
{
    // The handler captures the map by value, so the arrays live as long as the model. Each
    // prediction wraps the same arrays in new feature values.
    return MLModel::scriptedForTesting(
        {}, [outputs](MLFeatureProvider const&, lumora::coreml::MLPredictionOptions const&, std::stop_token) {
            std::map<std::string, std::shared_ptr<MLFeatureValue>> values;
            for (auto const& [name, array] : outputs) {
                values.emplace(name, MLFeatureValue::make(array));
            }
            return std::make_shared<lumora::coreml::MLDictionaryFeatureProvider>(std::move(values));
        });
}

// Only the first value is set. A count above 1 produces an output that is too long for a single
// decision, as the row with two token ids needs.
std::shared_ptr<MLMultiArray> scalar(MLMultiArrayDataType type, double value, std::int64_t count = 1)
{
    auto array = MLMultiArray::make({ 1, 1, count }, type);
    array->setValue(0, value);
    return array;
}

// joint is a factory, so a row's model is only built or looked up when its test runs. Top-K
// outputs are read only under a language hint, so the rows about them carry one.
struct MalformedCase {
    char const* name;
    std::function<std::shared_ptr<MLModel>()> joint;
    std::string decoderName;
    std::optional<Language> language;
    std::string detail;
};

class MalformedModelOutput : public testing::TestWithParam<MalformedCase> { };

TEST_P(MalformedModelOutput, EndsTheCallWithItsDetail)
{
    auto const& row = GetParam();
    auto const& models = TdtTestModels::shared();
    auto const decoder = models.model(row.decoderName);
    auto const joint = row.joint();
    DesignedFrames frames(4);
    // Frame 1 spells a token, so the designed joints have something to decide on; the scripted
    // ones ignore the frames.
    frames.spell(1, 100);
    auto state = TdtDecoderState::create(2);
    TdtDecoderV3 tdt(AppLogger("TDT"), ASRConfig::defaults());
    auto const vocabulary = models.vocabulary("vocab_v3.json");
    EXPECT_EQ(processingFailureDetail([&] {
        tdt.decode(frames.array(), 4, 4, *decoder, *joint, state, 0, true, 0, row.language, &vocabulary);
    }),
        row.detail);
    // The failure ends the call before any token has reached the state.
    EXPECT_FALSE(state.lastToken.has_value());
}

// Every call makes a new array, so no two rows share one. Being at namespace scope, these helpers
// can be used inside the rows' lambdas without a capture.
auto const token = [] { return scalar(MLMultiArrayDataType::int32, 100); };
auto const probability = [] { return scalar(MLMultiArrayDataType::float32, 0.5); };
auto const duration = [] { return scalar(MLMultiArrayDataType::int32, 1); };
// Returns a lambda instead of the model, which delays the lookup until the test body asks for it.
auto const designed = [](char const* name) { return [name] { return TdtTestModels::shared().model(name); }; };

// The first three rows break the outputs every decision needs, so they fail even without a hint.
// The half-precision row expects the element type as a bare number in its message, while the
// projection check spells out float16.
INSTANTIATE_TEST_SUITE_P(TdtModelInference, MalformedModelOutput,
    testing::Values(MalformedCase { "jointWithoutDuration",
                        [] {
                            return scriptedJoint({ { "token_id", token() }, { "token_prob", probability() } });
                        },
                        "Decoder", std::nullopt, "Joint decision output missing duration" },
        MalformedCase { "jointWithoutTokenProbability",
            [] {
                return scriptedJoint({ { "token_id", token() }, { "duration", duration() } });
            },
            "Decoder", std::nullopt, "Joint decision output missing token_prob" },
        MalformedCase { "twoTokenIds",
            [] {
                return scriptedJoint({ { "token_id", scalar(MLMultiArrayDataType::int32, 100, 2) },
                    { "token_prob", probability() }, { "duration", duration() } });
            },
            "Decoder", std::nullopt, "Joint decision returned unexpected tensor shapes" },
        MalformedCase { "topKIdsWithoutLogits", designed("JointIdsOnly"), "Decoder", Language::french,
            "Joint decision top-K outputs must be present as a pair (top_k_ids + top_k_logits)" },
        MalformedCase { "topKLengthsDiffer", designed("JointLengthMismatch"), "Decoder", Language::french,
            "Joint decision top-K length mismatch: 8 vs 4" },
        MalformedCase { "topKLogitsInHalfPrecision", designed("JointHalfLogits"), "Decoder", Language::russian,
            "Expected Float32 for top_k_logits, got 65552" }),
    [](auto const& info) { return std::string(info.param.name); });

// The three models that fail above under a hint decode token 100 normally here. That keeps models
// with unusable top-K outputs working for callers who give no language.
TEST(TdtModelInference, WithoutAHintTheTopKOutputsAreNeverRead)
{
    auto const& models = TdtTestModels::shared();
    auto const decoder = models.model("Decoder");
    for (auto const* name : { "JointIdsOnly", "JointLengthMismatch", "JointHalfLogits" }) {
        auto const joint = models.model(name);
        DesignedFrames frames(4);
        frames.spell(1, 100);
        auto state = TdtDecoderState::create(2);
        TdtDecoderV3 tdt(AppLogger("TDT"), ASRConfig::defaults());
        EXPECT_EQ(tdt.decode(frames.array(), 4, 4, *decoder, *joint, state, 0, true, 0).ySequence,
            (std::vector<std::int64_t> { 100 }))
            << name;
    }
}

TEST(TdtModelInference, ADecoderWithoutItsProjectionFails)
{
    auto const& models = TdtTestModels::shared();
    auto const real = models.model("Decoder");
    // The real model's outputs, less "decoder".
    auto const decoder = MLModel::scriptedForTesting(real->modelDescription(),
        [real](MLFeatureProvider const& input, lumora::coreml::MLPredictionOptions const& options, std::stop_token) {
            auto const outputs = real->prediction(input, options);
            return std::make_shared<lumora::coreml::MLDictionaryFeatureProvider>(
                std::map<std::string, std::shared_ptr<MLFeatureValue>> {
                    { "h_out", outputs->featureValue("h_out") }, { "c_out", outputs->featureValue("c_out") } });
        });
    auto const joint = models.model("JointV3");
    auto state = TdtDecoderState::create(2);
    TdtDecoderV3 tdt(AppLogger("TDT"), ASRConfig::defaults());
    // No token is spelled, so the decoder would run only for priming, and the failure has to come
    // from that first step.
    DesignedFrames frames(4);
    EXPECT_EQ(processingFailureDetail([&] { tdt.decode(frames.array(), 4, 4, *decoder, *joint, state, 0, true, 0); }),
        "Invalid decoder output");
}

// The returned state holds the same arrays as the one passed in, already advanced. A caller that
// still needs the earlier state has to copy it before the step.
TEST(TdtModelInference, DecoderStepAdvancesTheStateInPlace)
{
    auto const decoder = TdtTestModels::shared().model("Decoder");
    auto const arrays = TdtWorkingArrays::make(1024);
    auto const state = TdtDecoderState::create(2);
    TdtModelInference inference;
    auto [outputs, updated] = inference.runDecoder(7883, state, *decoder, arrays.targets, arrays.targetLength);
    EXPECT_EQ(updated.hiddenState, state.hiddenState);
    EXPECT_EQ(updated.cellState, state.cellState);
    // Index 1279 is the last of 2 * 640 values, so the step was written through to the end of the
    // state.
    EXPECT_EQ(state.hiddenState->value(1279), 1.0);
    auto const projection = TdtModelInference::requireMultiArray(*outputs, "decoder", "Invalid decoder output");
    // The 1 in the slot of 7883 shows that the projection belongs to the token just fed.
    EXPECT_EQ(projection->value(TdtTestModels::shared().slot(7883)), 1.0);
}

} // namespace
} // namespace velquor
