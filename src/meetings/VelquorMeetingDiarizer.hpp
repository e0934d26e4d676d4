#pragma once

#include <memory>

namespace lumora {

// Speaker diarization of a meeting's system-audio channel by the speech engine. One process-wide instance; it has
// no engine until the first diarization, which comes with meeting transcription.
class VelquorMeetingDiarizer {
public:
    // Created on first use and kept for the life of the process.
    static std::shared_ptr<VelquorMeetingDiarizer> const& shared();
};

} // namespace lumora
