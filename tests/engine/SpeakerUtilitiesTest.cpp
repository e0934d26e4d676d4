/*
 * Checks the free-standing speaker operations: measuring distance, judging embedding quality,
 * deciding on assignment, creating speakers, and adding to, removing from or merging histories.
 * These calls take values and return new ones, so the tests compare the result and, where it
 * matters, the lines caught by a CapturedLog created before the call. Edge cases sit in tables
 * whose rows feed parameterised fixtures. Several operations build on one another: creating a
 * speaker and adding to a history both run the quality check, whose log line then comes before the
 * caller's own.
 */
#include "engine/diarization/SpeakerUtilities.hpp"
#include "engine/SpeakerFixtures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace velquor {
namespace {

using lumora::Date;
using lumora::LogLevel;
using lumora::ManualClock;
using lumora::UUID;
using test::CapturedLog;
using test::expectNear;
using test::rawHistory;
using test::testStart;
using Config = SpeakerUtilities::AssignmentConfig;
using namespace std::chrono_literals;

float const infinity = std::numeric_limits<float>::infinity();
float const notANumber = std::numeric_limits<float>::quiet_NaN();
struct CosineDistanceCase {
    std::string name;
    std::vector<float> a;
    std::vector<float> b;
    float distance;
    std::vector<std::string> log;
};

class CosineDistance : public testing::TestWithParam<CosineDistanceCase> { };

TEST_P(CosineDistance, MeasuresDirectionAndRefusesWhatCannotBeCompared)
{
    auto const& row = GetParam();
    CapturedLog log;
    float const distance = SpeakerUtilities::cosineDistance(row.a, row.b);
    // NaN equals nothing, itself included, and the difference of two infinities is NaN, so neither
    // can go through EXPECT_NEAR.
    if (std::isnan(row.distance)) {
        EXPECT_TRUE(std::isnan(distance)) << distance;
    } else if (std::isinf(row.distance)) {
        EXPECT_EQ(distance, row.distance);
    } else {
        EXPECT_NEAR(distance, row.distance, 1e-6F);
    }
    EXPECT_EQ(log.messages(), row.log);
}

// The distance is 1 minus the cosine: { 3, 4 } and { 6, 8 } give 50 / (5 * 10) = 1, so 0. Inputs
// that cannot be compared give infinity, which lies beyond any finite limit. A NaN magnitude is
// caught together with zero, but an infinite one passes that check, and infinity divided by
// infinity yields NaN without a log line.
INSTANTIATE_TEST_SUITE_P(Rows, CosineDistance,
    testing::Values(CosineDistanceCase { "Same", { 1, 0 }, { 1, 0 }, 0, {} },
        CosineDistanceCase { "Orthogonal", { 1, 0 }, { 0, 1 }, 1, {} },
        CosineDistanceCase { "Opposite", { 1, 0 }, { -1, 0 }, 2, {} },
        CosineDistanceCase { "ScaledTakesTheDivision", { 3, 4 }, { 6, 8 }, 0, {} },
        CosineDistanceCase { "BothEmpty", {}, {}, infinity, { "Invalid embeddings: a.count=0, b.count=0" } },
        CosineDistanceCase {
            "Mismatched", { 1, 0 }, { 1, 0, 0 }, infinity, { "Invalid embeddings: a.count=2, b.count=3" } },
        CosineDistanceCase { "Zero", { 0, 0 }, { 1, 0 }, infinity, { "Zero magnitude embedding detected" } },
        CosineDistanceCase {
            "NaNMagnitude", { notANumber, 0 }, { 1, 0 }, infinity, { "Zero magnitude embedding detected" } },
        CosineDistanceCase { "InfiniteGivesNaN", { infinity, 1 }, { 1, 0 }, notANumber, {} }),
    [](auto const& info) { return info.param.name; });

struct EmbeddingQualityCase {
    std::string name;
    std::vector<float> embedding;
    bool valid;
    std::vector<lumora::CapturingLogSink::Record> log;
};

class EmbeddingQuality : public testing::TestWithParam<EmbeddingQualityCase> { };

TEST_P(EmbeddingQuality, NeedsMagnitudeAboveTheMinimumAndFiniteElements)
{
    auto const& row = GetParam();
    CapturedLog log;
    EXPECT_EQ(SpeakerUtilities::validateEmbedding(row.embedding, 0.1F), row.valid);
    EXPECT_EQ(log.records(), row.log);
}

// Builds the full expected record, so the quality rows check level, subsystem and category as well
// as the text.
lumora::CapturingLogSink::Record utilitiesLine(LogLevel level, std::string message)
{
    return { level, "com.velquor.engine", "SpeakerUtilities", std::move(message) };
}

// The magnitude must be strictly above the minimum, so 0.1 against 0.1 fails. It is checked before
// the elements: a NaN element makes the magnitude NaN and is reported as low magnitude, while an
// infinite one passes that step and is caught by the element check.
INSTANTIATE_TEST_SUITE_P(Rows, EmbeddingQuality,
    testing::Values(EmbeddingQualityCase { "Unit", { 1, 0 }, true, {} },
        EmbeddingQualityCase {
            "AtTheMinimum", { 0.1F, 0 }, false, { utilitiesLine(LogLevel::error, "Low magnitude embedding: 0.1") } },
        EmbeddingQualityCase {
            "Infinite", { 1, infinity }, false, { utilitiesLine(LogLevel::error, "Embedding contains NaN or Inf") } },
        EmbeddingQualityCase {
            "NaN", { 1, notANumber }, false, { utilitiesLine(LogLevel::error, "Low magnitude embedding: nan") } },
        EmbeddingQualityCase { "Empty", {}, false, { utilitiesLine(LogLevel::error, "Empty embedding") } }),
    [](auto const& info) { return info.param.name; });

struct AssignmentDecisionCase {
    std::string name;
    float distance;
    float duration;
    SpeakerUtilities::AssignmentDecision decision;
};

class AssignmentDecision : public testing::TestWithParam<AssignmentDecisionCase> { };

TEST_P(AssignmentDecision, FollowsTheMacOSPreset)
{
    auto const& row = GetParam();
    auto const decision = SpeakerUtilities::shouldAssignSpeaker(row.distance, row.duration, Config::macOS);
    EXPECT_EQ(decision.shouldAssign, row.decision.shouldAssign);
    EXPECT_EQ(decision.shouldUpdate, row.decision.shouldUpdate);
    if (std::isnan(row.decision.confidence)) {
        EXPECT_TRUE(std::isnan(decision.confidence));
    } else {
        EXPECT_FLOAT_EQ(decision.confidence, row.decision.confidence);
    }
    EXPECT_EQ(decision.reason, row.decision.reason);
}

// Confidence is 1 minus the distance, so 0.4 gives 0.6. The limits are exclusive: 0.65 is already
// too far. At 0.5 the segment is assigned but lies beyond the update limit of 0.45. Comparisons
// with NaN are false, so the NaN row is not found too far and ends with the duration reason in
// spite of its 5 seconds.
INSTANTIATE_TEST_SUITE_P(Rows, AssignmentDecision,
    testing::Values(
        AssignmentDecisionCase { "VeryCloseAndShort", 0.1F, 2, { true, false, 0.9F, "Very high confidence match" } },
        AssignmentDecisionCase { "CloseAndLong", 0.4F, 5, { true, true, 0.6F, "Sufficient confidence and duration" } },
        AssignmentDecisionCase { "BeyondUpdate", 0.5F, 5, { true, false, 0.5F, "Sufficient confidence and duration" } },
        AssignmentDecisionCase { "TooShort", 0.3F, 0.5F, { false, false, 0.7F, "Duration too short" } },
        AssignmentDecisionCase { "AtTheAssignmentLimit", 0.65F, 5, { false, false, 0.35F, "Distance too far" } },
        AssignmentDecisionCase { "NaNDistance", notANumber, 5, { false, false, notANumber, "Duration too short" } }),
    [](auto const& info) { return info.param.name; });

TEST(SpeakerUtilities, PresetsHoldTheirDistancesAndDurations)
{
    EXPECT_EQ(Config::macOS, (Config { 0.65F, 0.45F, 4.0F, 1.0F }));
    // The presets differ in the first value, the assignment distance. At 0.6 a speaker is within
    // the macOS limit but outside the iOS one.
    EXPECT_EQ(Config::iOS, (Config { 0.55F, 0.45F, 4.0F, 1.0F }));
    EXPECT_EQ(Config::current, Config::macOS);
}

TEST(SpeakerUtilities, CreationChecksDurationThenQuality)
{
    ManualClock clock(testStart);
    CapturedLog log;
    auto const shortOne = SpeakerUtilities::validateSpeakerCreation(
        "7", std::nullopt, 3.5F, std::vector<float> { 3, 4 }, Config::macOS, clock);
    ASSERT_TRUE(std::holds_alternative<SpeakerUtilities::SpeakerCreationFailure>(shortOne));
    EXPECT_EQ(std::get<SpeakerUtilities::SpeakerCreationFailure>(shortOne).message, "Duration 3.5 < minimum 4.0");

    auto const created = SpeakerUtilities::validateSpeakerCreation(
        "7", std::nullopt, 5.0F, std::vector<float> { 3, 4 }, Config::macOS, clock);
    ASSERT_TRUE(std::holds_alternative<SpeakerUtilities::SpeakerCreationParams>(created));
    auto const& params = std::get<SpeakerUtilities::SpeakerCreationParams>(created);
    EXPECT_EQ(params.name, "Speaker 7");
    EXPECT_EQ(params.embedding, (std::vector<float> { 0.6F, 0.8F }));
    EXPECT_EQ(params.createdAt, testStart);
    // validateSpeakerCreation hands its failure back in the variant without logging it. This has
    // to be checked before the calls below, because the log gathers lines over the whole test.
    EXPECT_TRUE(log.messages().empty());

    EXPECT_FALSE(SpeakerUtilities::createSpeaker("8", "Ana", 5.0F, std::vector<float> { 0.01F }, Config::macOS, clock));
    EXPECT_FALSE(SpeakerUtilities::createSpeaker("9", "Ana", 1.0F, std::vector<float> { 1 }, Config::macOS, clock));
    // Speaker 8 is long enough but weak, so the quality check logs first and createSpeaker adds
    // its own line. Speaker 9 fails on duration and leaves a single line.
    EXPECT_EQ(log.messages(),
        (std::vector<std::string> { "Low magnitude embedding: 0.01",
            "Failed to create speaker: Invalid embedding: failed quality checks",
            "Failed to create speaker: Duration 1.0 < minimum 4.0" }));

    auto const speaker
        = SpeakerUtilities::createSpeaker("10", "Ana", 5.0F, std::vector<float> { 0, 2 }, Config::macOS, clock);
    ASSERT_TRUE(speaker);
    EXPECT_EQ(speaker->name, "Ana");
    EXPECT_EQ(speaker->currentEmbedding, (std::vector<float> { 0, 1 }));
    EXPECT_FLOAT_EQ(speaker->duration, 5.0F);
    EXPECT_EQ(speaker->updateCount, 1);
    EXPECT_TRUE(speaker->rawEmbeddings.empty());
}

TEST(SpeakerUtilities, ClosestSpeakerTakesTheFirstOfEqualDistances)
{
    // Against { 1, 0 } the distances are 1 for a, 0 for b, 0 for c once { 2, 0 } is scaled, and
    // infinity for d because of its length. The tie between b and c goes to the earlier one.
    std::vector<Speaker> const candidates { Speaker("a", "A", std::vector<float> { 0, 1 }),
        Speaker("b", "B", std::vector<float> { 1, 0 }), Speaker("c", "C", std::vector<float> { 2, 0 }),
        Speaker("d", "D", std::vector<float> { 1, 0, 0 }) };
    CapturedLog log;
    auto const closest = SpeakerUtilities::findClosestSpeaker(std::vector<float> { 1, 0 }, candidates);
    ASSERT_TRUE(closest.speaker);
    EXPECT_EQ(closest.speaker->id, "b");
    EXPECT_FLOAT_EQ(closest.distance, 0);

    auto const none = SpeakerUtilities::findClosestSpeaker(std::vector<float> { 1, 0 }, {});
    EXPECT_FALSE(none.speaker);
    EXPECT_EQ(none.distance, infinity);
}

struct BoundedHistoryCase {
    std::string name;
    std::size_t before;
    int capacity;
    std::size_t after;
    bool droppedFirst;
    bool shouldRecalculate;
};

class BoundedHistory : public testing::TestWithParam<BoundedHistoryCase> { };

TEST_P(BoundedHistory, DropsOneOldEntryAtCapacity)
{
    auto const& row = GetParam();
    auto const list = rawHistory(row.before);
    auto const added = SpeakerUtilities::addRawEmbedding(
        list, UUID::random(), std::vector<float> { 0, 3 }, testStart + 1h, row.capacity);
    ASSERT_TRUE(added);
    ASSERT_EQ(added->updated.size(), row.after);
    EXPECT_EQ(added->updated.back().embedding, (std::vector<float> { 0, 1 }));
    EXPECT_EQ(added->updated.back().timestamp, testStart + 1h);
    // list[1] exists only when the history started with at least two entries.
    if (row.before > 1) {
        EXPECT_EQ(added->updated.front() == list[1], row.droppedFirst);
    }
    EXPECT_EQ(added->shouldRecalculate, row.shouldRecalculate);
}

// At or above capacity one old entry makes room for the new one, so 50 stays 50 and an overfull 60
// stays 60 instead of shrinking. An empty history has nothing to drop and takes the entry even at
// capacity 0. A single entry asks for no recalculation.
INSTANTIATE_TEST_SUITE_P(Rows, BoundedHistory,
    testing::Values(BoundedHistoryCase { "Empty", 0, 50, 1, false, false },
        BoundedHistoryCase { "Two", 2, 50, 3, false, true }, BoundedHistoryCase { "Full", 50, 50, 50, true, true },
        BoundedHistoryCase { "OverFull", 60, 50, 60, true, true },
        BoundedHistoryCase { "EmptyWithNoCapacity", 0, 0, 1, false, false }),
    [](auto const& info) { return info.param.name; });

TEST(SpeakerUtilities, AWeakEmbeddingNeverEntersTheHistory)
{
    CapturedLog log;
    auto const segment = UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value();
    EXPECT_FALSE(SpeakerUtilities::addRawEmbedding(rawHistory(2), segment, std::vector<float> { 0, 0 }, testStart, 50));
    EXPECT_EQ(log.messages(),
        (std::vector<std::string> {
            "Low magnitude embedding: 0.0", "Invalid embedding for segment E621E1F8-C36C-495A-93FC-0C247A3E6E5F" }));
}

TEST(SpeakerUtilities, RemovingTheOnlyEntryLeavesNothingToRecalculate)
{
    auto const list = rawHistory(1);
    auto const removed = SpeakerUtilities::removeRawEmbedding(list, list[0].segmentId);
    EXPECT_TRUE(removed.updated.empty());
    EXPECT_EQ(removed.removed, list[0]);
    EXPECT_FALSE(removed.shouldRecalculate);

    // An unknown segment leaves the list as it was and reports nothing removed.
    auto const missing = SpeakerUtilities::removeRawEmbedding(list, UUID::random());
    EXPECT_EQ(missing.updated, list);
    EXPECT_FALSE(missing.removed);
}

struct HistoryMergeCase {
    std::string name;
    std::size_t first;
    std::size_t second;
    int capacity;
    std::size_t kept;
    bool newestFirst;
};

class HistoryMerge : public testing::TestWithParam<HistoryMergeCase> { };

TEST_P(HistoryMerge, KeepsTheNewestWhenOverCapacity)
{
    auto const& row = GetParam();
    auto const first = rawHistory(row.first);
    auto const second = rawHistory(row.second, testStart + 15s);
    auto const merged = SpeakerUtilities::mergeSpeakers(first, 2.0F, second, 3.5F, row.capacity);
    ASSERT_EQ(merged.mergedRaw.size(), row.kept);
    EXPECT_FLOAT_EQ(merged.mergedDuration, 5.5F);
    EXPECT_EQ(merged.newMainEmbedding.has_value(), row.kept > 0);
    // The row that keeps nothing must skip both branches, since front() on an empty vector is
    // undefined.
    if (row.newestFirst && row.kept > 0) {
        EXPECT_EQ(merged.mergedRaw.front(), second.back());
    } else if (row.kept > 0) {
        EXPECT_EQ(merged.mergedRaw.front(), first.front());
        EXPECT_EQ(merged.mergedRaw[row.first], second.front());
    }
}

// 60 entries exceed 50, so the newest are kept, newest first. 40 fit and stay in order, the first
// history before the second. A capacity of -1 acts as 0: no entries and no main embedding, while
// the durations still add up to 5.5.
INSTANTIATE_TEST_SUITE_P(Rows, HistoryMerge,
    testing::Values(HistoryMergeCase { "OverCapacity", 30, 30, 50, 50, true },
        HistoryMergeCase { "WithinCapacity", 20, 20, 50, 40, false },
        HistoryMergeCase { "NegativeCapacityKeepsNothing", 3, 3, -1, 0, false }),
    [](auto const& info) { return info.param.name; });

TEST(SpeakerUtilities, AveragingAndBlendingNormaliseTheirResult)
{
    // The three-element entry does not match the first one's length and is skipped. The rest
    // average to { 0.5, 0.5 }, which scales to 0.7071.
    expectNear(SpeakerUtilities::averageEmbeddings({ { 1, 0 }, { 0, 1 }, { 1, 0, 0 } }).value(), { 0.7071F, 0.7071F });
    EXPECT_FALSE(SpeakerUtilities::averageEmbeddings({}));
    // An empty first embedding gives no result, even though a usable one follows.
    EXPECT_FALSE(SpeakerUtilities::averageEmbeddings({ {}, { 1, 0 } }));

    // The factor weighs the old embedding: 0.9 and 0.1 make { 0.9, 0.1 }, which is divided by its
    // length of about 0.9055.
    expectNear(
        SpeakerUtilities::updateEmbedding(std::vector<float> { 1, 0 }, std::vector<float> { 0, 1 }, 0.9F).value(),
        { 0.9939F, 0.1104F });
    CapturedLog log;
    EXPECT_FALSE(SpeakerUtilities::updateEmbedding(std::vector<float> { 1, 0 }, std::vector<float> { 0, 1, 0 }, 0.9F));
    // The lengths agree here, but empty embeddings are refused as well.
    EXPECT_FALSE(SpeakerUtilities::updateEmbedding(std::vector<float> {}, std::vector<float> {}, 0.9F));
    EXPECT_EQ(log.messages(),
        (std::vector<std::string> { "Invalid embeddings for update", "Invalid embeddings for update" }));
}

TEST(SpeakerUtilities, ASegmentUpdatesHistoryEmbeddingAndDuration)
{
    ManualClock clock(testStart);
    CapturedLog log;
    // Half a second is below the minimum of 1.0, so the segment is passed over without a log line.
    EXPECT_FALSE(SpeakerUtilities::updateSpeakerWithSegment(std::vector<float> { 1, 0 }, rawHistory(2), 3.0F, 0.5F,
        std::vector<float> { 0, 1 }, UUID::random(), 0.9F, 1.0F, clock));
    EXPECT_TRUE(log.messages().empty());

    auto const segment = UUID::random();
    auto const result = SpeakerUtilities::updateSpeakerWithSegment(std::vector<float> { 1, 0 }, rawHistory(2), 3.0F,
        2.0F, std::vector<float> { 0, 5 }, segment, 0.9F, 1.0F, clock);
    ASSERT_TRUE(result);
    // { 0, 5 } is scaled to { 0, 1 } before blending; unscaled it would give about { 0.87, 0.49 }.
    // The blend starts from the embedding passed in, not from the history as in
    // Speaker::updateMainEmbedding, and shouldRecalculate tells the caller that the history can
    // now be averaged.
    expectNear(result->updatedMainEmbedding.value(), { 0.9939F, 0.1104F });
    ASSERT_EQ(result->updatedRawEmbeddings.size(), 3U);
    EXPECT_EQ(result->updatedRawEmbeddings.back().segmentId, segment);
    EXPECT_EQ(result->updatedRawEmbeddings.back().timestamp, testStart);
    EXPECT_FLOAT_EQ(result->updatedDuration, 5.0F);
    EXPECT_TRUE(result->shouldRecalculate);

    // A main embedding of another length does not reject the segment: a result still comes back,
    // but without a new main embedding. The history grows from empty to one entry, so there is
    // nothing to recalculate.
    auto const mismatched = SpeakerUtilities::updateSpeakerWithSegment(
        std::vector<float> { 1, 0, 0 }, {}, 0.0F, 2.0F, std::vector<float> { 0, 5 }, segment, 0.9F, 1.0F, clock);
    ASSERT_TRUE(mismatched);
    EXPECT_FALSE(mismatched->updatedMainEmbedding);
    EXPECT_FALSE(mismatched->shouldRecalculate);
}

} // namespace
} // namespace velquor
