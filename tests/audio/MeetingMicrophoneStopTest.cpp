// The meeting's microphone over the real shared capture and the simulated input: the meeting stopping the capture
// from its own callbacks neither deadlocks nor reports its own stop as a lost microphone.
#include "audio/DictationAudioSession.hpp"
#include "meetings/LiveMeetingAudioCapture.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace lumora {
namespace {

using namespace std::chrono_literals;

class MeetingMicrophoneStopTest : public ::testing::Test {
protected:
    ManualClock clock;
    audio::InMemoryAudioHardware hardware;
    audio::SourceAudioEngine* engine = nullptr;
    DictationAudioSession session { { [this] {
                                         // Ten minutes of a tone, delivered as fast as the capture takes it.
                                         auto made = std::make_unique<audio::SourceAudioEngine>(
                                             audio::GeneratedAudioSource::sine(
                                                 { 48000, 2, audio::SampleType::float32 }, 600.0, 440.0, 0.3),
                                             audio::SourceAudioEngine::Pacing::asFastAsConsumed, clock);
                                         engine = made.get();
                                         return made;
                                     },
        hardware, hardware, clock } };
    LiveMeetingAudioCapture capture { session, [] { return std::vector<std::string> {}; } };

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t chunks = 0; // guarded by mutex
    std::vector<std::string> failures; // guarded by mutex

    LiveMeetingAudioCapture::ChunkConsumer counting(std::function<void()> afterFirst = nullptr)
    {
        return [this, afterFirst](PCMBytes const& chunk) {
            EXPECT_FALSE(chunk.empty());
            bool first = false;
            {
                std::lock_guard lock(mutex);
                first = ++chunks == 1;
                changed.notify_all();
            }
            if (first && afterFirst) {
                afterFirst();
            }
        };
    }
    LiveMeetingAudioCapture::CauseHandler recording(std::function<void()> then = nullptr)
    {
        return [this, then](std::string const& cause) {
            {
                std::lock_guard lock(mutex);
                failures.push_back(cause);
            }
            if (then) {
                then();
            }
        };
    }
    bool waitForChunks(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return chunks >= count; });
    }
    std::vector<std::string> failuresSoFar()
    {
        std::lock_guard lock(mutex);
        return failures;
    }
};

// The meeting ends from its chunk consumer, on the capture thread: the engine cannot join its own thread there.
TEST_F(MeetingMicrophoneStopTest, StopFromTheChunkConsumerEndsTheCaptureWithoutAFailure)
{
    capture.openMicrophone(counting([this] { capture.stop(); }), recording());
    ASSERT_TRUE(waitForChunks(1));
    engine->waitUntilSourceDrained();

    EXPECT_FALSE(session.isRunning());
    EXPECT_FALSE(capture.microphoneOpen());
    EXPECT_TRUE(failuresSoFar().empty()) << "the meeting's own stop is not a lost microphone";

    // The capture is whole again: the next meeting gets audio.
    capture.openMicrophone(counting(), recording());
    EXPECT_TRUE(waitForChunks(3));
    capture.stop();
    EXPECT_FALSE(session.isRunning());
    EXPECT_TRUE(failuresSoFar().empty());
}

// The first chunk, and the stop in it, may come before openMicrophone has returned: that stop still ends the capture,
// and the closed meeting leaves no observer behind.
TEST_F(MeetingMicrophoneStopTest, StopFromAChunkBeforeTheOpenReturnsEndsTheCapture)
{
    std::promise<void> consumerStopped;
    auto const stopped = consumerStopped.get_future().share();
    // Told on the opening thread before the open returns: the open waits there until the consumer has stopped.
    session.setObserver(
        [stopped](bool running) {
            if (running) {
                stopped.wait_for(10s);
            }
        },
        "test");
    capture.openMicrophone(counting([this, &consumerStopped] {
        capture.stop();
        consumerStopped.set_value();
    }),
        recording());
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);

    EXPECT_FALSE(session.isRunning());
    EXPECT_FALSE(capture.microphoneOpen());

    session.start({}, {}, [](DictationAudioFrame const&) {});
    session.stop();
    EXPECT_TRUE(failuresSoFar().empty()) << "another client's stop is not the closed meeting's";
}

// Another client stops the shared capture under the meeting (a recogniser releasing it): the meeting hears of it
// once, and its failure handler closes the meeting's capture from inside the capture's stop.
TEST_F(MeetingMicrophoneStopTest, LostMicrophoneIsReportedOnceAndTheHandlerMayStopTheCapture)
{
    capture.openMicrophone(counting(), recording([this] { capture.stop(); }));
    ASSERT_TRUE(waitForChunks(1));

    session.stop();

    EXPECT_EQ(failuresSoFar(), std::vector<std::string> { LiveMeetingAudioCapture::microphoneClosedCause });
    EXPECT_FALSE(capture.microphoneOpen());
    EXPECT_FALSE(session.isRunning());

    // The observer is gone: a later capture and its stop are not reported to the old meeting.
    session.start({}, {}, [](DictationAudioFrame const&) {});
    session.stop();
    EXPECT_EQ(failuresSoFar().size(), 1U);
}

} // namespace
} // namespace lumora
