/*
 * Checks the diarizer's plain data types: settings, timed segments, stage timings and chunk
 * embeddings, along with the text form of floats. Timings and embeddings are written to JSON and
 * read back through decodeValue, with the field order fixed by comparing whole strings. For bad
 * documents, decodeFailure supplies a short text with the kind of failure and the key, which the
 * tables compare. Each table row becomes a test named after the row.
 */
#include "engine/SpeakerFixtures.hpp"
#include "engine/diarization/ChunkEmbedding.hpp"
#include "engine/diarization/DiarizationResult.hpp"
#include "engine/diarization/DiarizerConfig.hpp"
#include "engine/diarization/PipelineTimings.hpp"
#include "engine/diarization/TimedSpeakerSegment.hpp"
#include "engine/foundation/NumberText.hpp"
#include "platform/json/JsonFields.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace velquor {
namespace {

using test::decodeFailure;

TEST(DiarizerConfig, DefaultHoldsTheDiarizerSettings)
{
    // The values go in by position, so reordering the fields of DiarizerConfig changes what this
    // line means.
    DiarizerConfig const expected { 0.7F, 1.0F, 2.0F, 0.5F, -1, 10.0F, false, 10.0F, 0.0F };
    EXPECT_EQ(DiarizerConfig::defaultConfig(), expected);
}

TEST(TimedSpeakerSegment, EachSegmentHasItsOwnIdAndAnUnclampedDuration)
{
    // The end, 2.5, lies before the start, 4.0. The duration comes out as -1.5 and isn't raised to
    // zero, so callers must expect negative values.
    TimedSpeakerSegment const first("1", { 1.0F }, 4.0F, 2.5F, 0.8F);
    TimedSpeakerSegment const second("1", { 1.0F }, 4.0F, 2.5F, 0.8F);
    EXPECT_NE(first.id, second.id);
    EXPECT_FLOAT_EQ(first.durationSeconds(), -1.5F);
}

TEST(PipelineTimings, TotalsPercentagesAndBottleneckOfRisingStages)
{
    // Inference covers only segmentation, embedding and clustering, 3 + 4 + 5 = 12, while
    // processing adds up all six stages to 21.
    PipelineTimings const timings(1, 2, 3, 4, 5, 6);
    EXPECT_DOUBLE_EQ(timings.totalInferenceSeconds, 12);
    EXPECT_DOUBLE_EQ(timings.totalProcessingSeconds, 21);
    auto const percentages = timings.stagePercentages();
    // Shares of 21 rounded to two decimals, such as 1 / 21 = 4.76 %, which is why they are
    // compared within 0.005.
    std::map<std::string, double> const expected { { "Model Compilation", 4.76 }, { "Audio Loading", 9.52 },
        { "Segmentation", 14.29 }, { "Embedding Extraction", 19.05 }, { "Speaker Clustering", 23.81 },
        { "Post Processing", 28.57 } };
    ASSERT_EQ(percentages.size(), expected.size());
    for (auto const& [stage, percent] : expected) {
        EXPECT_NEAR(percentages.at(stage), percent, 0.005) << stage;
    }
    EXPECT_EQ(timings.bottleneckStage(), "Post Processing");
}

TEST(PipelineTimings, TotalsAreStoredOnceNotRecomputed)
{
    PipelineTimings timings(1, 1, 1, 1, 1, 1);
    // The totals are worked out in the constructor, so the sum stays 6 after this change.
    // bottleneckStage reads the stage fields when called and does see the 50.
    timings.segmentationSeconds = 50;
    EXPECT_DOUBLE_EQ(timings.totalProcessingSeconds, 6);
    EXPECT_EQ(timings.bottleneckStage(), "Segmentation");
}

struct BottleneckCase {
    // Used as the gtest name suffix, so it must be unique in the table and hold only letters,
    // digits and underscores.
    std::string name;
    PipelineTimings timings;
    std::string bottleneck;
    bool hasPercentages;
};

class PipelineBottleneck : public testing::TestWithParam<BottleneckCase> { };

TEST_P(PipelineBottleneck, GoesToTheEarliestSlowestStage)
{
    auto const& row = GetParam();
    EXPECT_EQ(row.timings.bottleneckStage(), row.bottleneck);
    EXPECT_EQ(!row.timings.stagePercentages().empty(), row.hasPercentages);
}

double const timingNaN = std::numeric_limits<double>::quiet_NaN();

// A later stage must be strictly slower to win, so the tie at 5 stays with the earlier stage, and
// NaN, which is never greater, can't win. Percentages need a total above zero: 0, NaN and -3 + 1 =
// -2 give an empty map, which avoids dividing by them.
INSTANTIATE_TEST_SUITE_P(Rows, PipelineBottleneck,
    testing::Values(BottleneckCase { "AllZero", PipelineTimings(0, 0, 0, 0, 0, 0), "Model Compilation", false },
        BottleneckCase { "TieGoesToTheEarlierStage", PipelineTimings(1, 5, 2, 5, 0, 3), "Audio Loading", true },
        BottleneckCase { "NaNNeverWins", PipelineTimings(1, timingNaN, 0, 0, 0, 0), "Model Compilation", false },
        BottleneckCase {
            "NegativeTotalHasNoPercentages", PipelineTimings(-3, 0, 0, 0, 1, 0), "Speaker Clustering", false }),
    [](auto const& info) { return info.param.name; });

TEST(PipelineTimings, JsonWritesFieldsInOrderAndKeepsReadTotals)
{
    // ordered_json keeps the order in which fields are written. The default json type sorts keys
    // by name, so the string below wouldn't match with it.
    nlohmann::ordered_json const written = PipelineTimings(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(written.dump(),
        R"({"modelCompilationSeconds":1.0,"audioLoadingSeconds":2.0,"segmentationSeconds":3.0,)"
        R"("embeddingExtractionSeconds":4.0,"speakerClusteringSeconds":5.0,"postProcessingSeconds":6.0,)"
        R"("totalInferenceSeconds":12.0,"totalProcessingSeconds":21.0})");

    auto document = nlohmann::json::parse(written.dump());
    // 99 contradicts the stage sum of 21 on purpose. Reading must keep the total from the document
    // and not compute it again.
    document["totalProcessingSeconds"] = 99;
    auto const read = lumora::json::decodeValue<PipelineTimings>(document);
    EXPECT_DOUBLE_EQ(read.totalProcessingSeconds, 99);
    EXPECT_DOUBLE_EQ(read.postProcessingSeconds, 6);
}

struct BadDocumentCase {
    std::string name;
    std::string document;
    std::string failure;
};

class DiarizerTypesBadJson : public testing::TestWithParam<BadDocumentCase> { };

TEST_P(DiarizerTypesBadJson, FailsNamingTheKey)
{
    auto const& row = GetParam();
    auto const document = nlohmann::json::parse(row.document);
    // The row's name picks the type to decode. A new timings row must start with "Timings", or its
    // document is read as a ChunkEmbedding.
    auto const failure = row.name.starts_with("Timings")
        ? decodeFailure([&] { lumora::json::decodeValue<PipelineTimings>(document); })
        : decodeFailure([&] { lumora::json::decodeValue<ChunkEmbedding>(document); });
    EXPECT_EQ(failure, row.failure);
}

// Fields without the outer braces, so that rows can add to them. totalInferenceSeconds is left out
// here, and both arrays are left out of chunkFields, for the rows to supply, spoil or omit.
std::string const timingsFields
    = R"("modelCompilationSeconds":1,"audioLoadingSeconds":2,"segmentationSeconds":3,)"
      R"("embeddingExtractionSeconds":4,"speakerClusteringSeconds":5,"postProcessingSeconds":6,)"
      R"("totalProcessingSeconds":21)";
std::string const chunkFields
    = R"("speakerId":"1","chunkIndex":0,"speakerIndex":1,"startTimeSeconds":0,"endTimeSeconds":10)";

// Each document has one defect, so the failure doesn't depend on the order in which fields are
// read. A missing key, a null, a wrong type and a fractional number for an integer field are told
// apart, and an array element is named with its index, as in embedding256[1].
INSTANTIATE_TEST_SUITE_P(Rows, DiarizerTypesBadJson,
    testing::Values(BadDocumentCase { "TimingsWithoutTotalInference", "{" + timingsFields + "}",
                        "keyNotFound totalInferenceSeconds" },
        BadDocumentCase { "TimingsWithNullTotal", "{" + timingsFields + R"(,"totalInferenceSeconds":null})",
            "valueNotFound totalInferenceSeconds" },
        BadDocumentCase { "TimingsWithTextTotal", "{" + timingsFields + R"(,"totalInferenceSeconds":"12"})",
            "typeMismatch totalInferenceSeconds" },
        BadDocumentCase { "ChunkWithoutRho", "{" + chunkFields + R"(,"embedding256":[0.5]})", "keyNotFound rho128" },
        BadDocumentCase { "ChunkWithFractionalIndex",
            R"({"speakerId":"1","chunkIndex":0.5,"speakerIndex":1,"startTimeSeconds":0,"endTimeSeconds":10,"embedding256":[],"rho128":[]})",
            "dataCorrupted chunkIndex" },
        BadDocumentCase { "ChunkWithTextInEmbedding", "{" + chunkFields + R"(,"embedding256":[0.5,"x"],"rho128":[]})",
            "typeMismatch embedding256[1]" }),
    [](auto const& info) { return info.param.name; });

TEST(ChunkEmbedding, JsonRoundTripsInFieldOrder)
{
    // The fractions are sums of powers of two, which float and double hold exactly. Text and round
    // trip can therefore be compared without a tolerance.
    ChunkEmbedding const embedding { "spk", 3, 1, 30.0, 40.5, { 0.25F, -1.5F }, { 0.125, 2.0 } };
    nlohmann::ordered_json const written = embedding;
    EXPECT_EQ(written.dump(),
        R"({"speakerId":"spk","chunkIndex":3,"speakerIndex":1,"startTimeSeconds":30.0,"endTimeSeconds":40.5,)"
        R"("embedding256":[0.25,-1.5],"rho128":[0.125,2.0]})");
    EXPECT_EQ(lumora::json::decodeValue<ChunkEmbedding>(nlohmann::json::parse(written.dump())), embedding);
}

struct FloatTextCase {
    std::string name;
    float value;
    std::string text;
};

class ShortestFloatText : public testing::TestWithParam<FloatTextCase> { };

TEST_P(ShortestFloatText, PrintsTheFloatsOwnShortestText)
{
    EXPECT_EQ(shortestFloatText(GetParam().value), GetParam().text);
}

// 0.45F widened to double would print as 0.44999998..., so the text must be made from the float
// itself. Whole numbers keep a ".0", and infinity and NaN have fixed words.
INSTANTIATE_TEST_SUITE_P(Rows, ShortestFloatText,
    testing::Values(FloatTextCase { "Fraction", 0.45F, "0.45" }, FloatTextCase { "Whole", 4.0F, "4.0" },
        FloatTextCase { "Negative", -3.5F, "-3.5" },
        FloatTextCase { "Infinity", std::numeric_limits<float>::infinity(), "inf" },
        FloatTextCase { "NaN", std::numeric_limits<float>::quiet_NaN(), "nan" }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace velquor
