// The capture suite on the test desktop's PulseAudio server, with a tone source at 48 kHz as the microphone.
#include "audio/CaptureConformance.hpp"
#include "desktop/DesktopSession.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/PulseAudioEngine.hpp"
#include "platform/audio/PulseAudioHardware.hpp"
#include "support/ChildProcess.hpp"

#include <stdexcept>

namespace lumora {
namespace {

using namespace std::chrono_literals;

// The tone source is loaded into the shared server when the backend is made and unloaded when it
// goes, so each test of the suite finds a fresh one.
struct PulseCaptureBackend {
    PulseCaptureBackend()
        : server(test::DesktopSession::shared().pulseServer())
    {
        test::ChildProcess load(
            { { "pactl", "load-module", "module-sine-source", "source_name=tone_mic", "rate=48000", "frequency=440" },
                { { "PULSE_SERVER", server } }, false, true, std::nullopt });
        // pactl prints the index of the new module. It is kept so that exactly this module is
        // unloaded later, and not others of the same kind.
        auto const index = load.readLine(20s);
        if (load.wait(20s) != 0 || !index) {
            throw std::runtime_error("pactl could not load a tone source");
        }
        module = *index;
        // Connected after the load, so that its first device list holds the tone source.
        pulse = audio::PulseAudioHardware::connect(server);
        if (!pulse) {
            throw std::runtime_error("no PulseAudio server at " + server);
        }
    }
    // Does nothing if a test has already removed the microphone.
    ~PulseCaptureBackend() { removeMicrophone(); }

    audio::AudioHardware const& hardware() const { return *pulse; }
    audio::ScreenInventory const& screens() const { return noScreens; }
    std::unique_ptr<audio::AudioEngine> makeEngine() { return std::make_unique<audio::PulseAudioEngine>(pulse); }
    std::string microphoneUID() const { return "tone_mic"; }
    // Record streams on the server, as its own list shows them.
    int openStreams() const
    {
        // Each non-empty line is one record stream. All streams on the server count, whichever
        // client opened them, so the number tells whether a capture really closed its own.
        test::ChildProcess list({ { "pactl", "list", "short", "source-outputs" }, { { "PULSE_SERVER", server } }, false,
            true, std::nullopt });
        int streams = 0;
        while (auto const line = list.readLine(20s)) {
            streams += line->empty() ? 0 : 1;
        }
        if (list.wait(20s) != 0) {
            throw std::runtime_error("pactl could not list the record streams");
        }
        return streams;
    }
    // Has to agree with the `rate=48000` given when the source is loaded.
    double deviceRate() const { return 48000; }
    // May be called in the middle of a test, to take the device away from a running capture, and
    // again by the destructor. The empty index marks the module as gone.
    void removeMicrophone()
    {
        if (module.empty()) {
            return;
        }
        test::ChildProcess unload(
            { { "pactl", "unload-module", module }, { { "PULSE_SERVER", server } }, false, false, std::nullopt });
        // A non-fatal check, so that the index is cleared even when the unload fails and the
        // destructor does not try a second time.
        EXPECT_EQ(unload.wait(20s), 0);
        module.clear();
    }

    std::string server;
    std::string module;
    std::shared_ptr<audio::PulseAudioHardware> pulse;
    audio::InMemoryAudioHardware noScreens;
};

} // namespace
} // namespace lumora

namespace lumora::conformance {
// Runs the shared capture suite with this backend, its engines recording from the real server.
INSTANTIATE_TYPED_TEST_SUITE_P(Pulse, CaptureConformance, PulseCaptureBackend);
} // namespace lumora::conformance
