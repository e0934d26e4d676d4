#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumora::audio {

using AudioDeviceID = std::uint32_t;

// The machine's audio devices as a property store: every read may fail (nothing), as hardware reads do.
// All calls may run from any thread.
class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    virtual std::optional<std::vector<AudioDeviceID>> deviceIDs() const = 0;
    // Number of input streams of a device; nothing when unreadable.
    virtual std::optional<std::uint32_t> inputStreamCount(AudioDeviceID device) const = 0;
    virtual std::optional<std::string> name(AudioDeviceID device) const = 0;
    virtual std::optional<std::string> uid(AudioDeviceID device) const = 0;
    virtual std::optional<AudioDeviceID> defaultInputDevice() const = 0;
    // The input volume scalar (0...1) of one element; nothing when the device has no such property or it is unreadable.
    virtual std::optional<float> inputVolume(AudioDeviceID device, std::uint32_t element) const = 0;
    // Whether the sound server behind the devices answers now (connecting to it again when it went away); true
    // where no server stands between the application and its devices.
    virtual bool isServerReachable() const { return true; }
};

// One attached screen: its display number when its description carries a readable one.
struct ScreenDescription {
    std::optional<std::uint32_t> displayNumber;
};

// The attached screens, to tell a laptop with its lid closed.
class ScreenInventory {
public:
    virtual ~ScreenInventory() = default;

    virtual std::vector<ScreenDescription> screens() const = 0;
    virtual bool isBuiltInDisplay(std::uint32_t displayNumber) const = 0;
};

} // namespace lumora::audio
