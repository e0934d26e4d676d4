// The system-audio conformance suite on the simulated service, which plays what the test gives it.
#include "platform/audio/SystemAudioConformance.hpp"
#include "platform/audio/SimulatedSystemAudioService.hpp"

#include <cmath>
#include <numbers>

namespace lumora::audio {
namespace {

struct SimulatedSystemAudioBackend {
    std::shared_ptr<SystemAudioService> service() { return simulated; }
    void play(double hz, double seconds)
    {
        // Uses the rate of `meetingConfiguration`, so one second is 48000 samples.
        std::vector<float> samples(std::size_t(seconds * 48000));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // At 1000 Hz a cycle takes 48 samples, and sample 12 is its peak of 0.5, half of full
            // scale.
            samples[i] = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(i) / 48000));
        }
        simulated->play(samples);
    }
    void removeOutput() { simulated->setDisplays({}); }
    // The kind and text are free to choose, as the suite's stop handler ignores the error it gets.
    void endServer() { simulated->die(AudioError(AudioError::Kind::serverUnreachable, "simulated")); }

    std::shared_ptr<SimulatedSystemAudioService> simulated = std::make_shared<SimulatedSystemAudioService>();
};

} // namespace
} // namespace lumora::audio

namespace lumora::audio::conformance {
// Stands in the suite's own namespace, where the macro looks up the names the header registered.
INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, SystemAudioConformance, SimulatedSystemAudioBackend);
} // namespace lumora::audio::conformance
