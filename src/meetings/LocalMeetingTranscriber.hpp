#pragma once

#include "audio/DictationAudioFrame.hpp"
#include "meetings/VelquorMeetingDiarizer.hpp"
#include "runtime/Task.hpp"

#include <functional>
#include <memory>
#include <string>

namespace lumora {

// The on-device transcriber of a finished meeting, as the five parts the application model supplies. The functions
// run on the main actor. Transcribing a recording with them comes with meeting transcription.
struct LocalMeetingTranscriber {
    // Recognises 16 kHz 16-bit mono audio in a locale; throws an error with a readable description.
    using Recognize = std::function<Task<std::string>(PCMBytes audio, std::string localeIdentifier)>;

    // True: the Parakeet recogniser transcribes the meeting; false: the Whisper recogniser.
    std::function<bool()> useParakeet;
    // Used when the caller passes an empty locale identifier.
    std::function<std::string()> localeIdentifier;
    // Given the answer of useParakeet, the recognise function of the run. Empty until the local recognisers exist.
    std::function<Recognize(bool useParakeet)> engine;
    // Whether any on-device recogniser can run.
    std::function<bool()> isAvailable;
    std::shared_ptr<VelquorMeetingDiarizer> diarizer;
};

} // namespace lumora
