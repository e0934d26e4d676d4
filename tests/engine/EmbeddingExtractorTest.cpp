/*
 * Checks how EmbeddingExtractor fills the model's waveform and mask inputs and what it makes of
 * the outputs. The designed EmbeddingProbe model returns samples of its own inputs as the
 * embedding, and ProbeReport splits those 256 values up again, so a test can compare what the
 * model received with what it passed in. Other designed models fail, lack the output or return too
 * few values. Tests that look for leftovers call one extractor twice, first with full-length input
 * of another value; the rest go through embeddingsOf(), which makes a new extractor for each call.
 */
#include "engine/diarization/EmbeddingExtractor.hpp"
#include "engine/DiarizerTestModels.hpp"
#include "engine/HubFixture.hpp"
#include "engine/diarization/DiarizerError.hpp"
#include "platform/coreml/MLModelError.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace velquor {
namespace {

using lumora::coreml::MLModel;
using lumora::coreml::MLModelError;
using test::DiarizerTestModels;
using test::thrownBy;

constexpr std::size_t frames = 589;
constexpr std::size_t maskSumAt = 255; // of the probe's report

// What EmbeddingProbe reports: waveform row 0 every 1250 samples (0-127), mask row 0 at the probe frames (128-254) and
// the mask's sum (255).
struct ProbeReport {
    std::vector<float> waveform;
    std::vector<float> mask;
    float maskSum;

    // Needs at least 256 values, as nothing here checks the length: 128 for the waveform, 127 for
    // the mask and the last one for the sum.
    explicit ProbeReport(std::vector<float> const& embedding)
        : waveform(embedding.begin(), embedding.begin() + 128)
        , mask(embedding.begin() + 128, embedding.begin() + 255)
        , maskSum(embedding[maskSumAt])
    {
    }
};

std::vector<std::vector<float>> embeddingsOf(std::string const& model, std::vector<float> const& audio,
    std::vector<std::vector<float>> const& masks, float minActivity = 10)
{
    // A new extractor per call, so no result here can depend on an earlier call's input.
    EmbeddingExtractor extractor(DiarizerTestModels::shared().model(model));
    return extractor.getEmbeddings(audio, masks, minActivity);
}

// A mask active in its first `active` frames.
std::vector<float> activeFor(std::size_t active)
{
    std::vector<float> mask(frames, 0.0F);
    // active must not exceed 589; fill_n would write past the end of the mask.
    std::fill_n(mask.begin(), active, 1.0F);
    return mask;
}

TEST(EmbeddingExtractor, NoMasksGiveNoEmbeddingsWithoutAModelCall)
{
    int calls = 0;
    auto const model = MLModel::scriptedForTesting(
        DiarizerTestModels::shared().model("wespeaker_v2")->modelDescription(), [&](auto const&, auto const&, auto) {
            ++calls;
            return std::shared_ptr<lumora::coreml::MLFeatureProvider>();
        });
    EmbeddingExtractor extractor(model);
    EXPECT_TRUE(extractor.getEmbeddings(std::vector<float>(1000, 0.3F), {}, 10).empty());
    EXPECT_EQ(calls, 0);
}

TEST(EmbeddingExtractor, AShortRecordingIsRepeatedToFillTheRow)
{
    EmbeddingExtractor extractor(DiarizerTestModels::shared().model("EmbeddingProbe"));
    // Fills the whole row with 0.9 first. If the second call wrote just its 40000 samples, these
    // values would still stand behind them and fail the comparison.
    extractor.getEmbeddings(std::vector<float>(160000, 0.9F), { activeFor(frames) }, 10);
    std::vector<float> audio(40000);
    // Whole numbers up to 40000 are exact in a float, so equality can be tested directly. At a
    // stride of 1250, probe 32 reads position 40000, which wraps to the first sample, and probe
    // 127 reads position 158750, which is sample 38750.
    std::iota(audio.begin(), audio.end(), 1.0F); // each sample tells where it came from
    auto const report = ProbeReport(extractor.getEmbeddings(audio, { activeFor(frames) }, 10).at(0));

    auto const stride = DiarizerTestModels::shared().waveformProbeStride;
    for (std::size_t k = 0; k < report.waveform.size(); ++k) {
        auto const position = static_cast<std::size_t>(k * static_cast<std::size_t>(stride));
        ASSERT_EQ(report.waveform[k], audio[position % 40000]) << "row position " << position;
    }
}

struct CoveredFramesCase {
    char const* name;
    std::size_t samples;
    std::size_t covered; // mask frames the audio covers, repeated over the rest

    // GoogleTest finds this by argument lookup and prints the row's name in messages instead of
    // its raw bytes.
    friend void PrintTo(CoveredFramesCase const& row, std::ostream* out) { *out << row.name; }
};

class EmbeddingCoveredFrames : public testing::TestWithParam<CoveredFramesCase> { };

TEST_P(EmbeddingCoveredFrames, TheMaskIsCutToTheAudioAndRepeated)
{
    auto const& row = GetParam();
    std::vector<float> mask(frames);
    std::iota(mask.begin(), mask.end(), 1.0F);
    EmbeddingExtractor extractor(DiarizerTestModels::shared().model("EmbeddingProbe"));
    // A mask of sevens over the full length goes first, so that frames the second call fails to
    // overwrite would be seen in the probed values and in the sum.
    extractor.getEmbeddings(std::vector<float>(160000, 0.9F), { std::vector<float>(frames, 7.0F) }, 10);
    auto const report = ProbeReport(extractor.getEmbeddings(std::vector<float>(row.samples, 0.2F), { mask }, 10).at(0));

    auto const& probed = DiarizerTestModels::shared().maskProbeFrames;
    for (std::size_t k = 0; k < probed.size(); ++k) {
        auto const frame = static_cast<std::size_t>(probed[k]);
        // The ramp starts at 1, so frame f of the source holds f + 1. With 295 covered frames,
        // frame 295 starts over at 1 and frame 588 holds 294.
        ASSERT_EQ(report.mask[k], static_cast<float>(frame % row.covered + 1)) << "frame " << frame;
    }
    double sum = 0;
    // The sum also covers the frames that are not probed: 173755 for the full mask, and 43660 +
    // 43365 = 87025 when 295 frames are repeated. Both are exact in a float.
    for (std::size_t f = 0; f < frames; ++f) {
        sum += static_cast<double>(f % row.covered + 1);
    }
    EXPECT_FLOAT_EQ(report.maskSum, static_cast<float>(sum));
}

// Half the audio covers 589 / 2 = 294.5 frames, and the expected 295 pins the rounding of that
// half upwards.
INSTANTIATE_TEST_SUITE_P(Rows, EmbeddingCoveredFrames,
    testing::Values(CoveredFramesCase { "TenSecondsCoverAll589", 160000, 589 },
        CoveredFramesCase { "FiveSecondsCover295HalvesGoingUp", 80000, 295 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(EmbeddingExtractor, MasksBelowTheActivityMinimumGiveZerosAndTheRestRunInOrder)
{
    // The three sums that reach the model are 10, 40 and 30, in no sorted order, so a swapped
    // result would be noticed. The rejected mask comes first and must still keep its place in the
    // output.
    auto const embeddings = embeddingsOf("EmbeddingProbe", std::vector<float>(160000, 0.2F),
        { activeFor(9), activeFor(10), activeFor(40), activeFor(30) }, 10);

    ASSERT_EQ(embeddings.size(), 4u);
    EXPECT_EQ(embeddings[0], std::vector<float>(256, 0.0F)) << "9 active frames are below 10";
    EXPECT_EQ(embeddings[1][maskSumAt], 10.0F) << "exactly 10 runs the model";
    EXPECT_EQ(embeddings[2][maskSumAt], 40.0F);
    EXPECT_EQ(embeddings[3][maskSumAt], 30.0F);
}

TEST(EmbeddingExtractor, AFailedPredictionEndsTheCall)
{
    // The middle of three masks makes the model fail. The call has to throw instead of returning
    // the first result or putting zeros in the place of the failed one.
    auto const error = thrownBy<MLModelError>([] {
        embeddingsOf("EmbeddingFailsPastFifty", std::vector<float>(160000, 0.2F),
            { activeFor(20), activeFor(60), activeFor(30) });
    });
    EXPECT_EQ(error.kind(), MLModelError::Kind::predictionFailed);
}

TEST(EmbeddingExtractor, AnOutputWithoutEmbeddingGivesZeros)
{
    // 100 active frames are well above the default minimum of 10, so the zeros come from the
    // absent output and not from the activity check.
    auto const embeddings
        = embeddingsOf("EmbeddingWithoutEmbedding", std::vector<float>(16000, 0.2F), { activeFor(100) });
    EXPECT_EQ(embeddings, (std::vector<std::vector<float>> { std::vector<float>(256, 0.0F) }));
}

struct ExtractorRefusalCase {
    char const* name;
    std::string model;
    std::vector<std::vector<float>> masks;
    std::string description;

    friend void PrintTo(ExtractorRefusalCase const& row, std::ostream* out) { *out << row.name; }
};

class EmbeddingRefusal : public testing::TestWithParam<ExtractorRefusalCase> { };

TEST_P(EmbeddingRefusal, FailsAsProcessingFailed)
{
    auto const& row = GetParam();
    auto const error
        = thrownBy<DiarizerError>([&] { embeddingsOf(row.model, std::vector<float>(160000, 0.2F), row.masks); });
    EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed);
    // description is a std::string, so this compares the text and not two pointers.
    EXPECT_EQ(error.what(), row.description);
}

// The first row returns 240 values where 256 are needed, which is refused rather than padded. In
// the second, activeFor(100) is still 589 frames long, and the message measures the later mask of
// 300 frames against that first one.
INSTANTIATE_TEST_SUITE_P(Rows, EmbeddingRefusal,
    testing::Values(ExtractorRefusalCase { "AnOutputShorterThan256", "EmbeddingShort", { activeFor(100) },
                        "Processing failed: Embedding output holds 240 values; 256 expected" },
        ExtractorRefusalCase { "MasksOfUnequalLengths", "EmbeddingProbe",
            { activeFor(100), std::vector<float>(300, 1.0F) },
            "Processing failed: Speaker masks of unequal lengths: 300 frames after 589 in the first mask" }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor
