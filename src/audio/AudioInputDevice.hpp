#pragma once

#include "platform/audio/AudioEngine.hpp"
#include "platform/audio/AudioHardware.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumora {

// An audio input device and the choice of the capture's microphone from the user's priority list.
struct AudioInputDevice {
    std::string id; // the device's UID
    std::string name;
    audio::AudioDeviceID audioDeviceID = 0;

    friend bool operator==(AudioInputDevice const&, AudioInputDevice const&) = default;

    // Devices with at least one input stream and a readable name and UID, ordered by name (case-insensitive).
    static std::vector<AudioInputDevice> availableInputDevices(audio::AudioHardware const& hardware);
    static std::optional<std::string> builtInMicrophoneID(std::vector<AudioInputDevice> const& devices);
    // The system's default input as found in `devices` (a fresh enumeration when none is given).
    static std::optional<AudioInputDevice> defaultInputDevice(
        audio::AudioHardware const& hardware, std::optional<std::vector<AudioInputDevice>> const& devices = {});
    static std::optional<float> inputVolume(audio::AudioHardware const& hardware, audio::AudioDeviceID device);

    // The choice used everywhere: the priority list over the present devices, without the built-in microphone when
    // the lid is closed, falling back to the system's default input.
    static std::optional<AudioInputDevice> chosenInputDevice(audio::AudioHardware const& hardware,
        audio::ScreenInventory const& screens, std::vector<std::string> const& preferredUIDs);
    // With an empty list the engine keeps the system's default input.
    static void applyPreferredInputDevice(audio::AudioEngine& engine, audio::AudioHardware const& hardware,
        audio::ScreenInventory const& screens, std::vector<std::string> const& preferredInputDeviceUIDs);
    // Applies the choice, then answers the engine's input format when usable.
    static std::optional<audio::AudioFormat> inputFormat(audio::AudioEngine& engine,
        audio::AudioHardware const& hardware, audio::ScreenInventory const& screens,
        std::vector<std::string> const& preferredInputDeviceUIDs);
};

// Whether the built-in display is absent (a laptop with its lid closed); false with no screens at all.
bool isBuiltInDisplayAbsent(audio::ScreenInventory const& screens);

std::optional<AudioInputDevice> selectPreferredInputDevice(std::vector<AudioInputDevice> const& devices,
    std::vector<std::string> const& preferredUIDs, bool excludingBuiltIn, std::optional<std::string> const& builtInID);

void to_json(nlohmann::json& json, AudioInputDevice const& device);
void from_json(nlohmann::json const& json, AudioInputDevice& device);

} // namespace lumora

template <>
struct std::hash<lumora::AudioInputDevice> {
    std::size_t operator()(lumora::AudioInputDevice const& device) const noexcept;
};
