// One suite for every system-audio service, so the simulated one cannot drift from a sound server's. A backend's
// test helper offers:
//   std::shared_ptr<SystemAudioService> service();
//   void play(double hz, double seconds); // a tone on the output everything plays on, at half of full scale
//   void removeOutput();                  // the machine is left without an output
//   void endServer();                     // the running stream dies under the capture
#pragma once

#include "platform/audio/AudioOutputConformance.hpp"
#include "platform/audio/SystemAudioService.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace lumora::audio::conformance {

// The rate also sets the length of the windows `hearsTone` examines, and the format the first test
// expects must agree with the rate and channel count here.
inline SystemAudioStreamConfiguration const meetingConfiguration { 48000, 1,
    "com.orvalin.desktop.meeting.system-audio" };

// What a stream handed over, and where, as its handlers saw it.
class HeardStream {
public:
    // The handler keeps a pointer to this object, which must therefore outlive the stream. The
    // tests declare it before the stream, so the stream is destroyed first. The same holds for
    // `onStop`.
    SystemAudioService::BufferHandler onBuffer()
    {
        return [this](CaptureSampleBuffer const& buffer) {
            // Sixteen bytes hold the longest thread name Linux allows, with its closing zero. The
            // name has to be read here, on the thread that delivers the buffer.
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            std::lock_guard lock(mutex_);
            threadNames_.emplace_back(name);
            threads_.push_back(std::this_thread::get_id());
            // A buffer without a format still gets an entry, so the formats, threads and names
            // keep one entry for each buffer.
            formats_.push_back(buffer.formatDescription().value_or(AudioFormat {}));
            // Stays true once set, so one late buffer is remembered however many calls follow. It
            // is decided under the lock that also guards `stopped_`.
            afterStop_ = afterStop_ || stopped_;
            // Reads the bytes as 32-bit floats, whatever format the buffer states; the first test
            // checks the format separately.
            auto const* floats = reinterpret_cast<float const*>(buffer.bytes().data());
            samples_.insert(samples_.end(), floats, floats + buffer.bytes().size() / sizeof(float));
            ++buffers_;
            changed_.notify_all();
        };
    }
    SystemAudioService::StopHandler onStop()
    {
        return [this](AudioError const&) {
            std::lock_guard lock(mutex_);
            // Counted rather than flagged, so that a stream reporting its death twice is caught.
            ++stops_;
            stopped_ = true;
            changed_.notify_all();
        };
    }

    // Waits for audio in which the tone is heard, through at most `seconds` of the stream's audio.
    bool hearsTone(double hz, double seconds)
    {
        // Start of the window being examined, counted in samples from the stream's beginning, so
        // audio that came before this call is searched too.
        std::size_t examined = 0;
        // A tenth of a second, which is 4800 samples at 48000 Hz.
        auto const window = std::size_t(0.1 * meetingConfiguration.sampleRate);
        std::unique_lock lock(mutex_);
        while (examined < std::size_t(seconds * meetingConfiguration.sampleRate)) {
            // A guard only: each wait ends with the next buffer.
            if (!changed_.wait_for(
                    lock, std::chrono::seconds(20), [&] { return samples_.size() >= examined + window; })) {
                // The wait ran out before a full window had come, so the stream has stalled.
                return false;
            }
            // Copies the window while the lock is held, since a new buffer could otherwise move
            // the samples.
            Heard heard { { samples_.begin() + long(examined), samples_.begin() + long(examined + window) },
                meetingConfiguration.sampleRate };
            if (conformance::hearsTone(heard, hz)) {
                return true;
            }
            // Windows overlap by half, starting at 0, 2400, 4800 and so on. A tone of at least
            // 0.15 seconds thus fills one window completely, wherever it begins.
            examined += window / 2;
        }
        return false;
    }
    bool waitForBuffers(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        // Counts from the stream's first buffer, not from this call, so it returns at once when
        // enough have already come.
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return buffers_ >= count; });
    }
    bool waitForStop()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return stops_ > 0; });
    }
    // From here on a buffer is a fault.
    void markStopped()
    {
        std::lock_guard lock(mutex_);
        // Leaves `stops_` alone, so a stop the test asked for can be told from one the stream
        // reported.
        stopped_ = true;
    }

    std::size_t buffers() const
    {
        std::lock_guard lock(mutex_);
        return buffers_;
    }
    int stops() const
    {
        std::lock_guard lock(mutex_);
        return stops_;
    }
    bool bufferAfterStop() const
    {
        std::lock_guard lock(mutex_);
        return afterStop_;
    }
    std::vector<AudioFormat> formats() const
    {
        std::lock_guard lock(mutex_);
        // Returns a copy, which the caller can walk without the lock while buffers still arrive.
        return formats_;
    }
    std::vector<std::thread::id> threads() const
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    std::vector<std::string> threadNames() const
    {
        std::lock_guard lock(mutex_);
        return threadNames_;
    }

private:
    // Mutable so that the const readers above can lock it. The handlers run on the stream's thread
    // and the waits on the test's.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // guards: every member below
    std::vector<float> samples_;
    std::vector<AudioFormat> formats_;
    std::vector<std::thread::id> threads_;
    std::vector<std::string> threadNames_;
    std::size_t buffers_ = 0;
    int stops_ = 0;
    bool stopped_ = false;
    bool afterStop_ = false;
};

template <typename Backend>
class SystemAudioConformance : public ::testing::Test {
protected:
    std::unique_ptr<SystemAudioStream> start(HeardStream& heard)
    {
        auto const displays = backend.service()->shareableDisplays();
        if (displays.empty()) {
            ADD_FAILURE() << "no display to record";
            // The failure is recorded but does not end the test, so callers must check the stream
            // before using it.
            return nullptr;
        }
        return backend.service()->startStream(displays.front(), meetingConfiguration, heard.onBuffer(), heard.onStop());
    }

    Backend backend;
};

// The backends are named where the suite is instantiated, so this header depends on none of them.
TYPED_TEST_SUITE_P(SystemAudioConformance);

TYPED_TEST_P(SystemAudioConformance, AStreamHearsWhatPlaysInItsFormatOnItsOwnThread)
{
    HeardStream heard;
    auto stream = this->start(heard);
    ASSERT_TRUE(stream);
    this->backend.play(1000, 3);
    EXPECT_TRUE(heard.hearsTone(1000, 10));
    // Stopped before the records are compared, so that they no longer grow.
    stream->stop();
    AudioFormat const expected { 48000, 1, SampleType::float32, true };
    for (auto const& format : heard.formats()) {
        ASSERT_EQ(format, expected);
    }
    auto const threads = heard.threads();
    ASSERT_FALSE(threads.empty());
    for (auto const& thread : threads) {
        ASSERT_EQ(thread, threads.front()) << "one thread hands every buffer over";
    }
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    // Names and threads are recorded together, so the check above that threads is not empty covers
    // this access too.
    EXPECT_EQ(heard.threadNames().front(), "system-audio");
}

TYPED_TEST_P(SystemAudioConformance, NoOutputLeavesNothingToShare)
{
    EXPECT_EQ(this->backend.service()->shareableDisplays().size(), 1u);
    this->backend.removeOutput();
    EXPECT_TRUE(this->backend.service()->shareableDisplays().empty());
}

TYPED_TEST_P(SystemAudioConformance, AStreamThatDiesSaysSoOnceAndHandsNothingOverAfter)
{
    HeardStream heard;
    auto stream = this->start(heard);
    ASSERT_TRUE(stream);
    this->backend.play(1000, 1);
    // Makes sure the stream was really delivering before it is made to die.
    ASSERT_TRUE(heard.waitForBuffers(1));
    this->backend.endServer();
    ASSERT_TRUE(heard.waitForStop());
    // Stopping a stream that is already dead must not report a second stop, which the count below
    // would show.
    stream->stop();
    EXPECT_EQ(heard.stops(), 1);
    EXPECT_FALSE(heard.bufferAfterStop());
}

TYPED_TEST_P(SystemAudioConformance, NoBufferArrivesOnceStopHasReturned)
{
    HeardStream heard;
    auto stream = this->start(heard);
    ASSERT_TRUE(stream);
    this->backend.play(1000, 2);
    ASSERT_TRUE(heard.waitForBuffers(2));
    stream->stop();
    // Set only after `stop` has returned: a buffer delivered while it was still running is
    // allowed.
    heard.markStopped();
    // Gives a stream that wrongly kept running something to deliver.
    this->backend.play(1000, 1);
    // A later stream's first buffer comes after any the first one could still have sent.
    HeardStream next;
    auto again = this->start(next);
    ASSERT_TRUE(again);
    this->backend.play(500, 1);
    ASSERT_TRUE(next.waitForBuffers(1));
    again->stop();
    EXPECT_FALSE(heard.bufferAfterStop());
    EXPECT_EQ(heard.stops(), 0) << "a stop asked for is not a death";
}

// Each test of the suite has to be listed here as well; GoogleTest rejects one that is defined but
// left out.
REGISTER_TYPED_TEST_SUITE_P(SystemAudioConformance, AStreamHearsWhatPlaysInItsFormatOnItsOwnThread,
    NoOutputLeavesNothingToShare, AStreamThatDiesSaysSoOnceAndHandsNothingOverAfter,
    NoBufferArrivesOnceStopHasReturned);

} // namespace lumora::audio::conformance
