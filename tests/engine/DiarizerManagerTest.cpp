/*
 * Drives DiarizerManager with probe models whose output can be worked out by hand, so that segment
 * times, speaker identifiers and progress can be compared with exact values. probeRecording writes
 * scores straight into the samples, the segmentation probe reads them back as speaker activity,
 * and the embedding probe reports the mask it was given. The fixture initializes a manager with
 * these models and records its progress calls; tests that need another configuration build their
 * own manager. The cases cover the manager's life cycle, timing, chunking, refusals and recovery
 * after a failed model.
 */
#include "engine/diarization/DiarizerManager.hpp"
#include "engine/DiarizerTestModels.hpp"
#include "engine/HubFixture.hpp"
#include "engine/diarization/DiarizerError.hpp"
#include "platform/coreml/MLModelError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace velquor {
namespace {

using lumora::coreml::MLModelError;
using test::DiarizerTestModels;
using test::thrownBy;

// Ten seconds at 16000 Hz, the length of a chunk under the default configuration.
constexpr std::int64_t chunkSamples = 160000;

// A stretch of frames of one chunk in which the segmentation probe's best class is `powersetClass`.
struct ClassRun {
    std::int64_t chunk;
    std::int64_t from;
    std::int64_t to; // excluded
    // Classes 1 and 2 are one speaker alone; class 4 is both of them at once, as the overlap row
    // below shows.
    std::int64_t powersetClass;
};

// Samples for the segmentation probe, which reads frame f's seven scores from samples 7f to 7f + 6 of each chunk.
std::vector<float> probeRecording(std::int64_t samples, std::vector<ClassRun> const& runs)
{
    // A frame outside the runs keeps seven equal scores of zero and comes out as silence.
    std::vector<float> audio(static_cast<std::size_t>(samples), 0.0F);
    for (auto const& run : runs) {
        for (auto f = run.from; f < run.to; ++f) {
            // Frame 100 of chunk 1 with class 1 lands on sample 160000 + 700 + 1 = 160701. A run
            // past the end of the recording throws from at() instead of writing out of range.
            audio.at(static_cast<std::size_t>(run.chunk * chunkSamples + f * 7 + run.powersetClass)) = 1.0F;
        }
    }
    return audio;
}

DiarizerModels probeModels(std::string const& embedding = "EmbeddingProbe")
{
    auto const& models = DiarizerTestModels::shared();
    // The 2.5 is the compilation time in seconds, which the debug mode test expects to find again
    // in the timings.
    return { models.model("SegmentationProbe"), models.model(embedding), 2.5 };
}

float lengthOf(std::vector<float> const& values)
{
    return std::sqrt(std::inner_product(values.begin(), values.end(), values.begin(), 0.0F));
}

struct Span {
    float start;
    float end;
    // Compares the floats without a tolerance, so the expected times must round just as the
    // manager's do.
    friend bool operator==(Span const&, Span const&) = default;
    friend void PrintTo(Span const& span, std::ostream* out) { *out << span.start << "-" << span.end; }
};

std::vector<Span> spansOf(DiarizationResult const& result)
{
    std::vector<Span> spans;
    for (auto const& segment : result.segments) {
        spans.push_back({ segment.startTimeSeconds, segment.endTimeSeconds });
    }
    return spans;
}

class DiarizerManagerTest : public testing::Test {
protected:
    // Tests may initialize again with other models; the new ones then replace these.
    DiarizerManagerTest() { manager.initialize(probeModels()); }

    DiarizationResult diarize(std::vector<float> const& samples, double atTime = 0, std::int64_t rate = 16000)
    {
        return manager.performCompleteDiarization(
            samples, rate, atTime, [this](double fraction) { progress.push_back(fraction); });
    }

    DiarizerManager manager;
    // Grows over all diarize calls of a test, so a test that checks a second call clears it first.
    std::vector<double> progress;
};

TEST(DiarizerManager, RefusesToRunWithoutModelsAndReportsNoProgress)
{
    DiarizerManager manager;
    EXPECT_FALSE(manager.isAvailable());
    std::vector<double> progress;
    // The same call is made before initialization, while the models are present and after cleanup.
    auto const run = [&] {
        manager.performCompleteDiarization(
            std::vector<float>(16000, 0.1F), 16000, 0, [&](double fraction) { progress.push_back(fraction); });
    };
    EXPECT_EQ(thrownBy<DiarizerError>(run).kind(), DiarizerError::Kind::notInitialized);
    EXPECT_EQ(thrownBy<DiarizerError>([&] { manager.extractSpeakerEmbedding(std::vector<float>(10, 0.1F)); }).kind(),
        DiarizerError::Kind::notInitialized);

    manager.initialize(probeModels());
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_NO_THROW(run());
    // Drops the fractions of the successful run, so that the check for emptiness below speaks of
    // the refused one.
    progress.clear();
    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(thrownBy<DiarizerError>(run).kind(), DiarizerError::Kind::notInitialized);
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(manager.embeddingExtractor) << "the extractor stays after cleanup";
}

TEST_F(DiarizerManagerTest, TwentyFiveSecondsAreThreeChunksWithTheirProgress)
{
    diarize(std::vector<float>(25 * 16000, 0.0F));
    // The chunks end at 10, 20 and 25 of 25 seconds, which gives 0.4, 0.8 and 1.0. The second 1.0
    // reports the end of the whole call.
    EXPECT_EQ(progress, (std::vector<double> { 0.4, 0.8, 1.0, 1.0 }));
}

struct OffsetCase {
    char const* name;
    double atTime;

    friend void PrintTo(OffsetCase const& row, std::ostream* out) { *out << row.name; }
};

class DiarizerManagerOffsets : public DiarizerManagerTest, public testing::WithParamInterface<OffsetCase> { };

TEST_P(DiarizerManagerOffsets, AVoiceAloneInFrames100To199IsOneSegmentPerChunk)
{
    auto const at = static_cast<float>(GetParam().atTime);
    auto const result
        = diarize(probeRecording(2 * chunkSamples, { { 0, 100, 200, 1 }, { 1, 100, 200, 1 } }), GetParam().atTime);

    // A frame lasts 0.016875 seconds, so frames 100 to 200 span 1.6875 to 3.375. The second chunk
    // adds 10 seconds and atTime shifts both.
    EXPECT_EQ(spansOf(result), (std::vector<Span> { { at + 1.6875F, at + 3.375F }, { at + 11.6875F, at + 13.375F } }));
    for (auto const& segment : result.segments) {
        // The same identifier in both chunks shows that the voice was recognized again and not
        // entered as a new speaker.
        EXPECT_EQ(segment.speakerId, "1");
        // The expected score is worked out from the segment's own embedding: a tenth of its
        // length, capped at 1.
        EXPECT_FLOAT_EQ(segment.qualityScore, std::min(1.0F, lengthOf(segment.embedding) / 10));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DiarizerManagerOffsets,
    testing::Values(OffsetCase { "FromTheStart", 0 }, OffsetCase { "HundredSecondsLater", 100 }),
    [](auto const& info) { return std::string(info.param.name); });

struct FramesCase {
    char const* name;
    std::vector<ClassRun> runs;
    std::vector<Span> spans;

    friend void PrintTo(FramesCase const& row, std::ostream* out) { *out << row.name; }
};

class DiarizerManagerFrames : public DiarizerManagerTest, public testing::WithParamInterface<FramesCase> { };

TEST_P(DiarizerManagerFrames, ActiveFramesBecomeSegments)
{
    EXPECT_EQ(spansOf(diarize(probeRecording(2 * chunkSamples, GetParam().runs))), GetParam().spans);
}

// At 0.016875 seconds a frame, 50 frames make 0.84375 seconds and are dropped, while 60 make
// 1.0125 and are kept. The last of a chunk's 589 frames ends at 9.939375, so speech that goes on
// in the next chunk gives a second segment from 10.0 instead of one joined segment. In the overlap
// row, frames 200 to 260 belong to both speakers, which gives frames 100 to 260 to one and 200 to
// 400 to the other.
INSTANTIATE_TEST_SUITE_P(Rows, DiarizerManagerFrames,
    testing::Values(FramesCase { "ASpeakerOfEightFramesIsLeftOut", { { 0, 100, 200, 1 }, { 0, 300, 308, 2 } },
                        { { 1.6875F, 3.375F } } },
        FramesCase {
            "FiftyFramesAreTooShortSixtyAreKept", { { 0, 100, 150, 1 }, { 0, 300, 360, 1 } }, { { 5.0625F, 6.075F } } },
        FramesCase { "SpeechUpToTheLastFrameEndsWithTheChunk", { { 0, 500, 589, 1 }, { 1, 0, 100, 1 } },
            { { 8.4375F, 9.939375F }, { 10.0F, 11.6875F } } },
        FramesCase { "OverlapFramesCountForBothSpeakers",
            { { 0, 100, 200, 1 }, { 0, 200, 260, 4 }, { 0, 260, 400, 2 } },
            { { 1.6875F, 4.3875F }, { 3.375F, 6.75F } } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(DiarizerManagerTest, AKnownVoiceKeepsItsIdentifierAndStillNeedsASecondOfSpeech)
{
    std::vector<float> voice(256, 0.0F);
    voice[255] = 1.0F; // where the embedding probe puts the mask's sum
    // The voice is nonzero only at the place of the mask's sum, so the probe's embedding of a long
    // enough run leans towards it and matches alice.
    manager.initializeKnownSpeakers({ Speaker("alice", "Alice", voice) });

    auto const result = diarize(probeRecording(2 * chunkSamples, { { 0, 100, 150, 1 }, { 1, 300, 360, 1 } }));
    EXPECT_EQ(spansOf(result), (std::vector<Span> { { 15.0625F, 16.075F } })) << "50 frames are under a second";
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_EQ(result.segments[0].speakerId, "alice");
    // The 50 frames of the first chunk have not added a speaker of their own either.
    EXPECT_EQ(manager.speakerManager.speakerIds(), std::vector<std::string> { "alice" });
}

TEST_F(DiarizerManagerTest, DebugModeReturnsTheDatabaseAndTimingsWithTheCompilationTime)
{
    auto const plain = diarize(probeRecording(chunkSamples, { { 0, 100, 200, 1 } }));
    // Without debug mode the three optional parts stay unset.
    EXPECT_FALSE(plain.speakerDatabase || plain.timings || plain.chunkEmbeddings);

    auto config = DiarizerConfig::defaultConfig();
    // The configuration is handed over on construction, so this test cannot use the fixture's
    // manager.
    config.debugMode = true;
    DiarizerManager debugging(config);
    debugging.initialize(probeModels());
    auto const result = debugging.performCompleteDiarization(probeRecording(chunkSamples, { { 0, 100, 200, 1 } }));
    ASSERT_TRUE(result.speakerDatabase && result.timings);
    EXPECT_FALSE(result.chunkEmbeddings);
    EXPECT_EQ(result.speakerDatabase->size(), 1u);
    // The database holds the speaker's current embedding under the identifier that the segments
    // use.
    EXPECT_EQ(result.speakerDatabase->at("1"), debugging.speakerManager.getSpeaker("1")->currentEmbedding);
    EXPECT_EQ(result.timings->modelCompilationSeconds, 2.5);
    EXPECT_EQ(result.timings->audioLoadingSeconds, 0.0);
    auto const& timings = *result.timings;
    // The total counts the compilation time as well, although the models were compiled before the
    // call.
    EXPECT_DOUBLE_EQ(
        timings.totalProcessingSeconds, 2.5 + timings.totalInferenceSeconds + timings.postProcessingSeconds);
}

// A refused run fails before any chunk; the others give their progress and segments.
struct ChunkingCase {
    char const* name;
    float chunkDuration;
    float chunkOverlap;
    std::int64_t sampleRate;
    // The full text of the expected error, or nullopt when the run has to succeed.
    std::optional<std::string> refusal;
    std::vector<double> progress;
    std::size_t segments;

    friend void PrintTo(ChunkingCase const& row, std::ostream* out) { *out << row.name; }
};

class DiarizerManagerChunking : public testing::TestWithParam<ChunkingCase> { };

TEST_P(DiarizerManagerChunking, TheChunkingIsRefusedOrGivesAnAnswer)
{
    auto const& row = GetParam();
    auto config = DiarizerConfig::defaultConfig();
    config.chunkDuration = row.chunkDuration;
    config.chunkOverlap = row.chunkOverlap;
    DiarizerManager manager(config);
    manager.initialize(probeModels());
    std::vector<double> progress;
    auto const run = [&] {
        return manager.performCompleteDiarization(
            probeRecording(2 * chunkSamples, { { 0, 100, 200, 1 }, { 1, 100, 200, 1 } }), row.sampleRate, 0,
            [&](double fraction) { progress.push_back(fraction); });
    };
    if (row.refusal) {
        // The lambda around run() drops its result, since only the exception matters here.
        auto const error = thrownBy<DiarizerError>([&] { run(); });
        EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed);
        EXPECT_EQ(error.what(), *row.refusal);
        // A refusal must leave the speaker database as it was, with nobody in it.
        EXPECT_EQ(manager.speakerManager.speakerCount(), 0);
    } else {
        EXPECT_EQ(run().segments.size(), row.segments);
    }
    // Checked for both outcomes; a refused run has an empty list because it stops before the first
    // report.
    EXPECT_EQ(progress, row.progress);
}

std::string const equalStep
    = "Processing failed: Chunk duration and overlap are equal in whole seconds; the chunks cannot advance";

// An overlap of 10.4 counts as 10 whole seconds, so with a duration of 10 the step would be zero
// and the run is refused. A NaN duration without overlap is refused in the same way. An overlap of
// 8 over a duration of 5 is not refused: it yields no chunk and only the closing 1.0. The enormous
// duration makes one chunk, of which the models read the first ten seconds, so the voice in the
// second ten gives no segment.
INSTANTIATE_TEST_SUITE_P(Rows, DiarizerManagerChunking,
    testing::Values(
        ChunkingCase { "EightKilohertz", 10, 0, 8000,
            "Processing failed: Sample rate 8000 Hz is not supported; the diarizer's models take 16000 Hz", {}, 0 },
        ChunkingCase { "ARateOfZero", 10, 0, 0,
            "Processing failed: Sample rate 0 Hz is not supported; the diarizer's models take 16000 Hz", {}, 0 },
        ChunkingCase { "AnOverlapEqualInWholeSeconds", 10, 10.4F, 16000, equalStep, {}, 0 },
        ChunkingCase {
            "ANaNDurationWithoutOverlap", std::numeric_limits<float>::quiet_NaN(), 0, 16000, equalStep, {}, 0 },
        ChunkingCase { "AnOverlapPastTheDurationGivesNoChunk", 5, 8, 16000, std::nullopt, { 1.0 }, 0 },
        ChunkingCase {
            "AnEnormousDurationIsOneChunkOfWhatTheModelsRead", 1e30F, 0, 16000, std::nullopt, { 1.0, 1.0 }, 1 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(DiarizerManagerTest, AFailingChunkEndsTheCallAndTheManagerStaysUsable)
{
    manager.initialize(probeModels("EmbeddingFailsPastFifty"));
    // The first chunk's 30 frames get through this embedding model, and the 100 frames of the
    // second make it fail.
    auto const failing = probeRecording(2 * chunkSamples, { { 0, 100, 130, 1 }, { 1, 100, 200, 1 } });
    EXPECT_EQ(thrownBy<MLModelError>([&] { diarize(failing); }).kind(), MLModelError::Kind::predictionFailed);
    EXPECT_EQ(progress, std::vector<double> { 0.5 }) << "the first chunk ran";

    // New models are enough to go on; the manager needs no cleanup after the exception.
    manager.initialize(probeModels());
    auto const result = diarize(failing);
    EXPECT_EQ(spansOf(result), (std::vector<Span> { { 11.6875F, 13.375F } })) << "30 frames are too short";
}

TEST_F(DiarizerManagerTest, AShortRecordingIsOnePaddedChunk)
{
    EXPECT_TRUE(diarize(std::vector<float>(100, 0.0F)).segments.empty());
    // One value for the padded chunk and one for the end of the call.
    EXPECT_EQ(progress, (std::vector<double> { 1.0, 1.0 }));
    progress.clear();
    EXPECT_TRUE(diarize({}).segments.empty());
    // An empty recording has no chunk at all, so only the closing value is reported.
    EXPECT_EQ(progress, std::vector<double> { 1.0 });
}

TEST_F(DiarizerManagerTest, ASingleEmbeddingUsesAMaskOfEveryFrame)
{
    auto const embedding = manager.extractSpeakerEmbedding(std::vector<float>(16000, 0.25F));
    ASSERT_EQ(embedding.size(), 256u);
    // The mask is one in all 589 frames of the segmentation model's output, whatever the length of
    // the audio.
    EXPECT_EQ(embedding[255], 589.0F) << "the probe's mask sum";
    EXPECT_EQ(embedding[0], 0.25F);

    auto const& models = DiarizerTestModels::shared();
    // An embedding model in the segmentation model's place has an output shape that gives no frame
    // count, so the mask cannot be built.
    manager.initialize({ models.model("wespeaker_v2"), models.model("EmbeddingProbe"), 0 });
    auto const error = thrownBy<DiarizerError>([&] { manager.extractSpeakerEmbedding(std::vector<float>(10, 0.1F)); });
    EXPECT_EQ(error.what(),
        std::string("Processing failed: Cannot determine segmentation frame count from model output shape"));
}

} // namespace
} // namespace velquor
