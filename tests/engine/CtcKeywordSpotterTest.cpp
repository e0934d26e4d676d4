/*
 * Checks how keywords are found in ready-made rows of log probabilities, without running audio or
 * a model. The tests start from quiet rows, raise chosen entries at chosen frames, wrap terms and
 * their ids in a vocabulary, and read back detections or a best alignment. They share one constant
 * spotter built on empty models, which suffices because they hand it the rows directly. Frame
 * ranges are half-open: the end is one past the last frame heard.
 */
#include "engine/vocabulary/CtcKeywordSpotter.hpp"

#include "engine/CtcRowsFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace velquor {
namespace {

using Rows = CtcDPAlgorithm::Rows;
using Ids = std::vector<std::int64_t>;

using test::hear;
using test::quietRows;
using test::rowsBlankId;

// Each id heard at its own frame from `first` on, with `value`.
Rows spoken(std::size_t frames, std::size_t first, Ids const& ids, float value)
{
    auto rows = quietRows(frames);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Indexing is unchecked: `first` plus the number of ids must stay within `frames`, and an
        // id must be a valid column of the row.
        rows[first + i][static_cast<std::size_t>(ids[i])] = value;
    }
    return rows;
}

CustomVocabularyContext vocabularyOf(std::vector<CustomVocabularyTerm> terms)
{
    CustomVocabularyContext context;
    context.terms = std::move(terms);
    return context;
}

CustomVocabularyTerm withCtcIds(std::string text, Ids ids)
{
    return CustomVocabularyTerm(std::move(text), std::nullopt, std::nullopt, std::nullopt, std::move(ids));
}

CtcKeywordSpotter const spotter(CtcModels {}, rowsBlankId);

TEST(CtcKeywordSpotter, NoRowsGiveAnEmptyResultWhateverTheDuration)
{
    auto const result = spotter.spotKeywordsFromLogProbs({}, 0.08, vocabularyOf({ withCtcIds("mirlo", { 1 }) }));
    EXPECT_TRUE(result.detections.empty());
    EXPECT_TRUE(result.logProbs.empty());
    // The 0.08 passed in is not echoed back: without rows the duration is reported as zero.
    EXPECT_EQ(result.frameDuration, 0.0);
    EXPECT_EQ(result.totalFrames, 0);
}

TEST(CtcKeywordSpotter, AnEmptyVocabularyStillReturnsTheRows)
{
    auto const result = spotter.spotKeywordsFromLogProbs(quietRows(4), 0.08, vocabularyOf({}));
    EXPECT_TRUE(result.detections.empty());
    EXPECT_EQ(result.logProbs.size(), 4u);
    EXPECT_EQ(result.frameDuration, 0.08);
    EXPECT_EQ(result.totalFrames, 4);
}

struct SpotterThresholdCase {
    char const* name;
    Ids ids;
    float perToken;
    // Without a value the spotter applies its own default cut, which differs from a caller's -10.
    std::optional<float> minScore;
    bool detected;
};

class SpotterThresholds : public testing::TestWithParam<SpotterThresholdCase> { };

TEST_P(SpotterThresholds, LongTermsAreRelaxedOnlyUnderACallersMinimum)
{
    auto const& row = GetParam();
    // Five ids from frame 2 occupy frames 2 to 6 of 10. The score is a mean per token, so
    // `perToken` is also the score compared with the cut.
    auto const result = spotter.spotKeywordsFromLogProbs(
        spoken(10, 2, row.ids, row.perToken), 0.08, vocabularyOf({ withCtcIds("velquor", row.ids) }), row.minScore);
    EXPECT_EQ(!result.detections.empty(), row.detected);
}

// With a minimum of -10, five tokens pass at -11.5 and fail at -12.5, while two tokens already
// fail at -10.5. Without a minimum, five tokens pass at -12.5 and fail at -15.5, so the default is
// not relaxed as well.
INSTANTIATE_TEST_SUITE_P(CtcKeywordSpotter, SpotterThresholds,
    testing::Values(SpotterThresholdCase { "FiveTokensRelaxedToMinusTwelve", { 1, 2, 3, 4, 5 }, -11.5f, -10.0f, true },
        SpotterThresholdCase { "FiveTokensBelowMinusTwelve", { 1, 2, 3, 4, 5 }, -12.5f, -10.0f, false },
        SpotterThresholdCase {
            "FiveTokensWithoutMinimumAtMinusFifteen", { 1, 2, 3, 4, 5 }, -12.5f, std::nullopt, true },
        SpotterThresholdCase { "NoRelaxationWithoutMinimum", { 1, 2, 3, 4, 5 }, -15.5f, std::nullopt, false },
        SpotterThresholdCase { "TwoTokensKeepMinusTen", { 1, 2 }, -10.5f, -10.0f, false },
        SpotterThresholdCase { "TwoTokensAboveMinusTen", { 1, 2 }, -9.5f, -10.0f, true }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CtcKeywordSpotter, TermsWithoutUsableIdsOrTooShortAreSkipped)
{
    auto const rows = spoken(10, 2, { 1, 2, 3 }, -1.0f);
    // Ids 1, 2, 3 are audible, so "ab" fails on its length alone. "fallback" carries them in the
    // fourth argument, which serves when the fifth is absent; "both" has unheard ids in the fourth
    // and still matches through the fifth.
    auto const result = spotter.spotKeywordsFromLogProbs(rows, 0.08,
        vocabularyOf({ withCtcIds("ab", { 1, 2, 3 }), CustomVocabularyTerm("nothing"), withCtcIds("empty", {}),
            CustomVocabularyTerm("fallback", std::nullopt, std::nullopt, Ids { 1, 2, 3 }),
            CustomVocabularyTerm("both", std::nullopt, std::nullopt, Ids { 7, 8 }, Ids { 1, 2, 3 }) }));
    std::vector<std::string> texts;
    for (auto const& detection : result.detections) {
        texts.push_back(detection.term.text());
    }
    EXPECT_EQ(texts, (std::vector<std::string> { "fallback", "both" }))
        << "\"ab\" is shorter than 3 characters; \"both\" is aligned with its CTC ids";
}

TEST(CtcKeywordSpotter, DetectionsFollowTheVocabularyThenTheirStartAndCarryTimes)
{
    // Keyword 7, any frames, 9: heard over [12, 20) and again over [30, 33).
    auto rows = quietRows(40);
    rows[12][7] = rows[19][9] = -1.0f;
    rows[30][7] = rows[32][9] = -0.5f; // better than holding the first 7 through the wildcard
    auto const term = withCtcIds("seven nine", { 7, -1, 9 });
    auto const result = spotter.spotKeywordsFromLogProbs(
        rows, 0.08, vocabularyOf({ term, withCtcIds("absent", { 4, 5 }), term }), -10.0f);
    ASSERT_EQ(result.detections.size(), 4u) << "a term listed twice is spotted twice";
    // Detections 0 and 1 belong to the first listing of the term, 2 and 3 to the second; "absent"
    // adds none between them. Times are frames times 0.08: 12 gives 0.96 and the exclusive end 20
    // gives 1.6.
    for (std::size_t i : { 0u, 2u }) {
        auto const& first = result.detections[i];
        EXPECT_EQ(first.startFrame, 12);
        EXPECT_EQ(first.endFrame, 20);
        EXPECT_DOUBLE_EQ(first.startTime, 0.96);
        EXPECT_DOUBLE_EQ(first.endTime, 1.6);
        EXPECT_FLOAT_EQ(first.score, -1.0f);
        EXPECT_EQ(first.totalFrames, 40);
        EXPECT_EQ(result.detections[i + 1].startFrame, 30);
        EXPECT_EQ(result.detections[i + 1].endFrame, 33);
    }
}

TEST(CtcKeywordSpotter, WindowScoringCountsFramesFromTheFirstRow)
{
    auto rows = quietRows(200);
    rows[120][7] = rows[121][8] = -2.0f;
    Ids const keyword { 7, 8 };

    // The result is 120, not 20: frames are not counted from the window's start at 100.
    auto const inside = spotter.bestAlignment(rows, keyword, 100, 150);
    EXPECT_EQ(inside.startFrame, 120);
    EXPECT_EQ(inside.endFrame, 122);
    EXPECT_FLOAT_EQ(inside.score, -2.0f);

    // A window wholly past the 200 rows gives an empty range at its own start and a score of minus
    // infinity.
    auto const outside = spotter.bestAlignment(rows, keyword, 300, 400);
    EXPECT_EQ(outside.startFrame, 300);
    EXPECT_EQ(outside.endFrame, 300);
    EXPECT_TRUE(std::isinf(outside.score) && outside.score < 0);

    // One frame cannot hold two tokens, so no alignment exists.
    auto const narrow = spotter.bestAlignment(rows, keyword, 120, 121);
    EXPECT_EQ(narrow.startFrame, 120);
    EXPECT_TRUE(std::isinf(narrow.score) && narrow.score < 0);

    auto const clipped = spotter.bestAlignment(rows, keyword, -50, 1000);
    EXPECT_EQ(clipped.startFrame, 120) << "the window is clipped to the rows";
}

} // namespace
} // namespace velquor
