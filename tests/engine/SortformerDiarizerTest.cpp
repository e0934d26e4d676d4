/*
 * Tests the streaming diarizer from sample intake to the finished timeline. Audio enters through
 * addAudio or process, becomes feature frames, runs through the model chunk by chunk and ends as
 * rows of four values in the timeline; finalizeSession flushes what is left at the end. Several
 * tests compare these rows with an uninterrupted run, across different cuts, configs and
 * interruptions. Others check which counters and rows stay untouched when a load, a model run or a
 * timeline update fails. The expected numbers rest on 16 kHz audio and one row per 1280 samples,
 * or 0.08 s.
 */
#include "engine/diarization/sortformer/SortformerDiarizer.hpp"

#include "engine/HubFixture.hpp"
#include "engine/SortformerStreamingFixture.hpp"
#include "engine/diarization/sortformer/SortformerError.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "runtime/Errors.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>
#include <stop_token>

namespace velquor {
namespace {

using test::loadedSortformer;
using test::renderTurns;
using test::SortformerTestModels;
using test::thrownBy;
using test::VoiceTurn;

// Distinct finite values, so a sample's index can be read back from its value.
std::vector<float> indexedSamples(std::size_t count)
{
    // The sine stays within 0.01 and the ramp adds less than 0.0001, so the signal is small,
    // finite and identical on each run, which lets two diarizers be fed equal input.
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = 0.01F * std::sin(static_cast<float>(i) * 0.37F) + 1e-7F * static_cast<float>(i % 1000);
    return samples;
}

// Rounds up, so a partly filled last row counts as a row: 0 samples give 0, 1280 give 1, 1281 give
// 2 and 8000 give 7.
std::int64_t realFrameCount(std::size_t samples) { return static_cast<std::int64_t>((samples + 1279) / 1280); }

// Two voices taking turns with pauses, for `seconds`.
std::vector<VoiceTurn> alternatingVoices(double seconds)
{
    std::vector<VoiceTurn> turns;
    // Each turn lasts 1.5 s and is followed by 0.5 s of pause. A turn that would not end before
    // `seconds` is left out, so 6.0 gives turns at 0.3, 2.3 and 4.3, and 9.0 gives one more at
    // 6.3.
    for (double start = 0.3; start + 1.5 < seconds; start += 2.0)
        turns.push_back({ static_cast<int>(turns.size() % 2), start, start + 1.5 });
    return turns;
}

// The rows of an uninterrupted run of `samples` in one push.
std::vector<float> uninterruptedRows(std::vector<float> const& samples)
{
    auto const diarizer = loadedSortformer();
    diarizer->process(samples);
    // Without this the rows of the last right context would still be tentative and missing from
    // the finalized predictions.
    diarizer->finalizeSession();
    return diarizer->timeline()->finalizedPredictions();
}

TEST(SortformerDiarizerFrontEnd, FramesAreMadeOnlyOnceTheFirstChunksRightContextIsBuffered)
{
    struct Row {
        char const* name;
        std::size_t pushed;
        std::int64_t frames;
        std::int64_t buffered; // with the stream's 256 leading zeros while no frame consumed them
        std::int64_t lastSampleIndex; // -1: still 0
    };
    // Each frame moves the stream on by 160 samples. With 16,736 pushed, 104 frames use up 16,640
    // of the 16,992 buffered samples and leave 352; the last one used is real sample 16,640 - 256
    // - 1 = 16,383. One sample fewer gives no frame at all, because framing waits for the whole
    // first chunk.
    for (auto const& row : {
             Row { "under 400 samples", 399, 0, 399 + 256, -1 },
             Row { "16,000 samples", 16000, 0, 16000 + 256, -1 },
             Row { "one short of the first chunk", 16735, 0, 16735 + 256, -1 },
             Row { "the first chunk's 104 frames", 16736, 104, 352, 16383 },
             Row { "20,000 samples", 20000, 124, 416, 19583 },
         }) {
        // No model is loaded here: addAudio does the framing without one, so the front end can be
        // checked alone.
        SortformerDiarizer diarizer;
        auto const samples = indexedSamples(row.pushed);
        diarizer.addAudio(samples);
        auto const position = diarizer.streamPosition();
        EXPECT_EQ(position.bufferedFeatureFrames, row.frames) << row.name;
        EXPECT_EQ(position.bufferedSamples, row.buffered) << row.name;
        EXPECT_EQ(position.realSamplesReceived, static_cast<std::int64_t>(row.pushed)) << row.name;
        // The stream reports the value of the last consumed sample and not its index, so the
        // expected index is looked up in the pushed data. Before the first frame the value is
        // still 0.
        EXPECT_EQ(position.lastAudioSample,
            row.lastSampleIndex < 0 ? 0.0F : samples[static_cast<std::size_t>(row.lastSampleIndex)])
            << row.name;
    }
}

TEST(SortformerDiarizerFrontEnd, TheTimelineIsTheSameHoweverTheAudioIsCut)
{
    auto const samples = renderTurns(alternatingVoices(9.0), 9.0);
    std::vector<float> reference;
    // The uncut run comes first because it becomes the reference. A piece of 100 is shorter than
    // one 160-sample step, 5920 is exactly 37 steps, and 16,737 is one sample more than the first
    // chunk needs.
    for (std::size_t piece : { samples.size(), std::size_t { 100 }, std::size_t { 5920 }, std::size_t { 16737 } }) {
        auto const diarizer = loadedSortformer();
        for (std::size_t at = 0; at < samples.size(); at += piece) {
            // The last piece is usually shorter; the minimum keeps the subspan inside the samples.
            diarizer->addAudio(std::span(samples).subspan(at, std::min(piece, samples.size() - at)));
            diarizer->process();
        }
        diarizer->finalizeSession();
        auto const predictions = diarizer->timeline()->finalizedPredictions();
        // Nine seconds are 144,000 samples, or 112.5 rows, which round up to 113 rows and 452
        // values.
        EXPECT_EQ(static_cast<std::int64_t>(predictions.size()), realFrameCount(samples.size()) * 4) << piece;
        if (reference.empty())
            reference = predictions;
        EXPECT_EQ(predictions, reference) << "pieces of " << piece;
    }
}

TEST(SortformerDiarizerStreaming, TheFirstChunkRunsWithoutLeftContextAndLaterOnesWithIt)
{
    auto const diarizer = loadedSortformer();
    auto const samples = renderTurns({ { 0, 0.1, 3.0 } }, 3.0);
    // The first chunk needs 16,736 samples, so this push is held back in full and the single
    // sample after it sets the chunk off.
    EXPECT_EQ(diarizer->process(std::span(samples).first(16735)), std::nullopt);
    auto const first = diarizer->process(std::span(samples).subspan(16735, 1));
    ASSERT_TRUE(first);
    // 13 rows without left context: a core of 6 and a right context of 7.
    EXPECT_EQ(first->chunkResult.finalizedFrameCount, 6);
    EXPECT_EQ(first->chunkResult.tentativeFrameCount, 7);
    // Just the core rows enter the FIFO. The seven right-context rows stay out, since the next
    // chunk runs them again as its own core and context.
    EXPECT_EQ(diarizer->state().fifoLength, 6);
    EXPECT_EQ(diarizer->process(), std::nullopt) << "everything ready was consumed";

    // 7680 samples are six rows of 1280, just enough to move the window on by one core. The second
    // chunk then finalizes rows 6 to 11, which the first one had reported as tentative.
    auto const second = diarizer->process(std::span(samples).subspan(16736, 7680));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->chunkResult.startFrame, 6);
    EXPECT_EQ(second->chunkResult.finalizedFrameCount, 6);
    EXPECT_EQ(diarizer->state().fifoLength, 12) << "14 rows, one of them left context";
    EXPECT_EQ(diarizer->numFramesProcessed(), 12);
    EXPECT_EQ(diarizer->streamPosition().chunksRun, 2);
}

TEST(SortformerDiarizerStreaming, TheLeftContextIsTheFramesActuallyCutEvenWhenLongerThanTheCore)
{
    // Each row of the designed model depends on its own frames only, so any chunking must give the same rows.
    auto const samples = renderTurns(alternatingVoices(6.0), 6.0);
    auto const reference = uninterruptedRows(samples);
    // A core of 1 with a left context of 3 means that the early chunks have fewer rows behind them
    // than the config asks for: none for the first chunk, one for the second, two for the third.
    // Skipping a fixed three rows there would drop real rows and shift the rest.
    auto const longLeft = SortformerConfig::make(std::nullopt, ModelNames::Sortformer::ModelPrecision::fp16, 1, 3, 2,
        40, 188, 31, 0.2F, 3, 0.25F, 0.05F, 0.75F, 1.5F, 0.5F, false);
    SortformerDiarizer diarizer(longLeft);
    diarizer.initialize(SortformerTestModels::shared().bundle("Sortformer_longLeft", longLeft));
    diarizer.process(samples);
    diarizer.finalizeSession();
    auto const rows = diarizer.timeline()->finalizedPredictions();
    // Equal sizes must be established first, as the loop indexes both vectors with one counter.
    ASSERT_EQ(rows.size(), reference.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_NEAR(rows[i], reference[i], 1e-5) << "row " << i / 4;
}

TEST(SortformerDiarizerStreaming, FinalizingIsDoneOnceAndWorksWithoutAnyChunk)
{
    // With no audio there is nothing to return, yet the session still counts as finalized, and a
    // second call is a no-op and not an error.
    auto const empty = loadedSortformer();
    EXPECT_EQ(empty->finalizeSession(), std::nullopt);
    EXPECT_TRUE(empty->streamPosition().finalized);
    EXPECT_EQ(empty->timeline()->numFrames(), 0);
    EXPECT_EQ(empty->finalizeSession(), std::nullopt);

    auto const diarizer = loadedSortformer();
    auto const samples = renderTurns({ { 1, 0.2, 2.5 } }, 3.0);
    // This call leaves the right context of its last chunk tentative. Finalizing turns those rows
    // into final ones and adds the tail: 48,000 samples are 37.5 rows, so the total becomes 38.
    ASSERT_TRUE(diarizer->process(samples));
    auto const last = diarizer->finalizeSession();
    ASSERT_TRUE(last);
    EXPECT_EQ(diarizer->numFramesProcessed(), realFrameCount(samples.size()));
    EXPECT_EQ(diarizer->timeline()->numTentativeFrames(), 0);
    // The repeated call must neither return an update nor count the tail a second time.
    EXPECT_EQ(diarizer->finalizeSession(), std::nullopt);
    EXPECT_EQ(diarizer->numFramesProcessed(), realFrameCount(samples.size()));
}

TEST(SortformerDiarizerStreaming, TheTimelineAlwaysHasTheModelsFourSlots)
{
    auto two = DiarizerTimelineConfig::defaults(2, 0.08F);
    two.minFramesOn = 3;
    SortformerDiarizer const diarizer(SortformerConfig::defaults(), two);
    // The speaker count is the one setting that gets replaced, because the model puts out four
    // values per row. The others, such as minFramesOn, must survive.
    auto expected = two;
    expected.numSpeakers = 4;
    EXPECT_EQ(diarizer.timeline()->config(), expected);
    EXPECT_EQ(diarizer.numSpeakers(), 4);
    EXPECT_EQ(diarizer.targetSampleRate(), 16000);
    // The rate is the inverse of 0.08 held as a float, which is slightly below 0.08, hence not
    // exactly 12.5. The tolerance is tight enough to tell the two apart.
    EXPECT_NEAR(*diarizer.modelFrameHz(), 12.50000028, 1e-7);
}

class SortformerDiarizerLogTest : public ::testing::Test {
protected:
    std::vector<std::string> lines() const { return sink->messages(); }

    // The sink is declared before the scope that uses it: members are built in this order and
    // destroyed in reverse, so the sink exists for the scope's whole life.
    std::shared_ptr<lumora::CapturingLogSink> sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink logScope { sink };
};

TEST_F(SortformerDiarizerLogTest, AModelExportedWithOtherSettingsIsNamedAndStillUsed)
{
    auto const config = SortformerConfig::efficientV2_1();
    SortformerDiarizer diarizer(config);
    // The bundle's model reports a chunk length of 6 while the diarizer is set to 25. That leads
    // to a warning and not to an exception, so initialization completes and the diarizer is
    // usable.
    diarizer.initialize(SortformerTestModels::shared().bundle("SortformerMismatched", config));
    auto const logged = lines();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                  "Sortformer config mismatch — diarizer config does not match the loaded model. This produces "
                  "incorrect and much slower diarization (issue #726). diarizer(chunkLen=25, leftCtx=1, rightCtx=7, "
                  "fifoLen=40, spkcacheLen=188) vs model(chunkLen=6, leftCtx=1, rightCtx=7, fifoLen=40, "
                  "spkcacheLen=188). Construct SortformerDiarizer with the SortformerConfig matching the model "
                  "variant."),
        logged.end());
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Sortformer initialized with pre-loaded models"), logged.end());
    auto const update = diarizer.process(renderTurns({ { 2, 0.1, 4.0 } }, 5.0));
    ASSERT_TRUE(update);
    // The diarizer's own chunk length applies: five seconds hold two chunks of 25 core rows with
    // their 7 rows of right context, and a third would need more audio. One update covers both
    // chunks.
    EXPECT_EQ(update->chunkResult.finalizedFrameCount, 50);

    // The warning from the first diarizer would otherwise still be in the sink and fail the check
    // below.
    sink->clear();
    auto const matching = loadedSortformer();
    auto const clean = lines();
    EXPECT_TRUE(std::none_of(
        clean.begin(), clean.end(), [](auto const& line) { return line.starts_with("Sortformer config mismatch"); }));
}

TEST_F(SortformerDiarizerLogTest, ALocalModelIsLoadedOutsideTheStreamAndAFailedLoadChangesNothing)
{
    lumora::test::TemporaryFolder folder { "sortformer-local" };
    test::EnvironmentChanges environment;
    // Redirects the user cache folder into the temporary one, so the load does not depend on what
    // an earlier run left in the real cache.
    environment.set("XDG_CACHE_HOME", (folder.path() / "cache").string());
    auto const source = folder.path() / "Streaming.mlpackage";
    std::filesystem::copy(
        SortformerTestModels::shared().path("Sortformer_fast"), source, std::filesystem::copy_options::recursive);
    SortformerDiarizer diarizer;
    lumora::syncWait(diarizer.initialize(source, lumora::coreml::MLComputeUnits::cpuOnly));
    EXPECT_TRUE(diarizer.isAvailable());
    auto const logged = lines();
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Initializing Sortformer diarizer (combined pipeline mode)"),
        logged.end());
    // The load time differs from run to run, so just the form is matched: whole seconds, a point
    // and two decimals.
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](auto const& line) {
        return std::regex_match(line, std::regex(R"(Sortformer initialized in \d+\.\d\ds)"));
    }));

    ASSERT_TRUE(diarizer.process(renderTurns({ { 0, 0.1, 2.5 } }, 3.0)));
    // Taken before the failing load, so that the checks after it show the running stream and its
    // timeline were left as they were.
    auto const frames = diarizer.numFramesProcessed();
    // An empty folder with the right extension exists as a path but holds no model, so the failure
    // comes from loading it.
    std::filesystem::create_directories(folder.path() / "Broken.mlpackage");
    EXPECT_THROW(lumora::syncWait(diarizer.initialize(folder.path() / "Broken.mlpackage")), std::exception);
    EXPECT_TRUE(diarizer.isAvailable());
    EXPECT_EQ(diarizer.numFramesProcessed(), frames);
    EXPECT_EQ(diarizer.timeline()->numFinalizedFrames(), frames);
}

TEST(SortformerDiarizerIntake, OtherRatesAreConvertedAndUnusableSamplesRefused)
{
    auto const second = indexedSamples(16000);
    struct Row {
        char const* name;
        std::optional<double> rate;
        std::size_t samples;
        std::int64_t expected;
    };
    // Apart from the empty one, each row holds one second of audio at its own rate, so each should
    // arrive as about 16,000 samples; an absent rate means the samples are already at 16 kHz.
    for (auto const& row : { Row { "absent", std::nullopt, 16000, 16000 }, Row { "16000.0", 16000.0, 16000, 16000 },
             Row { "44.1 kHz", 44100.0, 44100, 16000 }, Row { "8 kHz", 8000.0, 8000, 16000 },
             Row { "empty", 44100.0, 0, 0 } }) {
        SortformerDiarizer diarizer;
        auto const samples = indexedSamples(row.samples);
        diarizer.addAudio(samples, row.rate);
        // The tolerance of two samples leaves room for rounding at the ends of a conversion.
        EXPECT_NEAR(
            static_cast<double>(diarizer.streamPosition().realSamplesReceived), static_cast<double>(row.expected), 2.0)
            << row.name;
    }
    // At the model's rate the samples are taken as they are: the same stream as the form that never converts.
    SortformerDiarizer converted;
    SortformerDiarizer plain;
    converted.addAudio(indexedSamples(20000), 16000.0);
    plain.addAudio(indexedSamples(20000));
    EXPECT_EQ(converted.streamPosition().lastAudioSample, plain.streamPosition().lastAudioSample);

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() }) {
        SortformerDiarizer diarizer;
        // One good second goes in first, so that the final count can show that a refused buffer
        // adds nothing and also removes nothing.
        diarizer.addAudio(second);
        auto samples = indexedSamples(1000);
        // The bad value sits in the middle: the 500 good samples before it must not be taken in
        // either. Both the converting path and the direct one have to refuse the buffer.
        samples[500] = bad;
        auto const error = thrownBy<SortformerError>([&] { diarizer.addAudio(samples, 44100.0); });
        EXPECT_EQ(error.kind(), SortformerError::Kind::invalidAudioData);
        EXPECT_THROW(diarizer.process(samples), SortformerError);
        EXPECT_EQ(diarizer.streamPosition().realSamplesReceived, 16000) << "nothing taken in";
    }
}

TEST(SortformerDiarizerStreaming, WithoutModelsNothingRunsButAudioIsTakenIn)
{
    SortformerDiarizer diarizer;
    auto const samples = indexedSamples(20000);
    // The samples are stored before the missing model is noticed, so the call throws and the audio
    // is still counted. A caller who catches this and pushes the same samples again would have
    // them in the stream twice.
    auto const error = thrownBy<SortformerError>([&] { diarizer.process(samples); });
    EXPECT_EQ(error.kind(), SortformerError::Kind::notInitialized);
    EXPECT_EQ(diarizer.streamPosition().realSamplesReceived, 20000);
    EXPECT_THROW(diarizer.finalizeSession(), SortformerError);

    auto const loaded = loadedSortformer();
    loaded->process(samples);
    // Cleanup drops the model as well as the stream state, so process fails afterwards, unlike
    // after reset, which keeps the model.
    loaded->cleanup();
    EXPECT_FALSE(loaded->isAvailable());
    EXPECT_EQ(loaded->numFramesProcessed(), 0);
    EXPECT_EQ(loaded->state().fifo.size(), 0U);
    EXPECT_THROW(loaded->process(), SortformerError);
}

TEST(SortformerDiarizerStreaming, ResetStartsAnEmptyStreamWithTheSameModel)
{
    auto const diarizer = loadedSortformer();
    diarizer->process(renderTurns({ { 0, 0.1, 2.0 } }, 3.0));
    diarizer->finalizeSession();
    // Makes sure there is something to clear; otherwise the checks after the reset would pass for
    // an empty timeline anyway.
    ASSERT_FALSE(diarizer->timeline()->speakers().empty());
    diarizer->reset();
    EXPECT_TRUE(diarizer->isAvailable());
    EXPECT_EQ(diarizer->numFramesProcessed(), 0);
    EXPECT_TRUE(diarizer->timeline()->speakers().empty());
    EXPECT_EQ(diarizer->timeline()->numFrames(), 0);
    EXPECT_EQ(diarizer->state().fifoLength, 0);
    auto const position = diarizer->streamPosition();
    // The 256 leading zeros are put back, so the new stream is framed exactly like the first one.
    EXPECT_EQ(position.bufferedSamples, 256);
    EXPECT_FALSE(position.finalized);
    EXPECT_TRUE(diarizer->process(renderTurns({ { 0, 0.1, 2.0 } }, 3.0)));
}

// Model counts that the outputs cannot hold, or rows too few for both contexts.
TEST(SortformerDiarizerStreaming, CountsTheModelCannotBackAreRefusedNamingThem)
{
    struct Row {
        char const* model;
        SortformerError::Kind kind;
        char const* message;
    };
    // The first chunk has 13 rows, so a count of 14 is more than the model was given. In the last
    // row 2560 is 5 rows of 512 values and 3584 is 7 rows of 512: the right context alone asks for
    // more rows than there are.
    for (auto const& row : {
             Row { "SortformerNegativeLength", SortformerError::Kind::inferenceFailed,
                 "Model reports -1 valid chunk rows for 0 embedding rows" },
             Row { "SortformerOversizeLength", SortformerError::Kind::inferenceFailed,
                 "Model reports 14 valid chunk rows for 13 embedding rows" },
             Row { "SortformerFiveRows", SortformerError::Kind::insufficientChunkLength,
                 "Not enough chunk embeddings for streaming update: 3584 > 2560" },
         }) {
        auto const config = SortformerConfig::defaults();
        SortformerDiarizer diarizer(config);
        diarizer.initialize(SortformerTestModels::shared().bundle(row.model, config));
        auto const error = thrownBy<SortformerError>([&] { diarizer.process(indexedSamples(20000)); });
        EXPECT_EQ(error.kind(), row.kind) << row.model;
        EXPECT_EQ(error.message(), row.message) << row.model;
        // The refusal must come before anything is committed, so neither the frame counter nor the
        // timeline has moved.
        EXPECT_EQ(diarizer.numFramesProcessed(), 0) << row.model;
        EXPECT_EQ(diarizer.timeline()->numFrames(), 0) << row.model;
    }
}

// Loads the fast fixture model wrapped so that `beforeCall` runs ahead of each prediction with its
// number, starting at 1. Throwing from it makes that prediction fail. The same diarizer is
// returned for chaining.
SortformerDiarizer& withWatchedModel(SortformerDiarizer& diarizer, std::function<void(int)> beforeCall)
{
    auto const config = diarizer.config();
    diarizer.initialize(SortformerModels(
        config, test::watchedModel(SortformerTestModels::shared().model("Sortformer_fast"), std::move(beforeCall)), 0));
    return diarizer;
}

TEST(SortformerDiarizerFailures, ChunksRunBeforeAFailureReachTheTimelineAndTheFailedOneRunsAgain)
{
    auto const samples = renderTurns(alternatingVoices(6.0), 6.0);
    auto const expected = uninterruptedRows(samples);
    struct Row {
        char const* name;
        bool cancel; // else the third prediction fails once
    };
    for (auto const& row :
        { Row { "cancelled after the second chunk", true }, Row { "third model run fails", false } }) {
        // The callback captures these two by reference and lives inside the diarizer, so they are
        // declared before it and outlive it.
        std::stop_source stop;
        bool failed = false;
        SortformerDiarizer diarizer;
        withWatchedModel(diarizer, [&](int call) {
            // The stop is requested just before the second prediction. That chunk still completes,
            // and the request takes effect before the third one starts.
            if (row.cancel && call == 2)
                stop.request_stop();
            // The flag makes the failure happen once, so the later retry of the same chunk can
            // succeed.
            if (!row.cancel && call == 3 && !failed) {
                failed = true;
                throw SortformerError::inferenceFailed("injected");
            }
        });
        if (row.cancel)
            EXPECT_THROW(diarizer.process(samples, std::nullopt, stop.get_token()), lumora::CancelledError) << row.name;
        else
            EXPECT_THROW(diarizer.process(samples), SortformerError) << row.name;
        // Two chunks of six core rows were finished, and the seven tentative rows are the second
        // chunk's right context. An exception must not lose them.
        EXPECT_EQ(diarizer.numFramesProcessed(), 12) << row.name;
        EXPECT_EQ(diarizer.timeline()->numFinalizedFrames(), 12) << row.name;
        EXPECT_EQ(diarizer.timeline()->numTentativeFrames(), 7) << row.name;
        EXPECT_EQ(diarizer.streamPosition().chunksRun, 2) << row.name;

        // No new audio is pushed: the interrupted chunk is still buffered and runs from there.
        // Equality with the uninterrupted rows then shows that nothing was skipped or added twice.
        ASSERT_TRUE(diarizer.process()) << row.name;
        diarizer.finalizeSession();
        EXPECT_EQ(diarizer.timeline()->finalizedPredictions(), expected) << row.name;
    }
}

TEST(SortformerDiarizerFailures, ATimelineThatRefusesTheRowsLeavesTheCounters)
{
    auto const config = SortformerConfig::defaults();
    // A timeline handed in ready-made keeps its own speaker count, unlike one built from a config,
    // so its three slots cannot take the model's rows of four.
    auto const threeSlots = std::make_shared<DiarizerTimeline>(DiarizerTimelineConfig::defaults(3, 0.08F));
    SortformerDiarizer diarizer(config, threeSlots);
    diarizer.initialize(SortformerTestModels::shared().bundle("Sortformer_fast", config));
    EXPECT_THROW(diarizer.process(indexedSamples(20000)), DiarizerTimelineError);
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);
    EXPECT_EQ(threeSlots->numFrames(), 0);
    // Finalizing meets the same refusal, and the counter must again stay where it was.
    EXPECT_THROW(diarizer.finalizeSession(), DiarizerTimelineError);
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);
}

TEST(SortformerDiarizerFailures, TheLastRealFramesPastTheLastRightContextAreDiarized)
{
    struct Row {
        char const* name;
        SortformerConfig config;
        std::vector<VoiceTurn> turns;
        double seconds;
    };
    // Half a second is 8000 samples, too few for the first chunk, so its 7 rows come from
    // finalizeSession alone. The 40 s stream has 500 rows, and its last turn lies near the end,
    // where rows could be lost if the tail were cut short.
    for (auto const& row : {
             Row { "a 0.5 s stream", SortformerConfig::defaults(), { { 3, 0.08, 0.42 } }, 0.5 },
             Row { "high context ending mid-core", SortformerConfig::highContextV2_1(),
                 { { 0, 1.0, 20.0 }, { 1, 26.0, 31.0 }, { 2, 33.04, 38.4 } }, 40.0 },
         }) {
        auto const diarizer = loadedSortformer(row.config);
        auto const samples = renderTurns(row.turns, row.seconds);
        diarizer->process(samples);
        diarizer->finalizeSession();
        auto const timeline = diarizer->timeline();
        EXPECT_EQ(timeline->numFinalizedFrames(), realFrameCount(samples.size())) << row.name;
        EXPECT_EQ(diarizer->numFramesProcessed(), realFrameCount(samples.size())) << row.name;
        auto const segments = test::finalizedSegments(*timeline);
        ASSERT_EQ(segments.size(), row.turns.size()) << row.name;
        auto const& lastTurn = row.turns.back();
        // Looked up by speaker because the order of the segments is not assumed; each voice has a
        // single turn, so there is one match.
        auto const last = std::find_if(segments.begin(), segments.end(),
            [&](DiarizerSegment const& segment) { return segment.speakerIndex == lastTurn.voice; });
        ASSERT_NE(last, segments.end()) << row.name;
        // Turn times become rows by dividing by 0.08: 33.04 s is row 413 and 38.4 s is row 480.
        // One row of slack covers turns that start or end inside a row.
        EXPECT_NEAR(static_cast<double>(last->startFrame), lastTurn.start / 0.08, 1.0) << row.name;
        EXPECT_NEAR(static_cast<double>(last->endFrame), lastTurn.end / 0.08, 1.0) << row.name;
    }
}

} // namespace
} // namespace velquor
