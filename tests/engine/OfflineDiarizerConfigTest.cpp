/*
 * Pins down how the offline diarizer's configuration validates itself, turns durations into sample
 * counts and maps its flat form onto nested groups. The validation tests start from defaults(),
 * apply one row's edit and compare the error's kind and full text, so a reworded message or a
 * changed order of rules fails here. The error factories are checked the same way, by kind and
 * exact description. A last test covers the adjustment fields of the VBx output record. None of
 * the tests loads a model or touches a file, and each builds its own values.
 */
#include "engine/diarization/offline/OfflineDiarizerConfig.hpp"
#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "engine/diarization/offline/OfflineStageRecords.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace velquor {
namespace {

using OfflineConfig = OfflineDiarizerConfig;
using ErrorKind = OfflineDiarizationError::Kind;

TEST(OfflineDiarizerConfig, DefaultsAreTheCommunityPresetsAndValidate)
{
    // Changing a default changes the result for callers that set nothing, so the values are
    // compared exactly, not within a tolerance.
    auto const config = OfflineConfig::defaults();
    EXPECT_NO_THROW(config.validate());
    // Both counts follow from the segmentation fields: a 10 s window at 16000 samples per second
    // is 160000 samples, and a step ratio of 0.2 moves the window on by 160000 * 0.2 = 32000.
    EXPECT_EQ(config.samplesPerWindow(), 160000);
    EXPECT_EQ(config.samplesPerStep(), 32000);
    EXPECT_EQ(config.clustering.threshold, 0.6);
    EXPECT_EQ(config.clustering.warmStartFa, 0.07);
    EXPECT_EQ(config.clustering.warmStartFb, 0.8);
    EXPECT_EQ(config.vbx.maxIterations, 20);
    EXPECT_EQ(config.vbx.convergenceTolerance, 0.0001);
    EXPECT_EQ(config.embedding.skipStrategy, OfflineConfig::EmbeddingSkipStrategy::none());
    EXPECT_FALSE(config.zeroVoteReembed.enabled);
    EXPECT_EQ(config.zeroVoteReembed.minDurationSeconds, 0.4);
    EXPECT_FALSE(config.export_.embeddingsPath.has_value());
    EXPECT_FALSE(config.exposeChunkEmbeddings);
}

// One edit to the default configuration and the outcome expected from validate(). Rows that pass
// still have to fill in `kind`, since the fields are initialised by position, but it is not looked
// at.
struct ValidationCase {
    std::string name;
    // Edits a fresh copy of the defaults in place, so a row states only what differs and depends
    // on the defaults for the rest.
    std::function<void(OfflineConfig&)> change;
    ErrorKind kind; // checked when `description` is not empty
    std::string description; // empty: the configuration passes
};

class OfflineDiarizerConfigValidation : public testing::TestWithParam<ValidationCase> { };

// The whole description is compared, so a message that listed a second broken rule would fail as
// well as one that named the wrong rule.
TEST_P(OfflineDiarizerConfigValidation, ReportsTheFirstBrokenRuleOnly)
{
    auto const& row = GetParam();
    auto config = OfflineConfig::defaults();
    row.change(config);
    if (row.description.empty()) {
        EXPECT_NO_THROW(config.validate());
    } else {
        try {
            config.validate();
            // Reached only if validate() returns normally. Without it, a rule that no longer
            // throws would let the row pass with nothing checked. An exception of another type
            // escapes the catch below and fails the test too.
            ADD_FAILURE() << "validated";
        } catch (OfflineDiarizationError const& error) {
            EXPECT_EQ(error.kind(), row.kind);
            EXPECT_EQ(error.errorDescription(), row.description);
        }
    }
}

// Infinity satisfies a plain "greater than zero" check, so it has to be caught by a later upper
// limit.
constexpr double configInfinity = std::numeric_limits<double>::infinity();
// NaN makes every ordered comparison false. A rule written as "throw if value <= 0" would let it
// through, so the NaN rows require rules that throw unless the value is inside the range.
constexpr double configNaN = std::numeric_limits<double>::quiet_NaN();

// The limits are tested on both sides: 1.4142135623730951 is the double nearest to sqrt(2) and
// passes, while 1.4142135623730954 is the next one up and is refused. Windows that are positive
// can still fail on their sample count: 200000 s * 16000 = 3.2e+09 is beyond a 32-bit int, and
// 1e-05 s * 16000 = 0.16 is less than one sample. The lambda at the end uses each row's name as
// the test name, so names must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Rows, OfflineDiarizerConfigValidation,
    testing::Values(ValidationCase { "ThresholdSquareRootOfTwo",
                        [](OfflineConfig& c) { c.clustering.threshold = 1.4142135623730951; },
                        ErrorKind::invalidConfiguration, "" },
        ValidationCase { "ThresholdJustAboveSquareRootOfTwo",
            [](OfflineConfig& c) { c.clustering.threshold = 1.4142135623730954; }, ErrorKind::invalidConfiguration,
            "Invalid configuration: clustering.threshold must be within (0, sqrt(2)], got 1.4142135623730954" },
        ValidationCase { "ThresholdZero", [](OfflineConfig& c) { c.clustering.threshold = 0; },
            ErrorKind::invalidConfiguration,
            "Invalid configuration: clustering.threshold must be within (0, sqrt(2)], got 0.0" },
        ValidationCase { "ThresholdNaN", [](OfflineConfig& c) { c.clustering.threshold = configNaN; },
            ErrorKind::invalidConfiguration,
            "Invalid configuration: clustering.threshold must be within (0, sqrt(2)], got nan" },
        ValidationCase { "FbZero", [](OfflineConfig& c) { c.clustering.warmStartFb = 0; },
            ErrorKind::invalidConfiguration,
            "Invalid configuration: clustering warm-start Fa/Fb must be positive (Fa=0.07, Fb=0.0)" },
        ValidationCase { "WindowNegative", [](OfflineConfig& c) { c.segmentation.windowDurationSeconds = -1; },
            ErrorKind::invalidConfiguration,
            "Invalid configuration: segmentation.windowDurationSeconds must be positive, got -1.0" },
        ValidationCase { "SampleRateZero", [](OfflineConfig& c) { c.segmentation.sampleRate = 0; },
            ErrorKind::invalidConfiguration, "Invalid configuration: sampleRate must be positive" },
        ValidationCase { "StepRatioOne", [](OfflineConfig& c) { c.segmentation.stepRatio = 1.0; },
            ErrorKind::invalidConfiguration, "" },
        ValidationCase { "StepRatioZero", [](OfflineConfig& c) { c.segmentation.stepRatio = 0; },
            ErrorKind::invalidConfiguration,
            "Invalid configuration: segmentation.stepRatio must be within (0, 1], got 0.0" },
        ValidationCase { "WindowInfinite",
            [](OfflineConfig& c) { c.segmentation.windowDurationSeconds = configInfinity; },
            ErrorKind::invalidConfiguration,
            "Invalid configuration: segmentation window must hold 1 to 2147483647 samples, got inf" },
        ValidationCase { "WindowBeyondThirtyTwoBits",
            [](OfflineConfig& c) { c.segmentation.windowDurationSeconds = 200000; }, ErrorKind::invalidConfiguration,
            "Invalid configuration: segmentation window must hold 1 to 2147483647 samples, got 3.2e+09" },
        ValidationCase { "WindowUnderOneSample", [](OfflineConfig& c) { c.segmentation.windowDurationSeconds = 1e-05; },
            ErrorKind::invalidConfiguration,
            "Invalid configuration: segmentation window must hold 1 to 2147483647 samples, got 0.16" },
        ValidationCase { "WindowOfTheLargestCount",
            [](OfflineConfig& c) {
                // The upper limit is inclusive: 2147483647 samples per second * 1 s gives exactly
                // the largest 32-bit signed count. A window of one second keeps the product exact,
                // with no rounding to blur the limit.
                c.segmentation.sampleRate = 2147483647;
                c.segmentation.windowDurationSeconds = 1;
            },
            ErrorKind::invalidConfiguration, "" },
        ValidationCase { "BatchThirtyThree", [](OfflineConfig& c) { c.embedding.batchSize = 33; },
            ErrorKind::invalidBatchSize,
            "Invalid batch size: embeddingBatchSize must be <= 32 to fit PLDA batch limits" },
        ValidationCase { "BatchZero", [](OfflineConfig& c) { c.embedding.batchSize = 0; }, ErrorKind::invalidBatchSize,
            "Invalid batch size: embeddingBatchSize must be > 0" },
        ValidationCase { "IterationsZero", [](OfflineConfig& c) { c.vbx.maxIterations = 0; },
            ErrorKind::invalidConfiguration, "Invalid configuration: maxVBxIterations must be > 0, got 0" },
        ValidationCase { "ToleranceNaN", [](OfflineConfig& c) { c.vbx.convergenceTolerance = configNaN; },
            ErrorKind::invalidConfiguration, "Invalid configuration: convergenceTolerance must be positive" },
        ValidationCase { "ReembedNegative", [](OfflineConfig& c) { c.zeroVoteReembed.minDurationSeconds = -0.5; },
            ErrorKind::invalidConfiguration,
            "Invalid configuration: zeroVoteReembed.minDurationSeconds must be >= 0, got -0.5" },
        ValidationCase { "MinDurationOffNegative", [](OfflineConfig& c) { c.segmentation.minDurationOff = -1e-05; },
            ErrorKind::invalidConfiguration, "Invalid configuration: segmentation.minDurationOff must be >= 0" },
        ValidationCase { "OnsetAboveOne", [](OfflineConfig& c) { c.segmentation.speechOnsetThreshold = 1.5F; },
            ErrorKind::invalidConfiguration,
            "Invalid configuration: speechOnsetThreshold must be within [0, 1], got 1.5" },
        ValidationCase { "OffsetEqualsOnset", [](OfflineConfig& c) { c.segmentation.speechOffsetThreshold = 0.5F; },
            ErrorKind::invalidConfiguration, "" },
        ValidationCase { "OffsetAboveOnset",
            [](OfflineConfig& c) {
                // The onset is lowered too, because the offset is limited by the onset in force
                // and not by 1. An offset of 0.5 would be valid under the default onset, as the
                // row before shows, and fails here only because 0.5 > 0.4.
                c.segmentation.speechOnsetThreshold = 0.4F;
                c.segmentation.speechOffsetThreshold = 0.5F;
            },
            ErrorKind::invalidConfiguration,
            "Invalid configuration: speechOffsetThreshold must be within [0, speechOnsetThreshold], got 0.5" },
        ValidationCase { "ThresholdBeforeBatch",
            [](OfflineConfig& c) {
                // Two rules are broken at once. Only the clustering error may come out, which
                // fixes that the threshold is tried before the batch size; the other order would
                // give a different kind as well as a different text.
                c.clustering.threshold = 0;
                c.embedding.batchSize = 0;
            },
            ErrorKind::invalidConfiguration,
            "Invalid configuration: clustering.threshold must be within (0, sqrt(2)], got 0.0" }),
    [](auto const& info) { return info.param.name; });

TEST(OfflineDiarizerConfig, TinyStepRatioStillStepsOneSample)
{
    auto config = OfflineConfig::defaults();
    config.segmentation.stepRatio = 0.000001;
    EXPECT_NO_THROW(config.validate());
    EXPECT_EQ(config.samplesPerStep(), 1);
}

// An exact speaker count and a range exclude each other, so asking for one must clear the other.
// The calls are chained to go from range to count and back to range.
TEST(OfflineDiarizerConfig, SpeakerVariantsReplaceTheOtherRequest)
{
    auto const bounded = OfflineConfig::defaults().withSpeakers(2, 5);
    auto const exact = bounded.withSpeakers(3);
    EXPECT_EQ(exact.clustering.minSpeakers, std::nullopt);
    EXPECT_EQ(exact.clustering.maxSpeakers, std::nullopt);
    EXPECT_EQ(exact.clustering.numSpeakers, 3);
    EXPECT_EQ(bounded.clustering.minSpeakers, 2); // the receiver is unchanged

    // An absent upper bound stays absent: it is neither filled from the lower bound nor brought
    // back from the earlier range of 2 to 5.
    auto const rebounded = exact.withSpeakers(2, std::nullopt);
    EXPECT_EQ(rebounded.clustering.minSpeakers, 2);
    EXPECT_EQ(rebounded.clustering.maxSpeakers, std::nullopt);
    EXPECT_EQ(rebounded.clustering.numSpeakers, std::nullopt);
}

TEST(OfflineDiarizerConfig, FlatAccessorsForwardToTheirNestedFieldOnly)
{
    auto config = OfflineConfig::defaults();
    config.setFa(0.3);
    // Comparing whole configurations, not just the one field, catches a setter that writes to a
    // neighbouring field as well.
    auto expected = OfflineConfig::defaults();
    expected.clustering.warmStartFa = 0.3;
    EXPECT_EQ(config, expected);
    EXPECT_EQ(config.Fa(), 0.3);
}

// Many neighbouring parameters of flat() share a type, so two swapped arguments would still
// compile. Distinct values within each group make such a swap visible.
TEST(OfflineDiarizerConfig, FlatInitialiserFillsTheNestedFieldsInOrder)
{
    auto const skip = OfflineConfig::EmbeddingSkipStrategy::maskSimilarity(0.9F);
    auto const config = OfflineConfig::flat(0.5, 0.1, 0.9, 8.0, 8000, 0.25, 16, false, skip, 0.75, 0.2, false, 0.6F,
        0.3F, 0.05, 0.15, 12, 0.001, std::string("/tmp/out.json"));
    // The groups are filled by position in their own field order, which is not the order of
    // flat(). In the segmentation group the minimum durations 0.05 and 0.15 stand before the ratio
    // 0.25, though flat() takes them after the thresholds, and 0.75 goes to the embedding group.
    // Groups that flat() has no argument for keep their defaults.
    OfflineConfig expected;
    expected.clustering = { 0.5, 0.1, 0.9, std::nullopt, std::nullopt, std::nullopt };
    expected.segmentation = { 8.0, 8000, 0.05, 0.15, 0.25, 0.6F, 0.3F };
    expected.embedding = { 16, false, 0.75, skip };
    expected.vbx = { 12, 0.001 };
    expected.postProcessing = { 0.2, false };
    expected.export_ = { std::string("/tmp/out.json") };
    EXPECT_EQ(config, expected);
    // The getters are read against the literals passed in, so a getter that returns the wrong
    // nested field is caught even when the fields themselves are right.
    EXPECT_EQ(config.clusteringThreshold(), 0.5);
    EXPECT_EQ(config.Fb(), 0.9);
    EXPECT_EQ(config.windowDuration(), 8.0);
    EXPECT_EQ(config.sampleRate(), 8000);
    EXPECT_EQ(config.segmentationStepRatio(), 0.25);
    EXPECT_EQ(config.embeddingBatchSize(), 16);
    EXPECT_FALSE(config.embeddingExcludeOverlap());
    EXPECT_EQ(config.embeddingSkipStrategy(), skip);
    EXPECT_EQ(config.minSegmentDuration(), 0.75);
    EXPECT_EQ(config.minGapDuration(), 0.2);
    EXPECT_FALSE(config.exclusiveSegments());
    EXPECT_EQ(config.speechOnsetThreshold(), 0.6F);
    EXPECT_EQ(config.speechOffsetThreshold(), 0.3F);
    EXPECT_EQ(config.segmentationMinDurationOn(), 0.05);
    EXPECT_EQ(config.segmentationMinDurationOff(), 0.15);
    EXPECT_EQ(config.maxVBxIterations(), 12);
    EXPECT_EQ(config.convergenceTolerance(), 0.001);
    EXPECT_EQ(config.embeddingExportPath(), "/tmp/out.json");
}

// An error built by its factory, with the kind and the text it must report.
struct OfflineErrorCase {
    std::string name;
    OfflineDiarizationError error;
    ErrorKind kind;
    std::string description;
};

class OfflineDiarizationErrorDescription : public testing::TestWithParam<OfflineErrorCase> { };

TEST_P(OfflineDiarizationErrorDescription, PrefixesItsPayload)
{
    auto const& row = GetParam();
    EXPECT_EQ(row.error.kind(), row.kind);
    EXPECT_EQ(row.error.errorDescription(), row.description);
}

// Three factories put a fixed prefix before the payload they are given. noSpeechDetected() takes
// no payload, so its text must stand alone, without a trailing colon.
INSTANTIATE_TEST_SUITE_P(Rows, OfflineDiarizationErrorDescription,
    testing::Values(OfflineErrorCase { "ModelNotLoaded", OfflineDiarizationError::modelNotLoaded("FBank"),
                        ErrorKind::modelNotLoaded, "Model not loaded: FBank" },
        OfflineErrorCase { "ProcessingFailed", OfflineDiarizationError::processingFailed("no chunks"),
            ErrorKind::processingFailed, "Processing failed: no chunks" },
        OfflineErrorCase { "ExportFailed", OfflineDiarizationError::exportFailed("disk full"), ErrorKind::exportFailed,
            "Failed to export data: disk full" },
        OfflineErrorCase { "NoSpeechDetected", OfflineDiarizationError::noSpeechDetected(), ErrorKind::noSpeechDetected,
            "No speech detected in audio" }),
    [](auto const& info) { return info.param.name; });

TEST(VBxOutputRecord, KeepsItsAdjustmentMarksUntilAStageSetsThem)
{
    // The record is filled by position, so inserting or moving a field changes what these values
    // mean. The last two say that no adjustment was made and that there is no earlier cluster
    // count.
    VBxOutput output { { { 1.0 } }, { 1.0 }, { { 0 } }, {}, 1, { -3.5 }, false, std::nullopt };
    EXPECT_FALSE(output.wasAdjusted);
    EXPECT_FALSE(output.originalClusterCount.has_value());
    output.wasAdjusted = true;
    output.originalClusterCount = 3;
    EXPECT_EQ(output.originalClusterCount, 3);
}

} // namespace
} // namespace velquor
