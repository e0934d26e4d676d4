#pragma once

#include "meetings/Meeting.hpp"

#include <exception>
#include <functional>
#include <memory>

namespace lumora {

class MeetingAudioSink;

// The sound source of a meeting capture, as the recorder starts and stops it.
class MeetingAudioCapturing {
public:
    // Told once a source dies during the meeting, with its error, from the thread that saw it.
    using FailureHandler = std::function<void(std::exception_ptr error)>;

    virtual ~MeetingAudioCapturing() = default;

    // Opens every source `source` needs, feeding `sink` (microphone left, system audio right). Throws the error of
    // the source that failed to open, with nothing left open.
    virtual void start(MeetingSource source, std::shared_ptr<MeetingAudioSink> sink, FailureHandler onFailure) = 0;
    // Closes what is open; a stop asked for is never reported. Safe when nothing is open.
    virtual void stop() = 0;
};

} // namespace lumora
