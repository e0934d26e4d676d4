/*
 * Declares hardware whose devices, default input and screens are set by hand and read back through
 * two interfaces, one for audio and one for displays. Setters and queries may come from different
 * threads, as one mutex covers all the state. Properties are optional, so a device can be present
 * while some of its values cannot be read.
 */
#pragma once

#include "platform/audio/AudioHardware.hpp"

#include <map>
#include <mutex>
#include <set>

namespace lumora::audio {

// A scriptable device list and screen set: the test double of the hardware, also used where the machine exposes none.
class InMemoryAudioHardware final : public AudioHardware, public ScreenInventory {
public:
    struct Device {
        AudioDeviceID id = 0;
        std::optional<std::string> uid; // nothing: unreadable
        std::optional<std::string> name; // nothing: unreadable
        std::optional<std::uint32_t> inputStreams = 1; // nothing: unreadable; 0: output only
        // Volumes are keyed by element; an element missing here has no readable volume, which
        // differs from a volume of 0.
        std::map<std::uint32_t, float> inputVolumeByElement;

        // Builds a device with one input stream and no volumes unless told otherwise; pass 0
        // streams for an output-only device.
        static Device make(AudioDeviceID id, std::optional<std::string> uid, std::optional<std::string> name,
            std::optional<std::uint32_t> inputStreams = 1, std::map<std::uint32_t, float> volumes = {})
        {
            return { id, std::move(uid), std::move(name), inputStreams, std::move(volumes) };
        }
    };

    void addDevice(Device device);
    void removeDevice(AudioDeviceID id);
    void setDefaultInput(std::optional<AudioDeviceID> id);
    void setDeviceListReadable(bool readable);
    void setScreens(std::vector<ScreenDescription> screens, std::set<std::uint32_t> builtInDisplays);

    std::optional<std::vector<AudioDeviceID>> deviceIDs() const override;
    std::optional<std::uint32_t> inputStreamCount(AudioDeviceID device) const override;
    std::optional<std::string> name(AudioDeviceID device) const override;
    std::optional<std::string> uid(AudioDeviceID device) const override;
    std::optional<AudioDeviceID> defaultInputDevice() const override;
    std::optional<float> inputVolume(AudioDeviceID device, std::uint32_t element) const override;

    std::vector<ScreenDescription> screens() const override;
    bool isBuiltInDisplay(std::uint32_t displayNumber) const override;

private:
    // Null when no device has the id. Call it with mutex_ held, and drop the pointer before
    // unlocking.
    Device const* find(AudioDeviceID id) const;

    // Mutable because the const queries lock it too.
    mutable std::mutex mutex_;
    // guards: devices_, defaultInput_, listReadable_, screens_, builtIn_
    std::vector<Device> devices_;
    std::optional<AudioDeviceID> defaultInput_;
    bool listReadable_ = true;
    std::vector<ScreenDescription> screens_;
    std::set<std::uint32_t> builtIn_;
};

} // namespace lumora::audio
