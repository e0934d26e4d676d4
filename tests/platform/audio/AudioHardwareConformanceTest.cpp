// The audio-hardware conformance suite on the in-memory devices.
#include "platform/audio/AudioHardwareConformance.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"

namespace lumora::audio {
namespace {

struct InMemoryHardwareBackend {
    InMemoryHardwareBackend()
    {
        // Element 0 is there because the suite reads its volume; element 99, which the suite
        // expects to be absent, is not.
        devices.addDevice(InMemoryAudioHardware::Device::make(
            7, "BuiltInMicrophone", "Micro intégré", 1, { { 0, 0.5f }, { 1, 0.5f } }));
        // A device with no input stream, so the list holds more than the default input.
        devices.addDevice(InMemoryAudioHardware::Device::make(9, "BuiltInSpeaker", "Haut-parleurs", 0));
        devices.setDefaultInput(7);
    }
    AudioHardware& hardware() { return devices; }

    InMemoryAudioHardware devices;
};

} // namespace
} // namespace lumora::audio

namespace lumora::audio::conformance {
INSTANTIATE_TYPED_TEST_SUITE_P(InMemory, AudioHardwareConformance, InMemoryHardwareBackend);
} // namespace lumora::audio::conformance
