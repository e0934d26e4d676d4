/*
 * Runs whole recordings through `processComplete` and checks the rows, the progress calls, the
 * timeline and the state it leaves behind. Synthetic talk of a chosen length is the input, and a
 * streamed session over the same audio serves as the reference for the rows. Several tests depend
 * on what the diarizer did before: an enrolment is carried into the run, while earlier streamed
 * audio or an earlier run makes it start afresh unless told otherwise. A stream may also follow a
 * run and continues its frame count.
 */
#include "engine/SortformerStreamingFixture.hpp"
#include "engine/diarization/sortformer/SortformerDiarizer.hpp"
#include "engine/diarization/sortformer/SortformerError.hpp"
#include "runtime/Errors.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace velquor {
namespace {

using test::loadedSortformer;
using test::renderTurns;
using test::thrownBy;

using Calls = std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>>;

// Three voices take turns, one every 2 s, each speaking for 1.6 s. The last turn is clipped to the
// end: `talk(0.625)` has one turn from 0.1 to 0.625 s. Zero seconds give no turns and an empty
// recording.
std::vector<float> talk(double seconds)
{
    std::vector<test::VoiceTurn> turns;
    for (double start = 0.1; start < seconds; start += 2.0)
        turns.push_back({ static_cast<int>(turns.size() % 3), start, std::min(seconds, start + 1.6) });
    return renderTurns(turns, seconds);
}

TEST(SortformerWholeRecording, EveryRealFrameGetsARowAndThePaddingNone)
{
    // A row covers 1280 samples and a started row counts: 10,000 samples make 8 rows. A chunk of
    // 7680 samples settles 6 rows, and the rest stay tentative: 67 − 10 × 6 = 7, and 68 − 11 × 6 =
    // 2.
    struct Row {
        char const* name;
        std::size_t samples;
        std::int64_t chunks;
        std::int64_t frames;
        std::int64_t tentative; // with finalizeOnCompletion false
    };
    // 85,488 samples give 536 mel frames: ten chunks of 48 and the last right context of 56.
    for (auto const& row : { Row { "under one chunk", 10000, 1, 8, 2 }, Row { "ten whole chunks", 85488, 10, 67, 7 },
             Row { "one frame past ten chunks", 85488 + 1280, 11, 68, 2 }, Row { "empty", 0, 0, 0, 0 } }) {
        auto const audio = talk(static_cast<double>(row.samples) / 16000.0);
        ASSERT_EQ(audio.size(), row.samples) << row.name;
        for (bool const finalize : { false, true }) {
            auto const diarizer = loadedSortformer();
            Calls calls;
            auto const timeline = diarizer->processComplete(audio, std::nullopt, std::nullopt, finalize,
                [&](std::int64_t done, std::int64_t total, std::int64_t n) { calls.emplace_back(done, total, n); });
            // Both are pointers, so this checks that the run returns the diarizer's own timeline
            // and not a copy.
            EXPECT_EQ(timeline, diarizer->timeline()) << row.name;
            ASSERT_EQ(static_cast<std::int64_t>(calls.size()), row.chunks) << row.name;
            for (std::size_t i = 0; i < calls.size(); ++i) {
                auto const n = static_cast<std::int64_t>(i) + 1;
                auto const total = static_cast<std::int64_t>(row.samples);
                // Progress advances by whole chunks and the final call need not reach the total:
                // with 85,488 samples the tenth call reports 76,800.
                EXPECT_EQ(calls[i], std::make_tuple(std::min(total, n * 7680), total, n)) << row.name;
            }
            EXPECT_EQ(diarizer->numFramesProcessed(), row.frames) << row.name;
            EXPECT_EQ(timeline->numFrames(), row.frames) << row.name;
            EXPECT_EQ(timeline->numTentativeFrames(), finalize ? 0 : row.tentative) << row.name;
            EXPECT_EQ(diarizer->streamPosition().chunksRun, row.chunks) << row.name;
            // Finalizing the timeline does not close the session. The stream position stays open
            // even with `finalize` true, which is what lets a stream go on after a run.
            EXPECT_FALSE(diarizer->streamPosition().finalized) << row.name;
        }
    }
}

TEST(SortformerWholeRecording, TheDebugLineCountsChunksRowsAndFrames)
{
    auto config = SortformerConfig::defaults();
    config.debugMode = true;
    auto const diarizer = loadedSortformer(config);
    ::testing::internal::CaptureStdout();
    // 268 is 67 frames times 4 speaker values each.
    diarizer->processComplete(talk(85488.0 / 16000.0), std::nullopt, std::nullopt, true, {});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
        "[DEBUG] Phase 2 complete: diarizerChunks=10, totalProbs=268, totalFrames=67\n");
}

TEST(SortformerWholeRecording, TheSameRowsAsTheFinalizedStream)
{
    // 20.3 s are 324,800 samples, or 253.75 rows, so both ways must also agree on a last row that
    // is only partly filled with audio.
    auto const audio = talk(20.3);
    auto const streamed = loadedSortformer();
    streamed->process(audio);
    streamed->finalizeSession();
    auto const whole = loadedSortformer();
    whole->processComplete(audio, std::nullopt, std::nullopt, true, {});
    EXPECT_EQ(whole->numFramesProcessed(), streamed->numFramesProcessed());
    auto const a = whole->timeline()->finalizedPredictions();
    auto const b = streamed->timeline()->finalizedPredictions();
    ASSERT_EQ(a.size(), b.size());
    // The values are compared within a tolerance, not exactly. The list is flat with four speaker
    // values per row, hence `i / 4` in the message.
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], 1e-3) << "row " << i / 4;
}

TEST(SortformerWholeRecording, EnrolledSpeakersAndTheirStateAreKeptOnlyWhileNothingWasStreamed)
{
    auto const audio = talk(6.0);
    auto const plain = loadedSortformer();
    plain->processComplete(audio, std::nullopt, std::nullopt, true, {});
    // The state after one run on a new diarizer is the reference for what "afresh" means in the
    // cases below.
    auto const single = plain->state();

    // Right after an enrolment: the speaker stays and the run starts from the enrolment's frames.
    auto const enrolled = loadedSortformer();
    ASSERT_TRUE(enrolled->enrollSpeaker(renderTurns({ { 0, 0.1, 2.9 } }, 3.0), std::nullopt, "A", false));
    enrolled->processComplete(audio, std::nullopt, std::nullopt, true, {});
    ASSERT_EQ(enrolled->timeline()->speakers().count(0), 1u);
    EXPECT_EQ(enrolled->timeline()->speakers().at(0)->name(), "A");
    // A cache different from the reference shows that the enrolment's frames took part in the run.
    EXPECT_NE(enrolled->state().spkcache, single.spkcache);

    // After any streamed audio: a fresh state and no speakers.
    auto const streamed = loadedSortformer();
    ASSERT_TRUE(streamed->enrollSpeaker(renderTurns({ { 0, 0.1, 2.9 } }, 3.0), std::nullopt, "A", false));
    // 100 samples are far too few for a chunk, yet they already count as streamed audio and cost
    // the enrolled speaker its place.
    streamed->addAudio(std::vector<float>(100, 0.01F));
    streamed->processComplete(audio, std::nullopt, std::nullopt, true, {});
    // The run may find speakers of its own in the slots, so the check is that none of them has a
    // name.
    for (auto const& [slot, speaker] : streamed->timeline()->speakers())
        EXPECT_FALSE(speaker->name()) << slot;
    EXPECT_EQ(streamed->state().spkcache, single.spkcache);
    EXPECT_EQ(streamed->timeline()->finalizedPredictions(), plain->timeline()->finalizedPredictions());

    // A second run keeps the first's cache and FIFO only when told to.
    auto const twice = loadedSortformer();
    twice->processComplete(audio, std::nullopt, std::nullopt, true, {});
    // `true` in the third argument keeps the state. With `nullopt` the diarizer decides from what
    // it did before, as the third run shows.
    twice->processComplete(audio, std::nullopt, true, true, {});
    EXPECT_NE(twice->state().spkcache, single.spkcache);
    twice->processComplete(audio, std::nullopt, std::nullopt, true, {});
    EXPECT_EQ(twice->state().spkcache, single.spkcache) << "the previous run ran chunks: afresh";
}

TEST(SortformerWholeRecording, AStreamAfterARunGoesOnFromIt)
{
    auto const diarizer = loadedSortformer();
    diarizer->processComplete(talk(6.0), std::nullopt, std::nullopt, true, {});
    auto const run = diarizer->numFramesProcessed();
    ASSERT_TRUE(diarizer->process(talk(5.0)));
    diarizer->finalizeSession();
    // Adding 1279 before the division rounds up: 80,000 samples are 62.5 rows and count as 63.
    EXPECT_EQ(diarizer->numFramesProcessed(), run + (5 * 16000 + 1279) / 1280);
    EXPECT_EQ(diarizer->numFramesProcessed(), diarizer->timeline()->numFinalizedFrames());
}

TEST(SortformerWholeRecording, FailuresAndCancellation)
{
    // No models were given to this diarizer, so the run must fail before any work is done.
    SortformerDiarizer unloaded;
    EXPECT_EQ(thrownBy<SortformerError>([&] {
        unloaded.processComplete(talk(2.0), std::nullopt, std::nullopt, true, {});
    }).kind(),
        SortformerError::Kind::notInitialized);

    // Cancelled from the callback of the second chunk: the third is never run.
    auto const diarizer = loadedSortformer();
    std::stop_source stop;
    // The stop is requested inside the callback and noticed before the next chunk. 12 s of audio
    // hold well over two chunks, so there is a third one to prevent.
    EXPECT_THROW(diarizer->processComplete(
                     talk(12.0), std::nullopt, std::nullopt, true,
                     [&](std::int64_t, std::int64_t, std::int64_t n) {
                         if (n == 2)
                             stop.request_stop();
                     },
                     stop.get_token()),
        lumora::CancelledError);
    // The two chunks remain counted, but none of their rows reach the frame count or the timeline:
    // a cancelled run leaves no partial result there.
    EXPECT_EQ(diarizer->streamPosition().chunksRun, 2);
    EXPECT_EQ(diarizer->numFramesProcessed(), 0);
    EXPECT_EQ(diarizer->timeline()->numFrames(), 0);

    lumora::test::TemporaryFolder folder { "sortformer-whole" };
    // This overload takes a file path. The file was never written, and the test leaves the type of
    // the exception open.
    EXPECT_ANY_THROW(diarizer->processComplete(folder.path() / "missing.wav", std::nullopt, true, {}));
}

} // namespace
} // namespace velquor
