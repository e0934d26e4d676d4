// One suite for the shared dictation capture on every audio-engine backend, so the simulated microphone cannot drift
// from a sound server's. A backend's test helper is built with no arguments and offers hardware() and screens(),
// makeEngine(), microphoneUID() of a listed microphone at deviceRate() that plays a 440 Hz tone,
// removeMicrophone(), which takes that microphone away as unplugging it would, and openStreams(), the number of
// streams recording from the backend's microphones (what the desktop shows as an application recording).
#pragma once

#include "audio/DictationAudioSession.hpp"
#include "runtime/Clock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora::conformance {

// Frames as the capture thread hands them over; the test waits for what it expects, never for a time.
class CapturedFrames {
public:
    DictationAudioSession::Consumer consumer()
    {
        return [this](DictationAudioFrame const& frame) {
            std::lock_guard lock(mutex_);
            frames_.push_back(frame);
            arrived_.notify_all();
        };
    }
    // Waits until the 16 kHz bytes hold `samples` samples; a copy of the frames so far.
    std::vector<DictationAudioFrame> waitForSamples(std::size_t samples)
    {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return samplesLocked() >= samples; });
        return frames_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        frames_.clear();
    }

private:
    std::size_t samplesLocked() const
    {
        std::size_t samples = 0;
        for (auto const& frame : frames_) {
            samples += frame.pcm16k.size() / 2;
        }
        return samples;
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<DictationAudioFrame> frames_; // guarded by mutex_
};

template <typename Backend>
class CaptureConformance : public ::testing::Test {
protected:
    static constexpr std::size_t oneSecond = 16000; // samples at 16 kHz

    // The tone's frequency in the 16 kHz bytes, from its rising zero crossings over the last half second.
    static double toneFrequency(std::vector<DictationAudioFrame> const& frames)
    {
        std::vector<std::int16_t> samples;
        for (auto const& frame : frames) {
            auto const at = samples.size();
            samples.resize(at + frame.pcm16k.size() / 2);
            std::memcpy(samples.data() + at, frame.pcm16k.data(), frame.pcm16k.size() / 2 * 2);
        }
        std::size_t const window = std::min<std::size_t>(samples.size(), 8000);
        int rising = 0;
        for (std::size_t i = samples.size() - window + 1; i < samples.size(); ++i) {
            rising += samples[i - 1] < 0 && samples[i] >= 0 ? 1 : 0;
        }
        return window == 0 ? 0.0 : rising * 16000.0 / double(window);
    }

    Backend backend;
    ManualClock clock;
    CapturedFrames frames; // outlives the session, whose capture thread hands frames to it until it stops
    DictationAudioSession session { { [this] { return backend.makeEngine(); }, backend.hardware(), backend.screens(),
        clock, nullptr, nullptr } };
};

TYPED_TEST_SUITE_P(CaptureConformance);

TYPED_TEST_P(CaptureConformance, TheMicrophonesAudioComesAtItsRateAndAsSixteenKilohertzBytes)
{
    this->session.start({ this->backend.microphoneUID() }, {}, this->frames.consumer());
    ASSERT_TRUE(this->session.isRunning());
    auto const captured = this->frames.waitForSamples(this->oneSecond);
    ASSERT_FALSE(captured.empty());

    std::uint64_t deviceFrames = 0;
    std::size_t samples = 0;
    for (auto const& frame : captured) {
        ASSERT_EQ(frame.buffer->format().sampleRate, this->backend.deviceRate()) << "the device's own buffers";
        deviceFrames += frame.buffer->frameLength();
        samples += frame.pcm16k.size() / 2;
    }
    ASSERT_GE(samples, this->oneSecond);
    double const expected = double(deviceFrames) * 16000.0 / this->backend.deviceRate();
    EXPECT_NEAR(double(samples), expected, 2048.0) << "converted to 16 kHz, less what the resampler holds back";
    EXPECT_NEAR(this->toneFrequency(captured), 440.0, 15.0) << "the tone keeps its pitch";

    this->session.stop();
    EXPECT_FALSE(this->session.isRunning());

    this->frames.clear();
    this->session.start({ this->backend.microphoneUID() }, {}, this->frames.consumer());
    EXPECT_FALSE(this->frames.waitForSamples(1).empty()) << "a capture starts again after a stop";
    this->session.stop();
}

TYPED_TEST_P(CaptureConformance, AMicrophoneThatGoesAwayIsADeviceChangeAndTheCaptureStillStops)
{
    this->session.start({ this->backend.microphoneUID() }, {}, this->frames.consumer());
    ASSERT_FALSE(this->frames.waitForSamples(1).empty());
    this->clock.advance(std::chrono::seconds(2)); // past the settling of the start
    std::mutex mutex;
    std::condition_variable told;
    bool changed = false;
    auto* engine = this->session.engine();
    ASSERT_NE(engine, nullptr);
    auto const observer = engine->addConfigurationChangeObserver([&] {
        std::lock_guard lock(mutex);
        changed = true;
        told.notify_all();
    });

    this->backend.removeMicrophone();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(told.wait_for(lock, std::chrono::seconds(20), [&] { return changed; }));
    }
    EXPECT_TRUE(this->session.takeDeviceChanged());
    engine->removeConfigurationChangeObserver(observer);
    this->session.stop();
    EXPECT_FALSE(this->session.isRunning());
}

TYPED_TEST_P(CaptureConformance, AStoppedCaptureRecordsNothingUntilTheNextStart)
{
    auto const before = this->backend.openStreams();
    for (int capture = 0; capture < 2; ++capture) {
        this->frames.clear();
        this->session.start({ this->backend.microphoneUID() }, {}, this->frames.consumer());
        ASSERT_FALSE(this->frames.waitForSamples(1).empty());
        EXPECT_EQ(this->backend.openStreams(), before + 1) << "capture " << capture;

        this->session.stop();
        // A sound server may take a moment to drop the stream: wait for it, within the suite's bound.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (this->backend.openStreams() != before && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(this->backend.openStreams(), before) << "the stream closes with capture " << capture;
    }
}

REGISTER_TYPED_TEST_SUITE_P(CaptureConformance, TheMicrophonesAudioComesAtItsRateAndAsSixteenKilohertzBytes,
    AMicrophoneThatGoesAwayIsADeviceChangeAndTheCaptureStillStops, AStoppedCaptureRecordsNothingUntilTheNextStart);

} // namespace lumora::conformance
