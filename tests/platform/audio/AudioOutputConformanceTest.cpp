// The audio-output conformance suite on the simulated device, which hears its sound by the manual clock.
#include "platform/audio/AudioOutputConformance.hpp"
#include "platform/audio/SimulatedAudioOutput.hpp"
#include "runtime/Clock.hpp"

#include <chrono>

namespace lumora::audio {
namespace {

// Stands in for a listener: it works out from the clock and the output's recorded state which
// samples would have sounded, then moves the clock on.
struct SimulatedOutputBackend {
    std::shared_ptr<AudioOutput> makeOutput()
    {
        auto output = std::make_shared<SimulatedAudioOutput>(clock);
        // Held weakly, so the test owns the output. When the test resets its pointer the output is
        // gone, and listen() must then find silence.
        made = output;
        return output;
    }

    // Channel 0 of the sound over the next `seconds` of the clock: nothing once stopped, past the end, or gone.
    conformance::Heard listen(double seconds)
    {
        auto const window = std::chrono::nanoseconds(std::llround(seconds * 1e9));
        auto const output = made.lock();
        auto const sound = output ? output->sound() : nullptr;
        double const rate = sound ? sound->format().sampleRate : 44100;
        // Starts as silence, and samples are overwritten only while the sound plays. A window of
        // 0.05 s at 44.1 kHz has 2205 samples.
        conformance::Heard heard { std::vector<float>(std::size_t(std::llround(seconds * rate)), 0.0f), rate };
        if (output && sound && output->startedAt() && !output->wasStopped()) {
            // Nanoseconds since the start become a frame number: 50 ms in, the window begins at
            // frame 2205.
            auto const first = std::llround(double((clock.uptime() - *output->startedAt()).count()) * rate / 1e9);
            for (std::size_t i = 0; i < heard.samples.size(); ++i) {
                auto const frame = first + std::int64_t(i);
                if (frame < std::int64_t(sound->frameLength())) {
                    heard.samples[i] = sound->sampleAsFloat(std::uint32_t(frame), 0);
                }
            }
        }
        // Advanced after the window is filled, so the samples cover the time from now on and the
        // next call continues where this one ends.
        clock.advance(window);
        return heard;
    }
    // A start or stop takes effect at once here, so the suite's wait for a tone comes down to a
    // single window.
    double reactionSeconds() const { return 0; }

    ManualClock clock;
    std::weak_ptr<SimulatedAudioOutput> made;
};

TEST(SimulatedAudioOutput, KeepsTheSoundItsStartAndItsStopForThePage)
{
    ManualClock clock;
    SimulatedAudioOutput output(clock);
    EXPECT_FALSE(output.isPlaying());
    EXPECT_EQ(output.durationSeconds(), 0);

    auto const tone = conformance::toneSound(440, 2);
    clock.advance(std::chrono::seconds(3));
    output.start(tone);
    EXPECT_EQ(output.sound(), tone);
    EXPECT_DOUBLE_EQ(output.durationSeconds(), 2);
    // The start is kept as clock uptime, not as a time relative to the output's creation.
    EXPECT_EQ(output.startedAt(), std::chrono::seconds(3));
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(output.isPlaying());
    EXPECT_DOUBLE_EQ(output.positionSeconds(), 0.5);

    output.stop();
    EXPECT_TRUE(output.wasStopped());
    EXPECT_FALSE(output.isPlaying());
    // A stop puts the position back to 0, whereas running past the end, below, leaves it at the
    // full duration.
    EXPECT_EQ(output.positionSeconds(), 0);
    EXPECT_EQ(output.sound(), tone) << "what played stays for the page";

    output.start(tone);
    clock.advance(std::chrono::seconds(5));
    // The second start clears the stop mark, while the count of starts runs on across the stop.
    EXPECT_FALSE(output.wasStopped());
    EXPECT_FALSE(output.isPlaying()) << "past its end";
    EXPECT_DOUBLE_EQ(output.positionSeconds(), 2);
    EXPECT_EQ(output.startCount(), 2);
}

} // namespace
} // namespace lumora::audio

namespace lumora::audio::conformance {
INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, AudioOutputConformance, SimulatedOutputBackend);
} // namespace lumora::audio::conformance
