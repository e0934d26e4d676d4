/*
 * Drives a transducer decoder over designed models whose answers are known in advance, so tokens,
 * frames, model calls and state can be predicted. A decode call first steps the decoder model with
 * the last token, then asks the joint about each frame in the range until it answers blank or the
 * per-frame cap is reached, stepping the decoder again after each emission. State and last token
 * carry over between calls until reset, and a call that throws must leave both as they were. The
 * feature providers that feed the models are checked here too.
 */
#include "engine/asr/streaming/unified/UnifiedRnntDecoder.hpp"
#include "engine/RnntTestModels.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/asr/streaming/unified/UnifiedDecoderFeatureProvider.hpp"
#include "engine/asr/streaming/unified/UnifiedEncoderFeatureProvider.hpp"
#include "engine/asr/streaming/unified/UnifiedJointDecisionFeatureProvider.hpp"
#include "platform/coreml/MLModelError.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velquor::unified_rnnt_test {
namespace {

using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using test::CountingModel;
using test::RnntTestModels;
using test::SpelledFrames;

// Filled by position, so the order must follow UnifiedConfig's declaration. 2 and 640 return in
// the state shape [2, 1, 640], and 1024 is the blank that lastToken() reports before anything is
// emitted.
UnifiedConfig designedConfig(std::int64_t maxSymbolsPerFrame = 10)
{
    return { 70, 13, 13, 16000, 1280, 128, 2, 640, 1024, maxSymbolsPerFrame };
}

SpelledFrames unifiedFrames(std::int64_t frames) { return SpelledFrames(SpelledFrames::Family::unified, frames); }

// Counts the calls to each model around one decoder under test. Members are initialised in
// declaration order, and rnnt takes the wrapped models from decoder and joint, so it has to stay
// last. beforeJoint runs with the number of the joint call, which lets a test throw at a chosen
// one.
struct UnifiedRig {
    CountingModel decoder;
    CountingModel joint;
    UnifiedRnntDecoder rnnt;

    explicit UnifiedRig(std::int64_t cap = 10, std::string const& decoderName = "UnifiedDecoder",
        std::string const& jointName = "UnifiedJoint", std::function<void(int)> beforeJoint = {})
        : decoder(CountingModel::around(RnntTestModels::shared().model(decoderName)))
        , joint(CountingModel::around(RnntTestModels::shared().model(jointName), std::move(beforeJoint)))
        , rnnt(decoder.model, joint.model, designedConfig(cap))
    {
    }
};

struct Emitted {
    std::int64_t token;
    std::int64_t frame;
    bool operator==(Emitted const&) const = default;
};

std::vector<Emitted> emitted(std::vector<UnifiedRnntDecoder::Emission> const& emissions)
{
    std::vector<Emitted> out;
    for (auto const& emission : emissions) {
        out.push_back({ emission.token, emission.frame });
    }
    return out;
}

void PrintTo(Emitted const& e, std::ostream* os) { *os << "(" << e.token << " @" << e.frame << ")"; }

// frames is a function, so the arrays are built when a row's test runs and not while the rows are
// being listed. emissions carry frame numbers with frameOffset already added, and jointCalls
// includes the calls answered by blank.
struct DecodeCase {
    std::string name;
    std::function<SpelledFrames()> frames;
    std::int64_t startFrame;
    std::int64_t endFrame;
    std::int64_t frameOffset;
    std::int64_t cap;
    std::vector<Emitted> emissions;
    int jointCalls;
};

std::vector<DecodeCase> decodeCases()
{
    // The joint answers a frame's token until the decoder holds it, then blank. Frames 0, 1 and 3
    // therefore cost two joint calls each and the silent frame 2 one, 7 in all. The lambda returns
    // by value, so the result outlives the temporary it was chained on.
    auto const sentence = [] { return std::move(unifiedFrames(4).spell(0, 100).spell(1, 101).spell(3, 102)); };
    // Two tokens share frame 0, the second given 0.9. Whichever the decoder holds is passed over
    // for the other, so 100 and 101 alternate and blank never comes; only the cap ends the frame.
    auto const neverBlank = [] { return std::move(unifiedFrames(1).spell(0, 100).spell(0, 101, 0.9F)); };
    std::vector<Emitted> tenAlternating;
    for (int i = 0; i < 10; ++i) {
        tenAlternating.push_back({ i % 2 == 0 ? 100 : 101, 7 });
    }
    // The subrange 1 to 3 leaves out its end: frame 1 costs two calls and frame 2 one. With a cap
    // of one, the emission itself ends the frame, so there is no second call.
    return {
        { "startEqualsEnd", sentence, 2, 2, 0, 10, {}, 0 },
        { "allBlank", [] { return unifiedFrames(3); }, 0, 3, 0, 10, {}, 3 },
        { "framesOffsetByTheCaller", sentence, 0, 4, 50, 10, { { 100, 50 }, { 101, 51 }, { 102, 53 } }, 7 },
        { "aSubrangeOnly", sentence, 1, 3, 0, 10, { { 101, 1 } }, 3 },
        { "capTenOnAFrameThatNeverAnswersBlank", neverBlank, 0, 1, 7, 10, tenAlternating, 10 },
        { "capOneStopsAfterTheFirst", neverBlank, 0, 1, 0, 1, { { 100, 0 } }, 1 },
        { "capZeroAsksNoJoint", sentence, 0, 4, 0, 0, {}, 0 },
    };
}

void PrintTo(DecodeCase const& row, std::ostream* os) { *os << row.name; }

class UnifiedDecoding : public testing::TestWithParam<DecodeCase> { };

TEST_P(UnifiedDecoding, EmitsTheDesignedTokensWithOneDecoderStepEach)
{
    auto const& row = GetParam();
    UnifiedRig rig(row.cap);
    // These are pointers, so the comparison at the end asks for the very same arrays, not for
    // equal contents.
    auto const before = std::make_tuple(rig.rnnt.hState(), rig.rnnt.cState());
    auto const frames = row.frames();

    auto const emissions = rig.rnnt.decode(*frames.array(), row.startFrame, row.endFrame, row.frameOffset);

    EXPECT_EQ(emitted(emissions), row.emissions);
    EXPECT_EQ(*rig.joint.calls, row.jointCalls);
    // The step for the last token is recomputed at the start of each call, then one per emission.
    EXPECT_EQ(*rig.decoder.calls, 1 + static_cast<int>(row.emissions.size()));
    // The designed decoder counts its steps in the state, and the newest step is not yet part of
    // it: three emissions take four decoder calls but leave a count of 3.
    EXPECT_TRUE(test::stateCounts(*rig.rnnt.hState(), static_cast<double>(row.emissions.size())));
    EXPECT_TRUE(test::stateCounts(*rig.rnnt.cState(), static_cast<double>(row.emissions.size())));
    EXPECT_EQ(rig.rnnt.lastToken(), row.emissions.empty() ? 1024 : row.emissions.back().token);
    if (row.emissions.empty()) {
        EXPECT_EQ(std::make_tuple(rig.rnnt.hState(), rig.rnnt.cState()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(UnifiedRnntDecoder, UnifiedDecoding, testing::ValuesIn(decodeCases()),
    [](auto const& info) { return info.param.name; });

TEST(UnifiedRnntDecoder, ReportsTheJointsProbabilityOrZeroWithoutOne)
{
    struct Case {
        std::string name;
        std::string joint;
        bool hasProb;
    };
    std::vector<Case> const cases {
        { "withProb", "UnifiedJoint", true },
        { "withoutProb", "UnifiedJointNoProb", false },
        { "emptyProbCountsAsAbsent", "UnifiedJointEmptyProb", false },
    };
    auto const frames = unifiedFrames(1).spell(0, 100);
    for (auto const& row : cases) {
        UnifiedRig rig(10, "UnifiedDecoder", row.joint);
        auto const emissions = rig.rnnt.decode(*frames.array(), 0, 1, 0);
        ASSERT_EQ(emissions.size(), 1U) << row.name;
        if (row.hasProb) {
            EXPECT_NEAR(emissions[0].prob, 1.0F, 1e-3F) << row.name;
        } else {
            EXPECT_EQ(emissions[0].prob, 0.0F) << row.name;
        }
    }
}

TEST(UnifiedRnntDecoder, CarriesTheStateAcrossCallsUntilReset)
{
    UnifiedRig rig;
    auto const frames = unifiedFrames(2).spell(0, 100).spell(1, 101);
    EXPECT_EQ(emitted(rig.rnnt.decode(*frames.array(), 0, 1, 0)), (std::vector<Emitted> { { 100, 0 } }));
    // Frame 0 again: the decoder already holds 100, so only frame 1 speaks.
    EXPECT_EQ(emitted(rig.rnnt.decode(*frames.array(), 0, 2, 10)), (std::vector<Emitted> { { 101, 11 } }));
    EXPECT_TRUE(test::stateCounts(*rig.rnnt.hState(), 2));
    // Reset brings back the blank as last token and a zero state of the same shape, so frame 0
    // speaks again below.
    rig.rnnt.reset();
    EXPECT_EQ(rig.rnnt.lastToken(), 1024);
    EXPECT_TRUE(test::stateCounts(*rig.rnnt.hState(), 0));
    EXPECT_EQ(rig.rnnt.hState()->shape(), (std::vector<std::int64_t> { 2, 1, 640 }));
    EXPECT_EQ(emitted(rig.rnnt.decode(*frames.array(), 0, 1, 0)), (std::vector<Emitted> { { 100, 0 } }));
}

// Keeps the real joint's description but answers token_id with a plain integer value instead of an
// array, to reach the check on the type of the output.
std::shared_ptr<MLModel> numberTokenJoint()
{
    auto inner = RnntTestModels::shared().model("UnifiedJoint");
    return MLModel::scriptedForTesting(inner->modelDescription(), [](auto const&, auto const&, auto) {
        return std::make_shared<lumora::coreml::MLDictionaryFeatureProvider>(
            std::map<std::string, std::shared_ptr<MLFeatureValue>> {
                { "token_id", MLFeatureValue::make(std::int64_t { 100 }) } });
    });
}

TEST(UnifiedRnntDecoder, AFailureNamesItsCauseAndLeavesTheStateAsItWas)
{
    struct Case {
        std::string name;
        std::function<UnifiedRnntDecoder()> make;
        std::function<std::shared_ptr<MLMultiArray>()> encoderOutput;
        std::int64_t startFrame;
        std::int64_t endFrame;
        std::string message; // empty for the runtime's own refusal
    };
    auto const& models = RnntTestModels::shared();
    // The returned lambda runs later, so it copies the two names; only the shared models are held
    // by reference.
    auto const over = [&](std::string decoder, std::string joint) {
        return [&models, decoder, joint] {
            return UnifiedRnntDecoder(models.model(decoder), models.model(joint), designedConfig());
        };
    };
    auto const spelled = [] { return unifiedFrames(3).spell(0, 100).spell(1, 101).spell(2, 102).array(); };
    auto const shaped = [](std::vector<std::int64_t> shape, MLMultiArrayDataType type) {
        return [shape, type] { return MLMultiArray::make(shape, type); };
    };
    // The spelled inputs have 3 frames, so a range may end at 3 but not at 4. The rows after the
    // range checks each swap in one unsuitable model or array, and the decoder is expected to name
    // the output and the type or shape it got where it can.
    std::vector<Case> const cases {
        { "startBeforeZero", over("UnifiedDecoder", "UnifiedJoint"), spelled, -1, 2,
            "Unified decoder frame range -1 ..< 2 is outside 0 ... 3" },
        { "endPastTheFrames", over("UnifiedDecoder", "UnifiedJoint"), spelled, 0, 4,
            "Unified decoder frame range 0 ..< 4 is outside 0 ... 3" },
        { "startAfterEnd", over("UnifiedDecoder", "UnifiedJoint"), spelled, 2, 1,
            "Unified decoder frame range 2 ..< 1 is outside 0 ... 3" },
        { "halfEncoderOutput", over("UnifiedDecoder", "UnifiedJoint"),
            shaped({ 1, 32, 3 }, MLMultiArrayDataType::float16), 0, 3,
            "Unified decoder encoder output must be float32 [1, D, T], got float16 [1, 32, 3]" },
        { "decoderWithoutCOut", over("UnifiedDecoderNoCOut", "UnifiedJoint"), spelled, 0, 3, "Unified decoder failed" },
        { "halfDecoderOutput", over("UnifiedDecoderHalf", "UnifiedJoint"), spelled, 0, 3,
            "Unified decoder \"decoder\" output must be float32, got float16 [1, 640, 1]" },
        { "tokenNotAnArray",
            [&] { return UnifiedRnntDecoder(models.model("UnifiedDecoder"), numberTokenJoint(), designedConfig()); },
            spelled, 0, 3, "Unified joint decision missing token_id" },
        { "floatToken", over("UnifiedDecoder", "UnifiedJointFloatToken"), spelled, 0, 3,
            "Unified decoder \"token_id\" must be int32 with an element, got float32 [1, 1, 1]" },
        { "emptyToken", over("UnifiedDecoder", "UnifiedJointEmptyToken"), spelled, 0, 3,
            "Unified decoder \"token_id\" must be int32 with an element, got int32 [1, 1, 0]" },
        { "oneLayerDecoder", over("EouDecoder", "UnifiedJoint"), spelled, 0, 3, "" },
    };
    for (auto const& row : cases) {
        auto rnnt = row.make();
        auto const hState = rnnt.hState();
        auto const cState = rnnt.cState();
        auto const encoderOutput = row.encoderOutput();
        if (row.message.empty()) {
            EXPECT_THROW(rnnt.decode(*encoderOutput, row.startFrame, row.endFrame, 0), lumora::coreml::MLModelError)
                << row.name;
        } else {
            try {
                rnnt.decode(*encoderOutput, row.startFrame, row.endFrame, 0);
                ADD_FAILURE() << row.name << ": no error";
            } catch (ASRError const& error) {
                EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed) << row.name;
                EXPECT_EQ(error.detail(), row.message) << row.name;
            }
        }
        EXPECT_EQ(rnnt.hState(), hState) << row.name;
        EXPECT_EQ(rnnt.cState(), cState) << row.name;
        EXPECT_EQ(rnnt.lastToken(), 1024) << row.name;
    }
}

TEST(UnifiedRnntDecoder, AJointThatFailsMidCallLosesNoState)
{
    // Only the fourth joint call throws. Frame 0 takes calls 1 (token 100) and 2 (blank), frame 1
    // gets 101 on call 3, so call 4 fails with two tokens already found in this decode.
    UnifiedRig rig(10, "UnifiedDecoder", "UnifiedJoint", [](int call) {
        if (call == 4) {
            throw std::runtime_error("joint failed");
        }
    });
    auto const frames = unifiedFrames(3).spell(0, 100).spell(1, 101).spell(2, 102);
    auto const before = rig.rnnt.hState();
    EXPECT_THROW(rig.rnnt.decode(*frames.array(), 0, 3, 0), std::runtime_error);
    EXPECT_EQ(*rig.joint.calls, 4);
    EXPECT_EQ(rig.rnnt.hState(), before);
    EXPECT_EQ(rig.rnnt.lastToken(), 1024);
    // The retry uses calls 5 onwards and succeeds. Had the failed call kept 100 as last token,
    // frame 0 would answer blank and that token would be lost.
    EXPECT_EQ(emitted(rig.rnnt.decode(*frames.array(), 0, 3, 0)),
        (std::vector<Emitted> { { 100, 0 }, { 101, 1 }, { 102, 2 } }));
}

TEST(UnifiedFeatureProviders, AnswerEachInputByItsNameAndNothingElse)
{
    // A new array for each call, so two inputs that were mixed up would compare unequal.
    auto const value = [] { return MLFeatureValue::make(MLMultiArray::make({ 1 }, MLMultiArrayDataType::int32)); };
    auto const mel = value(), melLength = value(), hIn = value(), cIn = value(), targets = value(),
               targetLength = value(), encoderStep = value(), decoderStep = value();
    UnifiedEncoderFeatureProvider const encoder({ "mel", "mel_length" }, mel, melLength);
    // The names and the values come in different orders: targets, target_length, h_in, c_in
    // against hIn, cIn, targets, targetLength. The pairing in the rows below catches a swap.
    UnifiedDecoderFeatureProvider const decoder(
        { "targets", "target_length", "h_in", "c_in" }, hIn, cIn, targets, targetLength);
    UnifiedJointDecisionFeatureProvider const joint({ "encoder_step", "decoder_step" }, encoderStep, decoderStep);
    struct Case {
        std::string name;
        lumora::coreml::MLFeatureProvider const& provider;
        std::map<std::string, std::shared_ptr<MLFeatureValue>> inputs;
    };
    std::vector<Case> const cases {
        { "encoder", encoder, { { "mel", mel }, { "mel_length", melLength } } },
        { "decoder", decoder,
            { { "targets", targets }, { "target_length", targetLength }, { "h_in", hIn }, { "c_in", cIn } } },
        { "joint", joint, { { "encoder_step", encoderStep }, { "decoder_step", decoderStep } } },
    };
    for (auto const& row : cases) {
        std::set<std::string> names;
        for (auto const& [name, expected] : row.inputs) {
            names.insert(name);
            EXPECT_EQ(row.provider.featureValue(name), expected) << row.name << " " << name;
        }
        EXPECT_EQ(row.provider.featureNames(), names) << row.name;
        // None of the providers has an input of this name, so the lookup must give null instead of
        // failing.
        EXPECT_EQ(row.provider.featureValue("encoder"), nullptr) << row.name;
    }
}

TEST(UnifiedRnntDecoder, ValidatesItsConfigOnEntry)
{
    auto config = designedConfig();
    // 2^32 does not fit the int32 used for token ids, and the constructor has to refuse it before
    // a decode can start.
    config.blankIdx = std::int64_t { 1 } << 32;
    auto const& models = RnntTestModels::shared();
    EXPECT_THROW(UnifiedRnntDecoder(models.model("UnifiedDecoder"), models.model("UnifiedJoint"), config), ASRError);
}

} // namespace
} // namespace velquor::unified_rnnt_test
