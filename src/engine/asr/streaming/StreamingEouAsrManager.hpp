#pragma once

#include "engine/asr/streaming/StreamingAsrEouProvider.hpp"
#include "engine/asr/streaming/StreamingAsrManager.hpp"
#include "engine/asr/streaming/StreamingAsrRawTokenProvider.hpp"
#include "engine/asr/streaming/StreamingAsrTokenTimestampProvider.hpp"
#include "engine/asr/streaming/StreamingChunkSize.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "engine/foundation/AudioMelSpectrogram.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "runtime/AsyncLock.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumora::coreml {
class MLModel;
class MLMultiArray;
} // namespace lumora::coreml

namespace velquor {

class RnntDecoder;
class Tokenizer;

// Live recognition with the Parakeet end-of-utterance models: 16 kHz audio cut into overlapping windows, each through
// the log-mel front end and a cache-aware encoder whose caches carry from window to window, its first frames decoded
// by the RNN-T decoder. An end of utterance is confirmed once its token has lasted the debounce time without words.
//
// Every call may come from any thread. Loading, processing, finishing, reset and clean-up run one at a time in the
// order they arrive (an awaitable lock held for the whole operation); appending audio, the setters and the reads take
// only a short lock of the fields, so audio keeps arriving while a window is predicted. A window changes nothing
// (caches, decoder state, tokens, counters, buffer) unless it succeeds whole, so a failed one is retried from the same
// state. The callbacks run on the thread that processed the window, outside every lock.
class StreamingEouAsrManager : public StreamingAsrManager,
                               public StreamingAsrTokenTimestampProvider,
                               public StreamingAsrRawTokenProvider,
                               public StreamingAsrEouProvider {
public:
    using TranscriptCallback = std::function<void(std::string const& transcript)>;

    static constexpr char const* fusedSwitch = "MIRLO_EOU_FUSED";
    static constexpr char const* fusedModelFile = "decoder_joint_decision_fused.mlmodelc";

    // `executor` (a small shared pool when null) hands the operation lock to waiting operations; it must outlive the
    // recogniser.
    StreamingEouAsrManager(lumora::coreml::MLModelConfiguration configuration, StreamingChunkSize chunkSize,
        std::int64_t eouDebounceMs, bool debugFeatures, lumora::Executor* executor = nullptr);
    ~StreamingEouAsrManager() override;
    StreamingEouAsrManager(StreamingEouAsrManager const&) = delete;
    StreamingEouAsrManager& operator=(StreamingEouAsrManager const&) = delete;

    // The folder the three repositories share below the engine's models folder. Throws when no home folder is known.
    static std::filesystem::path defaultBaseFolder();

    StreamingChunkSize chunkSize() const noexcept { return chunkSize_; }
    bool debugFeatures() const noexcept { return debugFeatures_; }
    bool eouDetected() const;
    std::int64_t eouDebounceMs() const;
    // Read at every window's debounce step.
    void setEouDebounceMs(std::int64_t milliseconds);
    lumora::coreml::MLModelConfiguration configuration() const;

    void setEouCallback(TranscriptCallback callback);
    void setPartialCallback(TranscriptCallback callback);
    std::vector<std::int64_t> getTokenTimestampsMs() override;
    std::vector<std::string> getRawTokenStrings() override;
    std::vector<std::int64_t> getEouTimestampsMs() override;

    // Loads the three models, "vocab.json" and, with MIRLO_EOU_FUSED=1 and the file present, the fused model, then
    // zero caches and an empty buffer. The runtime's and the tokenizer's errors pass unchanged; a failed load leaves
    // the recogniser as it was.
    lumora::Task<void> loadModels(std::filesystem::path folder);
    // Downloads the chunk size's repository below `baseFolder` (defaultBaseFolder() when none) unless its four files
    // are there, then loads them; a given configuration replaces the recogniser's first.
    lumora::Task<void> loadModels(std::optional<std::filesystem::path> baseFolder,
        std::optional<lumora::coreml::MLModelConfiguration> configuration,
        DownloadProgressHandler progressHandler = {});
    lumora::Task<void> loadModels() override;

    // Converts to 16 kHz mono and buffers; processes nothing. Throws the converter's errors, appending nothing then.
    // A sample that is not finite is taken as silence.
    void appendAudio(lumora::audio::AudioPCMBuffer const& buffer) override;
    // appendAudio, then every whole window. Returns the empty string: text comes through the callbacks.
    lumora::Task<std::string> process(lumora::audio::AudioPCMBuffer const& buffer);
    // Every whole window buffered; the first failing window ends the call and stays buffered. Without models it
    // throws ASRError::notInitialized, even with nothing buffered.
    lumora::Task<void> processBufferedAudio() override;
    // Every whole window, then the rest padded to one window; returns the utterance's text and starts the next one
    // (tokens, timestamps and pieces handed out). Caches, decoder state, counters and the end-of-utterance latch carry
    // on. The empty string without a vocabulary.
    lumora::Task<std::string> finish() override;
    // Empties the buffer, accumulators and counters, re-arms the end of utterance, zeroes the caches (absent, with an
    // error logged, when they cannot be made) and the decoder. Models, vocabulary, callbacks and settings stay.
    lumora::Task<void> reset() override;
    // reset(), then releases the models, decoder, vocabulary and caches; loadModels may follow.
    lumora::Task<void> cleanup() override;
    // Buffers seconds x 16000 zero samples (truncated). A negative, non-finite or over-an-hour duration buffers
    // nothing and logs a warning.
    void injectSilence(double seconds);
    // The mel features of every window (debug features on) as {"mel_features": [...], "count": n}, written through a
    // temporary file and a rename. Throws the file system's errors; the features stay.
    void saveDebugFeatures(std::filesystem::path const& file);

    std::string displayName() const override;
    void setPartialTranscriptCallback(TranscriptCallback callback) override;
    std::string getPartialTranscript() override;

protected:
    struct Caches {
        std::shared_ptr<lumora::coreml::MLMultiArray> preCache;
        std::shared_ptr<lumora::coreml::MLMultiArray> channel;
        std::shared_ptr<lumora::coreml::MLMultiArray> time;
        std::shared_ptr<lumora::coreml::MLMultiArray> channelLen;
        bool complete() const { return preCache && channel && time && channelLen; }
    };

    // Loads one compiled model of a folder; the seam where tests wrap a model.
    virtual std::shared_ptr<lumora::coreml::MLModel> loadModel(
        std::filesystem::path const& path, lumora::coreml::MLModelConfiguration const& configuration);
    // Zero encoder caches; the seam where tests make their creation fail.
    virtual Caches initializeCaches() const;

private:
    lumora::Task<void> loadFrom(std::filesystem::path folder);
    lumora::Task<void> runWindows();
    // One window; on success `consumed` samples leave the front of the buffer.
    lumora::Task<void> processChunk(std::vector<float> window, std::size_t consumed);
    void resetState();
    void buffer(std::vector<float> samples);

    lumora::Executor& executor_;
    AppLogger const logger_;
    StreamingChunkSize const chunkSize_;
    bool const debugFeatures_;
    AudioConverter const audioConverter_;
    lumora::AsyncLock operationLock_;

    // guarded by operationLock_
    AudioMelSpectrogram melProcessor_;
    std::shared_ptr<lumora::coreml::MLModel> streamingEncoder_;
    std::shared_ptr<lumora::coreml::MLModel> decoder_;
    std::shared_ptr<lumora::coreml::MLModel> joint_;
    std::unique_ptr<RnntDecoder> rnntDecoder_;
    Caches caches_;
    std::int64_t processedChunks_ = 0;
    std::int64_t totalSamplesProcessed_ = 0;
    std::optional<std::int64_t> eouFirstDetectedAt_;

    mutable std::mutex fieldMutex_;
    // guarded by fieldMutex_ (and written under operationLock_ too, apart from the buffer's tail and the settings)
    lumora::coreml::MLModelConfiguration configuration_;
    std::shared_ptr<Tokenizer const> tokenizer_;
    std::vector<float> audioBuffer_;
    std::vector<std::int64_t> accumulatedTokenIds_;
    std::vector<std::int64_t> accumulatedTokenTimestampsMs_;
    std::vector<std::string> accumulatedRawTokenStrings_;
    std::vector<std::int64_t> accumulatedEouTimestampsMs_;
    std::vector<float> debugFeatureBuffer_;
    bool eouDetected_ = false;
    std::int64_t eouDebounceMs_;
    TranscriptCallback eouCallback_;
    TranscriptCallback partialCallback_;
};

} // namespace velquor
