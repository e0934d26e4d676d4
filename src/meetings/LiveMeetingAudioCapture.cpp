#include "meetings/LiveMeetingAudioCapture.hpp"

#include "audio/DictationAudioSession.hpp"

namespace lumora {

LiveMeetingAudioCapture::LiveMeetingAudioCapture(
    DictationAudioSession& session, PreferredInputDeviceUIDs preferredInputDeviceUIDs)
    : session_(session)
    , preferredInputDeviceUIDs_(std::move(preferredInputDeviceUIDs))
{
}

void LiveMeetingAudioCapture::openMicrophone(ChunkConsumer consumer, FailureHandler onFailure)
{
    session_.start(preferredInputDeviceUIDs_(), {},
        [consumer = std::move(consumer)](DictationAudioFrame const& frame) { consumer(frame.pcm16k); });
    microphoneOpen_ = true;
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
    if (microphoneOpen_.exchange(false)) {
        // The observer goes first, so that this stop is not reported as a lost microphone.
        session_.removeObserver(observerKey);
        session_.stop();
    }
}

} // namespace lumora
