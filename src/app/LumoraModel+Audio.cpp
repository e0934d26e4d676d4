/*
 * Keeps the microphone list, its order of priority and the active microphone's name in step with
 * the connected devices. `refreshMicrophones` rebuilds all three from the hardware and the saved
 * priority; `moveMicrophone` saves a changed order, then refreshes from it. Both must run on the
 * main executor.
 */
#include "app/LumoraModel.hpp"

#include "audio/CaptureState.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "runtime/MainExecutor.hpp"

#include <algorithm>

namespace lumora {
namespace {

constexpr char const* microphonePriorityKey = "orvalin.microphone-priority";

bool containsDevice(std::vector<std::string> const& list, std::string const& uid)
{
    return std::find(list.begin(), list.end(), uid) != list.end();
}

} // namespace

void CaptureState::refreshMicrophones()
{
    model_.mainExecutor().assertCurrent();
    auto const& hardware = *audioPlatform.hardware;
    auto const devices = AudioInputDevice::availableInputDevices(hardware);
    microphoneDevices = devices;

    auto const saved = model_.defaults().stringArrayForKey(microphonePriorityKey).value_or(std::vector<std::string> {});
    std::vector<std::string> kept;
    for (auto const& uid : saved) {
        auto const present = std::any_of(
            devices.begin(), devices.end(), [&uid](AudioInputDevice const& device) { return device.id == uid; });
        if (present) {
            kept.push_back(uid);
        }
    }
    // Written only on a change. Saved A, B, C with B unplugged becomes A, C, so B has no saved
    // rank when it returns.
    if (kept != saved) {
        model_.defaults().set(microphonePriorityKey, kept);
    }

    // Unsaved entries are only shown: they are stored once the user moves a device.
    auto order = kept;
    // The default device leads the unsaved ones: saved C, default B and devices A, B, C are shown
    // as C, B, A.
    auto const defaultDevice = AudioInputDevice::defaultInputDevice(hardware, devices);
    if (defaultDevice && !containsDevice(order, defaultDevice->id)) {
        order.push_back(defaultDevice->id);
    }
    for (auto const& device : devices) {
        if (!containsDevice(order, device.id)) {
            order.push_back(device.id);
        }
    }
    microphoneOrder = std::move(order);

    // The choice is given the saved devices, not the displayed order, so an entry that is merely
    // shown does not count as a preference.
    auto const chosen = selectPreferredInputDevice(
        devices, kept, isBuiltInDisplayAbsent(*audioPlatform.screens), AudioInputDevice::builtInMicrophoneID(devices));
    if (chosen) {
        activeMicrophoneName = chosen->name;
    } else if (defaultDevice) {
        activeMicrophoneName = defaultDevice->name;
    } else {
        activeMicrophoneName = std::nullopt;
    }
}

void CaptureState::moveMicrophone(std::string uid, std::int64_t by)
{
    model_.mainExecutor().assertCurrent();
    auto order = *microphoneOrder;
    auto const found = std::find(order.begin(), order.end(), uid);
    if (found == order.end()) {
        return;
    }
    auto const position = static_cast<std::int64_t>(found - order.begin());
    // At position 1 of four devices, an offset of 10 is cut to 2 and gives 3, while -5 gives 0.
    auto const last = static_cast<std::int64_t>(order.size()) - 1;
    // Clamped before adding, so that no offset can overflow.
    auto const target
        = by >= 0 ? position + std::min(by, last - position) : position - (by < -position ? position : -by);
    if (target == position) {
        return;
    }
    // The two entries trade places and those between stay put: moving A by 2 in A, B, C gives C,
    // B, A.
    std::swap(order[static_cast<std::size_t>(position)], order[static_cast<std::size_t>(target)]);
    // Stores the full displayed order, including entries not saved until now. This must precede
    // the refresh, which reads the priority back from the defaults.
    model_.defaults().set(microphonePriorityKey, order);
    microphoneOrder = std::move(order);
    refreshMicrophones();
}

} // namespace lumora
