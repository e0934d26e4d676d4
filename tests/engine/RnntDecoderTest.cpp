/*
 * Runs RnntDecoder on models with designed answers and checks the tokens, their frames and the
 * state left behind. SpelledFrames builds an encoder output that spells chosen token ids on chosen
 * frames, and EouRig hands the decoder counting wrappers around its models. decodeWithEOU then
 * walks the frames through a separate decoder and joint, or through one fused model. The state,
 * made of the h and c arrays and the last token, carries over between calls, moves with emitted
 * tokens, and stays as it was when a call throws.
 */
#include "engine/asr/streaming/RnntDecoder.hpp"
#include "engine/RnntTestModels.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/asr/streaming/RnntDecoderError.hpp"
#include "platform/coreml/MLModelError.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velquor::rnnt_decoder_test {
namespace {

using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using test::CountingModel;
using test::RnntTestModels;
using test::SpelledFrames;

constexpr std::int64_t eou = RnntDecoder::eouId;

enum class Arrangement { separate, fused };

// A decoder over the designed end-of-utterance models, counting every prediction.
struct EouRig {
    CountingModel decoder;
    CountingModel joint;
    CountingModel fused;
    // Declared last because it is built from the models of the three wrappers above, and members
    // are initialised in declaration order.
    RnntDecoder rnnt;

    // All three wrappers are built in both arrangements, and a fused decoder receives the separate
    // models as well. A prediction that goes to the wrong model therefore shows up in a count.
    explicit EouRig(Arrangement arrangement, std::string const& decoderName = "EouDecoder",
        std::string const& jointName = "EouJoint", std::string const& fusedName = "EouFused")
        : decoder(CountingModel::around(RnntTestModels::shared().model(decoderName)))
        , joint(CountingModel::around(RnntTestModels::shared().model(jointName)))
        , fused(CountingModel::around(RnntTestModels::shared().model(fusedName)))
        , rnnt(decoder.model, joint.model, arrangement == Arrangement::fused ? fused.model : nullptr)
    {
    }

    int calls() const { return *decoder.calls + *joint.calls + *fused.calls; }
};

SpelledFrames eouFrames(std::int64_t frames) { return SpelledFrames(SpelledFrames::Family::eou, frames); }

// One call with its arguments and expected outcome. tokenFrames runs parallel to tokenIds, and
// jointCalls holds for both arrangements, since the joint and the fused model are asked equally
// often.
struct EouCase {
    std::string name;
    std::function<SpelledFrames()> frames;
    std::int64_t timeOffset = 0;
    std::int64_t skipFrames = 0;
    std::optional<std::int64_t> validOutLen;
    std::vector<std::int64_t> tokenIds;
    std::vector<std::int64_t> tokenFrames;
    bool eouDetected = false;
    int jointCalls = 0; // of the separate joint, or of the fused model
};

// A frame with one token costs two predictions, the token and then the blank that ends the frame,
// so decoding all three frames takes 6.
SpelledFrames threeTokens() { return std::move(eouFrames(3).spell(0, 100).spell(1, 101).spell(2, 102)); }

std::vector<EouCase> eouCases()
{
    // Decoding covers the frames from skipFrames up to the smaller of validOutLen and the frame
    // count, and a start at or past that end runs no model. A frame gives at most two symbols, so
    // two tokens cost 2 predictions with no closing blank. An end of utterance stops the whole
    // call, sets the flag and is left out of the tokens. In the last row, frames 3 and 4 are
    // reported as 3 and 4: neither the offset of 99 nor the skip of 3 shifts them.
    return {
        { "validOutLenPastTheFrames", threeTokens, 0, 0, 5, { 100, 101, 102 }, { 0, 1, 2 }, false, 6 },
        { "validOutLenAbsent", threeTokens, 0, 0, std::nullopt, { 100, 101, 102 }, { 0, 1, 2 }, false, 6 },
        { "validOutLenCutsTheOutput", threeTokens, 0, 0, 2, { 100, 101 }, { 0, 1 }, false, 4 },
        { "skipFramesAtTheLimit", threeTokens, 0, 3, std::nullopt, {}, {}, false, 0 },
        { "skipFramesPastAShortValidLength", threeTokens, 0, 2, 1, {}, {}, false, 0 },
        { "noFrames", [] { return eouFrames(0); }, 0, 0, std::nullopt, {}, {}, false, 0 },
        { "blankFirstSymbol", [] { return std::move(eouFrames(2).spell(1, 100)); }, 0, 0, std::nullopt, { 100 }, { 1 },
            false, 3 },
        { "twoSymbolsAndNoThirdAsked", [] { return std::move(eouFrames(1).spell(0, 100).spell(0, 101, 0.9F)); }, 0, 0,
            std::nullopt, { 100, 101 }, { 0, 0 }, false, 2 },
        { "endOfUtteranceSecondStopsTheOutput",
            [] { return std::move(eouFrames(2).spell(0, 100).spell(0, eou, 0.9F).spell(1, 101)); }, 0, 0, std::nullopt,
            { 100 }, { 0 }, true, 2 },
        { "endOfUtteranceFirst", [] { return std::move(eouFrames(2).spell(0, eou).spell(1, 101)); }, 0, 0, std::nullopt,
            {}, {}, true, 1 },
        { "framesCountFromTheOutputWhateverTheOffset",
            [] { return std::move(eouFrames(5).spell(1, 100).spell(3, 101).spell(4, 102)); }, 99, 3, std::nullopt,
            { 101, 102 }, { 3, 4 }, false, 4 },
    };
}

struct EouDecodeCase {
    EouCase row;
    Arrangement arrangement;
    std::string name;
};

std::vector<EouDecodeCase> eouDecodeCases()
{
    std::vector<EouDecodeCase> cases;
    // Both arrangements share the row's expectations, so they must agree in everything, including
    // the number of predictions. The suffix keeps the test names unique, which GoogleTest
    // requires.
    for (auto const& row : eouCases()) {
        cases.push_back({ row, Arrangement::separate, row.name + "_separate" });
        cases.push_back({ row, Arrangement::fused, row.name + "_fused" });
    }
    return cases;
}

// GoogleTest finds this overload by argument type and prints the name in place of the struct's raw
// bytes.
void PrintTo(EouDecodeCase const& row, std::ostream* os) { *os << row.name; }

class EouDecoding : public testing::TestWithParam<EouDecodeCase> { };

TEST_P(EouDecoding, EmitsTheDesignedTokensAndMovesTheStateByThemOnly)
{
    auto const& [row, arrangement, name] = GetParam();
    EouRig rig(arrangement);
    auto const frames = row.frames();
    // Keeps the h and c array pointers from before the call, for the identity checks at the end.
    auto const before = rig.rnnt.state();

    auto const result = rig.rnnt.decodeWithEOU(*frames.array(), row.timeOffset, row.skipFrames, row.validOutLen);

    EXPECT_EQ(result.tokenIds, row.tokenIds);
    EXPECT_EQ(result.tokenFrames, row.tokenFrames);
    EXPECT_EQ(result.eouDetected, row.eouDetected);
    EXPECT_EQ(arrangement == Arrangement::fused ? *rig.fused.calls : *rig.joint.calls, row.jointCalls);
    // The arrangement that was not chosen must not have run at all.
    EXPECT_EQ(arrangement == Arrangement::fused ? *rig.decoder.calls + *rig.joint.calls : *rig.fused.calls, 0);
    // The state must have advanced once per emitted token. Blanks and the end of utterance do not
    // count: the row that meets the end of utterance first still expects 0 steps.
    auto const steps = static_cast<double>(row.tokenIds.size());
    EXPECT_TRUE(test::stateCounts(*rig.rnnt.hState(), steps));
    EXPECT_TRUE(test::stateCounts(*rig.rnnt.cState(), steps));
    EXPECT_EQ(rig.rnnt.lastToken(), row.tokenIds.empty() ? RnntDecoder::blankId : row.tokenIds.back());
    // These compare pointers, so a call without tokens must leave the very same arrays in place
    // and not equal copies.
    if (row.tokenIds.empty()) {
        EXPECT_EQ(rig.rnnt.hState(), before.hState);
        EXPECT_EQ(rig.rnnt.cState(), before.cState);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RnntDecoder, EouDecoding, testing::ValuesIn(eouDecodeCases()), [](auto const& info) { return info.param.name; });

// The state after a call is the last token and a step count in the arrays. Tokens 100 and 101 come
// from separate calls and give a count of 2; after the reset, the first frame decodes to 100 again
// and the count restarts at 1.
TEST(RnntDecoder, ContinuesTheHypothesisAcrossCallsUntilReset)
{
    EouRig rig(Arrangement::separate);
    auto const hello = eouFrames(1).spell(0, 100);
    EXPECT_EQ(rig.rnnt.decodeWithEOU(*hello.array(), 0, 0).tokenIds, std::vector<std::int64_t> { 100 });
    // The second call starts from token 100: the same frame is now blank.
    EXPECT_TRUE(rig.rnnt.decodeWithEOU(*hello.array(), 0, 0).tokenIds.empty());
    EXPECT_EQ(
        rig.rnnt.decodeWithEOU(*eouFrames(1).spell(0, 101).array(), 0, 0).tokenIds, std::vector<std::int64_t> { 101 });
    EXPECT_TRUE(test::stateCounts(*rig.rnnt.hState(), 2));

    // Holds on to the array in use before the reset, to show afterwards that its contents are
    // untouched.
    auto const old = rig.rnnt.hState();
    rig.rnnt.resetState();
    EXPECT_EQ(rig.rnnt.lastToken(), RnntDecoder::blankId);
    EXPECT_NE(rig.rnnt.hState(), old);
    EXPECT_TRUE(test::stateCounts(*old, 2)) << "reset replaces the arrays, never clears them";
    EXPECT_TRUE(test::stateCounts(*rig.rnnt.hState(), 0));
    EXPECT_EQ(rig.rnnt.decodeWithEOU(*hello.array(), 0, 0).tokenIds, std::vector<std::int64_t> { 100 });
    EXPECT_TRUE(test::stateCounts(*rig.rnnt.cState(), 1));
}

// Compares a decoder model that returns one step with one that returns several. The wrappers
// record the arrays that leave the decoder model and those that reach the joint, while the wrapped
// models do the real work.
TEST(RnntDecoder, PassesASingleStepDecoderOutputOnAsItIsAndSlicesTheLastOfSeveral)
{
    auto const& models = RnntTestModels::shared();
    auto const frames = eouFrames(3).spell(0, 100).spell(0, 101, 0.9F).spell(2, 102);
    // The scripted models write to these vectors through references, so the vectors are declared
    // before the decoders and outlive them.
    std::vector<std::shared_ptr<MLMultiArray>> decoderOutputs;
    std::vector<std::shared_ptr<MLMultiArray>> jointInputs;
    auto const recordingDecoder = [&](std::string const& name) {
        // Captured by value below, because the scripted model goes on using it after this lambda
        // has returned.
        auto inner = models.model(name);
        return MLModel::scriptedForTesting(inner->modelDescription(),
            [inner, &decoderOutputs](MLFeatureProvider const& input, auto const& options, auto stop) {
                auto output = inner->prediction(input, options, nullptr, stop);
                decoderOutputs.push_back(output->featureValue("decoder")->multiArrayValue());
                return output;
            });
    };
    auto const joint = models.model("EouJoint");
    auto const recordingJoint = MLModel::scriptedForTesting(
        joint->modelDescription(), [&](MLFeatureProvider const& input, auto const& options, auto stop) {
            jointInputs.push_back(input.featureValue("decoder_step")->multiArrayValue());
            return joint->prediction(input, options, nullptr, stop);
        });

    RnntDecoder single(recordingDecoder("EouDecoder"), recordingJoint);
    auto const expected = single.decodeWithEOU(*frames.array(), 0, 0);
    // An ASSERT, because the loop below indexes both vectors with one counter. Equal sizes also
    // mean one decoder run for each joint prediction.
    ASSERT_EQ(decoderOutputs.size(), jointInputs.size());
    for (std::size_t i = 0; i < jointInputs.size(); ++i) {
        // Pointer equality: the joint gets the decoder's own array and not a copy.
        EXPECT_EQ(jointInputs[i], decoderOutputs[i]) << "step " << i;
    }

    // Both recorders append to the same vectors, so what the first decoder left there has to go.
    decoderOutputs.clear();
    jointInputs.clear();
    RnntDecoder wide(recordingDecoder("EouDecoderTwoSteps"), recordingJoint);
    auto const sliced = wide.decodeWithEOU(*frames.array(), 0, 0);
    EXPECT_EQ(sliced.tokenIds, expected.tokenIds);
    EXPECT_EQ(sliced.tokenFrames, expected.tokenFrames);
    ASSERT_FALSE(jointInputs.empty());
    // The joint still sees a single step although the model returned more. The equal tokens above
    // show that it was the right one.
    EXPECT_EQ(jointInputs[0]->shape(), (std::vector<std::int64_t> { 1, 640, 1 }));
}

// A joint or fused model whose "token_id" is a number, not a multi-array.
std::shared_ptr<MLModel> numberTokenModel(std::string const& name)
{
    // The inner model supplies just its description. The scripted answer ignores the input and
    // holds no state outputs, so a fused decoder that reports "token_id" must have looked it up
    // before "h_out" and "c_out".
    auto inner = RnntTestModels::shared().model(name);
    return MLModel::scriptedForTesting(inner->modelDescription(), [](auto const&, auto const&, auto) {
        return std::make_shared<lumora::coreml::MLDictionaryFeatureProvider>(
            std::map<std::string, std::shared_ptr<MLFeatureValue>> {
                { "token_id", MLFeatureValue::make(std::int64_t { 100 }) } });
    });
}

struct MissingOutputCase {
    std::string name;
    // A factory, so that each row decodes with a fresh decoder and a failure in one row cannot
    // reach the next.
    std::function<RnntDecoder()> make;
    std::string feature;
};

TEST(RnntDecoder, NamesTheFirstMissingOutputInLookupOrderAndKeepsTheState)
{
    auto const& models = RnntTestModels::shared();
    // The last row breaks two things at once, the joint's token and the decoder's "h_out".
    // Reporting "token_id" shows that the joint's answer is read before the decoder's state
    // outputs.
    std::vector<MissingOutputCase> const cases {
        { "fusedWithoutCOut", [&] { return RnntDecoder(nullptr, nullptr, models.model("EouFusedNoCOut")); }, "c_out" },
        { "fusedTokenNotAnArray", [&] { return RnntDecoder(nullptr, nullptr, numberTokenModel("EouFused")); },
            "token_id" },
        { "decoderWithoutHOut", [&] { return RnntDecoder(models.model("EouDecoderNoHOut"), models.model("EouJoint")); },
            "h_out" },
        { "tokenIdBeforeHOut",
            [&] { return RnntDecoder(models.model("EouDecoderNoHOut"), numberTokenModel("EouJoint")); }, "token_id" },
    };
    auto const frames = eouFrames(2).spell(0, 100).spell(1, 101);
    for (auto const& row : cases) {
        auto rnnt = row.make();
        auto const before = rnnt.state();
        try {
            rnnt.decodeWithEOU(*frames.array(), 0, 0);
            // Records the failure without leaving the test, so the state checks below and the
            // remaining rows still run.
            ADD_FAILURE() << row.name << ": no error";
        } catch (RnntDecoderError const& error) {
            EXPECT_EQ(error.featureName(), row.feature) << row.name;
            EXPECT_EQ(std::string(error.what()), "RNNT decoder missing expected output: " + row.feature) << row.name;
        }
        // Pointer comparison again: the arrays must be the ones from before the call.
        EXPECT_EQ(rnnt.hState(), before.hState) << row.name;
        EXPECT_EQ(rnnt.cState(), before.cState) << row.name;
        EXPECT_EQ(rnnt.lastToken(), before.lastToken) << row.name;
    }
}

// An encoder output over memory laid out with the given strides, holding the values of `frames`.
std::shared_ptr<MLMultiArray> restrided(MLMultiArray const& frames, std::vector<std::int64_t> strides, bool reverseTime)
{
    auto const& shape = frames.shape();
    // The number of floats from the lowest to the highest element, both included. For shape [1,
    // hidden, 4] with strides {hidden * 7, 7, 1} it is 1 + (hidden - 1) * 7 + 3, which is hidden *
    // 7 - 3. Each dimension must be at least 1, or its term would be negative.
    std::int64_t span = 1;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        span += (shape[d] - 1) * std::abs(strides[d]);
    }
    // The trailing parentheses zero the block, so the gaps between padded rows hold 0 and not
    // indeterminate values.
    auto* memory = new float[static_cast<std::size_t>(span)]();
    // With a negative time stride, element [0, i, 0] lies at the end of the block.
    float* origin = reverseTime ? memory + (shape[2] - 1) * std::abs(strides[2]) : memory;
    // The deleter ignores its argument and frees memory, because delete[] needs the pointer that
    // new[] returned, and with a negative time stride origin points further into the block.
    auto array = MLMultiArray::make(
        origin, shape, MLMultiArrayDataType::float32, std::move(strides), [memory](void*) { delete[] memory; });
    // Both arrays are addressed by the same element index, so the values agree and just their
    // places in memory differ.
    for (std::int64_t i = 0; i < frames.count(); ++i) {
        array->setValue(i, frames.value(i));
    }
    return array;
}

TEST(RnntDecoder, ReadsEncoderFramesThroughPaddedAndNegativeStrides)
{
    auto const frames = eouFrames(4).spell(0, 100).spell(1, 101).spell(1, 102, 0.9F).spell(3, 103);
    auto const hidden = RnntTestModels::hidden;
    struct Layout {
        std::string name;
        std::vector<std::int64_t> strides;
        bool reverseTime;
    };
    // The first layout keeps 4 values in rows of 7. The second puts the values of one time step
    // side by side, with steps hidden floats apart. The third stores time backwards: origin is
    // memory + 3, so the last of the four steps lies at the start of each row.
    std::vector<Layout> const layouts {
        { "paddedRows", { hidden * 7, 7, 1 }, false },
        { "timeFirstInMemory", { hidden * 4, 1, hidden }, false },
        { "negativeTime", { hidden * 4, 4, -1 }, true },
    };
    for (auto const& layout : layouts) {
        EouRig rig(Arrangement::separate);
        auto const array = restrided(*frames.array(), layout.strides, layout.reverseTime);
        auto const result = rig.rnnt.decodeWithEOU(*array, 0, 0);
        // Frame 1 gives two tokens and frame 2 none, so a reader that ignored the strides would
        // mix up rows or steps and miss this pattern.
        EXPECT_EQ(result.tokenIds, (std::vector<std::int64_t> { 100, 101, 102, 103 })) << layout.name;
        EXPECT_EQ(result.tokenFrames, (std::vector<std::int64_t> { 0, 1, 1, 3 })) << layout.name;
    }
}

// encoderOutput is a factory, so the array is made when its row runs. message is the full error
// text, including the type and shape that were found.
struct RefusedCase {
    std::string name;
    std::function<std::shared_ptr<MLMultiArray>()> encoderOutput;
    std::int64_t skipFrames;
    std::string message;
};

TEST(RnntDecoder, RefusesAMalformedCallBeforeAnyModelRuns)
{
    auto const frames = [](std::vector<std::int64_t> shape, MLMultiArrayDataType type) {
        // Copies shape and type into the inner lambda, because it is called after these parameters
        // are gone.
        return [shape, type] { return MLMultiArray::make(shape, type); };
    };
    // Each row has one fault: the wrong element type, a batch other than 1, a missing dimension,
    // or a negative skip on an otherwise valid array.
    std::vector<RefusedCase> const cases {
        { "halfEncoderOutput", frames({ 1, 32, 3 }, MLMultiArrayDataType::float16), 0,
            "RNNT decoder encoder output must be float32 [1, D, T], got float16 [1, 32, 3]" },
        { "batchOfTwo", frames({ 2, 32, 3 }, MLMultiArrayDataType::float32), 0,
            "RNNT decoder encoder output must be float32 [1, D, T], got float32 [2, 32, 3]" },
        { "rankTwo", frames({ 32, 3 }, MLMultiArrayDataType::float32), 0,
            "RNNT decoder encoder output must be float32 [1, D, T], got float32 [32, 3]" },
        { "negativeSkip", frames({ 1, 32, 3 }, MLMultiArrayDataType::float32), -1,
            "RNNT decoder skipFrames must not be negative, got -1" },
    };
    for (auto const& row : cases) {
        EouRig rig(Arrangement::separate);
        try {
            rig.rnnt.decodeWithEOU(*row.encoderOutput(), 0, row.skipFrames);
            ADD_FAILURE() << row.name << ": no error";
        } catch (ASRError const& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed) << row.name;
            EXPECT_EQ(error.detail(), row.message) << row.name;
        }
        // The count covers all three models, so zero proves that the arguments were checked before
        // any prediction.
        EXPECT_EQ(rig.calls(), 0) << row.name;
    }
}

TEST(RnntDecoder, RefusesMisshapenModelOutputsAndKeepsTheState)
{
    struct Case {
        std::string name;
        std::string decoder;
        std::string joint;
        std::string message; // empty for the runtime's own refusal
    };
    // The float token has the wrong type, while the empty one is int32 but has no element to read,
    // so type and count are checked separately. In the last row the model call itself fails, which
    // is why it expects an MLModelError and not an ASRError.
    std::vector<Case> const cases {
        { "halfDecoderOutput", "EouDecoderHalf", "EouJoint",
            "RNNT decoder \"decoder\" output must be float32, got float16 [1, 640, 1]" },
        { "floatTokenId", "EouDecoder", "UnifiedJointFloatToken",
            "RNNT decoder \"token_id\" must be int32 with an element, got float32 [1, 1, 1]" },
        { "emptyTokenId", "EouDecoder", "UnifiedJointEmptyToken",
            "RNNT decoder \"token_id\" must be int32 with an element, got int32 [1, 1, 0]" },
        { "twoLayerState", "UnifiedDecoder", "EouJoint", "" },
    };
    auto const frames = eouFrames(2).spell(0, 100).spell(1, 101);
    for (auto const& row : cases) {
        EouRig rig(Arrangement::separate, row.decoder, row.joint);
        auto const before = rig.rnnt.state();
        if (row.message.empty()) {
            EXPECT_THROW(rig.rnnt.decodeWithEOU(*frames.array(), 0, 0), lumora::coreml::MLModelError) << row.name;
        } else {
            try {
                rig.rnnt.decodeWithEOU(*frames.array(), 0, 0);
                ADD_FAILURE() << row.name << ": no error";
            } catch (ASRError const& error) {
                EXPECT_EQ(error.detail(), row.message) << row.name;
            }
        }
        // The decoder model may have run by the time an output is refused, yet its new state must
        // not have been taken over.
        EXPECT_EQ(rig.rnnt.hState(), before.hState) << row.name;
        EXPECT_EQ(rig.rnnt.lastToken(), RnntDecoder::blankId) << row.name;
    }
}

TEST(RnntDecoder, AFailingCallLeavesTheStateAsItWasAndAnOwnerCanRollAWindowBack)
{
    auto const& models = RnntTestModels::shared();
    // The hook gets the number of the prediction, counted from 1, and throws on exactly the fifth.
    // The counter goes on during the retry, so later predictions succeed.
    auto const joint = CountingModel::around(models.model("EouJoint"), [](int call) {
        if (call == 5) {
            throw std::runtime_error("joint failed at the fifth step");
        }
    });
    RnntDecoder rnnt(models.model("EouDecoder"), joint.model);
    auto const before = rnnt.state();
    // Each frame asks twice (its token, then blank): the fifth step is frame 2's first.
    auto const frames = eouFrames(4).spell(0, 100).spell(1, 101).spell(2, 102).spell(3, 103);
    EXPECT_THROW(rnnt.decodeWithEOU(*frames.array(), 0, 0), std::runtime_error);
    // The failing prediction is counted as well. By then tokens 100 and 101 had been found, yet
    // the checks below expect none of that progress in the state, so a call must publish its state
    // at the end and not token by token.
    EXPECT_EQ(*joint.calls, 5);
    EXPECT_EQ(rnnt.lastToken(), RnntDecoder::blankId);
    EXPECT_EQ(rnnt.hState(), before.hState);
    EXPECT_EQ(rnnt.cState(), before.cState);
    EXPECT_TRUE(test::stateCounts(*rnnt.hState(), 0));

    // The retry decodes the same window afresh, and a window its owner gives up on is rolled back.
    auto const window = rnnt.decodeWithEOU(*frames.array(), 0, 0);
    EXPECT_EQ(window.tokenIds, (std::vector<std::int64_t> { 100, 101, 102, 103 }));
    // The snapshot still counts 0 steps after a window of four tokens, so decoding must have
    // written to other arrays than the ones it holds. That is what lets an owner keep a snapshot
    // and go back to it later.
    rnnt.restoreState(before);
    EXPECT_EQ(rnnt.lastToken(), RnntDecoder::blankId);
    EXPECT_TRUE(test::stateCounts(*rnnt.hState(), 0));
    // Starting again from the blank token and the old arrays, the same frames give the same four
    // tokens.
    EXPECT_EQ(rnnt.decodeWithEOU(*frames.array(), 0, 0).tokenIds, window.tokenIds);
}

} // namespace
} // namespace velquor::rnnt_decoder_test
