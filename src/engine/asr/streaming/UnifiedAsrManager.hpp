#pragma once

#include "engine/asr/streaming/StreamingAsrManager.hpp"
#include "engine/asr/streaming/unified/UnifiedBatchLayout.hpp"
#include "engine/asr/streaming/unified/UnifiedConfig.hpp"
#include "engine/asr/streaming/unified/UnifiedModelFolder.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "engine/foundation/UnifiedEncoderPrecision.hpp"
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
#include <span>
#include <string>
#include <vector>

namespace velquor {

struct ChunkToken;

// Transcribes a whole recording with the Parakeet Unified models in 15 s windows that overlap by 2 s, each decoded
// from the decoder's initial state, their token streams joined at the seams. As a streaming recogniser it only
// gathers audio: the text comes when the stream is finished.
//
// Every call may come from any thread. Loading, transcription, finishing, reset and clean-up run one at a time in the
// order they arrive (an awaitable lock held for the whole operation, encoder predictions included); appending audio,
// the setters and the reads take only a short lock of the fields. The callback runs on the finishing thread, outside
// every lock.
class UnifiedAsrManager : public StreamingAsrManager {
public:
    using TranscriptCallback = std::function<void(std::string const& transcript)>;

    // Without a configuration: the CPU and the Neural Engine, low-precision accumulation allowed. Never fails: the
    // config is checked when the models load and when a recording is planned. `executor` (a small shared pool when
    // null) hands the operation lock to waiting operations; it must outlive the recogniser.
    UnifiedAsrManager(std::optional<lumora::coreml::MLModelConfiguration> configuration, UnifiedConfig config,
        UnifiedEncoderPrecision encoderPrecision, lumora::Executor* executor = nullptr);
    ~UnifiedAsrManager() override;
    UnifiedAsrManager(UnifiedAsrManager const&) = delete;
    UnifiedAsrManager& operator=(UnifiedAsrManager const&) = delete;

    UnifiedConfig const& config() const noexcept { return config_; }
    UnifiedEncoderPrecision encoderPrecision() const noexcept { return encoderPrecision_; }
    UnifiedBatchLayout const& layout() const noexcept { return layout_; }
    lumora::coreml::MLModelConfiguration mlConfiguration() const;
    // Used by the next load.
    void setMlConfiguration(lumora::coreml::MLModelConfiguration configuration);
    // "parakeet_unified_encoder_int8.mlmodelc" or "parakeet_unified_encoder.mlmodelc".
    std::string encoderFile() const;
    // "Parakeet Unified 0.6B (offline 15s batch)".
    std::string displayName() const override;

    // Loads the encoder, decoder, joint and "vocab.json" of one folder. A file missing (a compiled model without its
    // "coremldata.bin" counts as missing) throws AsrModelsError::modelNotFound; a bad config
    // ASRError::processingFailed; the runtime's and the vocabulary's errors pass unchanged. Nothing changes unless
    // everything loads.
    lumora::Task<void> loadModels(std::filesystem::path folder);
    // Fetches the repository's offline models below `modelsFolder` (the engine's models folder when none) unless
    // every file the load reads is there (the hub keeps those that are), then loads them. A given configuration
    // replaces the recogniser's first and stays, whatever the load does. The download's errors pass unchanged.
    lumora::Task<void> loadModels(std::optional<std::filesystem::path> modelsFolder,
        std::optional<lumora::coreml::MLModelConfiguration> configuration,
        DownloadProgressHandler progressHandler = {});
    lumora::Task<void> loadModels() override;

    // The text of 16 kHz mono samples; "" for none. Leaves the buffered audio and the last transcript alone.
    // Throws ASRError::notInitialized before a load, ASRError::invalidAudioData for a sample that is not finite.
    lumora::Task<std::string> transcribe(std::vector<float> samples);
    lumora::Task<std::string> transcribe(lumora::audio::AudioPCMBuffer const& buffer);

    // Converts to 16 kHz mono and buffers. Throws the converter's errors, and ASRError::invalidAudioData for a sample
    // that is not finite, appending nothing then.
    void appendAudio(lumora::audio::AudioPCMBuffer const& buffer) override;
    // Buffered audio waits for finish(). Throws ASRError::notInitialized before a load.
    lumora::Task<void> processBufferedAudio() override;
    // The text of the audio buffered when it starts, handed to the callback too. On success those samples leave the
    // buffer (audio appended meanwhile waits for the next finish); on failure everything stays, to finish again.
    lumora::Task<std::string> finish() override;

    // The text of the last successful finish().
    std::string getPartialTranscript() override;
    void setPartialTranscriptCallback(TranscriptCallback callback) override;

    // Empties the buffer and the last transcript; the models, configuration and callback stay.
    lumora::Task<void> reset() override;
    // reset(), any error ignored, then releases the models and vocabulary; loadModels may follow. Never throws.
    lumora::Task<void> cleanup() override;

protected:
    // Loads one compiled model; the seam where tests wrap a model.
    virtual std::shared_ptr<lumora::coreml::MLModel> loadModel(
        std::filesystem::path const& path, lumora::coreml::MLModelConfiguration const& configuration);

private:
    lumora::Task<void> loadFrom(std::filesystem::path folder);
    lumora::Task<std::string> transcribeHeld(std::span<float const> samples);
    lumora::Task<std::vector<ChunkToken>> transcribeWindow(
        std::span<float const> samples, std::int64_t start, std::int64_t end);
    void clearStream();

    lumora::Executor& executor_;
    AppLogger const logger_;
    UnifiedConfig const config_;
    UnifiedEncoderPrecision const encoderPrecision_;
    UnifiedBatchLayout const layout_;
    AudioConverter const audioConverter_;
    lumora::AsyncLock operationLock_;

    // guarded by operationLock_
    UnifiedModelSet models_;

    mutable std::mutex fieldMutex_;
    // guarded by fieldMutex_
    lumora::coreml::MLModelConfiguration mlConfiguration_;
    std::vector<float> bufferedSamples_;
    std::string lastTranscript_;
    TranscriptCallback partialCallback_;
};

} // namespace velquor
