#pragma once

#include "audio/DictationAudioFrame.hpp"
#include "meetings/SystemAudioCapture.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lumora {

class DictationAudioSession;

// A meeting's sound source: the microphone borrowed from the process-wide dictation capture, and the system audio.
// Both start closed. Opening the microphone and stop() come from the main actor, or from the meeting's own
// callbacks (its chunk consumer on the capture thread, its failure handler on the thread that stopped the capture).
class LiveMeetingAudioCapture {
public:
    using PreferredInputDeviceUIDs = std::function<std::vector<std::string>()>;
    // 16 kHz mono 16-bit chunks of the microphone, on the capture thread.
    using ChunkConsumer = std::function<void(PCMBytes const& chunk)>;
    // The cause of a capture failure, which the recorder reports as the meeting's capture failure.
    using FailureHandler = std::function<void(std::string const& cause)>;

    // The key of the meeting's running-state observer on the shared capture.
    static constexpr char const* observerKey = "com.orvalin.desktop.meeting-recorder";
    static constexpr char const* microphoneClosedCause = "le flux du microphone s'est fermé";

    // `session` must outlive the capture. `preferredInputDeviceUIDs` is asked at every start.
    LiveMeetingAudioCapture(DictationAudioSession& session, PreferredInputDeviceUIDs preferredInputDeviceUIDs);

    // Starts the shared capture (16 kHz only) with `consumer`, then watches it: a stop by anyone else before
    // stop() reports microphoneClosedCause to `onFailure`. Rethrows the capture's start error, with nothing open.
    // The consumer may stop() from its first chunk, even before this returns.
    void openMicrophone(ChunkConsumer consumer, FailureHandler onFailure);
    // Closes what is open; the capture's own stop is never reported as a failure. Safe when nothing is open.
    void stop();

    DictationAudioSession& session() const { return session_; }
    SystemAudioCapture const& systemAudio() const { return systemAudio_; }
    std::vector<std::string> preferredInputDeviceUIDs() const { return preferredInputDeviceUIDs_(); }
    bool microphoneOpen() const;
    bool systemAudioOpen() const { return systemAudioOpen_; }

private:
    DictationAudioSession& session_;
    SystemAudioCapture systemAudio_;
    PreferredInputDeviceUIDs preferredInputDeviceUIDs_;
    mutable std::mutex mutex_;
    // guards: microphoneOpen_, and the meeting's observer on the session going with it
    bool microphoneOpen_ = false;
    bool systemAudioOpen_ = false;
};

} // namespace lumora
