// The system-audio conformance suite on a PulseAudio server of its own: a null sink "speaker" is the default output,
// and what plays on it is recorded from its monitor.
#include "desktop/DisposablePulseServer.hpp"
#include "platform/audio/PulseAudioOutput.hpp"
#include "platform/audio/PulseConnection.hpp"
#include "platform/audio/PulseSystemAudioService.hpp"
#include "platform/audio/SystemAudioConformance.hpp"

namespace lumora::audio {
namespace {

struct PulseSystemAudioBackend {
    PulseSystemAudioBackend()
    {
        if (!connection) {
            throw std::runtime_error("no PulseAudio server at " + server.address());
        }
    }
    std::shared_ptr<SystemAudioService> service() { return pulse; }
    void play(double hz, double seconds) { output->start(conformance::toneSound(hz, seconds)); }
    void removeOutput()
    {
        output->stop();
        server.unload(speaker);
    }
    void endServer() { server.end(); }

    DisposablePulseServer server;
    std::string speaker = server.loadSpeaker();
    std::shared_ptr<PulseConnection> connection = PulseConnection::connect(server.address());
    std::shared_ptr<PulseSystemAudioService> pulse = std::make_shared<PulseSystemAudioService>(connection);
    std::unique_ptr<PulseAudioOutput> output = std::make_unique<PulseAudioOutput>(connection);
};

} // namespace
} // namespace lumora::audio

namespace lumora::audio::conformance {
INSTANTIATE_TYPED_TEST_SUITE_P(Pulse, SystemAudioConformance, PulseSystemAudioBackend);
} // namespace lumora::audio::conformance
