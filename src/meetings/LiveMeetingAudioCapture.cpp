#include "meetings/LiveMeetingAudioCapture.hpp"

#include "audio/DictationAudioSession.hpp"

#include <utility>

namespace lumora {

LiveMeetingAudioCapture::LiveMeetingAudioCapture(
    DictationAudioSession& session, PreferredInputDeviceUIDs preferredInputDeviceUIDs)
    : session_(session)
    , preferredInputDeviceUIDs_(std::move(preferredInputDeviceUIDs))
{
}

void LiveMeetingAudioCapture::openMicrophone(ChunkConsumer consumer, FailureHandler onFailure)
{
    // Open before the capture starts: a stop from the first chunk may come before the start returns.
    {
        std::lock_guard lock(mutex_);
        microphoneOpen_ = true;
    }
    try {
        session_.start(preferredInputDeviceUIDs_(), {},
            [consumer = std::move(consumer)](DictationAudioFrame const& frame) { consumer(frame.pcm16k); });
    } catch (...) {
        std::lock_guard lock(mutex_);
        microphoneOpen_ = false;
        throw;
    }
    std::lock_guard lock(mutex_);
    if (!microphoneOpen_) {
        return; // already stopped from a chunk: a watch now would hear another client's capture
    }
    session_.setObserver(
        [onFailure = std::move(onFailure)](bool running) {
            if (!running) {
                onFailure(microphoneClosedCause);
            }
        },
        observerKey);
}

void LiveMeetingAudioCapture::stop()
{
    {
        std::lock_guard lock(mutex_);
        if (!std::exchange(microphoneOpen_, false)) {
            return;
        }
        // The observer goes first, so that this stop is not reported as a lost microphone.
        session_.removeObserver(observerKey);
    }
    // Outside the lock: the capture tells its observers from here, and a failure handler may call stop().
    session_.stop();
}

bool LiveMeetingAudioCapture::microphoneOpen() const
{
    std::lock_guard lock(mutex_);
    return microphoneOpen_;
}

} // namespace lumora
