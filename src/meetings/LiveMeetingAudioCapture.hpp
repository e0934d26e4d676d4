#pragma once

#include "meetings/SystemAudioCapture.hpp"

#include <functional>
#include <string>
#include <vector>

namespace lumora {

class DictationAudioSession;

// A meeting's sound source: the microphone borrowed from the process-wide dictation capture, and the system audio.
// Both start closed; opening them comes with the meeting capture. Main actor only.
class LiveMeetingAudioCapture {
public:
    using PreferredInputDeviceUIDs = std::function<std::vector<std::string>()>;

    // `session` must outlive the capture. `preferredInputDeviceUIDs` is asked at every start.
    LiveMeetingAudioCapture(DictationAudioSession& session, PreferredInputDeviceUIDs preferredInputDeviceUIDs);

    DictationAudioSession& session() const { return session_; }
    SystemAudioCapture const& systemAudio() const { return systemAudio_; }
    std::vector<std::string> preferredInputDeviceUIDs() const { return preferredInputDeviceUIDs_(); }
    bool microphoneOpen() const { return microphoneOpen_; }
    bool systemAudioOpen() const { return systemAudioOpen_; }

private:
    DictationAudioSession& session_;
    SystemAudioCapture systemAudio_;
    PreferredInputDeviceUIDs preferredInputDeviceUIDs_;
    bool microphoneOpen_ = false;
    bool systemAudioOpen_ = false;
};

} // namespace lumora
