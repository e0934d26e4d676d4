/*
 * Checks how SegmentationProcessor turns a chunk of samples into per-frame speaker flags, and how
 * AudioValidation judges audio and embeddings. The segmentation tests run designed models from
 * DiarizerTestModels; the probe copies its input into its scores, so a test chooses a frame's
 * scores by writing samples. The table-driven tests pair a row type with a parameterised fixture,
 * and each row's name becomes the test's name.
 */
#include "engine/diarization/SegmentationProcessor.hpp"
#include "engine/DiarizerTestModels.hpp"
#include "engine/HubFixture.hpp"
#include "engine/diarization/AudioValidation.hpp"
#include "engine/diarization/DiarizerError.hpp"
#include "platform/coreml/MLModelError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velquor {
namespace {

using lumora::coreml::MLModelError;
using test::DiarizerTestModels;
using test::thrownBy;

constexpr std::int64_t chunkSize = 160000;
// NaN compares false with everything, itself included, which is what makes it a useful score for
// testing the search for the best class.
constexpr float noScore = std::numeric_limits<float>::quiet_NaN();

// Each call builds a fresh processor, so nothing from an earlier chunk can affect the result. The
// padding test below needs the opposite and keeps its own processor.
SegmentationProcessor::Output segment(std::string const& model, std::vector<float> const& audio)
{
    return SegmentationProcessor().getSegments(audio, *DiarizerTestModels::shared().model(model), chunkSize);
}

// Both calls go through one processor on purpose. If the input of the full chunk were kept and not
// cleared, its 0.9 values would show up from sample 100000 on.
TEST(SegmentationProcessor, AShortChunkReachesTheModelZeroPaddedAfterAFullOne)
{
    SegmentationProcessor processor;
    auto const model = DiarizerTestModels::shared().model("SegmentationProbe");
    processor.getSegments(std::vector<float>(chunkSize, 0.9F), *model, chunkSize);
    std::vector<float> const audio(100000, 0.5F);
    auto const output = processor.getSegments(audio, *model, chunkSize);

    auto const echo = output.featureProvider->featureValue("audio_echo")->multiArrayValue();
    ASSERT_EQ(echo->count(), chunkSize);
    EXPECT_EQ(echo->value(99999), 0.5);
    // ASSERT stops at the first wrong sample, where EXPECT could report up to 60000 of them.
    for (std::int64_t i = 100000; i < chunkSize; ++i) {
        ASSERT_EQ(echo->value(i), 0.0) << "input " << i;
    }
    ASSERT_EQ(output.segments.size(), 1u);
    EXPECT_EQ(output.segments[0].size(), 589u);
}

// One row gives the seven class scores of a single frame and the flags expected for speakers 0, 1
// and 2. The classes are silence, the three single speakers, then the pairs 0+1, 0+2 and 1+2.
struct PowersetCase {
    char const* name;
    std::vector<float> scores; // of classes 0 to 6
    std::vector<float> speakers;

    // GoogleTest finds this overload when it prints a parameter, so a failure shows the row's name
    // and not a dump of its fields.
    friend void PrintTo(PowersetCase const& row, std::ostream* out) { *out << row.name; }
};

class SegmentationPowerset : public testing::TestWithParam<PowersetCase> { };

TEST_P(SegmentationPowerset, TheBestClassNamesTheFramesSpeakers)
{
    auto const& row = GetParam();
    std::vector<float> audio(chunkSize, 0.0F);
    constexpr std::int64_t frame = 42; // the probe echoes frame f's scores from samples 7f to 7f + 6
    // Frame 42 takes samples 294 to 300. Frame 43 starts at sample 301 and stays all zero, which
    // the second expectation below relies on.
    std::copy(row.scores.begin(), row.scores.end(), audio.begin() + frame * 7);

    auto const segments = segment("SegmentationProbe", audio).segments;
    EXPECT_EQ(segments[0][frame], row.speakers);
    EXPECT_EQ(segments[0][frame + 1], (std::vector<float> { 0, 0, 0 })) << "all-zero scores are silence";
}

// The tie row gives classes 2 and 4 the same score and expects class 2, speaker 1 alone. The NaN
// rows guard both ends of the search: a NaN in first place must not block later scores, and a NaN
// in last place must not replace class 3. With seven NaNs nothing wins and the frame falls back to
// silence.
INSTANTIATE_TEST_SUITE_P(Rows, SegmentationPowerset,
    testing::Values(PowersetCase { "ClassFiveIsSpeakersZeroAndTwo", { 0, 0, 0, 0, 0, 3, 0 }, { 1, 0, 1 } },
        PowersetCase { "ClassZeroIsSilence", { 2, 1, 1, 1, 1, 1, 1 }, { 0, 0, 0 } },
        PowersetCase { "ClassFourIsSpeakersZeroAndOne", { 0, 0, 0, 0, 1, 0, 0 }, { 1, 1, 0 } },
        PowersetCase { "ClassSixIsSpeakersOneAndTwo", { 0, 0, 0, 0, 0, 0, 1 }, { 0, 1, 1 } },
        PowersetCase { "ATieGoesToTheLowerClass", { 0, 0, 4, 0, 4, 0, 0 }, { 0, 1, 0 } },
        PowersetCase { "ANaNNeverWins", { 0, 0, 0, 1, 0, 0, noScore }, { 0, 0, 1 } },
        PowersetCase { "ANaNFirstScoreDoesNotHideTheBest", { noScore, 0, 2, 0, 0, 0, 0 }, { 0, 1, 0 } },
        PowersetCase {
            "OnlyNaNsAreSilence", { noScore, noScore, noScore, noScore, noScore, noScore, noScore }, { 0, 0, 0 } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(SegmentationProcessor, AnOutputOfOtherThanSevenClassesIsRefusedBeforeAnyFrameIsRead)
{
    std::vector<float> audio(chunkSize, 0.0F);
    // With eight classes per frame, sample 7 is the last score of frame 0. Choosing it would index
    // past the table, so the class count has to be checked first.
    audio[7] = 5.0F; // frame 0's best score on class 7, past the powerset table

    auto const error = thrownBy<DiarizerError>([&] { segment("SegmentationEightClasses", audio); });
    EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed);
    EXPECT_STREQ(error.what(), "Processing failed: Segmentation output has 8 classes per frame; the powerset has 7");
}

// Ten samples are a valid short chunk, so the failure comes from the absent output and not from
// the length of the audio.
TEST(SegmentationProcessor, AModelWithoutSegmentsFailsWithTheMissingOutputText)
{
    auto const error
        = thrownBy<DiarizerError>([] { segment("SegmentationWithoutSegments", std::vector<float>(10, 0.1F)); });
    EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed);
    EXPECT_STREQ(error.what(), "Processing failed: Missing segments output from segmentation model");
}

// The model's own error must reach the caller as an MLModelError, not wrapped in a DiarizerError.
TEST(SegmentationProcessor, AModelOfOtherInputsFailsWithTheRuntimesError)
{
    auto const error = thrownBy<MLModelError>([] { segment("wespeaker_v2", std::vector<float>(10, 0.1F)); });
    EXPECT_EQ(error.kind(), MLModelError::Kind::featureType);
}

struct AudioCheckCase {
    char const* name;
    std::vector<float> samples;
    AudioValidationResult expected;

    friend void PrintTo(AudioCheckCase const& row, std::ostream* out) { *out << row.name; }
};

class AudioCheck : public testing::TestWithParam<AudioCheckCase> { };

TEST_P(AudioCheck, ReportsItsIssuesInOrder)
{
    EXPECT_EQ(AudioValidation::validateAudio(GetParam().samples), GetParam().expected);
}

// The rows imply 16000 samples per second: 8000 samples last 0.5 seconds and 32000 last 2. The
// passing row uses negative samples, so loudness must come from their magnitude; a plain mean of
// -0.2 would look quieter than silence. Empty input fixes the order in which the issues are
// listed.
INSTANTIATE_TEST_SUITE_P(Rows, AudioCheck,
    testing::Values(
        AudioCheckCase { "NothingHasAllThreeIssues", {},
            { false, 0.0F, { "Audio too short (minimum 1 second)", "No audio data", "Audio too quiet or silent" } } },
        AudioCheckCase { "HalfASecondOfLoudAudioIsTooShort", std::vector<float>(8000, 0.5F),
            { false, 0.5F, { "Audio too short (minimum 1 second)" } } },
        AudioCheckCase { "TwoQuietSecondsAreTooQuiet", std::vector<float>(32000, 0.005F),
            { false, 2.0F, { "Audio too quiet or silent" } } },
        AudioCheckCase { "TwoLoudSecondsPass", std::vector<float>(32000, -0.2F), { true, 2.0F, {} } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(AudioValidation, RootMeanSquareOfNothingIsZero)
{
    EXPECT_EQ(AudioValidation::calculateRMS({}), 0.0F);
    // The squares are 9, 16, 9 and 16, whose mean is 12.5. The signs cancel part of a plain sum
    // but not the squares.
    EXPECT_FLOAT_EQ(AudioValidation::calculateRMS(std::vector<float> { 3, -4, 3, -4 }), std::sqrt(12.5F));
}

struct EmbeddingCheckCase {
    char const* name;
    std::vector<float> embedding;
    bool valid;

    friend void PrintTo(EmbeddingCheckCase const& row, std::ostream* out) { *out << row.name; }
};

class EmbeddingCheck : public testing::TestWithParam<EmbeddingCheckCase> { };

TEST_P(EmbeddingCheck, AcceptsOnlyFiniteEmbeddingsLongerThanATenth)
{
    EXPECT_EQ(AudioValidation::validateEmbedding(GetParam().embedding), GetParam().valid);
}

// Takes the vector by value and changes that copy; the index must lie inside it, as it is not
// checked.
std::vector<float> withValueAt(std::vector<float> values, std::size_t at, float value)
{
    values[at] = value;
    return values;
}

// The accepted row has length sqrt(256 * 0.0001) = 0.16, while the single 0.09 stays under the
// limit of 0.1. The infinite row needs a check of its own, because its length would pass any lower
// limit.
INSTANTIATE_TEST_SUITE_P(Rows, EmbeddingCheck,
    testing::Values(EmbeddingCheckCase { "Empty", {}, false },
        EmbeddingCheckCase { "AllZero", std::vector<float>(256, 0.0F), false },
        EmbeddingCheckCase { "OneInfinite",
            withValueAt(std::vector<float>(256, 0.01F), 7, std::numeric_limits<float>::infinity()), false },
        EmbeddingCheckCase { "OneNaN", withValueAt(std::vector<float>(256, 0.01F), 0, noScore), false },
        EmbeddingCheckCase { "ShorterThanATenth", withValueAt(std::vector<float>(256, 0.0F), 3, 0.09F), false },
        EmbeddingCheckCase { "HundredthsHaveLengthPointSixteen", std::vector<float>(256, 0.01F), true }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor
