#pragma once

#include "engine/asr/ASRResult.hpp"
#include "engine/asr/streaming/NemotronChunkSize.hpp"
#include "engine/asr/streaming/NemotronMelExtractor.hpp"
#include "engine/asr/streaming/NemotronStreamingConfig.hpp"
#include "engine/asr/streaming/StreamingAsrManager.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioConverter.hpp"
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

class Tokenizer;

// Live English recognition with the Nemotron 0.6B cache-aware transducer: 16 kHz audio cut into fixed chunks, each
// through the log-mel front end (the previous chunk's last frames before it) and the encoder, whose caches carry from
// chunk to chunk, then every encoder frame decoded greedily by the prediction and joint networks (or their fused
// model), at most ten symbols a frame.
//
// Every call may come from any thread. Loading, processing, finishing, reset and clean-up run one at a time in the
// order they arrive (an awaitable lock held for the whole operation); appending audio, the setters and the reads take
// only a short lock of the fields, so audio keeps arriving while a chunk is predicted. A chunk changes nothing
// (caches, decoder state, tokens, timings, counters, buffer) unless it succeeds whole, so a failed one is retried from
// the same state. The callback runs on the thread that processed the chunk, outside every lock.
class StreamingNemotronAsrManager : public StreamingAsrManager {
public:
    using TranscriptCallback = std::function<void(std::string const& transcript)>;

    struct FinishedUtterance {
        std::string text;
        std::vector<TokenTiming> timings;
    };

    // Every encoder frame is 80 ms of audio, whatever the chunk length.
    static constexpr double frameSeconds = 0.08;
    static constexpr int maxSymbolsPerFrame = 10;

    // Without a configuration: the CPU and the Neural Engine, low-precision accumulation allowed. Without a chunk size
    // the 2240 ms models are fetched. `executor` (a small shared pool when null) hands the operation lock to waiting
    // operations; it must outlive the recogniser.
    explicit StreamingNemotronAsrManager(
        std::optional<lumora::coreml::MLModelConfiguration> configuration = std::nullopt,
        std::optional<NemotronChunkSize> requestedChunkSize = std::nullopt, lumora::Executor* executor = nullptr);
    ~StreamingNemotronAsrManager() override;
    StreamingNemotronAsrManager(StreamingNemotronAsrManager const&) = delete;
    StreamingNemotronAsrManager& operator=(StreamingNemotronAsrManager const&) = delete;

    static lumora::coreml::MLModelConfiguration defaultConfiguration();

    // The 2240 ms model's dimensions until a model folder's are loaded.
    NemotronStreamingConfig config() const;
    lumora::coreml::MLModelConfiguration mlConfiguration() const;
    std::optional<NemotronChunkSize> requestedChunkSize() const noexcept { return requestedChunkSize_; }

    // "Nemotron 0.6B (2240ms)", with the loaded configuration's chunk length.
    std::string displayName() const override;

    // Fetches the chunk size's repository below `baseFolder` (the engine's models folder when none) unless every one of
    // its files is there (the hub keeps those that are), then loads it. A given configuration replaces the
    // recogniser's first. The download's errors pass unchanged.
    lumora::Task<void> loadModels(std::optional<std::filesystem::path> baseFolder,
        std::optional<lumora::coreml::MLModelConfiguration> configuration,
        DownloadProgressHandler progressHandler = {});
    lumora::Task<void> loadModels() override;
    // Loads a model folder: its "metadata.json" (checked before any tensor is made), "tokenizer.json", the 8-bit
    // encoder, decoder and joint, and "decoder_joint.mlmodelc" when there; then a fresh streaming state. A missing
    // file throws AsrModelsError::modelNotFound; a bad configuration ASRError::processingFailed; the runtime's and
    // the vocabulary's errors pass unchanged. Nothing changes unless everything loads.
    lumora::Task<void> loadModels(std::filesystem::path folder);

    // Converts to 16 kHz mono and buffers; decodes nothing. Throws the converter's errors, appending nothing then.
    void appendAudio(lumora::audio::AudioPCMBuffer const& buffer) override;
    // Converts, then (refusing without models, the audio not kept) buffers and decodes every whole chunk. Returns the
    // empty string: text comes through the callback and getPartialTranscript().
    lumora::Task<std::string> process(lumora::audio::AudioPCMBuffer const& buffer);
    // Every whole chunk buffered; the first failing chunk ends the call and stays buffered.
    lumora::Task<void> processBufferedAudio() override;
    // Every whole chunk, then the rest padded with zeros to one chunk; returns the utterance's text and hands its
    // timings over, starting the next utterance. Caches, decoder state and the frame clock carry on until reset().
    lumora::Task<std::string> finish() override;
    lumora::Task<FinishedUtterance> finishWithTokenTimings();

    std::string getPartialTranscript() override;
    std::vector<TokenTiming> getTokenTimings();
    void setPartialCallback(TranscriptCallback callback);
    void setPartialTranscriptCallback(TranscriptCallback callback) override;

    // Empties the buffer, the utterance and the counters and makes the streaming state anew (an error then is logged);
    // models, vocabulary and callback stay. Never throws.
    lumora::Task<void> reset() override;
    // reset(), then releases the models, vocabulary and state; loadModels may follow. Never throws.
    lumora::Task<void> cleanup() override;

protected:
    // Loads one compiled model; the seam where tests wrap a model.
    virtual std::shared_ptr<lumora::coreml::MLModel> loadModel(
        std::filesystem::path const& path, lumora::coreml::MLModelConfiguration const& configuration);

private:
    struct Models {
        std::optional<NemotronMelExtractor> melExtractor;
        std::shared_ptr<lumora::coreml::MLModel> encoder;
        std::shared_ptr<lumora::coreml::MLModel> decoder;
        std::shared_ptr<lumora::coreml::MLModel> joint;
        std::shared_ptr<lumora::coreml::MLModel> decoderJoint;
        bool complete() const { return melExtractor && encoder && decoder && joint; }
    };

    struct StreamState {
        std::shared_ptr<lumora::coreml::MLMultiArray> cacheChannel;
        std::shared_ptr<lumora::coreml::MLMultiArray> cacheTime;
        std::shared_ptr<lumora::coreml::MLMultiArray> cacheLen;
        std::shared_ptr<lumora::coreml::MLMultiArray> melCache;
        std::shared_ptr<lumora::coreml::MLMultiArray> hState;
        std::shared_ptr<lumora::coreml::MLMultiArray> cState;
        std::int32_t lastToken = 1024;
        bool complete() const { return cacheChannel && cacheTime && cacheLen && hState && cState; }
    };

    static StreamState initialState(NemotronStreamingConfig const& config);
    lumora::Task<void> loadFrom(std::filesystem::path folder);
    lumora::Task<void> drainChunks();
    lumora::Task<FinishedUtterance> finishUtterance();
    // One chunk of exactly chunkSamples; on success `consumed` samples leave the front of the buffer.
    lumora::Task<void> processChunk(std::vector<float> samples, std::size_t consumed);
    void resetStates();
    void resetUtterance();

    lumora::Executor& executor_;
    AppLogger const logger_;
    std::optional<NemotronChunkSize> const requestedChunkSize_;
    AudioConverter const audioConverter_;
    lumora::AsyncLock operationLock_;

    // guarded by operationLock_
    Models models_;
    StreamState state_;
    std::int64_t absoluteFrameBase_ = 0;
    std::int64_t processedChunks_ = 0;

    mutable std::mutex fieldMutex_;
    // guarded by fieldMutex_ (and written under operationLock_ too, apart from the buffer's tail and the callback)
    NemotronStreamingConfig config_;
    lumora::coreml::MLModelConfiguration mlConfiguration_;
    std::shared_ptr<Tokenizer const> tokenizer_;
    std::vector<float> audioBuffer_;
    std::vector<std::int64_t> accumulatedTokenIds_;
    std::vector<TokenTiming> accumulatedTokenTimings_;
    std::vector<TokenTiming> lastFinishTokenTimings_;
    TranscriptCallback partialCallback_;
};

} // namespace velquor
