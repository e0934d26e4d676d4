// One suite for every audio output, so the simulated device cannot drift from a sound server's. A backend's test
// helper offers:
//   std::shared_ptr<AudioOutput> makeOutput();
//   Heard listen(double seconds);   // what the device gave out over the next `seconds` of its audio
//   double reactionSeconds() const; // audio that may pass before a start or a stop is heard
#pragma once

#include "platform/audio/AudioPlayer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

namespace lumora::audio::conformance {

// Mono samples of what a device gave out.
struct Heard {
    std::vector<float> samples;
    double sampleRate = 0;
};

// A sine tone of `hz` at half of full scale, in 44.1 kHz stereo floats: the server converts it to its own format.
inline std::shared_ptr<AudioPCMBuffer const> toneSound(double hz, double seconds)
{
    constexpr double rate = 44100;
    auto const frames = static_cast<std::uint32_t>(seconds * rate);
    auto sound = AudioPCMBuffer::make({ rate, 2, SampleType::float32 }, frames);
    auto samples = sound->floatSamples();
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        auto const value = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * frame / rate));
        samples[sound->sampleIndex(frame, 0)] = value;
        samples[sound->sampleIndex(frame, 1)] = value;
    }
    sound->setFrameLength(frames);
    return sound;
}

inline double rootMeanSquare(Heard const& heard)
{
    double sum = 0;
    for (float sample : heard.samples) {
        sum += double(sample) * sample;
    }
    return heard.samples.empty() ? 0 : std::sqrt(sum / double(heard.samples.size()));
}

// The amplitude of the `hz` component (its correlation with a sine and a cosine of that frequency).
inline double toneAmplitude(Heard const& heard, double hz)
{
    double sine = 0;
    double cosine = 0;
    for (std::size_t i = 0; i < heard.samples.size(); ++i) {
        auto const phase = 2 * std::numbers::pi * hz * double(i) / heard.sampleRate;
        sine += heard.samples[i] * std::sin(phase);
        cosine += heard.samples[i] * std::cos(phase);
    }
    return heard.samples.empty() ? 0 : 2 * std::hypot(sine, cosine) / double(heard.samples.size());
}

// Nearly all the energy is the tone's: a pure sine of amplitude A has a root mean square of A / sqrt(2).
inline bool hearsTone(Heard const& heard, double hz)
{
    auto const amplitude = toneAmplitude(heard, hz);
    return amplitude > 0.1 && amplitude > 0.9 * std::numbers::sqrt2 * rootMeanSquare(heard);
}

inline bool isSilent(Heard const& heard) { return rootMeanSquare(heard) < 0.01; }

template <typename Backend>
class AudioOutputConformance : public ::testing::Test {
protected:
    static constexpr double windowSeconds = 0.05;
    static constexpr int settledWindows = 4;

    // Listens window by window until `condition` holds for one, for at most `extraSeconds` and the backend's reaction
    // time; the audio listened to before it held, or nothing.
    std::optional<double> listenUntil(std::function<bool(Heard const&)> const& condition, double extraSeconds)
    {
        double listened = 0;
        do {
            if (condition(backend.listen(windowSeconds))) {
                return listened;
            }
            listened += windowSeconds;
        } while (listened < extraSeconds + backend.reactionSeconds());
        return std::nullopt;
    }
    std::optional<double> untilTone(double hz)
    {
        return listenUntil([hz](Heard const& heard) { return hearsTone(heard, hz); }, 0);
    }
    // `playingSeconds`: what remains of the sound when it ends by itself. Silence counts once it lasts a few windows:
    // on a busy machine a stream can run dry for a moment and go on.
    std::optional<double> untilSilence(double playingSeconds = 0)
    {
        int silentWindows = 0;
        return listenUntil(
            [&silentWindows](Heard const& heard) {
                silentWindows = isSilent(heard) ? silentWindows + 1 : 0;
                return silentWindows == settledWindows;
            },
            playingSeconds + settledWindows * windowSeconds);
    }

    Backend backend;
};

TYPED_TEST_SUITE_P(AudioOutputConformance);

TYPED_TEST_P(AudioOutputConformance, AStartedSoundIsHeardUntilItsEnd)
{
    auto output = this->backend.makeOutput();
    output->start(toneSound(880, 0.6));
    ASSERT_TRUE(this->untilTone(880)) << "the tone never came out";
    auto const heard = this->backend.listen(0.2);
    EXPECT_TRUE(hearsTone(heard, 880));
    EXPECT_NEAR(toneAmplitude(heard, 880), 0.5, 0.15) << "the sound's own level";
    EXPECT_LT(toneAmplitude(heard, 440), 0.02);

    ASSERT_TRUE(this->untilSilence(0.6)) << "the sound did not end";
    EXPECT_TRUE(isSilent(this->backend.listen(0.3))) << "nothing plays after the end";
}

TYPED_TEST_P(AudioOutputConformance, StopEndsTheSoundEarly)
{
    auto output = this->backend.makeOutput();
    output->start(toneSound(660, 5));
    ASSERT_TRUE(this->untilTone(660));
    output->stop();
    ASSERT_TRUE(this->untilSilence()) << "the sound went on after the stop";
    EXPECT_TRUE(isSilent(this->backend.listen(0.3)));
    output->stop(); // a second stop is harmless
}

TYPED_TEST_P(AudioOutputConformance, StartsAgainAfterAStopAndAfterTheEnd)
{
    auto output = this->backend.makeOutput();
    output->start(toneSound(550, 5));
    ASSERT_TRUE(this->untilTone(550));
    output->stop();
    ASSERT_TRUE(this->untilSilence());

    output->start(toneSound(550, 0.3));
    ASSERT_TRUE(this->untilTone(550)) << "after a stop";
    ASSERT_TRUE(this->untilSilence(0.3));

    output->start(toneSound(550, 5));
    ASSERT_TRUE(this->untilTone(550)) << "after the end";
    output->stop();
}

TYPED_TEST_P(AudioOutputConformance, ASecondStartReplacesTheSoundThatPlays)
{
    auto output = this->backend.makeOutput();
    output->start(toneSound(440, 5));
    ASSERT_TRUE(this->untilTone(440));
    output->start(toneSound(1000, 5));
    ASSERT_TRUE(this->untilTone(1000)) << "the second sound never came out alone";
    auto const heard = this->backend.listen(0.3);
    EXPECT_TRUE(hearsTone(heard, 1000));
    EXPECT_LT(toneAmplitude(heard, 440), 0.02) << "the first sound still plays";
    output->stop();
}

TYPED_TEST_P(AudioOutputConformance, DestroyingTheOutputWhileItPlaysEndsTheSound)
{
    auto output = this->backend.makeOutput();
    output->start(toneSound(770, 5));
    ASSERT_TRUE(this->untilTone(770));
    output.reset();
    ASSERT_TRUE(this->untilSilence());
}

REGISTER_TYPED_TEST_SUITE_P(AudioOutputConformance, AStartedSoundIsHeardUntilItsEnd, StopEndsTheSoundEarly,
    StartsAgainAfterAStopAndAfterTheEnd, ASecondStartReplacesTheSoundThatPlays,
    DestroyingTheOutputWhileItPlaysEndsTheSound);

} // namespace lumora::audio::conformance
