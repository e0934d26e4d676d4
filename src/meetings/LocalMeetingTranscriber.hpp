#pragma once

#include "audio/DictationAudioFrame.hpp"
#include "meetings/MeetingDiarizing.hpp"
#include "meetings/MeetingTranscribing.hpp"
#include "platform/audio/MediaFileReader.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace lumora {

class ParakeetSpeechRecognizer;
class LocalWhisperRecognizer;

// The on-device transcriber of a finished meeting: the microphone channel is the local user's, cut at silences; the
// system-audio channel is diarized into numbered speakers whose turns are cut into windows; each piece of at most
// 840 s is recognised in turn. The recording is read by range, so memory does not grow with the meeting's length.
struct LocalMeetingTranscriber final : MeetingTranscribing {
    // Recognises 16 kHz 16-bit mono audio in a locale; throws an error with a readable description.
    using Recognize = std::function<Task<std::string>(PCMBytes audio, std::string localeIdentifier)>;

    static constexpr int sampleRate = 16000;
    static constexpr int silenceFrameLength = 2048;
    static constexpr std::int64_t longestPieceSeconds = 840;

    // True: the Parakeet recogniser transcribes the meeting; false: the Whisper recogniser.
    std::function<bool()> useParakeet;
    // Used when the caller passes an empty locale identifier.
    std::function<std::string()> localeIdentifier;
    // Given the answer of useParakeet, the recognise function of the run.
    std::function<Recognize(bool useParakeet)> engine;
    // Whether any on-device recogniser can run.
    std::function<bool()> isAvailable;
    // None: no speaker attribution.
    std::shared_ptr<MeetingDiarizing> diarizer;
    // Where the three functions above run; null: on the caller's thread.
    Executor* mainActor = nullptr;
    // Where the decoding, the reading and the sorting run; null: a pool of the process.
    Executor* background = nullptr;
    // Decodes the recordings that are not the recorder's own 16 kHz WAV, into scratch files in `scratchFolder`.
    std::shared_ptr<audio::MediaFileReader> mediaReader;
    std::filesystem::path scratchFolder;

    // The file a recording made only to be transcribed goes to: `folder` (created when it can be, a failure ignored)
    // plus a new random identifier, upper case, and ".wav".
    static std::filesystem::path scratchAudioURL(std::filesystem::path const& folder);
    // The text of a run that has no recogniser to use.
    static std::string unavailableText();
    // The recognise function over one of the two shared recognisers, which must outlive it.
    static Recognize recognizer(bool useParakeet, ParakeetSpeechRecognizer& parakeet, LocalWhisperRecognizer& whisper);

    Task<Result> transcribe(std::filesystem::path audio, MeetingSource source, std::string localeIdentifier) override;

private:
    struct Run;
    static Task<void> run(LocalMeetingTranscriber const& self, Run& run);
};

// What a person is shown for a failed step of a meeting's transcription; the detail of an error that does not
// describe itself in their terms goes to the log.
std::string meetingTranscriptionFailureText(std::exception_ptr const& failure, char const* fallbackKey);

} // namespace lumora
