/*
 * Checks a speech pipeline from its scoring and merging steps up to long recordings cut into
 * overlapping windows. The first tests call static functions on small hand-made arrays; the later
 * ones run designed models whose ids are known in advance, so a wrong cache, mask or frame count
 * shows up as wrong text. Tests that must see what reached a model put a ModelSpy in its place
 * before transcribing and read the recorded calls afterwards. The model folders and a const
 * pipeline are shared between tests, so a test swaps a model just in its own LoadedModels.
 */
#include "engine/asr/cohere/CoherePipeline.hpp"

#include "engine/asr/cohere/CohereAsrError.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include "engine/CohereTestModels.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace velquor::cohere_pipeline_test {
namespace {

using lumora::coreml::MLModelError;
using lumora::coreml::MLMultiArrayDataType;
using test::CohereTestModels;
using test::ModelSpy;
using Ids = std::vector<std::int64_t>;

// The accents are written as universal character names, so the expected text does not depend on
// how this source file is encoded.
constexpr char const* sentenceText = "Le caf\u00E9 est pr\u00EAt.";

// The first call runs the model script and reads the recordings; later calls return the same
// object, so the tests must treat it as read-only.
CohereTestModels const& models() { return CohereTestModels::shared(); }

// Initialisation of a function-local static is thread-safe, which matters because one test
// transcribes from two threads through this same object.
CoherePipeline const& pipeline()
{
    static CoherePipeline const shared(
        std::make_shared<CohereMelSpectrogram const>(CohereMelSpectrogram::Config::standard()));
    return shared;
}

// Blocks until the transcription is done. With the defaults, a penalty of 1 changes no score and
// an n-gram length of 0 bans nothing, so the ids are the decoder's own best choices.
CoherePipeline::TranscriptionResult transcribe(std::vector<float> audio, CoherePipeline::LoadedModels const& loaded,
    int maxNewTokens = 200, float penalty = 1.0f, int ngram = 0)
{
    return lumora::syncWait(pipeline().transcribe(
        std::move(audio), loaded, CohereAsrConfig::Language::french, maxNewTokens, penalty, ngram));
}

// The count must not exceed the size of the audio: nothing here clamps it, and the end iterator
// would pass the end of the vector.
std::vector<float> firstSamples(std::vector<float> const& audio, std::size_t count)
{
    return { audio.begin(), audio.begin() + std::ptrdiff_t(count) };
}

// The expected transcript of a recording cut short. The count may be at most the 249 ids that
// long80 holds before its end tone.
Ids firstIds(std::size_t count)
{
    return { models().longIds().begin(), models().longIds().begin() + std::ptrdiff_t(count) };
}

// --- The scoring steps ---

struct PenaltyCase {
    char const* name;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name; otherwise a
    // failure would show the raw bytes of the struct.
    friend void PrintTo(PenaltyCase const& row, std::ostream* out) { *out << row.name; }
    float penalty;
    std::vector<float> scores;
    Ids history;
    std::vector<float> expected;
};

class CoherePenalty : public testing::TestWithParam<PenaltyCase> { };

TEST_P(CoherePenalty, DividesPositiveAndMultipliesNegativeScoresOfFedIds)
{
    // A copy, because the penalty is applied in place and the parameter is const and shared by the
    // test.
    auto scores = GetParam().scores;
    CoherePipeline::applyRepetitionPenalty(scores, GetParam().history, GetParam().penalty);
    EXPECT_EQ(scores, GetParam().expected);
}

// In "Two", id 0 was fed twice but is penalised once: 4 / 2 = 2, not 1. The negative score is
// multiplied, -4 * 2 = -8, so that it also becomes less likely; dividing would raise it to -2. Id
// 3 was not fed and keeps its 1. Ids -1 and 9 lie outside a two-score array and must be skipped,
// not used as an index.
INSTANTIATE_TEST_SUITE_P(Cohere, CoherePenalty,
    testing::Values(PenaltyCase { "One", 1.0f, { 4, -4, 0, 1 }, { 0, 1, 2 }, { 4, -4, 0, 1 } },
        PenaltyCase { "Two", 2.0f, { 4, -4, 0, 1 }, { 0, 1, 2, 0 }, { 2, -8, 0, 1 } },
        PenaltyCase { "IdsOutsideTheScoresIgnored", 2.0f, { 4, 6 }, { -1, 9, 1 }, { 4, 3 } },
        PenaltyCase { "NoHistory", 2.0f, { 4 }, {}, { 4 } }),
    [](auto const& info) { return std::string(info.param.name); });

struct NgramCase {
    char const* name;
    friend void PrintTo(NgramCase const& row, std::ostream* out) { *out << row.name; }
    int n;
    Ids history;
    // Ids expected to be banned; the test requires the other scores to stay untouched.
    std::vector<std::size_t> banned;
};

class CohereNgramBan : public testing::TestWithParam<NgramCase> { };

TEST_P(CohereNgramBan, BansWhatFollowedTheLatestRunBefore)
{
    // Twelve scores put id 20 of the "OneBansEveryFedId" row out of range, so that row also checks
    // that such an id is skipped.
    std::vector<float> scores(12, 1.0f);
    CoherePipeline::banRepeatedNgrams(scores, GetParam().history, GetParam().n);
    for (std::size_t id = 0; id < scores.size(); ++id) {
        bool const banned
            = std::find(GetParam().banned.begin(), GetParam().banned.end(), id) != GetParam().banned.end();
        // A banned score is overwritten with exactly -1e9 rather than lowered by some amount, so
        // the exact comparison holds.
        EXPECT_EQ(scores[id], banned ? -1e9f : 1.0f) << "id " << id;
    }
}

// For n = 3 the last two ids are looked up earlier in the history. In 7 8 9 5 7 8 the pair 7 8 was
// followed by 9, so 9 is banned; in 1 2 3 1 2 4 1 2 the pair 1 2 had two followers, and both 3 and
// 4 go. A history of just 7 8 finds the pair only at its own end, where nothing follows.
INSTANTIATE_TEST_SUITE_P(Cohere, CohereNgramBan,
    testing::Values(NgramCase { "Off", 0, { 7, 8, 9, 7, 8 }, {} },
        NgramCase { "OneBansEveryFedId", 1, { 7, 8, 20 }, { 7, 8 } },
        NgramCase { "ThreeBansTheThirdOfARepeatedPair", 3, { 7, 8, 9, 5, 7, 8 }, { 9 } },
        NgramCase { "ThreeBansEveryFollower", 3, { 1, 2, 3, 1, 2, 4, 1, 2 }, { 3, 4 } },
        NgramCase { "TooShortAHistory", 4, { 7, 8 }, {} }, NgramCase { "SuffixOnlyItself", 3, { 7, 8 }, {} }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CoherePipeline, TheBestTokenIsTheFirstLargestAndNeverNaN)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(CoherePipeline::bestToken(std::vector<float> { 1, 5, 5, 2 }), 1);
    // Comparisons with NaN are false, so a plain search that starts from the NaN at index 0 would
    // never leave it. The search has to step over it to reach the 3 at index 3.
    EXPECT_EQ(CoherePipeline::bestToken(std::vector<float> { nan, 1, nan, 3 }), 3);
    EXPECT_EQ(CoherePipeline::bestToken(std::vector<float> { 1, nan, 0 }), 0);
    // With no usable number the result falls back to 0, which is still a valid index.
    EXPECT_EQ(CoherePipeline::bestToken(std::vector<float> { nan, nan }), 0);
}

TEST(CoherePipeline, EncoderValidFramesRoundUpWithinOneAndTheSequence)
{
    // 1000 * 438 / 3500 is 125.14, rounded up to 126, so a partly filled encoder frame still
    // counts as valid.
    EXPECT_EQ(CoherePipeline::encoderValidFrames(1000, 438, 3500, 438), 126);
    // No mel frames still give one encoder frame, so the result never reaches 0 here.
    EXPECT_EQ(CoherePipeline::encoderValidFrames(0, 438, 3500, 438), 1);
    // A full window would scale to 438, but the sequence holds 400 frames and the result may not
    // run past it.
    EXPECT_EQ(CoherePipeline::encoderValidFrames(3500, 400, 3500, 438), 400);
    EXPECT_EQ(CoherePipeline::encoderValidFrames(1, 438, 3500, 438), 1);
}

struct MergeCase {
    char const* name;
    friend void PrintTo(MergeCase const& row, std::ostream* out) { *out << row.name; }
    Ids tokens;
    Ids window;
    Ids merged;
};

class CohereMerge : public testing::TestWithParam<MergeCase> { };

TEST_P(CohereMerge, JoinsOnTheLongestSharedRunOfFourOrMore)
{
    EXPECT_EQ(CoherePipeline::mergeTokenSequences(GetParam().tokens, GetParam().window), GetParam().merged);
}

// Both ends are included: range(1, 6) has six ids. It is empty when from is greater than to.
Ids range(std::int64_t from, std::int64_t to)
{
    Ids ids;
    for (auto i = from; i <= to; ++i) {
        ids.push_back(i);
    }
    return ids;
}

// Takes the first list by value and appends to that copy, so calls can be nested without changing
// their arguments.
Ids joined(Ids a, Ids const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// In "RunOfFour" the lists share 3 4 5 6, so only 7 8 is appended. A shared run of two is taken
// for chance and the whole window is appended, repeats included. In "RepeatOfForty" the window is
// cut after 92, the end of the run found, so 93 to 100 appear twice in the expected result.
INSTANTIATE_TEST_SUITE_P(Cohere, CohereMerge,
    testing::Values(MergeCase { "RunOfFour", range(1, 6), range(3, 8), range(1, 8) },
        MergeCase { "RunOfTwoIsTooShort", { 1, 2, 3 }, { 2, 3, 9 }, { 1, 2, 3, 2, 3, 9 } },
        MergeCase { "NothingSoFar", {}, { 4, 5 }, { 4, 5 } }, MergeCase { "EmptyWindow", { 4, 5 }, {}, { 4, 5 } },
        // Only the last 32 and the first 32 take part: the run found is 69 to 92, which ends the window's head.
        MergeCase { "RepeatOfForty", range(1, 100), joined(range(61, 100), range(200, 202)),
            joined(range(1, 100), joined(range(93, 100), range(200, 202))) },
        // Two runs of four: 1 to 4 comes first in the tail, so the window is cut after it, wholly.
        MergeCase { "EqualRunsTheFirstWins", joined(range(1, 4), range(11, 14)),
            joined(range(11, 14), joined({ 50 }, range(1, 4))), joined(range(1, 4), range(11, 14)) }),
    [](auto const& info) { return std::string(info.param.name); });

// --- Loading ---

TEST(CoherePipelineLoading, AFolderWithOnlyTheFirstDecoderLoadsAsV1Only)
{
    auto const folder = models().decoderFolder("v1_float16");
    // This load must succeed first: it shows that the encoder, the vocabulary and the folder are
    // good, so the failure below can only come from the variant asked for.
    auto const loaded = lumora::syncWait(CoherePipeline::loadModels(models().encoderFolder(), folder,
        models().vocabularyFolder(), CoherePipeline::DecoderVariant::v1, lumora::coreml::MLComputeUnits::cpuOnly));
    EXPECT_EQ(loaded.decoderVariant, CoherePipeline::DecoderVariant::v1);
    // U+2581 marks the start of a word in SentencePiece vocabularies. The text also checks that
    // the pieces are read as UTF-8.
    EXPECT_EQ(loaded.vocabulary.at(1001), "\u2581caf");
    try {
        lumora::syncWait(CoherePipeline::loadModels(models().encoderFolder(), folder, models().vocabularyFolder(),
            CoherePipeline::DecoderVariant::v2, lumora::coreml::MLComputeUnits::cpuOnly));
        // FAIL returns from the test at once. An exception of another type passes the catch below
        // and is reported by GoogleTest as a failure.
        FAIL() << "loaded";
    } catch (CohereAsrError const& error) {
        EXPECT_EQ(error.kind(), CohereAsrError::Kind::modelNotFound);
        EXPECT_EQ(std::string(error.what()),
            "Model not found: Decoder not found at " + (folder / "cohere_decoder_cache_external_v2.mlmodelc").string()
                + " (variant: v2).");
    }
}

TEST(CoherePipelineLoading, ADecoderWithoutExternalCachesIsRefused)
{
    // The kind does not start with "v1", so load() asks for the v2 variant, and the message has to
    // name the v2 file.
    auto const decoder = models().decoderFolder("not_cache_external") / "cohere_decoder_cache_external_v2.mlmodelc";
    try {
        models().load("not_cache_external");
        FAIL() << "loaded";
    } catch (CohereAsrError const& error) {
        EXPECT_EQ(error.kind(), CohereAsrError::Kind::decodingFailed);
        EXPECT_EQ(std::string(error.what()),
            "Decoding failed: Decoder at " + decoder.string() + " is not cache-external (missing k_cache_0).");
    }
}

TEST(CoherePipelineLoading, AMissingEncoderOrVocabularyFailsWithItsOwnError)
{
    lumora::test::TemporaryFolder empty("cohere-empty");
    // Only the two paths vary; the decoder and variant are a pair that loads elsewhere in these
    // tests, so a throw is due to the empty folder.
    auto const load = [&](std::filesystem::path const& encoder, std::filesystem::path const& vocabulary) {
        return lumora::syncWait(CoherePipeline::loadModels(encoder, models().decoderFolder("v2_float16"), vocabulary,
            CoherePipeline::DecoderVariant::v2, lumora::coreml::MLComputeUnits::cpuOnly));
    };
    EXPECT_THROW(load(empty.path(), models().vocabularyFolder()), MLModelError);
    EXPECT_THROW(load(models().encoderFolder(), empty.path()), std::exception);
}

// --- One window through the designed models ---

struct DecoderCase {
    char const* name;
    friend void PrintTo(DecoderCase const& row, std::ostream* out) { *out << row.name; }
    char const* decoder;
    MLMultiArrayDataType cacheType;
    // True where the self-attention mask is one longer at each position, false where it has the
    // full cache length of 108 from the first call.
    bool growingMask;
};

class CohereDecoders : public testing::TestWithParam<DecoderCase> { };

// The designed decoder cuts the text short at any cache fed late, dropped or copied, and at any wrong mask.
TEST_P(CohereDecoders, EveryCacheTypeAndMaskFormSpellsTheSentence)
{
    auto loaded = models().load(GetParam().decoder);
    // The model made by the spy keeps a pointer to the spy, so the spy must stay alive while that
    // model is in use. The spy in turn holds the real decoder, which is why loaded.decoder may be
    // replaced.
    ModelSpy spy(loaded.decoder);
    loaded.decoder = spy.model();
    auto const result = transcribe(models().sentence(), loaded);
    EXPECT_EQ(result.text, sentenceText);
    // Id 1001 is only "caf", so the accented letter has to be put together from the ids after it.
    // The end token is not among the ids.
    EXPECT_EQ(result.tokenIds, (Ids { 1000, 1001, 495, 469, 1002, 1003, 495, 470, 1004, 1005 }));
    auto const calls = spy.calls();
    ASSERT_EQ(calls.size(), 20u); // 9 prompt positions, 10 tokens, the end
    for (std::size_t p = 0; p < calls.size(); ++p) {
        EXPECT_EQ(calls[p].cacheType, GetParam().cacheType);
        // With a growing mask, position 0 sees length 1 and position 19 sees length 20.
        EXPECT_EQ(calls[p].selfMaskLength, GetParam().growingMask ? std::int64_t(p + 1) : 108) << "position " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Cohere, CohereDecoders,
    testing::Values(DecoderCase { "V2HalfCaches", "v2_float16", MLMultiArrayDataType::float16, false },
        DecoderCase { "V2FloatCaches", "v2_float32", MLMultiArrayDataType::float32, false },
        DecoderCase { "V2DoubleLogits", "v2_float64_logits", MLMultiArrayDataType::float16, false },
        DecoderCase { "V1HalfCaches", "v1_float16", MLMultiArrayDataType::float16, true },
        DecoderCase { "V1FloatCachesHalfLogits", "v1_float32", MLMultiArrayDataType::float32, true }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CoherePipeline, PromptPositionsAreForcedEvenWhenTheyScoreTheEnd)
{
    auto loaded = models().load();
    ModelSpy spy(loaded.decoder);
    loaded.decoder = spy.model();
    EXPECT_EQ(transcribe(models().sentence(), loaded).text, sentenceText);
    auto const calls = spy.calls();
    ASSERT_GT(calls.size(), 9u);
    for (std::size_t p = 0; p < 9; ++p) {
        // The spy notes the decoder's own choice before the pipeline acts on it. Here that is id
        // 3, the end, at the nine prompt positions; obeying it would stop the text before it
        // began.
        EXPECT_EQ(calls[p].best, 3) << "position " << p;
    }
}

TEST(CoherePipeline, AnEndTokenFirstGivesNoText)
{
    auto const& sentence = models().sentence();
    auto const tone = CohereTestModels::samplesPerTone;
    // Moves the end tone to the front and puts the sentence's first tone behind it. The decoder
    // reads one tone per generated token, so the end comes first, and going on past it would
    // produce an id.
    std::vector<float> audio(sentence.end() - std::ptrdiff_t(tone), sentence.end());
    audio.insert(audio.end(), sentence.begin(), sentence.begin() + std::ptrdiff_t(tone));
    auto const result = transcribe(audio, models().load());
    EXPECT_EQ(result.text, "");
    EXPECT_TRUE(result.tokenIds.empty());
}

struct LengthCase {
    char const* name;
    friend void PrintTo(LengthCase const& row, std::ostream* out) { *out << row.name; }
    // May be zero or negative. The pipeline runs max(0, 10 + this) positions, at most 108.
    int maxNewTokens;
    std::size_t decoderCalls;
    std::size_t tokens;
};

class CohereMaxNewTokens : public testing::TestWithParam<LengthCase> { };

// 35 s of tones that never reach the end: the number of positions alone bounds the text.
TEST_P(CohereMaxNewTokens, PositionsAreTenPlusTheTokensAskedWithinTheCache)
{
    auto loaded = models().load();
    ModelSpy spy(loaded.decoder);
    loaded.decoder = spy.model();
    // 560000 samples are 3500 hops of 160, exactly one window. They hold 109 whole tones of 5120
    // samples, more than the 99 ids the cache has room for, so the audio is not what ends the
    // text.
    auto const result = transcribe(firstSamples(models().long80(), 560000), loaded, GetParam().maxNewTokens);
    EXPECT_EQ(spy.calls().size(), GetParam().decoderCalls);
    EXPECT_EQ(result.tokenIds, firstIds(GetParam().tokens));
}

// The first nine calls only feed the prompt and the tenth gives the first id, so the ids number
// nine fewer than the calls: 15 calls give 6 ids, and 108 give 99. "Largest" would overflow an int
// if 10 were simply added to it, and values of -10 and below must run no call at all.
INSTANTIATE_TEST_SUITE_P(Cohere, CohereMaxNewTokens,
    testing::Values(LengthCase { "None", 0, 10, 1 }, LengthCase { "Five", 5, 15, 6 },
        LengthCase { "MoreThanTheCache", 200, 108, 99 },
        LengthCase { "Largest", std::numeric_limits<int>::max(), 108, 99 }, LengthCase { "NoPosition", -10, 0, 0 },
        LengthCase { "FewerThanNoPosition", -11, 0, 0 }, LengthCase { "FarBelow", -1000000, 0, 0 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CoherePipeline, AudioPastOneWindowIsCutToItsFirst3500Frames)
{
    auto loaded = models().load();
    ModelSpy spy(loaded.encoder);
    loaded.encoder = spy.model();
    EXPECT_EQ(transcribe(models().long80(), loaded).tokenIds, firstIds(99));
    ASSERT_EQ(spy.calls().size(), 1u);
    // 80 s of audio would make 8000 frames; the encoder is told of 3500, and in a single call.
    EXPECT_EQ(spy.calls()[0].featureLength, 3500);
}

TEST(CoherePipeline, UnderOneHopOfAudioIsTooShortAndOneHopRuns)
{
    auto const loaded = models().load();
    try {
        transcribe(firstSamples(models().sentence(), 159), loaded);
        FAIL() << "transcribed";
    } catch (CohereAsrError const& error) {
        EXPECT_EQ(error.kind(), CohereAsrError::Kind::invalidInput);
        EXPECT_STREQ(error.what(), "Invalid input: Audio too short to extract mel features");
    }
    EXPECT_THROW(transcribe({}, loaded), CohereAsrError);
    // One valid mel frame leaves one encoder frame unmasked; the frame read for the first token is hidden.
    EXPECT_EQ(transcribe(firstSamples(models().sentence(), 160), loaded).text, "");
}

struct FaultCase {
    char const* name;
    friend void PrintTo(FaultCase const& row, std::ostream* out) { *out << row.name; }
    char const* encoder;
    char const* decoder;
    // Tells which half of the pipeline noticed the fault: encodingFailed for the encoder,
    // decodingFailed for the decoder.
    CohereAsrError::Kind kind;
    char const* description;
};

class CohereModelFaults : public testing::TestWithParam<FaultCase> { };

TEST_P(CohereModelFaults, AModelThatBreaksItsInterfaceIsNamed)
{
    // Loading stays outside the try: these models load without complaint, and their faults appear
    // only once they run.
    auto const loaded = models().load(GetParam().decoder, GetParam().encoder);
    try {
        transcribe(models().sentence(), loaded);
        FAIL() << "transcribed";
    } catch (CohereAsrError const& error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
        EXPECT_STREQ(error.what(), GetParam().description);
    }
}

// Each row pairs one faulty model with one good one, so the error has a single possible cause. The
// flat shape holds the same numbers as a normal output without its dimensions: 438 frames * 22
// values = 9636.
INSTANTIATE_TEST_SUITE_P(Cohere, CohereModelFaults,
    testing::Values(FaultCase { "NoHiddenStates", "missing", "v2_float16", CohereAsrError::Kind::encodingFailed,
                        "Encoding failed: Encoder output missing 'hidden_states'" },
        FaultCase { "FlatHiddenStates", "flat", "v2_float16", CohereAsrError::Kind::encodingFailed,
            "Encoding failed: Encoder output 'hidden_states' of shape [9636] has no sequence in its dimension 1" },
        FaultCase { "EmptySequence", "empty", "v2_float16", CohereAsrError::Kind::encodingFailed,
            "Encoding failed: Encoder output 'hidden_states' of shape [1, 0, 22] has no sequence in its dimension 1" },
        FaultCase { "NoLogits", "standard", "no_logits", CohereAsrError::Kind::decodingFailed,
            "Decoding failed: Decoder output missing 'logits'" },
        FaultCase { "EmptyLogits", "standard", "empty_logits", CohereAsrError::Kind::decodingFailed,
            "Decoding failed: Decoder output 'logits' of shape [1, 0] holds no score" },
        FaultCase { "NoUpdatedCache", "standard", "no_cache_3", CohereAsrError::Kind::decodingFailed,
            "Decoding failed: Missing updated cache for layer 3" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CoherePipeline, AMisshapenCacheIsRefusedAtTheNextCall)
{
    auto loaded = models().load("misshapen_cache");
    ModelSpy spy(loaded.decoder);
    loaded.decoder = spy.model();
    try {
        transcribe(models().sentence(), loaded);
        FAIL() << "transcribed";
    } catch (MLModelError const& error) {
        // The refusal comes from the model interface and reaches the caller as it is, not wrapped
        // in a CohereAsrError.
        EXPECT_EQ(error.kind(), MLModelError::Kind::featureType);
    }
    // The spy records a call after the real model has answered. One entry means that the first
    // call finished and returned the bad cache, and that the second was refused when the cache was
    // fed back.
    EXPECT_EQ(spy.calls().size(), 1u);
}

TEST(CoherePipeline, HiddenStatesThatAreNoArrayAreMissing)
{
    auto loaded = models().load();
    // Keeps the real encoder's description but answers with a plain integer under the right name.
    // The pipeline must check the value's type as well as its presence, and reports both cases
    // with the same message.
    loaded.encoder = lumora::coreml::MLModel::scriptedForTesting(loaded.encoder->modelDescription(),
        [](auto const&, auto const&, std::stop_token) -> std::shared_ptr<lumora::coreml::MLFeatureProvider> {
            return std::make_shared<lumora::coreml::MLDictionaryFeatureProvider>(
                std::map<std::string, std::shared_ptr<lumora::coreml::MLFeatureValue>> {
                    { "hidden_states", lumora::coreml::MLFeatureValue::make(std::int64_t(438)) } });
        });
    try {
        transcribe(models().sentence(), loaded);
        FAIL() << "transcribed";
    } catch (CohereAsrError const& error) {
        EXPECT_STREQ(error.what(), "Encoding failed: Encoder output missing 'hidden_states'");
    }
}

// Every read of the clock moves it one second: the steps are timed where they start and end.
class TickingClock final : public lumora::Clock {
public:
    // Built on uptime(), so reading the date moves the clock too.
    lumora::Date now() const override { return lumora::Date {} + uptime(); }
    std::chrono::nanoseconds uptime() const override { return std::chrono::seconds(++ticks_); }

private:
    // Mutable because the clock is read through const methods, atomic so that reads from different
    // threads each get their own tick.
    mutable std::atomic<int> ticks_ { 0 };
};

TEST(CoherePipeline, TheStepsAreTimedByTheInjectedClock)
{
    TickingClock clock;
    CoherePipeline const timed(
        std::make_shared<CohereMelSpectrogram const>(CohereMelSpectrogram::Config::standard()), clock);
    auto const result = lumora::syncWait(
        timed.transcribe(models().sentence(), models().load(), CohereAsrConfig::Language::french, 200, 1.0f, 0));
    EXPECT_EQ(result.encoderSeconds, 1.0);
    EXPECT_EQ(result.decoderSeconds, 1.0);
    // Six reads fit these figures: total start at 1, encoder from 2 to 3, decoder from 4 to 5,
    // total end at 6, and 6 - 1 = 5. One more read in between would raise the total.
    EXPECT_EQ(result.totalSeconds, 5.0);
}

TEST(CoherePipeline, TwoTranscriptionsRunAtOnceOnOnePipelineAndOneModelSet)
{
    auto const loaded = models().load();
    std::vector<float> const longWindow = firstSamples(models().long80(), 560000);
    CoherePipeline::TranscriptionResult first;
    CoherePipeline::TranscriptionResult second;
    // The two inputs have different transcripts, so caches mixed up between the runs would show.
    // The second result belongs to the other thread until join() returns and may be read only
    // after that.
    std::thread other([&] { second = transcribe(longWindow, loaded); });
    first = transcribe(models().sentence(), loaded);
    other.join();
    EXPECT_EQ(first.text, sentenceText);
    EXPECT_EQ(second.tokenIds, firstIds(99));
}

// --- Long audio ---

struct LongCase {
    char const* name;
    friend void PrintTo(LongCase const& row, std::ostream* out) { *out << row.name; }
    std::size_t samples;
    std::vector<std::int64_t> featureLengths; // one per window
    std::size_t ids; // the transcript starts with this many ids of the recording
};

class CohereLongWindows : public testing::TestWithParam<LongCase> { };

TEST_P(CohereLongWindows, WindowsOfThirtyFiveSecondsEveryThirty)
{
    auto loaded = models().load();
    ModelSpy spy(loaded.encoder);
    loaded.encoder = spy.model();
    // A window is 560000 samples and the next starts 480000 later, so neighbours share 5 s. Two
    // whole windows therefore end at 480000 + 560000 = 1040000 samples, and one sample more calls
    // for a third.
    auto const result = lumora::syncWait(pipeline().transcribeLong(
        firstSamples(models().long80(), GetParam().samples), loaded, CohereAsrConfig::Language::french, 200, 1.0f, 0));
    std::vector<std::int64_t> lengths;
    for (auto const& call : spy.calls()) {
        lengths.push_back(call.featureLength);
    }
    EXPECT_EQ(lengths, GetParam().featureLengths);
    // Stops the test when the transcript is too short; the iterator range below would otherwise
    // run past its end.
    ASSERT_GE(result.tokenIds.size(), GetParam().ids);
    EXPECT_EQ(Ids(result.tokenIds.begin(), result.tokenIds.begin() + std::ptrdiff_t(GetParam().ids)),
        firstIds(GetParam().ids));
}

// A last window of 80,001 samples holds 500 valid mel frames; the tone it ends in is cut, so only what lies before
// it is sure.
INSTANTIATE_TEST_SUITE_P(Cohere, CohereLongWindows,
    testing::Values(LongCase { "OneWindow", 560000, { 3500 }, 99 },
        LongCase { "OneSamplePastAWindow", 560001, { 3500, 500 }, 109 },
        LongCase { "TwoWholeWindows", 1040000, { 3500, 3500 }, 193 },
        LongCase { "OneSamplePastTwoWindows", 1040001, { 3500, 3500, 500 }, 203 }),
    [](auto const& info) { return std::string(info.param.name); });

// Exactly one window is the largest input that must match transcribe() in ids and text. Audio
// under one hop must also fail in the same way.
TEST(CohereLongAudio, UpToOneWindowItIsTranscribe)
{
    auto const loaded = models().load();
    auto const audio = firstSamples(models().long80(), 560000);
    auto const single = transcribe(audio, loaded);
    auto const whole
        = lumora::syncWait(pipeline().transcribeLong(audio, loaded, CohereAsrConfig::Language::french, 200, 1.0f, 0));
    EXPECT_EQ(whole.tokenIds, single.tokenIds);
    EXPECT_EQ(whole.text, single.text);
    EXPECT_THROW(lumora::syncWait(pipeline().transcribeLong(
                     firstSamples(audio, 159), loaded, CohereAsrConfig::Language::french, 200, 1.0f, 0)),
        CohereAsrError);
}

TEST(CohereLongAudio, TwoWholeWindowsJoinExactly)
{
    auto const result = lumora::syncWait(pipeline().transcribeLong(
        firstSamples(models().long80(), 1040000), models().load(), CohereAsrConfig::Language::french, 200, 1.0f, 0));
    // Both windows give 99 ids. The second begins at 480000 / 5120 = 93.75 tones, so its first
    // whole tone is number 94 from zero, and 94 + 99 = 193. The five shared ids, 94 to 98, are
    // enough for the merge, which needs four.
    EXPECT_EQ(result.tokenIds, firstIds(193));
}

TEST(CohereLongAudio, EightySecondsJoinAtBothSeamsWithoutRepeats)
{
    auto const result = lumora::syncWait(
        pipeline().transcribeLong(models().long80(), models().load(), CohereAsrConfig::Language::french, 200, 1.0f, 0));
    // Windows start at 0, 30 and 60 s, which makes two seams. Equality with the full list rules
    // out both a lost and a repeated id.
    EXPECT_EQ(result.tokenIds, models().longIds());
    // The text has to be spelled from the merged ids; joining the windows' texts would repeat what
    // they share.
    EXPECT_EQ(result.text, cohereDetokenize(models().longIds(), models().load().vocabulary));
    // Guards the comparison above, which two empty or nearly empty texts would also pass: 249 ids
    // must give more than 498 bytes.
    EXPECT_GT(result.text.size(), 249u * 2);
}

} // namespace
} // namespace velquor::cohere_pipeline_test
