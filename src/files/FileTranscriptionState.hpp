#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ModelTopic.hpp"
#include "audio/DictationAudioFrame.hpp"
#include "audio/SilenceRanges.hpp"
#include "files/TranscribeFileQueue.hpp"
#include "platform/audio/MediaFileReader.hpp"
#include "platform/ui/Observable.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/Task.hpp"
#include "runtime/ThreadPool.hpp"

namespace lumora {

// The transcription of imported audio and video files: the queue, its run and its results. The model's
// file-transcription topic; main actor only, like the model that owns it. Decoding and reading a file's chunks run on
// a thread of the topic's own; the recognisers run off the main actor on theirs.
//
// A run decodes one file at a time into a scratch file of 16 kHz mono PCM (removed once the file is done, failed or
// cancelled), finds its silences block by block while decoding, and hands the recogniser one chunk of at most 840 s at
// a time, so a file of any length takes the memory of one chunk.
class FileTranscriptionState : public ModelTopic {
    // Declared first: it outlives the run, whose decoding it may still be finishing.
    ThreadPool decodingPool_ { 1 };

public:
    explicit FileTranscriptionState(LumoraModel& model);
    ~FileTranscriptionState();

    ui::Published<TranscribeFileQueue> transcribeQueue { owner_, TranscribeFileQueue {} };
    // The running queue's task; absent when idle.
    std::optional<TaskHandle> transcribeFileTask;

    // The reader of imported files, and the folder of the scratch files (the system's temporary folder at first).
    std::shared_ptr<audio::MediaFileReader> mediaReader;
    std::filesystem::path scratchFolder;

    // Test seam: recognises one chunk in place of the engines' Parakeet or Whisper recogniser (the argument says
    // which the rule chose). Empty: the engines' own.
    using ChunkRecognizer = std::function<Task<std::string>(bool parakeet, PCMBytes chunk, std::string locale)>;
    ChunkRecognizer chunkRecognizerForTesting;

    // The open panel's files join the queue; duplicates are named in `operationMessage`.
    void enqueueTranscriptionFiles();
    // Adds the files as the open panel's answer would.
    void enqueueTranscriptionFiles(std::vector<std::filesystem::path> const& urls);
    // Starts the run unless one runs, a meeting is recorded or no local engine is installed (each told in
    // `operationMessage`).
    void startFileTranscription();
    // Stops the run and fails every waiting or running file with the cancelled text.
    void cancelFileTranscription();
    // Offers the transcript of a finished file for saving as UTF-8 text under the file's name with ".txt".
    void saveFileTranscript(TranscribeFileItem const& item);
    // The page's actions: every item of the URL leaves the queue in any state (a running file stops at its next
    // chunk); a finished file's whole transcript goes to the pasteboard.
    void removeTranscribeFileItem(TranscribeFileItem const& item);
    void copyTranscribeFileText(TranscribeFileItem const& item);

    // The transcript of decoded mono PCM of the file at `url`, held whole in memory; what the run gives the same file.
    Task<std::string> transcribeDecodedAudio(PCMBytes pcm, std::filesystem::path url);

    // The open and save panels' tasks.
    TaskHandle panelTask;

private:
    // What the recogniser is given, chunk by chunk.
    struct DecodedAudio {
        std::int64_t sampleCount = 0;
        std::vector<SampleRange> silences;
        std::function<PCMBytes(std::int64_t lowerSample, std::int64_t upperSample)> read; // runs on the decoding thread
    };

    Task<void> runFileTranscriptionQueue();
    Task<std::string> transcribeFile(std::filesystem::path url);
    Task<DecodedAudio> decodeToScratch(std::filesystem::path url);
    Task<std::string> transcribeChunks(DecodedAudio audio, std::filesystem::path url);
    Task<std::string> recognize(PCMBytes chunk);
    Task<void> chooseAndAdd();
    Task<void> chooseAndSave(TranscribeFileItem item);
    bool stillRunning(std::filesystem::path const& url) const;
    std::string failureReason(std::exception_ptr const& failure);

    std::uint64_t runGeneration_ = 0; // counts the runs started and cancelled
    // The run's end reaches the topic only through this weak self.
    std::shared_ptr<FileTranscriptionState*> self_ = std::make_shared<FileTranscriptionState*>(this);
};

} // namespace lumora
