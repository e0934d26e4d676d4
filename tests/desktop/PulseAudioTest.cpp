// The PulseAudio microphone under the test desktop's server, whose "virtual_mic" source plays what the test writes
// into its pipe.
#include "desktop/DesktopSession.hpp"
#include "platform/audio/AudioError.hpp"
#include "platform/audio/AudioHardwareConformance.hpp"
#include "platform/audio/PulseAudioEngine.hpp"
#include "platform/audio/PulseAudioHardware.hpp"
#include "support/ChildProcess.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <future>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace lumora::audio {
namespace {

using namespace std::chrono_literals;

// The test server, whose default input is its pipe microphone.
struct PulseHardwareBackend {
    // Throws because GoogleTest's fatal assertions cannot be used in a constructor; the suite's
    // test then fails with this message.
    PulseHardwareBackend()
        : server(PulseAudioHardware::connect(test::DesktopSession::shared().pulseServer()))
    {
        if (!server) {
            throw std::runtime_error("no PulseAudio server on the test desktop");
        }
    }
    AudioHardware& hardware() { return *server; }

    std::shared_ptr<PulseAudioHardware> server;
};

// Each test makes a new connection to the shared server, so whatever a test changes there has to
// be put back for the next one.
class PulseMicrophone : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = test::DesktopSession::shared().pulseServer();
        hardware = PulseAudioHardware::connect(server);
        ASSERT_TRUE(hardware) << "no PulseAudio server at " << server;
    }

    // Asks for the device list anew on each call, so sources that were loaded or unloaded
    // meanwhile are taken into account. A list that cannot be read counts as an empty one, and the
    // result is then the same as for an unknown name.
    std::optional<AudioDeviceID> deviceNamed(std::string const& uid)
    {
        for (auto id : hardware->deviceIDs().value_or(std::vector<AudioDeviceID> {})) {
            if (hardware->uid(id) == uid) {
                return id;
            }
        }
        return std::nullopt;
    }

    // Needs at least one argument: after the insertion, `arguments[1]` is the subcommand, which
    // the failure message shows. A failed assertion here leaves only this helper, and the test
    // goes on.
    void pactl(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "pactl");
        test::ChildProcess process({ arguments, { { "PULSE_SERVER", server } }, false, false, std::nullopt });
        ASSERT_EQ(process.wait(20s), 0) << arguments[1];
    }

    std::string server;
    std::shared_ptr<PulseAudioHardware> hardware;
};

TEST_F(PulseMicrophone, TheInputsAreTheSourcesWithTheirNamesWithoutTheMonitorsOfOutputs)
{
    auto const mic = deviceNamed("virtual_mic");
    ASSERT_TRUE(mic);
    EXPECT_FALSE(deviceNamed("silent.monitor")) << "an output's monitor is no microphone";
    EXPECT_EQ(hardware->defaultInputDevice(), mic);
    EXPECT_EQ(hardware->inputStreamCount(*mic), 1u);
    EXPECT_FALSE(hardware->name(*mic).value_or("").empty());
    // Index 0 and index 1 both give a volume on this one-channel source, and index 2 is past its
    // last channel.
    EXPECT_EQ(hardware->inputVolume(*mic, 0), 1.0f);
    EXPECT_EQ(hardware->inputVolume(*mic, 1), 1.0f) << "its one channel";
    EXPECT_FALSE(hardware->inputVolume(*mic, 2));
    EXPECT_FALSE(hardware->name(999'999));
    EXPECT_EQ(hardware->nativeFormat(*mic), (AudioFormat { 16000, 1, SampleType::float32 }));
}

TEST_F(PulseMicrophone, ANewDefaultInputIsSeenAndTellsAnEngineFollowingTheDefault)
{
    PulseAudioEngine engine(hardware);
    std::promise<void> changed;
    auto notified = changed.get_future();
    std::once_flag once;
    // Loading the source and making it the default may each cause a notification. A second
    // `set_value` would throw, so only the first one reaches the promise.
    engine.addConfigurationChangeObserver([&] { std::call_once(once, [&] { changed.set_value(); }); });
    pactl({ "load-module", "module-null-source", "source_name=second_mic" });
    pactl({ "set-default-source", "second_mic" });
    EXPECT_EQ(notified.wait_for(20s), std::future_status::ready);
    auto const second = deviceNamed("second_mic");
    EXPECT_TRUE(second);
    EXPECT_EQ(hardware->defaultInputDevice(), second);
    // No device was ever set on this engine, so it reports the new default.
    EXPECT_EQ(engine.currentInputDevice(), second);
    // The default goes back before its source is unloaded, because other tests on this server
    // expect "virtual_mic" there.
    pactl({ "set-default-source", "virtual_mic" });
    pactl({ "unload-module", "module-null-source" });
    EXPECT_FALSE(deviceNamed("second_mic"));
}

TEST_F(PulseMicrophone, CaptureDeliversTheMicrophonesAudioAtItsRateToTheTap)
{
    PulseAudioEngine engine(hardware);
    EXPECT_FALSE(engine.setCurrentInputDevice(999'999));
    auto const mic = deviceNamed("virtual_mic");
    ASSERT_TRUE(mic);
    ASSERT_TRUE(engine.setCurrentInputDevice(*mic));
    auto const format = engine.inputFormat();
    ASSERT_EQ(format, (AudioFormat { 16000, 1, SampleType::float32 }));
    // The tap's rate has to match the input's: 48000 against 16000 is refused. The refusal must
    // leave the engine able to take the valid tap below.
    EXPECT_THROW(engine.installTap(1600, { 48000, 1, SampleType::float32 }, [](auto const&) {}), AudioError);

    std::mutex mutex;
    std::condition_variable loud;
    float peak = 0; // guarded by mutex
    // Every buffer must hold exactly 1600 frames, 0.1 s at 16 kHz. The peak is shared with the
    // waiting test thread, hence the lock.
    engine.installTap(1600, format, [&](std::shared_ptr<AudioPCMBuffer const> const& buffer) {
        EXPECT_EQ(buffer->frameLength(), 1600u);
        EXPECT_EQ(buffer->format(), format);
        std::scoped_lock lock(mutex);
        for (float sample : buffer->floatSamples()) {
            peak = std::max(peak, std::abs(sample));
        }
        loud.notify_all();
    });
    engine.start();

    // Half a second of a 440 Hz tone at half scale, then silence: a pipe source gives nothing once its writer stops.
    std::vector<std::int16_t> samples(16000);
    // 16384 of 32768 is half scale, so the peak should come close to 0.5, and the test waits for
    // 0.4 to leave some room. The 8000 samples after the tone keep the zeros the vector was made
    // with.
    for (std::size_t i = 0; i < 8000; ++i) {
        samples[i] = std::int16_t(16384 * std::sin(2 * std::numbers::pi * 440 * double(i) / 16000));
    }
    int const pipe = ::open(test::DesktopSession::shared().microphonePipe().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(pipe, 0);
    // A write to a full pipe blocks until the server reads from it, so the 32000 bytes go out on a
    // thread of their own while the test waits for the peak.
    std::jthread writer([&] {
        auto const bytes = samples.size() * sizeof samples[0];
        EXPECT_EQ(::write(pipe, samples.data(), bytes), ssize_t(bytes));
    });
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(loud.wait_for(lock, 20s, [&] { return peak > 0.4f; })) << "peak " << peak;
    }
    // The tap refers to `mutex`, `loud` and `peak`, which are declared after the engine and so are
    // destroyed before it. Stopping here ends the capture while they still exist.
    engine.stop();
    // The descriptor may be closed only once the write has returned.
    writer.join();
    ::close(pipe);
}

} // namespace
} // namespace lumora::audio

namespace lumora::audio::conformance {
// Runs the shared hardware suite against the backend above, connected to the real server.
INSTANTIATE_TYPED_TEST_SUITE_P(Pulse, AudioHardwareConformance, PulseHardwareBackend);
} // namespace lumora::audio::conformance
