#pragma once

#include "audio/DictationAudioFrame.hpp"
#include "meetings/MeetingTranscribing.hpp"
#include "meetings/VelquorMeetingDiarizer.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace lumora {

// The on-device transcriber of a finished meeting, as the five parts the application model supplies. The functions
// run on the main actor.
struct LocalMeetingTranscriber final : MeetingTranscribing {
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

    // The file a recording made only to be transcribed goes to: `folder` (created when it can be, a failure ignored)
    // plus a new random identifier, upper case, and ".wav".
    static std::filesystem::path scratchAudioURL(std::filesystem::path const& folder);
    // The text of a run that has no recogniser to use.
    static std::string unavailableText();

    // Decoding and recognising the recording come with the recognisers, which the model does not hand over yet
    // (`engine` is empty): until then every run ends at once with the unavailable text as its one failure.
    Task<Result> transcribe(std::filesystem::path audio, MeetingSource source, std::string localeIdentifier) override;
};

} // namespace lumora
