/*
 * Checks how CTC frames of log-probabilities become text. Greedy decoding takes the best id of
 * each frame, merges repeats and drops blanks, while beam search sums over alignments and can
 * weigh whole words with a language model; the chosen ids are then joined from vocabulary pieces.
 * Frames are built with probability on few ids, so the expected text can be worked out by hand.
 * Some of them are also decoded as an array, which has to give the same text.
 */
#include "engine/vocabulary/CtcDecoding.hpp"

#include "platform/coreml/MLMultiArray.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace velquor {
namespace {

constexpr float decodedLogZero = -std::numeric_limits<float>::infinity();
// Neither this id nor 6 has a piece in the vocabulary below.
constexpr std::int64_t decodingBlank = 0;

// ids: 0 decodingBlank, 1 "▁he", 2 "llo", 3 "▁world", 4 "▁hello", 5 "a", 7 "b"
CtcVocabulary const decodingVocabulary { { 1, "\u2581he" }, { 2, "llo" }, { 3, "\u2581world" }, { 4, "\u2581hello" },
    { 5, "a" }, { 7, "b" } };
constexpr std::size_t decodingWidth = 8;

// A frame where `id` holds probability 1 and every other id none.
std::vector<float> oneHotFrame(std::int64_t id)
{
    // Scores are natural logs: probability 1 is 0 and probability 0 is minus infinity.
    std::vector<float> frame(decodingWidth, decodedLogZero);
    frame[static_cast<std::size_t>(id)] = 0.0F;
    return frame;
}

CtcFrames oneHots(std::vector<std::int64_t> const& ids)
{
    CtcFrames frames;
    for (auto const id : ids) {
        frames.push_back(oneHotFrame(id));
    }
    return frames;
}

std::shared_ptr<lumora::coreml::MLMultiArray> decodingArrayOf(CtcFrames const& frames, std::size_t tokens,
    lumora::coreml::MLMultiArrayDataType type = lumora::coreml::MLMultiArrayDataType::float32)
{
    // The shape is [1, frames, tokens]. Each frame must hold at least that many tokens, because
    // the loop indexes it without a length check.
    auto array = lumora::coreml::MLMultiArray::make(
        { 1, static_cast<std::int64_t>(frames.size()), static_cast<std::int64_t>(tokens) }, type);
    for (std::size_t t = 0; t < frames.size(); ++t) {
        for (std::size_t v = 0; v < tokens; ++v) {
            std::vector<std::int64_t> const index { 0, static_cast<std::int64_t>(t), static_cast<std::int64_t>(v) };
            // Writing by index leaves strides and number type to the array, so float16 needs no
            // path of its own here.
            array->setValue(index, frames[t][v]);
        }
    }
    return array;
}

struct GreedyCase {
    char const* name;
    friend void PrintTo(GreedyCase const& row, std::ostream* out) { *out << row.name; }
    CtcFrames frames;
    std::string text;
};

class CtcGreedy : public testing::TestWithParam<GreedyCase> { };

TEST_P(CtcGreedy, MergesRepeatsDropsBlanksAndJoinsPieces)
{
    auto const& row = GetParam();
    EXPECT_EQ(ctcGreedyDecode(row.frames, decodingVocabulary, decodingBlank), row.text);
    // The array form reads the same frames alike (empty frames have no array form).
    bool const rectangular = std::all_of(
        row.frames.begin(), row.frames.end(), [](auto const& frame) { return frame.size() == decodingWidth; });
    // all_of is true for no frames, so the NoFrames case also runs as an array, of shape [1, 0,
    // 8].
    if (rectangular) {
        EXPECT_EQ(
            ctcGreedyDecode(*decodingArrayOf(row.frames, decodingWidth), decodingVocabulary, decodingBlank), row.text);
    }
}

// In the first case 5, 5 merge into one "a", the 5 behind the blank gives another, then comes "b".
// An empty frame does not reset the previous id, so its neighbours still merge. In the tie ids 1
// and 2 both score -0.5 and 1 wins. With every score at minus infinity the choice falls on id 0,
// the blank. Beside the NaN, -4 beats -5, so id 2 is taken.
INSTANTIATE_TEST_SUITE_P(Frames, CtcGreedy,
    testing::Values(
        GreedyCase { "BlankSeparatesEqualTokens", oneHots({ decodingBlank, 5, 5, decodingBlank, 5, 7 }), "aab" },
        GreedyCase { "EmptyFrameDoesNotSeparate", { oneHotFrame(5), {}, oneHotFrame(5) }, "a" },
        GreedyCase { "NoFrames", {}, "" },
        GreedyCase { "AllBlank", oneHots({ decodingBlank, decodingBlank, decodingBlank }), "" },
        GreedyCase { "PiecesJoinIntoWords", oneHots({ 1, 2, decodingBlank, 3 }), "hello world" },
        GreedyCase { "LowestIdWinsATie", { { -1.0F, -0.5F, -0.5F, -9, -9, -9, -9, -9 } }, "he" },
        GreedyCase { "AllMinusInfinityChoosesIdZero", { std::vector<float>(decodingWidth, decodedLogZero) }, "" },
        GreedyCase { "NaNNeverWins", { { -5, std::nanf(""), -4, -9, -9, -9, -9, -9 } }, "llo" }),
    [](auto const& info) { return info.param.name; });

TEST(CtcGreedy, ArrayWithoutTokensOrDimensionsGivesNoText)
{
    auto const noTokens
        = lumora::coreml::MLMultiArray::make({ 1, 5, 0 }, lumora::coreml::MLMultiArrayDataType::float32);
    // Id 0 has a piece here and the blank is 3, so falling back to id 0 for a frame without tokens
    // would print "zero".
    EXPECT_EQ(ctcGreedyDecode(*noTokens, { { 0, "\u2581zero" } }, 3), "");
    auto const flat = lumora::coreml::MLMultiArray::make({ 5, 8 }, lumora::coreml::MLMultiArrayDataType::float32);
    // Without the leading dimension the array gives no text, although 5 frames of 8 tokens would
    // fit the vocabulary.
    EXPECT_EQ(ctcGreedyDecode(*flat, decodingVocabulary, decodingBlank), "");
}

TEST(CtcGreedy, ArrayIsReadThroughItsStridesAndFloat16)
{
    auto const frames = oneHots({ 1, 2, decodingBlank, 3 });
    EXPECT_EQ(ctcGreedyDecode(*decodingArrayOf(frames, decodingWidth, lumora::coreml::MLMultiArrayDataType::float16),
                  decodingVocabulary, decodingBlank),
        "hello world");
    // Frames padded to 10 entries in memory: a contiguous read would take padding for tokens.
    std::vector<float> memory(frames.size() * 10, 99.0F);
    for (std::size_t t = 0; t < frames.size(); ++t) {
        std::copy(frames[t].begin(), frames[t].end(), memory.begin() + static_cast<std::ptrdiff_t>(t * 10));
    }
    // Strides count elements, not bytes: 10 per frame and 40 for all four. The 99 in the padding
    // exceeds every log-probability, so a wrong step would show in the text.
    auto const padded = lumora::coreml::MLMultiArray::make(
        memory.data(), { 1, 4, 8 }, lumora::coreml::MLMultiArrayDataType::float32, { 40, 10, 1 });
    EXPECT_EQ(ctcGreedyDecode(*padded, decodingVocabulary, decodingBlank), "hello world");
}

struct JoinCase {
    char const* name;
    friend void PrintTo(JoinCase const& row, std::ostream* out) { *out << row.name; }
    std::vector<std::int64_t> ids;
    std::string text;
};

class CtcJoin : public testing::TestWithParam<JoinCase> { };

TEST_P(CtcJoin, MarksBecomeSpacesTrimmedAtTheEnds)
{
    // Piece 4 is a bare word mark, and pieces 5 and 6 bring white space of their own, so trimming
    // can be told apart from joining.
    CtcVocabulary const pieces { { 1, "\u2581he" }, { 2, "llo" }, { 3, "\u2581world" }, { 4, "\u2581" },
        { 5, "\u00A0x\t" }, { 6, "\n" } };
    EXPECT_EQ(decodeCtcTokenIds(GetParam().ids, pieces), GetParam().text);
}

// Each mark becomes one space: ids 1, 4, 3 give one in front, which is trimmed, and two in the
// middle, which stay. No-break space and tab are trimmed at the ends but line breaks are not, so
// the space behind a leading line break survives too.
INSTANTIATE_TEST_SUITE_P(Ids, CtcJoin,
    testing::Values(JoinCase { "Words", { 1, 2, 3 }, "hello world" },
        JoinCase { "TwoMarksGiveTwoSpaces", { 1, 4, 3 }, "he  world" },
        JoinCase { "UnknownIdsDropped", { 99, 1, 42 }, "he" }, JoinCase { "NoBreakSpaceAndTabTrimmed", { 5 }, "x" },
        JoinCase { "LineBreaksKept", { 6, 1, 6 }, "\n he\n" }, JoinCase { "Nothing", {}, "" }),
    [](auto const& info) { return info.param.name; });

TEST(CtcLogAddExp, MinusInfinityIsExactAndEqualValuesAddLnTwo)
{
    EXPECT_EQ(logAddExp(decodedLogZero, -3.25F), -3.25F);
    EXPECT_EQ(logAddExp(-3.25F, decodedLogZero), -3.25F);
    // A formula built on the difference of the two values would compute infinity minus infinity
    // here and return NaN.
    EXPECT_EQ(logAddExp(decodedLogZero, decodedLogZero), decodedLogZero);
    // Adding a probability to itself doubles it, which is ln 2 in logs: -2 + 0.693 = -1.307.
    EXPECT_NEAR(logAddExp(-2.0F, -2.0F), -2.0F + std::log(2.0F), 1e-6);
    EXPECT_NEAR(logAddExp(-1.0F, -3.0F), std::log(std::exp(-1.0F) + std::exp(-3.0F)), 1e-6);
}

TEST(CtcBeamSearch, OneHotFramesDecodeAsGreedyDoes)
{
    for (auto const& ids : std::vector<std::vector<std::int64_t>> { { decodingBlank, 5, 5, decodingBlank, 5, 7 },
             { 1, 2, decodingBlank, 3 }, { 5, 5 }, { 5, decodingBlank, 5 }, { decodingBlank } }) {
        // One possible id per frame leaves a single alignment, so summing and taking the best path
        // agree, even with one beam and one candidate.
        auto const frames = oneHots(ids);
        for (std::int64_t beams : { 1, 4 }) {
            for (std::int64_t candidates : { 1, 3 }) {
                EXPECT_EQ(ctcBeamSearch(frames, decodingVocabulary, nullptr, beams, 1, 0, decodingBlank, candidates),
                    ctcGreedyDecode(frames, decodingVocabulary, decodingBlank));
            }
        }
        EXPECT_EQ(ctcBeamSearch(
                      *decodingArrayOf(frames, decodingWidth), decodingVocabulary, nullptr, 4, 1, 0, decodingBlank, 3),
            ctcGreedyDecode(frames, decodingVocabulary, decodingBlank));
    }
}

TEST(CtcBeamSearch, SumsAlignmentsWhereGreedyTakesTheBestPath)
{
    // Best path: decodingBlank, decodingBlank (0.6 each). Prefix "a": 1 - 0.6 * 0.6 = 0.64 over all alignments.
    CtcFrames frames(2, std::vector<float>(decodingWidth, decodedLogZero));
    for (auto& frame : frames) {
        frame[decodingBlank] = std::log(0.6F);
        frame[5] = std::log(0.4F);
    }
    // Greedy sees only the best single path, two blanks at 0.36. The beam search adds up three
    // alignments for "a": 0.16 for a, a and 0.24 each for a, blank and blank, a.
    EXPECT_EQ(ctcGreedyDecode(frames, decodingVocabulary, decodingBlank), "");
    EXPECT_EQ(ctcBeamSearch(frames, decodingVocabulary, nullptr, 4, 1, 0, decodingBlank, 2), "a");
}

TEST(CtcBeamSearch, WidthsOfZeroOrBelowAndNoFramesGiveNoText)
{
    auto const frames = oneHots({ 5 });
    // A width or candidate count of zero or below gives empty text, not an error.
    EXPECT_EQ(ctcBeamSearch(frames, decodingVocabulary, nullptr, 0, 1, 0, decodingBlank, 3), "");
    EXPECT_EQ(ctcBeamSearch(frames, decodingVocabulary, nullptr, 4, 1, 0, decodingBlank, 0), "");
    EXPECT_EQ(ctcBeamSearch(frames, decodingVocabulary, nullptr, -1, 1, 0, decodingBlank, 3), "");
    EXPECT_EQ(ctcBeamSearch(frames, decodingVocabulary, nullptr, 4, 1, 0, decodingBlank, -2), "");
    EXPECT_EQ(ctcBeamSearch(CtcFrames {}, decodingVocabulary, nullptr, 4, 1, 0, decodingBlank, 3), "");
    // One frame that holds no scores, unlike the line above, which has no frame at all.
    EXPECT_EQ(ctcBeamSearch(CtcFrames { {} }, decodingVocabulary, nullptr, 4, 1, 0, decodingBlank, 3), "");
}

TEST(CtcBeamSearch, BlankOutOfRangeMakesEveryIdACandidate)
{
    // With decodingBlank id 8 (past the frame) id 0 is a token: "▁zero" is heard.
    CtcVocabulary const pieces { { 0, "\u2581zero" }, { 5, "a" } };
    // The two frames of id 0 merge as repeats, since no blank lies between them. A negative blank
    // id, as in the next check, acts like one past the end.
    EXPECT_EQ(ctcBeamSearch(oneHots({ 0, 0, 5 }), pieces, nullptr, 4, 1, 0, 8, 2), "zeroa");
    EXPECT_EQ(ctcBeamSearch(oneHots({ 0, 5 }), pieces, nullptr, 4, 1, 0, -1, 2), "zeroa");
}

TEST(CtcBeamSearch, ShortFramesAndNaNReadAsMinusInfinity)
{
    // The one-entry frame covers only the blank, so the ids past its end have no probability. In
    // the last frame the blank is NaN and id 7 holds nearly everything, which leaves a, blank, b.
    CtcFrames frames { oneHotFrame(5), { 0.0F }, { std::nanf(""), -9, -9, -9, -9, -9, -9, 0.0F } };
    EXPECT_EQ(ctcBeamSearch(frames, decodingVocabulary, nullptr, 4, 1, 0, decodingBlank, 3), "ab");
}

// Two readings of the same sound: "▁he", or "▁hello" a little less likely, then "▁world".
CtcFrames ambiguousFrames()
{
    // After the second frame "he" stands at 0.5 * 0.6 = 0.3, "hello" from two pieces at 0.5 * 0.4
    // = 0.2 and "hello" from one piece at about 0.495 * 0.6 = 0.297. The two ways to "hello" have
    // different ids and are not added up, so "he" leads as long as no model is used.
    CtcFrames frames(3, std::vector<float>(decodingWidth, decodedLogZero));
    frames[0][1] = std::log(0.5F); // ▁he
    frames[0][4] = std::log(0.5F) - 0.01F; // ▁hello
    frames[1][2] = std::log(0.4F); // llo
    frames[1][decodingBlank] = std::log(0.6F);
    frames[2][3] = 0.0F; // ▁world
    return frames;
}

// A unigram model from "word log10-probability" lines.
ARPALanguageModel unigramModelOf(std::string const& unigrams)
{
    lumora::test::TemporaryFolder const folder("ctc-lm");
    auto const path = folder.path() / "unigrams.arpa";
    // Each entry must end with a newline so that the end mark gets its own line. The stream closes
    // with this statement, before the file is loaded.
    std::ofstream(path) << "\\data\\\n\\1-grams:\n" << unigrams << "\\end\\\n";
    return ARPALanguageModel::load(path);
}

TEST(CtcBeamSearch, LanguageModelScoresWholeWordsAndTipsAnAmbiguousReading)
{
    auto const frames = ambiguousFrames();
    EXPECT_EQ(ctcBeamSearch(frames, decodingVocabulary, nullptr, 8, 1, 0, decodingBlank, 4), "he world");
    // The model puts "hello" 3.5 above "he" in log10, far more than the 0.01 by which the sound
    // favours "he".
    auto const prefersHello = unigramModelOf("-0.5 hello\n-4 he\n-0.5 world\n");
    EXPECT_EQ(ctcBeamSearch(frames, decodingVocabulary, &prefersHello, 8, 1, 0, decodingBlank, 4), "hello world");
    // Without weight or bonus the model changes nothing.
    EXPECT_EQ(ctcBeamSearch(frames, decodingVocabulary, &prefersHello, 8, 0, 0, decodingBlank, 4), "he world");
}

TEST(CtcBeamSearch, AnUnfinishedWordIsScoredAfterTheLastFrame)
{
    // "▁he" then "llo" or a decodingBlank, no mark after: the last word is only ever scored at the end.
    CtcFrames frames(2, std::vector<float>(decodingWidth, decodedLogZero));
    frames[0][1] = 0.0F;
    // On sound alone "hello" leads with 0.5 against about 0.495 for "he". Only a score for the
    // last word can turn the second check to "he".
    frames[1][2] = std::log(0.5F);
    frames[1][decodingBlank] = std::log(0.5F) - 0.01F;
    auto const knowsHello = unigramModelOf("-0.5 hello\n-3 he\n");
    EXPECT_EQ(ctcBeamSearch(frames, decodingVocabulary, &knowsHello, 8, 1, 0, decodingBlank, 4), "hello");
    auto const knowsHe = unigramModelOf("-3 hello\n-0.5 he\n");
    EXPECT_EQ(ctcBeamSearch(frames, decodingVocabulary, &knowsHe, 8, 1, 0, decodingBlank, 4), "he");
}

TEST(CtcBeamSearch, AWordLongerThanAnyOfTheModelScoresAsUnknown)
{
    // "▁ab" then "c" or a blank, then "▁x": "abc x" beside "ab x".
    CtcVocabulary const pieces { { 1, "\u2581ab" }, { 2, "c" }, { 3, "\u2581x" } };
    CtcFrames frames(3, std::vector<float>(4, decodedLogZero));
    frames[0][1] = 0.0F;
    // Again the longer word leads by 0.01 on sound alone, so the model has to decide.
    frames[1][2] = std::log(0.5F);
    frames[1][decodingBlank] = std::log(0.5F) - 0.01F;
    frames[2][3] = 0.0F;
    // "abc" is not listed and has more letters than either listed word, so it must be charged as
    // unknown, which costs it the lead.
    auto const withoutAbc = unigramModelOf("-0.3 ab -0.2\n-0.3 x\n");
    EXPECT_EQ(ctcBeamSearch(frames, pieces, &withoutAbc, 8, 1, 0, decodingBlank, 3), "ab x");
    // Now "abc" is listed at -0.1, better than "ab" at -0.3, which also has a backoff weight of
    // -0.2 to pay before "x".
    auto const withAbc = unigramModelOf("-0.3 ab -0.2\n-0.3 x\n-0.1 abc\n");
    EXPECT_EQ(ctcBeamSearch(frames, pieces, &withAbc, 8, 1, 0, decodingBlank, 3), "abc x");
}

TEST(CtcBeamSearch, EqualTotalsKeepTheFirstHypothesisFound)
{
    // "a" and "b" equally likely: candidates are tried in ascending id on a tie, so "a" was found first.
    CtcFrames frames(1, std::vector<float>(decodingWidth, decodedLogZero));
    frames[0][5] = std::log(0.5F);
    frames[0][7] = std::log(0.5F);
    // A selection that let a later equal total win would give "b".
    EXPECT_EQ(ctcBeamSearch(frames, decodingVocabulary, nullptr, 4, 1, 0, decodingBlank, 4), "a");
}

TEST(CtcBeamSearch, OutputGrownLongCostsNoMoreToExtend)
{
    // An hour of 80 ms frames alternating two tokens: every frame extends the one surviving prefix.
    std::vector<std::int64_t> ids;
    // 45000 frames of 0.08 s make 3600 s. Copying the whole prefix at each step would move about
    // 45000 * 45000 / 2, or one billion, ids.
    for (int i = 0; i < 45000; ++i) {
        ids.push_back(i % 2 == 0 ? 5 : 7);
    }
    auto const text = ctcBeamSearch(oneHots(ids), decodingVocabulary, nullptr, 2, 1, 0, decodingBlank, 2);
    // Both pieces are one letter and no two neighbouring ids are equal, so nothing merges and each
    // frame adds one character.
    EXPECT_EQ(text.size(), ids.size());
    EXPECT_EQ(text.substr(0, 4), "abab");
}

} // namespace
} // namespace velquor
