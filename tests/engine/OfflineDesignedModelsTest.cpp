/*
 * Runs the segmentation and embedding stages on purpose-built models and a synthetic recording
 * whose content is known. The table of voice turns drives both sides: recording() renders it as
 * audio, and scriptedSlots() works out from it which slots should be active at a given time. Model
 * variants with other output forms must either give the same slots or fail with an exact message.
 * The embedding tests check that each voice points in its own direction and that unusable models
 * are refused when the extractor is created.
 */
#include "engine/OfflineDiarizerTestModels.hpp"
#include "engine/SyntheticVoices.hpp"
#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "engine/diarization/offline/OfflineEmbeddingExtractor.hpp"
#include "engine/diarization/offline/OfflineSegmentationProcessor.hpp"
#include "engine/foundation/ArrayAudioSampleSource.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace velquor {
namespace {

using test::OfflineDiarizerTestModels;
using test::VoiceTurn;

// Twelve seconds: voices 0, 1 and 2 alone, the three at once, then voice 3 (slot 0 again).
std::vector<VoiceTurn> const turns { { 0, 0.5, 3.0 }, { 1, 3.5, 5.5 }, { 2, 6.0, 7.5 }, { 0, 8.0, 9.5 },
    { 1, 8.0, 9.5 }, { 2, 8.0, 9.5 }, { 3, 10.0, 11.5 } };

ArrayAudioSampleSource recording()
{
    auto const& design = OfflineDiarizerTestModels::shared();
    test::SyntheticVoices const voices(turns, design.pitches, design.harmonics, design.amplitude);
    // Twelve seconds at 16,000 samples per second. The length must cover the last turn, which ends
    // at 11.5 s, and the test's count of six chunks depends on it.
    std::vector<float> samples(12 * 16000);
    voices.render(samples.data(), 0, std::int64_t(samples.size()));
    return ArrayAudioSampleSource(std::move(samples));
}

// The slots the script has sounding at time t, when no turn begins or ends within 50 ms of it.
std::optional<std::vector<float>> scriptedSlots(double t)
{
    std::vector<float> slots(3, 0.0f);
    for (auto const& turn : turns) {
        // A frame near an edge may fall either way, so it gets no expectation. An edge of any turn
        // is enough: 8.02 s gives nothing, 8.5 s gives {1, 1, 1} and 10.5 s gives {1, 0, 0}.
        if (std::abs(t - turn.start) < 0.05 || std::abs(t - turn.end) < 0.05)
            return std::nullopt;
        if (turn.start <= t && t < turn.end)
            slots[std::size_t(turn.voice % 3)] = 1.0f;
    }
    return slots;
}

TEST(OfflineDesignedSegmentation, EveryFormOfTheModelGivesTheScriptsSlots)
{
    struct Row {
        char const* name;
        bool allThree; // whether frames of all three slots come out as such
        bool classesLogged;
    };
    auto const source = recording();
    for (auto const& row : { Row { "Segmentation", true, false }, Row { "SegmentationSevenClasses", false, false },
             Row { "SegmentationNineClasses", true, true }, Row { "SegmentationLogProbs", true, false },
             Row { "SegmentationOtherNames", true, false }, Row { "SegmentationHalfScores", true, false } }) {
        auto sink = std::make_shared<lumora::CapturingLogSink>();
        // Set to debug so that the message about surplus classes is caught whatever its level.
        lumora::ScopedLogSink scope(sink, lumora::LogLevel::debug);
        OfflineSegmentationProcessor processor;
        auto const output = lumora::syncWait(
            processor.process(source, OfflineDiarizerTestModels::shared().model(row.name), OfflineDiarizerConfig {}));
        // Chunks start every 2 s, so twelve seconds give starts at 0, 2, 4, 6, 8 and 10.
        ASSERT_EQ(output.numChunks, 6) << row.name;
        ASSERT_EQ(output.numFrames, 589) << row.name;
        std::int64_t checked = 0, wrong = 0, allThree = 0;
        for (std::int64_t c = 0; c < output.numChunks; ++c)
            for (std::int64_t f = 0; f < 589; ++f) {
                // Time of the frame in the recording: the start of its chunk plus 270 samples per
                // frame and an offset of 545. Chunk 3, frame 200 is at 6 + 54545 / 16000, about
                // 9.41 s, where three voices sound.
                double const t = 2.0 * double(c) + (270.0 * double(f) + 545.0) / 16000.0;
                auto const expected = scriptedSlots(t);
                auto const& weights = output.speakerWeights[std::size_t(c)][std::size_t(f)];
                // Counted before any frame is skipped, so a form without a class for all three
                // slots must not give {1, 1, 1} even near an edge.
                allThree += weights == std::vector<float> { 1, 1, 1 } ? 1 : 0;
                // Later chunks reach past the end of the recording, where the script says nothing
                // about the output.
                if (!expected || t >= 12.0)
                    continue;
                ++checked;
                bool const three = *expected == std::vector<float> { 1, 1, 1 };
                // Without a class for all three, the model has to settle for a pair; which pair is
                // left open.
                if (three && !row.allThree)
                    wrong += std::count(weights.begin(), weights.end(), 1.0f) == 2 ? 0 : 1;
                else
                    wrong += weights == *expected ? 0 : 1;
            }
        // At most 2358 of the 3534 frames lie before 12 s, and those near edges drop out. The
        // floor keeps the zero below from resting on a handful of frames.
        EXPECT_GT(checked, 2000) << row.name;
        EXPECT_EQ(wrong, 0) << row.name;
        EXPECT_EQ(allThree > 0, row.allThree) << row.name;
        bool logged = false;
        for (auto const& record : sink->records())
            logged |= record.message == "Segmentation model returned 9 classes but only 8 powerset entries available";
        EXPECT_EQ(logged, row.classesLogged) << row.name;
    }
}

TEST(OfflineDesignedSegmentation, FormsItCannotReadFailTheRun)
{
    struct Row {
        char const* name;
        std::int64_t samples;
        std::string message;
    };
    // 64,000 samples are four seconds, which make two windows, so a model that answers for one
    // only is caught. The rank-four form fails with a single window already.
    for (auto const& row : {
             Row { "SegmentationRankFour", 16000, "Unexpected segmentation output shape [1, 1, 589, 8]" },
             Row { "SegmentationFirstWindowOnly", 64000, "Segmentation output holds 1 windows for a batch of 2" },
             Row { "SegmentationRankTwo", 64000, "Segmentation output holds 1 windows for a batch of 2" },
         }) {
        OfflineSegmentationProcessor processor;
        ArrayAudioSampleSource const source(std::vector<float>(std::size_t(row.samples), 0.01f));
        try {
            lumora::syncWait(processor.process(
                source, OfflineDiarizerTestModels::shared().model(row.name), OfflineDiarizerConfig {}));
            // Reached only if no error was thrown; the failure is recorded and the loop goes on to
            // the next row.
            ADD_FAILURE() << row.name << ": returned an output";
        } catch (OfflineDiarizationError const& error) {
            EXPECT_EQ(error.payload(), row.message) << row.name;
        }
    }
    // One window of the rank-2 form stays a batch of one: its first second, voice 0 from 0.5 s.
    auto samples = recording();
    std::vector<float> second(16000);
    samples.copySamples(second.data(), 0, 16000);
    OfflineSegmentationProcessor processor;
    auto const output = lumora::syncWait(processor.process(ArrayAudioSampleSource(std::move(second)),
        OfflineDiarizerTestModels::shared().model("SegmentationRankTwo"), OfflineDiarizerConfig {}));
    ASSERT_EQ(output.numChunks, 1);
    // Frame 10 is at about 0.20 s, before the voice starts, frame 45 at about 0.79 s, while it
    // sounds, and frame 100 at about 1.72 s.
    EXPECT_EQ(output.speakerWeights[0][10], (std::vector<float> { 0, 0, 0 }));
    EXPECT_EQ(output.speakerWeights[0][45], (std::vector<float> { 1, 0, 0 }));
    EXPECT_EQ(output.speakerWeights[0][100], (std::vector<float> { 0, 0, 0 })) << "past the first second: zeros";
}

TEST(OfflineDesignedEmbedding, EachVoicesSpanPointsItsOwnWay)
{
    auto const& design = OfflineDiarizerTestModels::shared();
    auto const extractor = OfflineEmbeddingExtractor::create(design.model("FBank"), design.model("Embedding"),
        PLDATransform(design.model("PldaRho"), design.psi), OfflineDiarizerConfig {});
    // 160,000 samples are a window of ten seconds, and the weights below have one value for each
    // of its 589 frames.
    EXPECT_EQ(extractor.fbankInputShape(), (std::vector<std::int64_t> { 1, 1, 160000 }));
    EXPECT_EQ(extractor.weightInputShape(), (std::vector<std::int64_t> { 1, 589 }));
    auto const source = recording();
    // The four turns in which one voice sounds alone; the turns at index 3 to 5 overlap and would
    // mix the voices.
    for (auto const& turn : { turns[0], turns[1], turns[2], turns[6] }) {
        auto const embedding = extractor.embedSpan(source, turn.start, turn.end);
        ASSERT_EQ(embedding.size(), 256u);
        double norm = 0;
        for (float x : embedding)
            norm += double(x) * double(x);
        // The embedding is divided by its own length but the direction is not, so the bounds are
        // cosines as long as the directions have length 1. Voices 0 and 3 share a slot yet must
        // still point apart.
        for (std::size_t v = 0; v < design.directions.size(); ++v) {
            double dot = 0;
            for (std::size_t i = 0; i < 256; ++i)
                dot += double(embedding[i]) * design.directions[v][i];
            if (int(v) == turn.voice)
                EXPECT_GT(dot / std::sqrt(norm), 0.99) << "voice " << turn.voice;
            else
                EXPECT_LT(std::abs(dot / std::sqrt(norm)), 0.3) << "voice " << turn.voice << " against " << v;
        }
    }
}

TEST(OfflineDesignedEmbedding, ModelsWithoutAFeatureTheExtractorNeedsAreRefused)
{
    auto const& design = OfflineDiarizerTestModels::shared();
    struct Row {
        char const* fbank;
        char const* embedding;
        std::string message;
    };
    // Each row breaks one model and keeps the other intact, so the message shows which check
    // refused it.
    for (auto const& row : {
             Row { "FBankWithoutFeatures", "Embedding", "FBANK model missing `fbank_features` multiarray output" },
             Row { "FBank", "EmbeddingWithoutWeights", "Embedding model missing `weights` multiarray input" },
         }) {
        try {
            // The result is dropped because the error is due during creation, before any audio is
            // given.
            OfflineEmbeddingExtractor::create(design.model(row.fbank), design.model(row.embedding),
                PLDATransform(design.model("PldaRho"), design.psi), OfflineDiarizerConfig {});
            ADD_FAILURE() << row.fbank << " " << row.embedding;
        } catch (OfflineDiarizationError const& error) {
            EXPECT_EQ(error.payload(), row.message);
        }
    }
}

} // namespace
} // namespace velquor
