// The capture suite on the simulated microphone: a generated tone behind the in-memory device list.
#include "audio/CaptureConformance.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"

namespace lumora {
namespace {

struct SimulatedCaptureBackend {
    static constexpr audio::AudioDeviceID microphone = 7;

    SimulatedCaptureBackend()
    {
        devices.addDevice(audio::InMemoryAudioHardware::Device::make(microphone, "sim-mic", "Micro simulé"));
        devices.setDefaultInput(microphone);
    }
    audio::AudioHardware const& hardware() const { return devices; }
    audio::ScreenInventory const& screens() const { return devices; }
    std::unique_ptr<audio::AudioEngine> makeEngine()
    {
        auto engine = std::make_unique<audio::SourceAudioEngine>(
            audio::GeneratedAudioSource::sine({ deviceRate(), 1, audio::SampleType::float32 }, 600.0, 440.0, 0.5));
        lastEngine = engine.get();
        return engine;
    }
    std::string microphoneUID() const { return "sim-mic"; }
    double deviceRate() const { return 48000; }
    void removeMicrophone()
    {
        devices.removeDevice(microphone);
        lastEngine->postConfigurationChange();
    }

    audio::InMemoryAudioHardware devices;
    audio::SourceAudioEngine* lastEngine = nullptr;
};

} // namespace
} // namespace lumora

namespace lumora::conformance {
INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, CaptureConformance, SimulatedCaptureBackend);
} // namespace lumora::conformance
