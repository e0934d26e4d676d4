#include "meetings/LiveMeetingAudioCapture.hpp"

#include "audio/DictationAudioSession.hpp"
#include "meetings/MeetingAudioSink.hpp"
#include "meetings/MeetingCaptureError.hpp"

#include <utility>

namespace lumora {

LiveMeetingAudioCapture::LiveMeetingAudioCapture(DictationAudioSession& session,
    PreferredInputDeviceUIDs preferredInputDeviceUIDs, std::shared_ptr<audio::SystemAudioService> systemAudioService,
    std::shared_ptr<permissions::SystemPermissions> permissions)
    : session_(session)
    , systemAudio_(std::move(systemAudioService), std::move(permissions))
    , preferredInputDeviceUIDs_(std::move(preferredInputDeviceUIDs))
{
}

LiveMeetingAudioCapture::~LiveMeetingAudioCapture() { stop(); }

void LiveMeetingAudioCapture::start(
    MeetingSource source, std::shared_ptr<MeetingAudioSink> sink, FailureHandler onFailure)
{
    bool const microphone = source == MeetingSource::microphone || source == MeetingSource::microphoneAndSystemAudio;
    bool const system = source == MeetingSource::systemAudio || source == MeetingSource::microphoneAndSystemAudio;
    if (microphone) {
        openMicrophone([sink](PCMBytes const& chunk) { sink->append(chunk, true); },
            [onFailure](std::string const& cause) {
                onFailure(std::make_exception_ptr(MeetingCaptureError::captureFailed(cause)));
            });
    }
    if (!system) {
        return;
    }
    try {
        systemAudio_.start([sink](PCMBytes const& chunk) { sink->append(chunk, false); }, onFailure);
    } catch (...) {
        stop();
        throw;
    }
    std::lock_guard lock(mutex_);
    systemAudioOpen_ = true;
}

void LiveMeetingAudioCapture::openMicrophone(ChunkConsumer consumer, CauseHandler onFailure)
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
    bool microphone = false;
    bool system = false;
    {
        std::lock_guard lock(mutex_);
        system = std::exchange(systemAudioOpen_, false);
        microphone = std::exchange(microphoneOpen_, false);
        if (microphone) {
            // The observer goes first, so that this stop is not reported as a lost microphone.
            session_.removeObserver(observerKey);
        }
    }
    // Outside the lock: the capture tells its observers from here, and a failure handler may call stop().
    if (microphone) {
        session_.stop();
    }
    if (system) {
        systemAudio_.stop();
    }
}

bool LiveMeetingAudioCapture::systemAudioOpen() const
{
    std::lock_guard lock(mutex_);
    return systemAudioOpen_;
}

bool LiveMeetingAudioCapture::microphoneOpen() const
{
    std::lock_guard lock(mutex_);
    return microphoneOpen_;
}

} // namespace lumora
