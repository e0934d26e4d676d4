/*
 * Runs whole decoding calls over designed encoder frames and shared test models, then checks what
 * was recorded, how many model calls it took and what was left for the next chunk. A test spells
 * tokens and blank durations into DesignedFrames, sets the Decoding fields it cares about and
 * calls run, which wraps both models in counters and hands everything to TdtDecoderV3. Results
 * come back as an Outcome, while the carried state stays in the Decoding object and can be
 * inspected even after a call that threw. The parameterised suites take one rule each and give it
 * one row per case.
 */
#include <gtest/gtest.h>

#include "engine/ProcessingFailure.hpp"
#include "engine/TdtTestModels.hpp"
#include "engine/asr/TdtDecoderV2.hpp"
#include "engine/asr/TdtDecoderV3.hpp"
#include "runtime/Errors.hpp"

#include <cmath>

namespace velquor {
namespace {

using test::CountedModel;
using test::DesignedFrames;
using test::processingFailureDetail;
using test::TdtTestModels;

// Latin pieces of the designed vocabulary, none twice in a row.
constexpr std::int64_t words[] { 100, 101, 102, 103, 104, 105, 200, 201, 300, 301, 302, 303 };
constexpr std::int64_t hello = 100;
constexpr std::int64_t world = 101;
constexpr std::int64_t the = 102;
constexpr std::int64_t cat = 103;
constexpr std::int64_t privet = 3000; // "▁при"
constexpr std::int64_t mark = 3200; // "▁" alone
// Ruled out under the French hint but kept under the English one.
constexpr std::int64_t suppressed = 506; // "▁und"
constexpr std::int64_t bonjour = 200;
// Punctuation: a call that ends on this token keeps no projection for the next chunk.
constexpr std::int64_t period = 7883;

// Every frame spells the next word, advancing one frame.
DesignedFrames wordPerFrame(std::int64_t frames)
{
    // The list has 12 entries, so frame 25 spells words[25 % 12] = words[1] = 101. Neighbouring
    // frames differ even across the wrap from 303 back to 100, so a token recorded one frame off
    // shows up as a wrong id.
    DesignedFrames designed(frames);
    for (std::int64_t t = 0; t < frames; ++t) {
        designed.spell(t, words[t % std::size(words)]);
    }
    return designed;
}

// The call counts show which frames were skipped or looked at twice, which the hypothesis alone
// cannot tell.
struct Outcome {
    TdtHypothesis hypothesis;
    int jointCalls = 0;
    int decoderCalls = 0;
};

// One decoding call over the designed models, with the arguments a test changes.
struct Decoding {
    ASRConfig config = ASRConfig::defaults();
    std::string decoderName = "Decoder";
    std::string jointName = "JointV3";
    // Carried from one run to the next on the same object, as between the chunks of one stream. A
    // test that needs a fresh start needs a new Decoding.
    TdtDecoderState state = TdtDecoderState::create(2);
    std::int64_t contextFrameAdjustment = 0;
    bool isLastChunk = false;
    std::int64_t globalFrameOffset = 0;
    std::optional<Language> language;
    std::optional<TokenVocabulary> vocabulary;
    std::optional<std::int64_t> emitFromGlobalFrame;
    std::optional<std::int64_t> startFrameOverride;
    std::optional<std::int64_t> actualAudioFrames;
    // Gets the number of the joint call, counted from 1, and the source whose token the decoder
    // watches, so a test can cancel at an exact call.
    std::function<void(int call, std::stop_source&)> afterJointCall;

    Outcome run(DesignedFrames const& frames)
    {
        auto const& models = TdtTestModels::shared();
        // The joint's hook refers to this source and decode gets its token, so it has to outlive
        // the call.
        std::stop_source stop;
        auto joint = CountedModel::around(models.model(jointName), [this, &stop](int call) {
            if (afterJointCall) {
                afterJointCall(call, stop);
            }
        });
        auto decoder = CountedModel::around(models.model(decoderName));
        TdtDecoderV3 tdt(AppLogger("TDT"), config);
        // The frames must lie on axis 2 of the array. Unless a test sets actualAudioFrames, all of
        // them count as real audio.
        auto const length = frames.array()->shape()[2];
        Outcome outcome { tdt.decode(frames.array(), length, actualAudioFrames.value_or(length), *decoder.model,
                              *joint.model, state, contextFrameAdjustment, isLastChunk, globalFrameOffset, language,
                              vocabulary ? &*vocabulary : nullptr, emitFromGlobalFrame, startFrameOverride,
                              stop.get_token()),
            0, 0 };
        // The counters are final only once decode has returned. If it throws, no Outcome is made,
        // but state keeps whatever the call had already changed.
        outcome.jointCalls = *joint.calls;
        outcome.decoderCalls = *decoder.calls;
        return outcome;
    }
};

// An override wins outright. Otherwise a carried jump and the adjustment are added, and a negative
// sum such as -5 + 2 = -3 becomes 0. Without a jump the adjustment alone gives the frame. A jump
// and an adjustment that are both 0 start at frame 25 instead of 0.
struct StartCase {
    char const* name;
    std::optional<std::int64_t> timeJump;
    std::int64_t adjustment;
    std::optional<std::int64_t> override;
    std::int64_t firstFrame;
};

class TdtStartFrame : public testing::TestWithParam<StartCase> { };

TEST_P(TdtStartFrame, StartsWhereTheCarriedJumpAndAdjustmentSay)
{
    auto const& row = GetParam();
    Decoding decoding;
    decoding.state.timeJump = row.timeJump;
    decoding.contextFrameAdjustment = row.adjustment;
    decoding.startFrameOverride = row.override;
    auto const outcome = decoding.run(wordPerFrame(30));
    ASSERT_FALSE(outcome.hypothesis.timestamps.empty());
    EXPECT_EQ(outcome.hypothesis.timestamps.front(), row.firstFrame);
    // Checks the content as well as the timestamp: a start at 25 has to give 101, the word of that
    // very frame.
    EXPECT_EQ(outcome.hypothesis.ySequence.front(), words[row.firstFrame % std::size(words)]);
}

INSTANTIATE_TEST_SUITE_P(TdtDecoder, TdtStartFrame,
    testing::Values(StartCase { "adjustmentWithoutJump", std::nullopt, 3, std::nullopt, 3 },
        StartCase { "carriedJump", 2, 0, std::nullopt, 2 },
        StartCase { "zeroJumpAndAdjustmentSkipTheOverlap", 0, 0, std::nullopt, 25 },
        StartCase { "negativeSumStartsAtZero", -5, 2, std::nullopt, 0 }, StartCase { "overrideWins", 2, 3, 7, 7 }),
    [](auto const& info) { return std::string(info.param.name); });

// Only a sum with a carried jump is raised to 0. Without a jump the negative adjustment goes
// through unchanged, so the index -3 is refused when the frame is copied, and the state still has
// no jump afterwards.
TEST(TdtDecoder, ANegativeAdjustmentWithoutJumpFailsAtTheFirstFrameCopy)
{
    Decoding decoding;
    decoding.contextFrameAdjustment = -3;
    EXPECT_EQ(processingFailureDetail([&] { decoding.run(wordPerFrame(10)); }), "Encoder frame index out of range: -3");
    EXPECT_FALSE(decoding.state.timeJump.has_value());
}

TEST(TdtDecoder, EarlyReturnsLeaveTheStateAlone)
{
    Decoding decoding;
    decoding.state.timeJump = 7;
    decoding.contextFrameAdjustment = 3; // starts at 10, the end
    auto const atEnd = decoding.run(wordPerFrame(10));
    EXPECT_TRUE(atEnd.hypothesis.ySequence.empty());
    EXPECT_FALSE(atEnd.hypothesis.lastToken.has_value());
    // Zero for both models shows that the return comes before the priming step, not merely before
    // the first joint call.
    EXPECT_EQ(atEnd.jointCalls + atEnd.decoderCalls, 0);
    EXPECT_EQ(decoding.state.timeJump, 7);

    // One frame is never decoded, nor even checked.
    auto const single = decoding.run(DesignedFrames(1, true));
    // A rank-one int32 array is no encoder output, and a last chunk normally clears the jump. An
    // empty result with the jump still at 7 shows that the length is tested before either matters.
    // One model can fill both roles because neither is called.
    TdtDecoderV3 tdt(AppLogger("TDT"), ASRConfig::defaults());
    auto const models = TdtTestModels::shared().model("Decoder");
    auto const invalid = lumora::coreml::MLMultiArray::make({ 3 }, lumora::coreml::MLMultiArrayDataType::int32);
    EXPECT_TRUE(tdt.decode(invalid, 1, 1, *models, *models, decoding.state, 0, true, 0).ySequence.empty());
    EXPECT_EQ(single.jointCalls, 0);
    EXPECT_EQ(decoding.state.timeJump, 7);
}

// The end of the real audio acts like the end of the array: the main pass does not record a token
// whose advance reaches it, although six more frames follow here.
TEST(TdtDecoder, DecodingStopsAtTheFramesOfRealAudio)
{
    Decoding decoding;
    decoding.actualAudioFrames = 4;
    auto const outcome = decoding.run(wordPerFrame(10));
    EXPECT_EQ(outcome.hypothesis.timestamps, (std::vector<std::int64_t> { 0, 1, 2 })); // frame 3 would advance to 4
}

TEST(TdtDecoder, AllBlankUtteranceCostsOnePrimingStepAndOneJointCallPerFrame)
{
    for (bool const isLastChunk : { false, true }) {
        Decoding decoding;
        decoding.isLastChunk = isLastChunk;
        auto const outcome = decoding.run(DesignedFrames(12));
        EXPECT_EQ(outcome.decoderCalls, 1);
        EXPECT_EQ(decoding.state.hiddenState->value(0), 1.0); // the designed state counts the steps
        // On the last chunk a flush follows the 12 frames and asks the joint until it has had five
        // more blanks, 17 calls in all. Blanks do not run the decoder, so priming remains its
        // single call either way.
        EXPECT_EQ(outcome.jointCalls, isLastChunk ? 12 + 5 : 12);
        EXPECT_TRUE(outcome.hypothesis.ySequence.empty());
        EXPECT_EQ(outcome.hypothesis.score, 0.0F);
        // The jump is the end position less the frame count, here 12 - 12 = 0. The last chunk
        // clears it, as no chunk follows.
        EXPECT_EQ(decoding.state.timeJump, isLastChunk ? std::nullopt : std::optional<std::int64_t>(0));
        // The blank's projection serves the next chunk, which then needs no priming; the last chunk ends it.
        EXPECT_EQ(decoding.state.predictorOutput != nullptr, !isLastChunk);
    }
}

TEST(TdtDecoder, BlankDurationsSkipFramesWithoutModelCalls)
{
    // The blank at 0 jumps 4 frames to hello at 4, which moves time to 5. The blank there jumps 3
    // to world at 8, which moves time to 9, and the blank at 9 ends the pass. After priming, only
    // the two tokens cost a decoder call.
    DesignedFrames frames(10);
    frames.blankDuration(0, 4).spell(4, hello).blankDuration(5, 3).spell(8, world);
    Decoding decoding;
    auto const outcome = decoding.run(frames);
    EXPECT_EQ(outcome.hypothesis.ySequence, (std::vector<std::int64_t> { hello, world }));
    EXPECT_EQ(outcome.hypothesis.timestamps, (std::vector<std::int64_t> { 4, 8 }));
    EXPECT_EQ(outcome.jointCalls, 5); // frames 0, 4, 5, 8 and 9
    EXPECT_EQ(outcome.decoderCalls, 3); // priming and the two tokens
}

TEST(TdtDecoder, SecondTokenAtAFrameAdvancesOneFrame)
{
    // Both tokens ask for a duration of 0. The first gets it, but the second at the same frame is
    // given 1, so time moves on even if the model keeps answering 0. The token with the higher
    // weight comes out first.
    DesignedFrames frames(6);
    frames.spell(2, hello, 1.0F, 0).spell(2, world, 0.9F, 0);
    Decoding decoding;
    auto const outcome = decoding.run(frames);
    EXPECT_EQ(outcome.hypothesis.ySequence, (std::vector<std::int64_t> { hello, world }));
    EXPECT_EQ(outcome.hypothesis.timestamps, (std::vector<std::int64_t> { 2, 2 }));
    EXPECT_EQ(outcome.hypothesis.tokenDurations, (std::vector<std::int64_t> { 0, 1 }));
}

struct SymbolsCase {
    char const* name;
    std::int64_t maxSymbolsPerStep;
    std::vector<std::int64_t> tokens;
    std::vector<std::int64_t> timestamps;
};

class TdtSymbolsPerStep : public testing::TestWithParam<SymbolsCase> { };

TEST_P(TdtSymbolsPerStep, TheLimitForcesTimeOn)
{
    // Frame 2 spells two tokens without advancing, frames 3 and 5 one each, advancing one frame.
    DesignedFrames frames(8);
    frames.spell(2, hello, 1.0F, 0).spell(2, world, 0.9F, 0).spell(3, the, 1.0F, 1).spell(5, cat, 1.0F, 1);
    Decoding decoding;
    // With a limit of 2, world moves time from 2 to 3 by the second-token rule and the limit moves
    // it on to 4. With 1, hello is pushed from 2 to 3, then the next token advances to 4 and is
    // pushed to 5, where cat waits.
    decoding.config.tdtConfig.maxSymbolsPerStep = GetParam().maxSymbolsPerStep;
    auto const outcome = decoding.run(frames);
    EXPECT_EQ(outcome.hypothesis.ySequence, GetParam().tokens);
    EXPECT_EQ(outcome.hypothesis.timestamps, GetParam().timestamps);
}

INSTANTIATE_TEST_SUITE_P(TdtDecoder, TdtSymbolsPerStep,
    testing::Values(SymbolsCase { "ten", 10, { hello, world, the, cat }, { 2, 2, 3, 5 } },
        // The second token at frame 2 moves time two frames in all: frame 3 is passed over.
        SymbolsCase { "two", 2, { hello, world, cat }, { 2, 2, 5 } },
        // Each emission moves one frame past its own advance: frame 2's second token and frame 4 are passed over.
        SymbolsCase { "one", 1, { hello, the, cat }, { 2, 3, 5 } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(TdtDecoder, TheTokenPastTheLimitEndsThePassUnrecorded)
{
    Decoding decoding;
    auto const outcome = decoding.run(wordPerFrame(160));
    EXPECT_EQ(outcome.hypothesis.ySequence.size(), 150U);
    EXPECT_EQ(outcome.hypothesis.timestamps.back(), 149);
    EXPECT_EQ(outcome.decoderCalls, 151); // priming and the 150 recorded
    // The token past the limit of 150 is seen at frame 150 and still moves time to 151 before the
    // pass ends, so its frame is used up although the token is neither recorded nor fed to the
    // decoder. The jump of -9 tells the next chunk how far before the end this one stopped.
    EXPECT_EQ(decoding.state.timeJump, 151 - 160);
}

// From frame 4 an advance of 1 reaches 5, the frame count, so the main pass leaves the token
// alone. The flush asks about frame 4 again and records it at 10 + 4 = 14. A chunk that is not the
// last has no flush and returns nothing.
TEST(TdtDecoder, ATokenAtTheLastFrameIsLeftToTheFlush)
{
    for (bool const isLastChunk : { false, true }) {
        DesignedFrames frames(5);
        frames.spell(4, hello, 1.0F, 1);
        Decoding decoding;
        decoding.isLastChunk = isLastChunk;
        decoding.globalFrameOffset = 10;
        auto const outcome = decoding.run(frames);
        if (!isLastChunk) {
            EXPECT_TRUE(outcome.hypothesis.ySequence.empty());
            continue;
        }
        EXPECT_EQ(outcome.hypothesis.ySequence, (std::vector<std::int64_t> { hello }));
        EXPECT_EQ(outcome.hypothesis.timestamps, (std::vector<std::int64_t> { 14 }));
        EXPECT_EQ(outcome.hypothesis.tokenDurations, (std::vector<std::int64_t> { 1 }));
        EXPECT_EQ(outcome.jointCalls, 5 + 1 + 5); // the pass, the token, five blanks
        EXPECT_EQ(decoding.state.lastToken, hello);
    }
}

TEST(TdtDecoder, TokensBeforeTheEmitFrameFeedTheNetworkUnrecorded)
{
    Decoding decoding;
    decoding.globalFrameOffset = 90;
    // Global frame 100 is local frame 10, as 100 - 90 = 10. Frames 0 to 9 must still go through
    // the decoder, since its state at frame 10 depends on the tokens before it.
    decoding.emitFromGlobalFrame = 100;
    auto const outcome = decoding.run(wordPerFrame(15));
    // The last frame's token would advance past the end.
    EXPECT_EQ(outcome.hypothesis.timestamps, (std::vector<std::int64_t> { 100, 101, 102, 103 }));
    EXPECT_EQ(outcome.hypothesis.ySequence.front(), words[10]);
    // Fourteen tokens are fed, those of frames 0 to 13. Frame 14's token is not, so the last token
    // in the state is words[13 % 12] = words[1] = 101.
    EXPECT_EQ(outcome.decoderCalls, 1 + 14);
    EXPECT_EQ(decoding.state.lastToken, words[13 % std::size(words)]);

    // They count toward the token limit too.
    Decoding limited;
    limited.globalFrameOffset = 90;
    limited.emitFromGlobalFrame = 100;
    // Frames 0 to 11 use up the 12 tokens. Ten of them lie before the emit frame, which leaves
    // only local frames 10 and 11 to record.
    limited.config.tdtConfig.maxTokensPerChunk = 12;
    EXPECT_EQ(limited.run(wordPerFrame(15)).hypothesis.timestamps, (std::vector<std::int64_t> { 100, 101 }));
}

// The kept projection is the last token's, computed on the state the call leaves: the next chunk continues from it
// without feeding that token again. Punctuation drops it.
TEST(TdtDecoder, TheKeptProjectionIsTheLastTokensUnlessItIsPunctuation)
{
    for (auto const lastToken : { period, cat }) {
        Decoding decoding;
        decoding.state.lastToken = hello;
        decoding.state.predictorOutput
            = lumora::coreml::MLMultiArray::make({ 1, 1, 640 }, lumora::coreml::MLMultiArrayDataType::float32);
        // Holds on to the projection carried in with hello, so the check below can show that the
        // call left a different array in the state.
        auto const kept = decoding.state.predictorOutput;
        DesignedFrames frames(4);
        frames.spell(1, lastToken);
        auto const outcome = decoding.run(frames);
        EXPECT_EQ(outcome.hypothesis.ySequence, (std::vector<std::int64_t> { lastToken }));
        EXPECT_EQ(decoding.state.lastToken, lastToken);
        if (lastToken == period) {
            EXPECT_EQ(decoding.state.predictorOutput, nullptr);
        } else {
            ASSERT_NE(decoding.state.predictorOutput, nullptr);
            EXPECT_NE(decoding.state.predictorOutput, kept);
            // The designed decoder writes 1 into the slot of the token it was fed, so this ties
            // the kept array to cat rather than to hello.
            EXPECT_EQ(decoding.state.predictorOutput->value(TdtTestModels::shared().slot(cat)), 1.0);
        }
    }
}

// Two tokens compete at one frame: spelled has the higher weight, and alternative is what a filter
// can fall back on. replaced selects which confidence formula applies.
struct FilterCase {
    char const* name;
    std::optional<Language> language;
    std::int64_t spelled;
    std::int64_t alternative;
    std::int64_t expected;
    bool replaced;
};

class TdtLanguageFilters : public testing::TestWithParam<FilterCase> { };

TEST_P(TdtLanguageFilters, ReplaceTokensTheHintRulesOut)
{
    auto const& row = GetParam();
    DesignedFrames frames(4);
    frames.spell(1, row.spelled, 1.0F).spell(1, row.alternative, 0.8F);
    Decoding decoding;
    decoding.language = row.language;
    // Supplied in the row without a hint too, so that there the missing hint alone accounts for
    // the token being kept.
    decoding.vocabulary = TdtTestModels::shared().vocabulary("vocab_v3.json");
    auto const outcome = decoding.run(frames);
    ASSERT_EQ(outcome.hypothesis.ySequence.size(), 1U);
    EXPECT_EQ(outcome.hypothesis.ySequence[0], row.expected);
    // Logits: the spelled token 10, the alternative 6, blank 0, five more of the top eight -10.
    auto const sum = std::exp(10.0) + std::exp(6.0) + 1.0 + 5 * std::exp(-10.0);
    // A replacement gets its softmax share among the top eight, about 403.4 / 22430.9 = 0.018, so
    // it stays low although it was chosen. A kept token has about 22026.5 / 22430.9 = 0.982, with
    // the further candidates adding almost nothing to the sum.
    auto const confidence = row.replaced ? std::exp(6.0) / sum : std::exp(10.0) / (sum + 14 * std::exp(-10.0));
    EXPECT_NEAR(outcome.hypothesis.tokenConfidences[0], confidence, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(TdtDecoder, TdtLanguageFilters,
    testing::Values(FilterCase { "russianReplacesLatin", Language::russian, hello, privet, privet, true },
        FilterCase { "russianKeepsTheMarkAlone", Language::russian, mark, privet, mark, false },
        FilterCase { "frenchReplacesSuppressed", Language::french, suppressed, bonjour, bonjour, true },
        FilterCase { "englishKeepsSuppressed", Language::english, suppressed, bonjour, suppressed, false },
        FilterCase { "noHintKeepsEverything", std::nullopt, hello, privet, hello, false }),
    [](auto const& info) { return std::string(info.param.name); });

// The call number picks the place of the stop. Six blank frames take six joint calls in the main
// pass, so call 7 is the first one of the flush, while call 2 falls inside the pass.
struct CancelCase {
    char const* name;
    DesignedFrames frames;
    bool isLastChunk;
    int stopAfterJointCall;
};

class TdtCancellation : public testing::TestWithParam<CancelCase> { };

TEST_P(TdtCancellation, StopsBeforeTheNextJointCall)
{
    auto const& row = GetParam();
    Decoding decoding;
    decoding.isLastChunk = row.isLastChunk;
    int calls = 0;
    decoding.afterJointCall = [&](int call, std::stop_source& stop) {
        calls = call;
        if (call == row.stopAfterJointCall) {
            stop.request_stop();
        }
    };
    EXPECT_THROW(decoding.run(row.frames), lumora::CancelledError);
    // The last call seen is the one that requested the stop, so no further joint call began after
    // it.
    EXPECT_EQ(calls, row.stopAfterJointCall);
}

INSTANTIATE_TEST_SUITE_P(TdtDecoder, TdtCancellation,
    testing::Values(CancelCase { "atAMainPassPosition", wordPerFrame(6), false, 2 },
        CancelCase { "whileSkippingBlanks", DesignedFrames(6), false, 2 },
        CancelCase { "inTheFlush", DesignedFrames(6), true, 7 }),
    [](auto const& info) { return std::string(info.param.name); });

struct ConfidenceCase {
    char const* name;
    float offset;
    float confidence;
};

class TdtConfidence : public testing::TestWithParam<ConfidenceCase> { };

// The offset shifts the joint's probability for hello, which is close to 1: -2 gives about -1,
// limited to 0, and +2 gives about 3, limited to 1. Infinity counts as unusable and gives 0, not
// 1. With a single token the score equals its confidence.
TEST_P(TdtConfidence, UnusableProbabilitiesGiveZeroAndTheRestIsLimited)
{
    DesignedFrames frames(4);
    frames.spell(1, hello).probabilityOffset(1, GetParam().offset);
    Decoding decoding;
    auto const outcome = decoding.run(frames);
    ASSERT_EQ(outcome.hypothesis.tokenConfidences.size(), 1U);
    EXPECT_EQ(outcome.hypothesis.tokenConfidences[0], GetParam().confidence);
    EXPECT_EQ(outcome.hypothesis.score, GetParam().confidence);
}

INSTANTIATE_TEST_SUITE_P(TdtDecoder, TdtConfidence,
    testing::Values(ConfidenceCase { "notANumber", std::nanf(""), 0.0F },
        ConfidenceCase { "infinite", std::numeric_limits<float>::infinity(), 0.0F },
        ConfidenceCase { "negative", -2.0F, 0.0F }, ConfidenceCase { "aboveOne", 2.0F, 1.0F }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(TdtDecoder, ADurationIndexOutsideTheBinsFails)
{
    DesignedFrames frames(4);
    // Three bins allow the indices 0 to 2, so 4 is refused. That happens before the token enters
    // the state, which is why lastToken is still empty afterwards.
    frames.spell(1, hello, 1.0F, 4);
    Decoding decoding;
    decoding.config.tdtConfig.durationBins = { 0, 1, 2 };
    EXPECT_EQ(processingFailureDetail([&] { decoding.run(frames); }), "Duration bin index out of range: 4");
    EXPECT_FALSE(decoding.state.lastToken.has_value());
}

TEST(TdtDecoder, VersionTwoSettingsUseBlank1024)
{
    auto config = ASRConfig::defaults();
    EXPECT_EQ(TdtDecoderV2(config).config.tdtConfig.blankId, 1024);
    // Settings the caller changed have to survive the switch of the blank id: a limit of 7 is
    // still 7 afterwards.
    config.tdtConfig.maxTokensPerChunk = 7;
    auto const adapted = TdtDecoderV2(config).config;
    EXPECT_EQ(adapted.tdtConfig.maxTokensPerChunk, 7);
    EXPECT_EQ(adapted.tdtConfig.durationBins, config.tdtConfig.durationBins);

    // The version-2 joint calls 1024 blank: an utterance of blanks records nothing.
    Decoding decoding;
    // The blank id has to match the joint. With a different id, the 1024 answered for the
    // unspelled frames would be taken for a token.
    decoding.config = adapted;
    decoding.jointName = "JointV2";
    decoding.decoderName = "DecoderColumn";
    DesignedFrames frames(6);
    frames.spell(2, hello);
    EXPECT_EQ(decoding.run(frames).hypothesis.ySequence, (std::vector<std::int64_t> { hello }));
}

} // namespace
} // namespace velquor
