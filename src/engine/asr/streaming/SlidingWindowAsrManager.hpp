#pragma once

#include "engine/asr/AsrModels.hpp"
#include "engine/asr/BundleHub.hpp"
#include "engine/asr/streaming/SlidingWindowAsrConfig.hpp"
#include "engine/asr/streaming/SlidingWindowUpdateStream.hpp"
#include "engine/foundation/AudioSource.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "engine/vocabulary/CtcModels.hpp"
#include "engine/vocabulary/CustomVocabularyContext.hpp"
#include "engine/vocabulary/VocabularyRescorer.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace lumora::audio {
class AudioPCMBuffer;
} // namespace lumora::audio

namespace velquor {

// Live recognition with the offline recogniser over overlapping windows of a stream: audio is kept, cut into windows
// of left context, chunk and right context, each decoded from the decoder state the previous one left, its repeated
// tokens dropped, and reported as one update. Confident windows confirm the text before them.
//
// Every call may run from any thread. The state sits under one lock that no decoding holds: one recognition task on
// the recogniser's executor reads the input and decodes the windows in order, and reset(), cancel() or a new reader of
// the updates may come in while a window decodes. A manager that nobody holds any more ends its input and cancels its
// task. One manager serves one stream of audio: once finish() or cancel() has ended the input it takes no more.
class SlidingWindowAsrManager {
public:
    // `executor` (the engine's pool when null) runs the recogniser and the recognition task; it and `clock` must
    // outlive the manager and its task. The configuration is stored unchecked: startStreaming() validates it.
    explicit SlidingWindowAsrManager(SlidingWindowAsrConfig config = SlidingWindowAsrConfig::defaults(),
        lumora::Executor* executor = nullptr, lumora::Clock const& clock = lumora::SystemClock::shared());
    ~SlidingWindowAsrManager();
    SlidingWindowAsrManager(SlidingWindowAsrManager const&) = delete;
    SlidingWindowAsrManager& operator=(SlidingWindowAsrManager const&) = delete;

    SlidingWindowAsrConfig const& config() const;

    // Downloads (when missing) and loads the version 3 bundle with the int8 encoder, then loadModels(models). The
    // hub's, the file system's and the vocabulary's errors pass unchanged.
    lumora::Task<void> loadModels(std::optional<std::filesystem::path> folder,
        DownloadProgressHandler progressHandler = {}, BundleHub hub = BundleHub::standard());
    // A new recogniser over the bundle replaces the current one, which is released without clean-up.
    void loadModels(AsrModels models);

    // Boosts `vocabulary` on every window confirmed after this call: the CTC keyword spotter runs over the window's
    // own audio and the rescorer may replace its words, which then reach the update and both transcripts, and
    // finish() returns those transcripts. The CTC vocabulary must hold exactly the ids 0 to n - 1 (its blank is n),
    // else AsrModelsError::loadingFailed. The tokenizer comes from the folder the models were read from, or the
    // variant's default folder when they name none; its errors pass unchanged. A failure leaves the earlier boosting
    // (or none) whole; a success replaces it. A window being rescored meanwhile keeps the vocabulary it took.
    lumora::Task<void> configureVocabularyBoosting(CustomVocabularyContext vocabulary, CtcModels ctcModels,
        std::optional<VocabularyRescorer::Config> config = std::nullopt);

    // A new stream of the updates of every later window; the earlier stream gets nothing more but is not ended.
    // Updates made while no stream is open are lost. Only cancel() and cleanup() end the stream.
    SlidingWindowUpdateStream transcriptionUpdates();

    // Validates the configuration (its SlidingWindowAsrError passes unchanged) and starts the recognition task with a
    // fresh decoder state and no tokens. Throws ASRError::notInitialized without a recogniser, and
    // SlidingWindowAsrError::streamAlreadyExists while an earlier task still reads the input.
    void startStreaming(AudioSource source = AudioSource::microphone);
    // Queues the buffer (any rate, channels and length) without waiting; dropped once the input has ended.
    void streamAudio(std::shared_ptr<lumora::audio::AudioPCMBuffer const> buffer);
    // Ends the input, waits for every window and the last partial chunk, and returns the transcript: the text of every
    // token kept, or with boosting the confirmed and volatile transcripts, which hold the rescored texts. Throws the
    // recognition task's error, and the last window's modelProcessingFailed when every window failed. Ends no update
    // stream and clears nothing: a second call returns the same text.
    lumora::Task<std::string> finish();
    // Clears the transcripts, tokens, counters, samples and positions for a new utterance; a window decoding meanwhile
    // is dropped. Input, task, update stream and recogniser stay.
    void reset();
    // Ends the input and the update stream and cancels the task: no further window is decoded.
    void cancel();
    // cancel(), then the recogniser's clean-up; the recogniser is gone.
    void cleanup();

    std::string volatileTranscript() const;
    std::string confirmedTranscript() const;
    AudioSource source() const;

private:
    struct Core;
    static lumora::Task<void> downloadAndLoad(std::shared_ptr<Core> core, std::optional<std::filesystem::path> folder,
        DownloadProgressHandler progressHandler, BundleHub hub);
    static void loadInto(Core& core, AsrModels models);
    static lumora::Task<std::string> finishIn(std::shared_ptr<Core> core);
    static lumora::Task<void> configureIn(std::shared_ptr<Core> core, CustomVocabularyContext vocabulary,
        CtcModels ctcModels, std::optional<VocabularyRescorer::Config> config);

    std::shared_ptr<Core> core_;
};

} // namespace velquor
