/*
 * Records from a PulseAudio source by joining three parts: hardware_ lists the devices and carries
 * the server's events, source_ holds the chosen device, and engine_ does the tapping, starting,
 * stopping and notifying. source_ is shared with engine_, so both work on the same choice. Server
 * events are weighed against that choice here, and only those that concern it are passed on as
 * configuration changes.
 */
#include "platform/audio/PulseAudioEngine.hpp"

#include "platform/audio/PulseAudioHardware.hpp"
#include "platform/audio/PulseAudioSource.hpp"
#include "platform/audio/PulseConnection.hpp"
#include "platform/audio/SourceAudioEngine.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace lumora::audio {

PulseAudioEngine::PulseAudioEngine(std::shared_ptr<PulseAudioHardware const> hardware)
    : hardware_(std::move(hardware))
    , source_(std::make_shared<PulseAudioSource>(hardware_))
    , engine_(std::make_unique<SourceAudioEngine>(source_, SourceAudioEngine::Pacing::asFastAsConsumed))
{
    // The server announces a removed source, or a server change that may be a new default input.
    subscription_ = hardware_->connection()->subscribe([this](int facility, int kind, std::uint32_t index) {
        bool const sourceRemoved = facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind == PA_SUBSCRIPTION_EVENT_REMOVE;
        bool const serverChanged = facility == PA_SUBSCRIPTION_EVENT_SERVER && kind == PA_SUBSCRIPTION_EVENT_CHANGE;
        // With device 3 chosen, the removal of 3 is reported, while the removal of 5 or a server
        // change is not. With none chosen, only a server change is reported.
        auto const chosen = source_->device();
        if ((sourceRemoved && chosen == index) || (serverChanged && !chosen)) {
            engine_->postConfigurationChange();
        }
    });
}

PulseAudioEngine::~PulseAudioEngine()
{
    // The event handler uses source_ and engine_ through this, so it is taken off before the
    // engine is stopped and the members go.
    hardware_->connection()->unsubscribe(subscription_);
    engine_->stop();
}

AudioFormat PulseAudioEngine::inputFormat() { return source_->format(); }

bool PulseAudioEngine::setCurrentInputDevice(AudioDeviceID device)
{
    // A server that does not answer counts like an unlisted device: the result is false and the
    // earlier choice stays.
    auto const devices = hardware_->deviceIDs();
    if (!devices || std::find(devices->begin(), devices->end(), device) == devices->end()) {
        return false;
    }
    // source_ must learn of the choice as well, since inputFormat(), currentInputDevice() and the
    // event handler ask it and not engine_.
    source_->setDevice(device);
    return engine_->setCurrentInputDevice(device);
}

std::optional<AudioDeviceID> PulseAudioEngine::currentInputDevice() const { return source_->effectiveDevice(); }

void PulseAudioEngine::installTap(std::uint32_t bufferFrames, AudioFormat format, TapBlock block)
{
    engine_->installTap(bufferFrames, format, std::move(block));
}

void PulseAudioEngine::removeTap() { engine_->removeTap(); }

void PulseAudioEngine::start() { engine_->start(); }

void PulseAudioEngine::stop() { engine_->stop(); }

AudioEngine::ObserverID PulseAudioEngine::addConfigurationChangeObserver(std::function<void()> observer)
{
    return engine_->addConfigurationChangeObserver(std::move(observer));
}

void PulseAudioEngine::removeConfigurationChangeObserver(ObserverID id)
{
    engine_->removeConfigurationChangeObserver(id);
}

} // namespace lumora::audio
