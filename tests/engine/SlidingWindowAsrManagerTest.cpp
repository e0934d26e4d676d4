/*
 * Drives the sliding window manager end to end with synthetic tones, where a tone at a given frame
 * stands for a known token. A typical test builds a manager through the fixture, takes an update
 * reader, starts streaming, feeds samples, and then compares the updates, the transcripts and the
 * log. One frame is 1280 samples, or 0.08 s, and by default a window needs its 11 s chunk and 2 s
 * of right context before it is decoded. Decoding runs beside the test, so the tests wait on
 * updates.next() or finish() before they look at results.
 */
#include "engine/SlidingWindowFixture.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/asr/streaming/SlidingWindowAsrError.hpp"
#include "runtime/Errors.hpp"

#include <future>
#include <stdexcept>

namespace velquor {
namespace {

using test::Spoken;
using test::streamSamples;
using test::Tone;
using test::toneAudio;

// Start of a token spoken at `frame`, with the one frame of emission delay.
double timedAt(std::int64_t frame) { return static_cast<double>(frame - 1) * 0.08; }

class SlidingWindowManager : public test::SlidingWindowTest { };

// Default geometry: chunk 176,000, contexts 32,000 samples each.
TEST_F(SlidingWindowManager, WindowsWaitForTheirRightContextAndSitOnTheStreamsTimeLine)
{
    // Declared before the manager, whose bundle is wrapped by this recorder, so the recorder
    // outlives it.
    test::WindowLengths windows;
    auto manager = makeManager(SlidingWindowAsrConfig::defaults(), [&](AsrModels& bundle) { windows.wrap(bundle); });
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    // Frame 200 is 16 s: only in the second window, which starts at 144,000 samples = frame 112.5.
    auto const audio = toneAudio(30, { { Tone::hello, 10 }, { Tone::world, 200 } });

    // The first window needs 176,000 + 32,000 = 208,000 samples. This call stops one short, and
    // the next one adds the missing sample.
    streamSamples(*manager, audio, 0, 207999);
    streamSamples(*manager, audio, 207999, 208000);
    auto const first = updates.next();
    ASSERT_TRUE(first);
    // 208,000 samples are 162.5 frames, rounded up to 163, and 163 * 1280 = 208,640.
    EXPECT_EQ(windows.seen(), (std::vector<std::int64_t> { 208640 }))
        << "one window, from 0, once 208,000 samples are in, aligned to whole frames";
    EXPECT_EQ(first->tokenIds, (std::vector<std::int64_t> { Tone::hello }));
    ASSERT_EQ(first->tokenTimings.size(), 1u);
    // The tone at frame 10 is timed at 9 * 0.08 = 0.72 s.
    EXPECT_DOUBLE_EQ(first->tokenTimings[0].startTime, timedAt(10));
    EXPECT_EQ(first->tokens(), (std::vector<std::string> { " hello" }));

    // The second chunk runs from 176,000 to 352,000. With a context on either side the window
    // covers 144,000 to 384,000, which is 240,000 samples and needs no rounding.
    streamSamples(*manager, audio, 208000, audio.size());
    auto const second = updates.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(windows.seen(), (std::vector<std::int64_t> { 208640, 240000 })) << "9 s to 24 s";
    EXPECT_EQ(second->tokenIds, (std::vector<std::int64_t> { Tone::world }));
    ASSERT_EQ(second->tokenTimings.size(), 1u);
    // The expected time is 199 * 0.08 = 15.92 s. The half frame in the window's start at 112.5 is
    // dropped, and rounding it up would time the token one frame late.
    EXPECT_DOUBLE_EQ(second->tokenTimings[0].startTime, timedAt(200)) << "shifted by 112 frames, not 113";

    EXPECT_EQ(lumora::syncWait(manager->finish()), "hello world");
    // The flush takes what is left after 352,000 and puts the usual left context before it:
    // 320,000 to 480,000 is 160,000 samples, or 125 whole frames.
    EXPECT_EQ(windows.seen(), (std::vector<std::int64_t> { 208640, 240000, 160000 }))
        << "the flush decodes 20 s to 30 s as the last chunk";
}

TEST_F(SlidingWindowManager, OneLargeBufferGivesEveryCompleteWindowInOrder)
{
    test::WindowLengths windows;
    auto manager = makeManager(SlidingWindowAsrConfig::defaults(), [&](AsrModels& bundle) { windows.wrap(bundle); });
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    auto const audio = toneAudio(40, { { Tone::hello, 10 }, { Tone::world, 200 }, { Tone::the, 350 } });
    // The last argument is the buffer size, so the whole 40 s arrive as a single buffer. Three
    // windows become complete at 208,000, 384,000 and 560,000 samples; a fourth would need 736,000
    // and there are 640,000.
    streamSamples(*manager, audio, 0, audio.size(), audio.size());

    std::vector<std::vector<std::int64_t>> tokens;
    for (int i = 0; i < 3; ++i) {
        auto update = updates.next();
        ASSERT_TRUE(update);
        tokens.push_back(update->tokenIds);
    }
    EXPECT_EQ(tokens, (std::vector<std::vector<std::int64_t>> { { Tone::hello }, { Tone::world }, { Tone::the } }));
    EXPECT_EQ(windows.seen(), (std::vector<std::int64_t> { 208640, 240000, 240000 }));
    EXPECT_EQ(lumora::syncWait(manager->finish()), "hello world the");
}

TEST_F(SlidingWindowManager, FiveSecondsAreOneLastChunkAtTheFinish)
{
    test::WindowLengths windows;
    auto manager = makeManager(SlidingWindowAsrConfig::defaults(), [&](AsrModels& bundle) { windows.wrap(bundle); });
    manager->startStreaming();
    auto const audio = toneAudio(5, { { Tone::hello, 10 }, { Tone::world, 40 } });
    // Buffers of 160 samples, far smaller than a frame, must add up without loss. The 80,000
    // samples stay below the 208,000 of a first window, so nothing is decoded before finish().
    streamSamples(*manager, audio, 0, audio.size(), 160);

    EXPECT_EQ(lumora::syncWait(manager->finish()), "hello world");
    EXPECT_EQ(windows.seen(), (std::vector<std::int64_t> { 80640 })) << "80,000 samples, aligned to whole frames";
}

// Both tokens lie in the first window's right context, which the second window decodes again as its chunk.
TEST_F(SlidingWindowManager, TokensOfTheOverlapAreKeptOnce)
{
    auto manager = makeManager();
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    // The right context of the first window spans 11 s to 13 s; frames 145 and 152 lie at 11.6 s
    // and 12.16 s. The 24 s of audio are exactly enough for two windows.
    auto const audio = toneAudio(24, { { Tone::hello, 145 }, { Tone::world, 152 }, { Tone::the, 250 } });
    streamSamples(*manager, audio, 0, audio.size());

    auto const first = updates.next();
    auto const second = updates.next();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->tokenIds, (std::vector<std::int64_t> { Tone::hello, Tone::world }));
    EXPECT_EQ(second->tokenIds, (std::vector<std::int64_t> { Tone::the })) << "hello world removed as repeated";
    // The flush window starts at sample 320,000, which is frame 250, so "the" is decoded within
    // its left context again and must still appear once.
    EXPECT_EQ(lumora::syncWait(manager->finish()), "hello world the");
}

// The designed decoder adds one to its state per step and projects the token it was fed: the second window's first
// decoder step shows what it inherited. The first window's last projection is kept, so its last token is not fed
// again.
TEST_F(SlidingWindowManager, TheNextWindowContinuesFromTheLastTokenAndItsState)
{
    // One decoder step: the number of the window it ran in, the token fed to it, and the first
    // value of its incoming hidden state.
    struct Step {
        int window;
        std::int64_t token;
        double hidden;
    };
    // The hooks are stored in the models and run while the manager decodes, so the counter, the
    // list and the mutex are held by shared pointers and live as long as either side needs them.
    auto const preprocessorCalls = std::make_shared<std::atomic<int>>(0);
    auto const steps = std::make_shared<std::vector<Step>>();
    auto const mutex = std::make_shared<std::mutex>();
    auto manager = makeManager(SlidingWindowAsrConfig::defaults(), [&](AsrModels& bundle) {
        // The preprocessor runs once for a window, so its call count tells the decoder hook which
        // window a step belongs to.
        bundle.preprocessor
            = test::interposed(bundle.preprocessor, [preprocessorCalls](int, auto const&) { ++*preprocessorCalls; });
        bundle.decoder = test::interposed(
            bundle.decoder, [preprocessorCalls, steps, mutex](int, lumora::coreml::MLFeatureProvider const& input) {
                std::lock_guard lock(*mutex);
                steps->push_back({ preprocessorCalls->load(),
                    static_cast<std::int64_t>(input.featureValue("targets")->multiArrayValue()->value(0)),
                    input.featureValue("h_in")->multiArrayValue()->value(0) });
            });
    });
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    // Frame 120 is in the first chunk and also in the second window's left context, which starts
    // at frame 112.5. If "world" were fed again, it would show up as the first step of window 2.
    auto const audio = toneAudio(24, { { Tone::hello, 10 }, { Tone::world, 120 }, { Tone::the, 200 } });
    streamSamples(*manager, audio, 0, audio.size());
    // Both updates are awaited before the steps are read, so the second window has finished
    // decoding. finish() is not called, which keeps a flush out of the list.
    ASSERT_TRUE(updates.next() && updates.next());

    std::lock_guard lock(*mutex);
    auto const second = std::find_if(steps->begin(), steps->end(), [](Step const& step) { return step.window == 2; });
    ASSERT_NE(second, steps->end());
    EXPECT_EQ(second->token, Tone::the) << "the second window's own token, not the first window's last again";
    // The count is one step for priming, one for "hello" and one for "world", at one added per
    // step. A decoder reset between the windows would show a lower number.
    EXPECT_EQ(second->hidden, 3.0) << "the state after priming and two tokens, not a fresh one";
}

TEST_F(SlidingWindowManager, ASecondConfirmedWindowPromotesTheFirstsText)
{
    auto manager = makeManager();
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    auto const audio = toneAudio(24, { { Tone::hello, 10 }, { Tone::world, 200 } });

    // Exactly one window's worth of audio, so no second window can change the transcripts while
    // they are read below.
    streamSamples(*manager, audio, 0, 208000);
    auto const first = updates.next();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isConfirmed);
    EXPECT_GT(first->confidence, 0.99F);
    // A confirmed window is not moved to the confirmed transcript at once: its text stays volatile
    // until a later confirmed window replaces it. The transcripts are read right after next(), so
    // they must be up to date by the time an update is delivered.
    EXPECT_EQ(manager->confirmedTranscript(), "");
    EXPECT_EQ(manager->volatileTranscript(), "hello");

    streamSamples(*manager, audio, 208000, audio.size());
    auto const second = updates.next();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isConfirmed);
    EXPECT_EQ(manager->confirmedTranscript(), "hello");
    EXPECT_EQ(manager->volatileTranscript(), "world");
}

TEST_F(SlidingWindowManager, UnconfirmedWindowsKeepEveryWindowsTextUntilOneIsConfirmed)
{
    auto manager = makeManager();
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    auto const audio = toneAudio(
        35, { { Tone::hello, 10, test::quietTone }, { Tone::world, 200, test::quietTone }, { Tone::the, 350 } });

    // 384,000 samples complete two windows and no third, which holds the manager in the state
    // where both quiet windows are unconfirmed.
    streamSamples(*manager, audio, 0, 384000);
    auto const first = updates.next();
    auto const second = updates.next();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->isConfirmed || second->isConfirmed);
    EXPECT_LT(second->confidence, 0.85F);
    EXPECT_EQ(manager->volatileTranscript(), "hello world") << "the first window's text is not dropped";
    EXPECT_EQ(manager->confirmedTranscript(), "");
    EXPECT_TRUE(loggedContaining("): low confidence - updated volatile 'world'"));

    // The full 35 s are 560,000 samples, just enough for the third window, whose tone has normal
    // loudness.
    streamSamples(*manager, audio, 384000, audio.size());
    auto const third = updates.next();
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->isConfirmed);
    EXPECT_EQ(manager->confirmedTranscript(), "hello world") << "confirmation promotes all of it";
    EXPECT_EQ(manager->volatileTranscript(), "the");
}

TEST_F(SlidingWindowManager, AWindowWithoutTextHasTheLowestConfidenceAndStaysVolatile)
{
    auto manager = makeManager();
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    // 13 s are 208,000 samples of silence, so one window is decoded and gives no tokens. It must
    // still produce an update, or next() below would wait without end.
    auto const audio = toneAudio(13, {});
    streamSamples(*manager, audio, 0, audio.size());

    auto const update = updates.next();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->text, "");
    EXPECT_EQ(update->confidence, 0.1F);
    EXPECT_FALSE(update->isConfirmed);
    EXPECT_TRUE(update->tokenIds.empty() && update->tokenTimings.empty());
    // The flush finds no text either, and an empty result is a normal return here, not an error.
    EXPECT_EQ(lumora::syncWait(manager->finish()), "");
}

struct ConfirmationCase {
    char const* name;
    double chunkSeconds; // the first window comes at chunk + 2 s
    float amplitude;
    bool confirmed;
    std::string logPart;
};

class SlidingWindowConfirmation : public test::SlidingWindowTest,
                                  public testing::WithParamInterface<ConfirmationCase> { };

// Confirmation takes two conditions, a confidence that reaches the threshold and enough audio so
// far, and the log line tells which one was missing.
TEST_P(SlidingWindowConfirmation, NeedsConfidenceAndEnoughAudioInTotal)
{
    auto const& row = GetParam();
    // custom() keeps the 2 s contexts and the 10 s minimum. A 7.5 s chunk therefore gives its
    // first window at 9.5 s, below the minimum, and a 10 s chunk gives it at 12 s, above it.
    auto manager = makeManager(SlidingWindowAsrConfig::custom(row.chunkSeconds, 0.85));
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    // The audio ends where the first window is complete, so the update read below belongs to that
    // window.
    auto const audio
        = toneAudio(row.chunkSeconds + 2, { { Tone::hello, 10, row.amplitude }, { Tone::world, 20, row.amplitude } });
    streamSamples(*manager, audio, 0, audio.size());

    auto const update = updates.next();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->text, "hello world");
    EXPECT_EQ(update->isConfirmed, row.confirmed);
    EXPECT_TRUE(loggedContaining(row.logPart)) << row.logPart;
}

// The first row fails on length with loud tones, the third on loudness with enough audio, and the
// second meets both conditions.
INSTANTIATE_TEST_SUITE_P(SlidingWindowAsrManager, SlidingWindowConfirmation,
    testing::Values(ConfirmationCase { "NineAndAHalfSeconds", 7.5, 0.3F, false,
                        "): insufficient context (9.5s) - updated volatile 'hello world'" },
        ConfirmationCase {
            "TwelveSeconds", 10.0, 0.3F, true, ", 12.0s context): promoted to confirmed; new volatile 'hello world'" },
        ConfirmationCase {
            "TwelveSecondsQuietly", 10.0, test::quietTone, false, "): low confidence - updated volatile" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(SlidingWindowManager, NoAudioFinishesEmpty)
{
    auto manager = makeManager();
    manager->startStreaming();
    EXPECT_EQ(lumora::syncWait(manager->finish()), "");
    EXPECT_TRUE(logged("Final transcription: 0 characters"));
}

// The encoder of the designed bundle, failing at the calls `failing` names (all when empty).
std::function<void(AsrModels&)> encoderFailingAt(std::vector<int> failing)
{
    // The list is captured by value because the returned function is called after this one has
    // returned. Calls are counted from 1, and with one encoder call per window the call number is
    // the window number.
    return [failing](AsrModels& bundle) {
        bundle.encoder = test::interposed(bundle.encoder, [failing](int call, auto const&) {
            if (failing.empty() || std::find(failing.begin(), failing.end(), call) != failing.end()) {
                throw std::runtime_error("encoder fault at call " + std::to_string(call));
            }
        });
    };
}

// The second window, 9 s to 24 s, fails. "world" at 16 s lies in that window alone and is lost,
// while "sat" at 20.4 s is also in the third window, which starts at 20 s.
TEST_F(SlidingWindowManager, AFailedWindowIsCountedAndTheNextStartsFromAFreshState)
{
    auto manager = makeManager(SlidingWindowAsrConfig::defaults(), encoderFailingAt({ 2 }));
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    // "sat" lies in the failed second window and in the third's left context, which only a fresh state decodes.
    auto const audio
        = toneAudio(40, { { Tone::hello, 10 }, { Tone::world, 200 }, { Tone::sat, 255 }, { Tone::the, 350 } });
    streamSamples(*manager, audio, 0, audio.size());

    // finish() returns the text that survived and does not throw, since some windows succeeded;
    // the loss is reported in the log.
    EXPECT_EQ(lumora::syncWait(manager->finish()), "hello sat the");
    EXPECT_TRUE(logged("Model processing error (window failure #1): Model processing failed: encoder fault at call 2"));
    EXPECT_TRUE(logged("Recovering from model processing error - resetting decoder state"));
    EXPECT_TRUE(logged("Successfully reset decoder state during error recovery"));
    EXPECT_TRUE(logged("1 window(s) failed during streaming; transcript may be missing segments"));
    auto const all = drained(updates);
    ASSERT_EQ(all.size(), 3u) << "the first, the third and the flush";
    // The third window gives "sat" along with its own token. A decoder that went on from the old
    // state would have skipped the left context and with it "sat".
    EXPECT_EQ(all[1].tokenIds, (std::vector<std::int64_t> { Tone::sat, Tone::the }));
}

// 13 s give one regular window and one flush window, so the encoder is called twice, and the error
// that reaches the caller is that of call 2.
TEST_F(SlidingWindowManager, WhenEveryWindowFailsFinishThrowsTheLastError)
{
    auto manager = makeManager(SlidingWindowAsrConfig::defaults(), encoderFailingAt({}));
    manager->startStreaming();
    auto const audio = toneAudio(13, { { Tone::hello, 10 } });
    streamSamples(*manager, audio, 0, audio.size());

    try {
        lumora::syncWait(manager->finish());
        FAIL() << "finish() returned";
    } catch (SlidingWindowAsrError const& error) {
        EXPECT_EQ(error.kind(), SlidingWindowAsrError::Kind::modelProcessingFailed);
        EXPECT_EQ(error.errorDescription(), "Model processing failed: encoder fault at call 2");
    }
    EXPECT_TRUE(logged("All 2 window(s) failed to process; throwing last error instead of returning an empty "
                       "transcript"));
}

// make gets the good audio by reference, so a row can either return a bad buffer or spoil samples
// inside the tones. conversionFails tells whether the log must report an error.
struct BadWindowBufferCase {
    char const* name;
    std::function<std::shared_ptr<lumora::audio::AudioPCMBuffer const>(std::vector<float>&)> make;
    bool conversionFails;
};

class SlidingWindowBadInput : public test::SlidingWindowTest,
                              public testing::WithParamInterface<BadWindowBufferCase> { };

// The bad buffer comes first; the tones after it still make their window.
TEST_P(SlidingWindowBadInput, LeavesTheRestOfTheStreamIntact)
{
    auto const& row = GetParam();
    auto manager = makeManager();
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    auto audio = toneAudio(13, { { Tone::hello, 10 }, { Tone::world, 20 } });
    // make runs before the tones are streamed, so changes it makes to the audio are part of what
    // the manager receives.
    manager->streamAudio(row.make(audio));
    streamSamples(*manager, audio, 0, audio.size());

    auto const update = updates.next();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->text, "hello world");
    EXPECT_TRUE(update->isConfirmed);
    ASSERT_EQ(update->tokenTimings.size(), 2u);
    // The bad buffer must add no samples of its own. Had it added some, both tones would be timed
    // later than 0.72 s and 1.52 s.
    EXPECT_DOUBLE_EQ(update->tokenTimings[0].startTime, timedAt(10)) << "no frame of the tone is lost";
    EXPECT_DOUBLE_EQ(update->tokenTimings[1].startTime, timedAt(20));
    EXPECT_EQ(loggedContaining("Audio buffer processing error: Audio buffer processing failed: "), row.conversionFails);
    EXPECT_EQ(logged("Recovering from audio buffer error"), row.conversionFails);
}

INSTANTIATE_TEST_SUITE_P(SlidingWindowAsrManager, SlidingWindowBadInput,
    testing::Values(BadWindowBufferCase { "Empty", [](std::vector<float>&) { return test::monoBuffer({}); }, false },
        BadWindowBufferCase { "NoRate",
            [](std::vector<float>&) {
                auto buffer
                    = lumora::audio::AudioPCMBuffer::make({ 0, 1, lumora::audio::SampleType::float32, false }, 160);
                // With its length set the buffer holds 160 frames, so it is the rate of 0 that
                // makes it fail and not a lack of audio.
                buffer->setFrameLength(160);
                return std::shared_ptr<lumora::audio::AudioPCMBuffer const>(buffer);
            },
            true },
        // Not-a-number samples inside both tones, as zeros they change nothing.
        BadWindowBufferCase { "NotANumberInsideTheTones",
            [](std::vector<float>& audio) {
                // Index 13,300 lies in frame 10, which covers 12,800 to 14,079. The infinity below
                // goes into frame 20 in the same way.
                audio[10 * 1280 + 500] = std::numeric_limits<float>::quiet_NaN();
                audio[20 * 1280 + 700] = std::numeric_limits<float>::infinity();
                return test::monoBuffer({});
            },
            false }),
    [](auto const& info) { return std::string(info.param.name); });

// Asking for a second update stream makes it the current one and ends the first. Stopping a read
// on the old stream must not close the new one.
TEST_F(SlidingWindowManager, OnlyTheCurrentReaderGetsUpdatesAndAnEarlierReaderStoppingLeavesItThem)
{
    auto manager = makeManager();
    auto earlier = manager->transcriptionUpdates();
    auto current = manager->transcriptionUpdates();
    std::stop_source stopping;
    // The stop is requested before the read, so next() throws at once and does not wait for an
    // update.
    stopping.request_stop();
    EXPECT_THROW(earlier.next(stopping.get_token()), lumora::CancelledError);

    manager->startStreaming();
    auto const audio = toneAudio(13, { { Tone::hello, 10 } });
    streamSamples(*manager, audio, 0, audio.size());
    lumora::syncWait(manager->finish());

    EXPECT_EQ(earlier.next(), std::nullopt) << "the stopped stream has ended";
    auto const updates = drained(current);
    ASSERT_EQ(updates.size(), 2u) << "the window and the flush";
    EXPECT_EQ(updates[0].text, "hello");
}

TEST_F(SlidingWindowManager, CancelEndsTheUpdateStreamAndFinishDoesNot)
{
    auto manager = makeManager();
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    auto const audio = toneAudio(13, { { Tone::hello, 10 } });
    streamSamples(*manager, audio, 0, audio.size());
    EXPECT_EQ(lumora::syncWait(manager->finish()), "hello");
    // Takes the window's update and the flush's, so that neither is left for the readers made
    // below.
    ASSERT_TRUE(updates.next() && updates.next());

    std::stop_source stopped;
    stopped.request_stop();
    auto kept = manager->transcriptionUpdates();
    // A stopped read tells an open stream from an ended one without blocking: the open one throws
    // CancelledError, the ended one would return nothing.
    EXPECT_THROW(kept.next(stopped.get_token()), lumora::CancelledError) << "still open after finish()";

    // A new reader is needed because the stopped read has ended the one before. cancel() must then
    // end this one from the manager's side.
    auto open = manager->transcriptionUpdates();
    manager->cancel();
    EXPECT_EQ(open.next(), std::nullopt);
    EXPECT_TRUE(logged("SlidingWindowAsrManager cancelled"));
}

TEST_F(SlidingWindowManager, AudioAfterFinishIsDropped)
{
    auto manager = makeManager();
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    auto const first = toneAudio(13, { { Tone::hello, 10 } });
    streamSamples(*manager, first, 0, first.size());
    EXPECT_EQ(lumora::syncWait(manager->finish()), "hello");

    auto const more = toneAudio(13, { { Tone::world, 10 } });
    streamSamples(*manager, more, 0, more.size());
    // A second finish() returns the same text again. The 13 s streamed in between would have been
    // enough for a window had they been accepted.
    EXPECT_EQ(lumora::syncWait(manager->finish()), "hello");
    EXPECT_EQ(drained(updates).size(), 2u) << "the window and the flush, nothing of the later audio";
}

TEST_F(SlidingWindowManager, AWindowDecodingDuringAResetIsDroppedAndTheNewUtteranceStartsAtZero)
{
    // Two promises fix the order of events: entered tells the test that the first window is inside
    // the encoder, and released lets that window go on.
    std::promise<void> entered;
    std::promise<void> released;
    // A shared future can be copied, which the hook needs because it captures its own copy.
    auto const release = released.get_future().share();
    auto manager = makeManager(SlidingWindowAsrConfig::defaults(), [&](AsrModels& bundle) {
        bundle.encoder = test::interposed(bundle.encoder, [&entered, release](int call, auto const&) {
            // The first call alone takes part. Setting the promise again in a later call would
            // throw, and the new utterance's window must pass without waiting.
            if (call == 1) {
                entered.set_value();
                release.wait();
            }
        });
    });
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    auto const before = toneAudio(13, { { Tone::hello, 10 } });
    streamSamples(*manager, before, 0, before.size());
    // Waiting here makes sure that reset() falls in the middle of a decode and not before it. The
    // release has to come after the reset for the same reason.
    entered.get_future().wait();

    manager->reset();
    released.set_value();
    auto const after = toneAudio(13, { { Tone::world, 10 } });
    streamSamples(*manager, after, 0, after.size());

    auto const update = updates.next();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->tokenIds, (std::vector<std::int64_t> { Tone::world }))
        << "the window from before the reset is gone";
    ASSERT_EQ(update->tokenTimings.size(), 1u);
    // The time is 0.72 s, as if the first 13 s had not been streamed. A sample position kept
    // across the reset would push it back by their length.
    EXPECT_DOUBLE_EQ(update->tokenTimings[0].startTime, timedAt(10)) << "on the new utterance's time line";
    EXPECT_EQ(manager->volatileTranscript(), "world");
    EXPECT_EQ(lumora::syncWait(manager->finish()), "world");
    EXPECT_TRUE(logged("SlidingWindowAsrManager reset for source: microphone"));
}

TEST_F(SlidingWindowManager, StartingIsRefusedWithoutAValidWindowOrARecogniserOrWhileAStreamRuns)
{
    // Turns the outcome of a start into text, the exception's message or "started", so the
    // refusals can be compared directly.
    auto const startError = [](SlidingWindowAsrManager& manager) -> std::string {
        try {
            manager.startStreaming(AudioSource::system);
        } catch (std::exception const& error) {
            return error.what();
        }
        return "started";
    };
    SlidingWindowAsrManager unloaded(SlidingWindowAsrConfig::defaults(), &test::asrTestExecutor());
    EXPECT_EQ(startError(unloaded), "AsrManager not initialized. Call initialize() first.");
    auto tooLong = SlidingWindowAsrConfig::defaults();
    tooLong.chunkSeconds = 11.5;
    SlidingWindowAsrManager invalid(tooLong, &test::asrTestExecutor());
    // This manager has no recogniser either, so getting the configuration error shows which of the
    // two checks runs first. Its window is 2 + 11.5 + 2 = 15.5 s, over the 15 s limit.
    EXPECT_TRUE(startError(invalid).starts_with("Invalid configuration: ")) << "checked before the recogniser";

    auto manager = makeManager();
    EXPECT_EQ(startError(*manager), "started");
    EXPECT_EQ(manager->source(), AudioSource::system);
    // The running stream's source is named in the refusal, and the refused start must leave that
    // stream usable, as the finish() below shows.
    EXPECT_EQ(startError(*manager), "A stream already exists for source: system");
    EXPECT_EQ(lumora::syncWait(manager->finish()), "");

    manager->cleanup();
    EXPECT_TRUE(logged("SlidingWindowAsrManager resources cleaned up"));
    // cleanup() takes the recogniser away, so the manager is back to the refusal of one that was
    // not initialised.
    EXPECT_EQ(startError(*manager), "AsrManager not initialized. Call initialize() first.");
}

TEST_F(SlidingWindowManager, AManagerNobodyHoldsEndsItsInputAndItsUpdates)
{
    // release() takes the manager out of the fixture's holder and into a plain unique_ptr, so the
    // reset below runs its destructor with no finish() or cancel() before it.
    std::unique_ptr<SlidingWindowAsrManager> manager(makeManager().release());
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    auto const audio = toneAudio(13, { { Tone::hello, 10 } });
    streamSamples(*manager, audio, 0, audio.size());
    manager.reset();

    // The reader outlives the manager. Updates delivered before the end are read and ignored, and
    // the loop ends when the stream does; a stream left open would hang the test here.
    while (updates.next()) { }
    SUCCEED() << "the stream ended once the manager and its task were gone";
}

} // namespace
} // namespace velquor
