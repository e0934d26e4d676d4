#pragma once

#include "audio/DictationAudioFrame.hpp"
#include "meetings/MeetingAudioCapturing.hpp"
#include "meetings/SystemAudioCapture.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lumora {

class DictationAudioSession;

// A meeting's sound source: the microphone borrowed from the process-wide dictation capture, and the system audio.
// Both start closed. Opening and stop() come from the main actor, or stop() from the meeting's own callbacks (its
// chunk consumer on the capture thread, its failure handler on the thread that stopped the capture). Opening
// waits for the sound server, at most its reply time.
class LiveMeetingAudioCapture final : public MeetingAudioCapturing {
public:
    using PreferredInputDeviceUIDs = std::function<std::vector<std::string>()>;
    // 16 kHz mono 16-bit chunks of the microphone, on the capture thread.
    using ChunkConsumer = std::function<void(PCMBytes const& chunk)>;
    // The cause of a capture failure, which the recorder reports as the meeting's capture failure.
    using CauseHandler = std::function<void(std::string const& cause)>;

    // The key of the meeting's running-state observer on the shared capture.
    static constexpr char const* observerKey = "com.orvalin.desktop.meeting-recorder";
    static constexpr char const* microphoneClosedCause = "le flux du microphone s'est fermé";

    // `session` must outlive the capture. `preferredInputDeviceUIDs` is asked at every start. Without a system
    // audio service nothing can record the system audio.
    LiveMeetingAudioCapture(DictationAudioSession& session, PreferredInputDeviceUIDs preferredInputDeviceUIDs,
        std::shared_ptr<audio::SystemAudioService> systemAudioService = nullptr,
        std::shared_ptr<permissions::SystemPermissions> permissions
        = std::make_shared<permissions::HostSystemPermissions>());
    ~LiveMeetingAudioCapture() override;

    // A microphone-only meeting never touches the system audio, a system-audio one never the microphone. The
    // microphone closing under the meeting reports MeetingCaptureError(captureFailed), the system audio dying
    // SystemAudioCaptureError(streamFailed). A system audio that fails to open closes the microphone again.
    void start(MeetingSource source, std::shared_ptr<MeetingAudioSink> sink, FailureHandler onFailure) override;

    // Starts the shared capture (16 kHz only) with `consumer`, then watches it: a stop by anyone else before
    // stop() reports microphoneClosedCause to `onFailure`. Rethrows the capture's start error, with nothing open.
    // The consumer may stop() from its first chunk, even before this returns.
    void openMicrophone(ChunkConsumer consumer, CauseHandler onFailure);
    // Closes what is open; the capture's own stop is never reported as a failure. Safe when nothing is open.
    void stop() override;

    DictationAudioSession& session() const { return session_; }
    SystemAudioCapture const& systemAudio() const { return systemAudio_; }
    std::vector<std::string> preferredInputDeviceUIDs() const { return preferredInputDeviceUIDs_(); }
    bool microphoneOpen() const;
    bool systemAudioOpen() const;

private:
    DictationAudioSession& session_;
    SystemAudioCapture systemAudio_;
    PreferredInputDeviceUIDs preferredInputDeviceUIDs_;
    mutable std::mutex mutex_;
    // guards: microphoneOpen_, and the meeting's observer on the session going with it; systemAudioOpen_
    bool microphoneOpen_ = false;
    bool systemAudioOpen_ = false;
};

} // namespace lumora
