/*
 * Tests how OfflineSortformerDiarizer cuts a recording into overlapping windows, runs the model on
 * them and stitches the answers into one timeline. The fixture's scripted() installs a model that
 * notes its input in `seen` and answers by window index, so a test can check what went in and
 * which window an output frame came from. That index is the size of `seen`, so a test that runs a
 * second scripted diarizer clears `seen` first. The expected numbers share one geometry: a window
 * takes 3072 mel frames, eight mel frames make one output frame, and 384 output frames of 4
 * speakers come back.
 */
#include "engine/diarization/sortformer/OfflineSortformerDiarizer.hpp"

#include "engine/HubFixture.hpp"
#include "engine/OfflineSortformerTestModels.hpp"
#include "engine/diarization/sortformer/SortformerError.hpp"
#include "engine/foundation/AudioMelSpectrogram.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace velquor {
namespace {

using test::OfflineSortformerTestModels;
using test::SeenWindow;
using test::thrownBy;

using Permutation = std::vector<std::int64_t>;

// The fixed seed makes a shorter recording a prefix of a longer one: noise(500000) equals the
// first 500000 samples of noise(960000), which the overlap test relies on when it compares mel
// frames across the two.
std::vector<float> noise(std::size_t count)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-0.3F, 0.3F);
    std::vector<float> samples(count);
    for (auto& sample : samples)
        sample = uniform(random);
    return samples;
}

// Every value of window w is 0.1 (w + 1) in column 0 and 0 elsewhere, so averaged frames show.
std::vector<float> markedWindow(std::size_t index, SeenWindow const&)
{
    // With the activity in column 0 in every window, the speaker orders agree in the overlaps and
    // the averages can be read in that one column. Window 0 gives 0.1, window 1 gives 0.2, and the
    // frames they share come out as 0.15.
    std::vector<float> values(384 * 4, 0.0F);
    for (std::size_t d = 0; d < 384; ++d)
        values[d * 4] = 0.1F * static_cast<float>(index + 1);
    return values;
}

// Members are built in declaration order, so `sink` exists before `logScope` takes it and outlives
// it at the end of a test. `seen` is shared with the scripted model, which appends one entry per
// run.
class OfflineSortformerDiarizerTest : public ::testing::Test {
protected:
    // The same config goes to the diarizer and to its models. `answer` gets the number of entries
    // already in `seen` as its index and returns its values frame by frame, 4 speakers each.
    std::unique_ptr<OfflineSortformerDiarizer> scripted(
        OfflineSortformerConfig config = OfflineSortformerConfig::offlineV2_1,
        std::function<std::vector<float>(std::size_t, SeenWindow const&)> answer = markedWindow)
    {
        auto diarizer = std::make_unique<OfflineSortformerDiarizer>(config, std::nullopt);
        diarizer->initialize(OfflineSortformerModels(config, test::scriptedWindowModel(seen, std::move(answer)), 0));
        return diarizer;
    }

    // Filters by prefix so that other log messages cannot upset a comparison with the exact
    // summary text.
    std::vector<std::string> windowLines() const
    {
        std::vector<std::string> lines;
        for (auto const& line : sink->messages())
            if (line.starts_with("Offline diarization: "))
                lines.push_back(line);
        return lines;
    }

    std::shared_ptr<std::vector<SeenWindow>> seen = std::make_shared<std::vector<SeenWindow>>();
    std::shared_ptr<lumora::CapturingLogSink> sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink logScope { sink };
};

// Missing models are reported before the input is looked at: even an empty vector, which gives an
// empty timeline once models are present, throws notInitialized here.
TEST_F(OfflineSortformerDiarizerTest, WithoutModelsEveryRunFailsFirstAndEmptyAudioRunsNothing)
{
    OfflineSortformerDiarizer bare(OfflineSortformerConfig::offlineV2_1, std::nullopt);
    EXPECT_FALSE(bare.isAvailable());
    for (auto const& samples : { std::vector<float> {}, std::vector<float>(1600, 0.1F) }) {
        auto const error = thrownBy<SortformerError>([&] { bare.processComplete(samples); });
        EXPECT_EQ(error.kind(), SortformerError::Kind::notInitialized);
    }

    // Empty audio must give the same result with a foreign rate as with none: no window run and no
    // summary line, yet a timeline with the model's 4 columns.
    auto const diarizer = scripted();
    EXPECT_TRUE(diarizer->isAvailable());
    for (auto const rate : { std::optional<double>(), std::optional<double>(44100) }) {
        auto const timeline = diarizer->processComplete(std::vector<float> {}, rate);
        EXPECT_EQ(timeline->numFrames(), 0);
        EXPECT_EQ(timeline->speakerCapacity(), 4);
    }
    EXPECT_TRUE(seen->empty());
    EXPECT_TRUE(windowLines().empty());
}

// Neighbouring windows share 100 output frames, so each starts 284 frames, or 284 * 8 = 2272 mel
// frames, after the one before. 960000 samples give 6001 mel frames, so windows start at 0, 2272
// and 4544, and the last one holds 6001 - 4544 = 1457.
TEST_F(OfflineSortformerDiarizerTest, OneMinuteRunsThreeOverlappingWindowsAveragedWhereTheyMeet)
{
    auto const diarizer = scripted();
    auto const samples = noise(960000);
    auto const timeline = diarizer->processComplete(samples);

    // The reference features are frame-major (frame * 128 + bin), while the model's input is
    // feature-major (bin * 3072 + frame), hence the two different index formulas below.
    AudioMelSpectrogram front;
    auto const mel = front.computeFlatTransposed(samples, 0.0F, AudioMelSpectrogram::PaddingMode::center);
    ASSERT_EQ(mel.numFrames, 6001);
    ASSERT_EQ(seen->size(), 3U);
    std::vector<std::int32_t> const lengths { 3072, 3072, 1457 };
    std::vector<std::int64_t> const starts { 0, 2272, 4544 };
    for (std::size_t w = 0; w < 3; ++w) {
        EXPECT_EQ((*seen)[w].melLength, lengths[w]) << w;
        // Bin 7 of the window's first frame is bin 7 of the recording's frame at the window's start.
        EXPECT_EQ((*seen)[w].mel[7 * 3072], mel.mel[static_cast<std::size_t>(starts[w] * 128 + 7)]) << w;
    }
    // A last, incomplete group of mel frames still yields an output frame: 6001 / 8 = 750.1
    // becomes 751.
    EXPECT_EQ(timeline->numFinalizedFrames(), 751);
    auto const stitched = timeline->finalizedPredictions();
    struct Row {
        std::int64_t frame;
        float value;
    };
    // The rows sit on both sides of each border. Window 0 covers frames 0 to 383, window 1 covers
    // 284 to 667 and window 2 starts at 568. Outside the overlaps a single window's value must
    // come through undivided.
    for (auto const& row :
        { Row { 0, 0.1F }, Row { 283, 0.1F }, Row { 284, 0.15F }, Row { 383, 0.15F }, Row { 384, 0.2F },
            Row { 567, 0.2F }, Row { 568, 0.25F }, Row { 667, 0.25F }, Row { 668, 0.3F }, Row { 750, 0.3F } })
        EXPECT_FLOAT_EQ(stitched[static_cast<std::size_t>(row.frame * 4)], row.value) << row.frame;
    EXPECT_EQ(windowLines(), std::vector<std::string> { "Offline diarization: 3 window(s), 751 frames" });
}

// A window that is exactly full is still followed by another: 491248 samples give 3072 mel frames,
// so a second window takes the 3072 - 2272 = 800 frames from its start. One sample less gives 3071
// and a single window. Both come to 384 output frames, and the 1001 mel frames of ten seconds
// round up to 126.
TEST_F(OfflineSortformerDiarizerTest, WindowCountsFollowTheRecordingsLength)
{
    struct Row {
        char const* name;
        std::size_t samples;
        std::size_t windows;
        std::int64_t frames;
        std::int32_t lastLength;
    };
    for (auto const& row : { Row { "exactly one window", 491248, 2, 384, 800 },
             Row { "one sample short of it", 491247, 1, 384, 3071 }, Row { "ten seconds", 160000, 1, 126, 1001 } }) {
        seen->clear();
        auto const diarizer = scripted();
        auto const timeline = diarizer->processComplete(noise(row.samples));
        EXPECT_EQ(seen->size(), row.windows) << row.name;
        EXPECT_EQ(timeline->numFinalizedFrames(), row.frames) << row.name;
        EXPECT_EQ(seen->back().melLength, row.lastLength) << row.name;
    }
    // markedWindow takes its value from the size of `seen`, so entries left by the loop would
    // shift the marks away from 0.1 and 0.2.
    seen->clear();
    auto const timeline = scripted()->processComplete(noise(491248));
    auto const stitched = timeline->finalizedPredictions();
    EXPECT_FLOAT_EQ(stitched[283 * 4], 0.1F);
    EXPECT_FLOAT_EQ(stitched[284 * 4], 0.15F);
    EXPECT_FLOAT_EQ(stitched[383 * 4], 0.15F);
}

// The overlap has to stay between 0 and 383. At 384 the next window would start where the last one
// did and the run would never advance; values below 0 act as 0.
TEST_F(OfflineSortformerDiarizerTest, OverlapsBeyondTheWindowOrBelowOneAreBounded)
{
    // 384 acts as 383: the second window starts 8 mel frames on.
    auto const samples = noise(500000);
    auto const diarizer = scripted(OfflineSortformerConfig(ModelNames::Sortformer::ModelPrecision::fp16, 384));
    diarizer->processComplete(samples);
    AudioMelSpectrogram front;
    auto const mel = front.computeFlatTransposed(samples, 0.0F, AudioMelSpectrogram::PaddingMode::center);
    ASSERT_GE(seen->size(), 2U);
    EXPECT_EQ((*seen)[1].mel[0], mel.mel[8 * 128]);
    // Windows follow every 8 mel frames until one is not full. 500000 samples give 3126 mel
    // frames: (3126 - 3072) / 8 is 6 in integers, and 2 more make 8 windows, the last starting at
    // 56 with 3070 frames.
    EXPECT_EQ(seen->size(), static_cast<std::size_t>((mel.numFrames - 3072) / 8 + 2));

    // Without overlap windows are adjacent: columns swapped by the second window stay swapped, nothing averaged.
    auto swapped = [](std::size_t index, SeenWindow const&) {
        std::vector<float> values(384 * 4, 0.0F);
        for (std::size_t d = 0; d < 384; ++d)
            values[d * 4 + (index == 0 ? 0 : 1)] = 0.9F;
        return values;
    };
    for (std::int64_t const overlap : { 0, -5 }) {
        seen->clear();
        auto const adjacent
            = scripted(OfflineSortformerConfig(ModelNames::Sortformer::ModelPrecision::fp16, overlap), swapped);
        auto const timeline = adjacent->processComplete(noise(960000));
        EXPECT_EQ(seen->size(), 2U) << overlap;
        // `mel` was computed from the 500000-sample recording. It serves for the longer one too,
        // because the samples around frame 3072 are the same in both.
        EXPECT_EQ((*seen)[1].mel[0], mel.mel[3072 * 128]) << overlap;
        auto const stitched = timeline->finalizedPredictions();
        EXPECT_EQ(stitched[383 * 4], 0.9F) << overlap;
        EXPECT_EQ(stitched[384 * 4 + 1], 0.9F) << overlap;
        EXPECT_EQ(stitched[384 * 4], 0.0F) << overlap;
    }
}

// Entry s of the result names the stitched column that window speaker s belongs to. The rotation
// row fixes this direction: window speaker 0 talks in frame 2, where stitched column 2 is active,
// so entry 0 is 2. A swap is its own inverse and could not tell the two directions apart.
TEST(OfflineSortformerPermutation, TheBestOrderingMapsWindowSpeakersToStitchedColumns)
{
    auto const missing = std::nanf("");
    struct Row {
        char const* name;
        std::vector<float> accumulated;
        std::vector<float> window;
        std::int64_t frames;
        Permutation expected;
    };
    // The second frame of the NaN row would by itself favour a swap, and the short row looks
    // swapped too. Both keep the identity: the first because of its NaN, the second because 2
    // values are fewer than the 2 * 3 its frame count calls for.
    std::vector<Row> const rows {
        { "an all-zero overlap keeps the identity", { 0, 0, 0, 0, 0, 0 }, { 0.9F, 0, 0, 0, 0.9F, 0 }, 2, { 0, 1, 2 } },
        { "swapped columns are restored", { 0.9F, 0.1F, 0, 0.1F, 0.8F, 0 }, { 0.1F, 0.9F, 0, 0.8F, 0.1F, 0 }, 2,
            { 1, 0, 2 } },
        { "a rotation is undone", { 0.9F, 0, 0, 0, 0.9F, 0, 0, 0, 0.9F }, { 0, 0.9F, 0, 0, 0, 0.9F, 0.9F, 0, 0 }, 3,
            { 2, 0, 1 } },
        { "equal scores keep the earliest ordering", { 0.5F, 0.5F, 0 }, { 0.5F, 0.5F, 0 }, 1, { 0, 1, 2 } },
        { "a NaN score never wins", { missing, 0, 0, 0, 0.9F, 0 }, { 0.1F, 0.9F, 0, 0.9F, 0, 0 }, 2, { 0, 1, 2 } },
        { "too few values to compare", { 0.9F, 0 }, { 0, 0.9F }, 2, { 0, 1, 2 } },
        { "no frames", {}, {}, 0, { 0, 1, 2 } },
    };
    for (auto const& row : rows)
        EXPECT_EQ(
            OfflineSortformerDiarizer::bestSpeakerPermutation(row.accumulated, row.window, row.frames, 3), row.expected)
            << row.name;
}

// The given configuration is made for 2 speakers, but the model answers with 4 columns, and the
// activity here is in the last. The timeline must widen to 4 and keep the other settings: a
// minimum of 0.16 s at 0.08 s per frame stays 2 frames.
TEST_F(OfflineSortformerDiarizerTest, AGivenTimelineConfigurationReadsTheModelsFourColumns)
{
    auto lastColumn = [](std::size_t, SeenWindow const&) {
        std::vector<float> values(384 * 4, 0.0F);
        for (std::size_t d = 10; d < 20; ++d)
            values[d * 4 + 3] = 0.9F;
        return values;
    };
    auto config = DiarizerTimelineConfig::defaults(2, 0.08F);
    config.setMinDurationOn(0.16F);
    OfflineSortformerDiarizer diarizer(OfflineSortformerConfig::offlineV2_1, config);
    diarizer.initialize(
        OfflineSortformerModels(OfflineSortformerConfig::offlineV2_1, test::scriptedWindowModel(seen, lastColumn), 0));
    auto const timeline = diarizer.processComplete(noise(160000));
    EXPECT_EQ(timeline->speakerCapacity(), 4);
    EXPECT_EQ(timeline->config().minFramesOn, 2);
    auto const speakers = timeline->speakers();
    ASSERT_EQ(speakers.size(), 1U);
    auto const segments = speakers.at(3)->finalizedSegments();
    ASSERT_EQ(segments.size(), 1U);
    // The end frame is one past the last active one: frames 10 to 19 are filled.
    EXPECT_EQ(segments[0].startFrame, 10);
    EXPECT_EQ(segments[0].endFrame, 20);
}

TEST_F(OfflineSortformerDiarizerTest, FaultyModelsFailAndAFailedLoadKeepsTheModels)
{
    auto const& models = OfflineSortformerTestModels::shared();
    OfflineSortformerDiarizer diarizer(OfflineSortformerConfig::offlineV2_1, std::nullopt);
    diarizer.initialize(models.bundle("SortformerShortPreds"));
    // The output holds 100 frames of 4 speakers against the 384 * 4 = 1536 values of a full
    // window. One second of audio fills far fewer frames than 100, but the full size is required
    // all the same.
    auto const short_ = thrownBy<SortformerError>([&] { diarizer.processComplete(noise(16000)); });
    EXPECT_EQ(short_.kind(), SortformerError::Kind::inferenceFailed);
    EXPECT_EQ(short_.message(), "speaker_preds holds 400 values, a window needs 1536");

    diarizer.initialize(models.bundle("SortformerWithoutPreds"));
    EXPECT_EQ(
        thrownBy<SortformerError>([&] { diarizer.processComplete(noise(16000)); }).message(), "Missing speaker_preds");

    // The missing-output error acts as a fingerprint: seeing it again after the failed load shows
    // that the earlier model is still the one in use.
    lumora::test::TemporaryFolder folder("offline-sortformer-missing");
    EXPECT_THROW(
        lumora::syncWait(diarizer.initialize(folder.path() / "Absent.mlmodelc", lumora::coreml::MLComputeUnits::all)),
        lumora::coreml::MLModelError);
    EXPECT_TRUE(diarizer.isAvailable());
    EXPECT_EQ(
        thrownBy<SortformerError>([&] { diarizer.processComplete(noise(16000)); }).message(), "Missing speaker_preds");
}

// Ten seconds become about 160000 samples after conversion, hence 1001 mel frames, with one frame
// of tolerance. Left unconverted, the 44100 Hz recording would give about 2757 and the 8000 Hz one
// about 501.
TEST_F(OfflineSortformerDiarizerTest, AudioAtAnotherRateIsConvertedFirst)
{
    for (double const rate : { 8000.0, 44100.0 }) {
        seen->clear();
        auto const diarizer = scripted();
        auto const timeline = diarizer->processComplete(noise(static_cast<std::size_t>(rate * 10)), rate);
        ASSERT_EQ(seen->size(), 1U) << rate;
        EXPECT_NEAR(seen->front().melLength, 1001, 1) << rate;
        EXPECT_NEAR(static_cast<double>(timeline->numFinalizedFrames()), 126, 1) << rate;
    }
}

} // namespace
} // namespace velquor
