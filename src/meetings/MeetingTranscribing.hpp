#pragma once

#include "meetings/Meeting.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace lumora {

// Transcribes a finished meeting recording, with its speakers.
class MeetingTranscribing {
public:
    struct Result {
        std::vector<TranscriptSegment> segments; // by start
        std::vector<Speaker> participants;
        std::vector<std::string> failures; // for display, in the order they happened
    };

    virtual ~MeetingTranscribing() = default;

    // `audio`: a 16 kHz 16-bit WAV file, stereo with the microphone on the left for a meeting of both sources. Never
    // throws: whatever fails is a text of `failures`. May resume on any thread.
    virtual Task<Result> transcribe(std::filesystem::path audio, MeetingSource source, std::string localeIdentifier)
        = 0;
};

} // namespace lumora
