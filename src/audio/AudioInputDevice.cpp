/*
 * Enumerates the usable microphones and decides which one a capture engine should record from. The
 * choice works on a single enumeration: the sorted list is searched for the built-in microphone,
 * filtered, matched against the user's priorities, and searched again for the system default if no
 * candidate was left. No device list is kept between calls. Setting the device on the engine must
 * come before reading its input format.
 */
#include "audio/AudioInputDevice.hpp"

#include <nlohmann/json.hpp>
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace lumora {
namespace {

void sortByName(std::vector<AudioInputDevice>& devices)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX") {
        locale = icu::Locale::getRoot(); // the C locale's collation is byte order, which is not case-insensitive
    }
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        // Without a collator the order falls back to plain byte comparison, so "Zeta" comes before
        // "alpha".
        std::stable_sort(devices.begin(), devices.end(), [](auto const& a, auto const& b) { return a.name < b.name; });
        return;
    }
    collator->setStrength(icu::Collator::SECONDARY); // ignores case, keeps accents
    // Stable, so two devices whose names compare equal keep the hardware's order.
    std::stable_sort(devices.begin(), devices.end(), [&](auto const& a, auto const& b) {
        // ICU calls do nothing when handed a status that already failed, so a new one is used per
        // comparison.
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compareUTF8(a.name, b.name, compareStatus) == UCOL_LESS;
    });
}

} // namespace

std::vector<AudioInputDevice> AudioInputDevice::availableInputDevices(audio::AudioHardware const& hardware)
{
    std::vector<AudioInputDevice> devices;
    auto const ids = hardware.deviceIDs();
    if (!ids) {
        return devices;
    }
    for (auto const id : *ids) {
        auto const streams = hardware.inputStreamCount(id);
        // An unreadable stream count is treated like zero: the device is left out.
        if (!streams || *streams == 0) {
            continue;
        }
        auto name = hardware.name(id);
        if (!name || name->empty()) {
            continue;
        }
        auto uid = hardware.uid(id);
        if (!uid || uid->empty()) {
            continue;
        }
        devices.push_back({ std::move(*uid), std::move(*name), id });
    }
    sortByName(devices);
    return devices;
}

std::optional<std::string> AudioInputDevice::builtInMicrophoneID(std::vector<AudioInputDevice> const& devices)
{
    for (auto const& device : devices) {
        if (device.id.find("BuiltInMicrophoneDevice") != std::string::npos) {
            return device.id;
        }
    }
    return std::nullopt;
}

std::optional<AudioInputDevice> AudioInputDevice::defaultInputDevice(
    audio::AudioHardware const& hardware, std::optional<std::vector<AudioInputDevice>> const& devices)
{
    auto const list = devices ? *devices : availableInputDevices(hardware);
    // With no default reported the search runs for number 0, which finds nothing unless a listed
    // device carries it.
    auto const defaultID = hardware.defaultInputDevice().value_or(0);
    for (auto const& device : list) {
        if (device.audioDeviceID == defaultID) {
            return device;
        }
    }
    return std::nullopt;
}

std::optional<float> AudioInputDevice::inputVolume(audio::AudioHardware const& hardware, audio::AudioDeviceID device)
{
    // Elements 0, 1 and 2 are tried in order and the first readable volume is the answer; they are
    // not averaged.
    for (std::uint32_t element = 0; element <= 2; ++element) {
        if (auto volume = hardware.inputVolume(device, element)) {
            return volume;
        }
    }
    return std::nullopt;
}

bool isBuiltInDisplayAbsent(audio::ScreenInventory const& screens)
{
    auto const list = screens.screens();
    for (auto const& screen : list) {
        // A screen without a display number cannot be asked about, so it counts as not built-in.
        if (screen.displayNumber && screens.isBuiltInDisplay(*screen.displayNumber)) {
            return false;
        }
    }
    return !list.empty();
}

std::optional<AudioInputDevice> selectPreferredInputDevice(std::vector<AudioInputDevice> const& devices,
    std::vector<std::string> const& preferredUIDs, bool excludingBuiltIn, std::optional<std::string> const& builtInID)
{
    std::vector<AudioInputDevice> candidates;
    for (auto const& device : devices) {
        if (excludingBuiltIn && builtInID && device.id == *builtInID) {
            continue;
        }
        candidates.push_back(device);
    }
    // Priorities form the outer loop, so the user's order beats the device order: with devices A,
    // B, C and priorities X, C, A the absent X is passed over and C is returned.
    for (auto const& uid : preferredUIDs) {
        for (auto const& candidate : candidates) {
            if (candidate.id == uid) {
                return candidate;
            }
        }
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    // No priority matched: the first remaining device is taken, which is the first by name for a
    // list from availableInputDevices.
    return candidates.front();
}

std::optional<AudioInputDevice> AudioInputDevice::chosenInputDevice(audio::AudioHardware const& hardware,
    audio::ScreenInventory const& screens, std::vector<std::string> const& preferredUIDs)
{
    auto const devices = availableInputDevices(hardware);
    auto chosen = selectPreferredInputDevice(
        devices, preferredUIDs, isBuiltInDisplayAbsent(screens), builtInMicrophoneID(devices));
    if (!chosen) {
        // Reached when no candidate was left. This search uses the unfiltered list, so an excluded
        // built-in microphone can still be chosen if it is the system default.
        chosen = defaultInputDevice(hardware, devices);
    }
    return chosen;
}

void AudioInputDevice::applyPreferredInputDevice(audio::AudioEngine& engine, audio::AudioHardware const& hardware,
    audio::ScreenInventory const& screens, std::vector<std::string> const& preferredInputDeviceUIDs)
{
    // Needed because chosenInputDevice, given no priorities, would still return the first
    // candidate and so override the system default.
    if (preferredInputDeviceUIDs.empty()) {
        return;
    }
    if (auto chosen = chosenInputDevice(hardware, screens, preferredInputDeviceUIDs)) {
        (void)engine.setCurrentInputDevice(chosen->audioDeviceID); // a failure status is ignored
    }
}

std::optional<audio::AudioFormat> AudioInputDevice::inputFormat(audio::AudioEngine& engine,
    audio::AudioHardware const& hardware, audio::ScreenInventory const& screens,
    std::vector<std::string> const& preferredInputDeviceUIDs)
{
    applyPreferredInputDevice(engine, hardware, screens, preferredInputDeviceUIDs);
    auto const format = engine.inputFormat();
    if (!format.isUsable()) {
        return std::nullopt;
    }
    return format;
}

void to_json(nlohmann::json& json, AudioInputDevice const& device)
{
    json = { { "id", device.id }, { "name", device.name }, { "audioDeviceID", device.audioDeviceID } };
}

void from_json(nlohmann::json const& json, AudioInputDevice& device)
{
    json.at("id").get_to(device.id);
    json.at("name").get_to(device.name);
    json.at("audioDeviceID").get_to(device.audioDeviceID);
}

} // namespace lumora

std::size_t std::hash<lumora::AudioInputDevice>::operator()(lumora::AudioInputDevice const& device) const noexcept
{
    // Mixes the three fields the defaulted equality compares, so equal devices get equal hashes.
    std::size_t seed = std::hash<std::string> {}(device.id);
    seed ^= std::hash<std::string> {}(device.name) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
    seed ^= std::hash<std::uint32_t> {}(device.audioDeviceID) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
    return seed;
}
