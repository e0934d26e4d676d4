// Observers and the consumer may stop the shared capture from inside their call: the capture never calls out or
// joins its thread while holding its start/stop lock. Before, each case below hung the process.
#include "audio/DictationAudioSession.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace lumora {
namespace {

using namespace std::chrono_literals;

audio::AudioFormat const reentryStereo48k { 48000, 2, audio::SampleType::float32 };

class DictationAudioSessionReentry : public ::testing::Test {
protected:
    ManualClock clock;
    audio::InMemoryAudioHardware hardware;
    DictationAudioSession session { { [this] {
                                         return std::make_unique<audio::SourceAudioEngine>(
                                             audio::GeneratedAudioSource::sine(reentryStereo48k, 30.0, 440.0, 0.3),
                                             audio::SourceAudioEngine::Pacing::asFastAsConsumed, clock);
                                     },
        hardware, hardware, clock } };
    std::mutex mutex;
    std::vector<bool> told; // guarded by mutex

    void observe(std::function<void(bool)> also)
    {
        session.setObserver(
            [this, also](bool running) {
                {
                    std::lock_guard lock(mutex);
                    told.push_back(running);
                }
                also(running);
            },
            "test");
    }
    std::vector<bool> observed()
    {
        std::lock_guard lock(mutex);
        return told;
    }
};

TEST_F(DictationAudioSessionReentry, AnObserverThatStopsWhenToldFalse)
{
    observe([this](bool running) {
        if (!running) {
            session.stop();
        }
    });
    session.start({}, {}, [](DictationAudioFrame const&) {});
    session.stop(); // deadlocked before
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(observed(), (std::vector<bool> { true, false }));
}

TEST_F(DictationAudioSessionReentry, AnObserverThatStopsWhenToldTrue)
{
    observe([this](bool running) {
        if (running) {
            session.stop();
        }
    });
    session.start({}, {}, [](DictationAudioFrame const&) {}); // deadlocked before
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(observed(), (std::vector<bool> { true, false }));
}

TEST_F(DictationAudioSessionReentry, AConsumerThatStopsOnTheCaptureThread)
{
    std::promise<void> stopped;
    auto done = stopped.get_future();
    std::atomic<int> frames = 0;
    observe([](bool) {});
    session.start({}, {}, [this, &stopped, &frames](DictationAudioFrame const&) {
        if (++frames == 3) {
            session.stop();
            stopped.set_value();
        }
    });
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(observed(), (std::vector<bool> { true, false }));

    // The capture thread that stopped itself is joined by the next start.
    std::promise<void> again;
    auto restarted = again.get_future();
    std::atomic<bool> first = true;
    session.start({}, {}, [&](DictationAudioFrame const&) {
        if (first.exchange(false)) {
            again.set_value();
        }
    });
    EXPECT_EQ(restarted.wait_for(10s), std::future_status::ready);
    session.stop();
    EXPECT_EQ(frames.load(), 3);
}

// The consumer stops the capture while the start's observers are still being told: the stop is heard after the start,
// never before it, so no observer is left believing a stopped capture runs.
TEST_F(DictationAudioSessionReentry, AStopOnTheCaptureThreadIsHeardAfterTheStart)
{
    std::promise<void> stopped;
    auto const consumerStopped = stopped.get_future().share();
    // Told first ("a" sorts before "test"): holds the start's telling until the consumer's stop has returned.
    session.setObserver(
        [consumerStopped](bool running) {
            if (running) {
                consumerStopped.wait_for(10s);
            }
        },
        "a");
    observe([](bool) {});
    std::atomic<bool> first = true;
    session.start({}, {}, [this, &stopped, &first](DictationAudioFrame const&) {
        if (first.exchange(false)) {
            session.stop();
            stopped.set_value();
        }
    });
    ASSERT_EQ(consumerStopped.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(observed(), (std::vector<bool> { true, false }));
}

} // namespace
} // namespace lumora
