/*
 * Answers hardware queries from lists that the setters fill, so device and screen changes can be
 * staged while other threads ask. Each public method takes the one mutex and hands back copies, so
 * no result refers to the guarded state after the lock is gone. Two calls in a row are not one
 * snapshot: a setter may run between them.
 */
#include "platform/audio/InMemoryAudioHardware.hpp"

#include <algorithm>

namespace lumora::audio {

// Ids are not checked for duplicates: lookups find the device added first, while removeDevice()
// drops every device with the id.
void InMemoryAudioHardware::addDevice(Device device)
{
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
}

void InMemoryAudioHardware::removeDevice(AudioDeviceID id)
{
    std::lock_guard lock(mutex_);
    std::erase_if(devices_, [id](Device const& device) { return device.id == id; });
}

// The id is stored without a look at the device list, and removing a device does not reset it.
void InMemoryAudioHardware::setDefaultInput(std::optional<AudioDeviceID> id)
{
    std::lock_guard lock(mutex_);
    defaultInput_ = id;
}

void InMemoryAudioHardware::setDeviceListReadable(bool readable)
{
    std::lock_guard lock(mutex_);
    listReadable_ = readable;
}

void InMemoryAudioHardware::setScreens(std::vector<ScreenDescription> screens, std::set<std::uint32_t> builtInDisplays)
{
    std::lock_guard lock(mutex_);
    screens_ = std::move(screens);
    builtIn_ = std::move(builtInDisplays);
}

// The caller must hold mutex_: locking here would lock a non-recursive mutex twice. The pointer
// leads into devices_, so it must not be used after the lock is released.
InMemoryAudioHardware::Device const* InMemoryAudioHardware::find(AudioDeviceID id) const
{
    auto it = std::find_if(devices_.begin(), devices_.end(), [id](Device const& device) { return device.id == id; });
    return it == devices_.end() ? nullptr : &*it;
}

std::optional<std::vector<AudioDeviceID>> InMemoryAudioHardware::deviceIDs() const
{
    std::lock_guard lock(mutex_);
    // An unreadable list gives nothing, whereas a readable list without devices gives an empty
    // vector. Queries for a single device ignore this switch.
    if (!listReadable_) {
        return std::nullopt;
    }
    std::vector<AudioDeviceID> ids;
    for (auto const& device : devices_) {
        ids.push_back(device.id);
    }
    return ids;
}

std::optional<std::uint32_t> InMemoryAudioHardware::inputStreamCount(AudioDeviceID device) const
{
    std::lock_guard lock(mutex_);
    auto const* found = find(device);
    return found ? found->inputStreams : std::nullopt;
}

std::optional<std::string> InMemoryAudioHardware::name(AudioDeviceID device) const
{
    std::lock_guard lock(mutex_);
    auto const* found = find(device);
    return found ? found->name : std::nullopt;
}

std::optional<std::string> InMemoryAudioHardware::uid(AudioDeviceID device) const
{
    std::lock_guard lock(mutex_);
    auto const* found = find(device);
    return found ? found->uid : std::nullopt;
}

std::optional<AudioDeviceID> InMemoryAudioHardware::defaultInputDevice() const
{
    std::lock_guard lock(mutex_);
    return defaultInput_;
}

std::optional<float> InMemoryAudioHardware::inputVolume(AudioDeviceID device, std::uint32_t element) const
{
    std::lock_guard lock(mutex_);
    auto const* found = find(device);
    if (!found) {
        return std::nullopt;
    }
    // An unknown device and an element without a volume give the same answer, nothing.
    auto it = found->inputVolumeByElement.find(element);
    return it == found->inputVolumeByElement.end() ? std::nullopt : std::optional<float>(it->second);
}

std::vector<ScreenDescription> InMemoryAudioHardware::screens() const
{
    std::lock_guard lock(mutex_);
    return screens_;
}

bool InMemoryAudioHardware::isBuiltInDisplay(std::uint32_t displayNumber) const
{
    std::lock_guard lock(mutex_);
    return builtIn_.contains(displayNumber);
}

} // namespace lumora::audio
