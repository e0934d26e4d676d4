#pragma once

#include "engine/asr/ASRResult.hpp"
#include "engine/asr/WordTiming.hpp"
#include "engine/asr/streaming/StreamingAsrManager.hpp"
#include "engine/asr/streaming/unified/UnifiedConfig.hpp"
#include "engine/asr/streaming/unified/UnifiedModelFolder.hpp"
#include "engine/asr/streaming/unified/UnifiedStreamingWindower.hpp"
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
#include <string>
#include <vector>

namespace lumora::coreml {
class MLModel;
} // namespace lumora::coreml

namespace velquor {

// Live recognition with the Parakeet Unified models at a fixed latency: the growing 16 kHz stream is cut into
// overlapping encoder windows, and each window decodes the encoder frames whose look-ahead has arrived, once each, with
// the decoder's state carried from window to window.
//
// Every call may come from any thread. Loading, processing, finishing, reset and clean-up run one at a time in the
// order they arrive (an awaitable lock held for the whole operation, encoder predictions included); appending audio,
// the setters and the reads take only a short lock of the fields. The callback runs on the thread that processed the
// window, outside every lock.
class StreamingUnifiedAsrManager : public StreamingAsrManager {
public:
    using TranscriptCallback = std::function<void(std::string const& transcript)>;

    // Without a configuration: the CPU and the Neural Engine, low-precision accumulation allowed. Never fails: the
    // config is checked when the models load. `executor` (a small shared pool when null) hands the operation lock to
    // waiting operations; it must outlive the recogniser.
    StreamingUnifiedAsrManager(std::optional<lumora::coreml::MLModelConfiguration> configuration, UnifiedConfig config,
        UnifiedEncoderPrecision encoderPrecision, lumora::Executor* executor = nullptr);
    ~StreamingUnifiedAsrManager() override;
    StreamingUnifiedAsrManager(StreamingUnifiedAsrManager const&) = delete;
    StreamingUnifiedAsrManager& operator=(StreamingUnifiedAsrManager const&) = delete;

    static lumora::coreml::MLModelConfiguration defaultConfiguration();

    UnifiedConfig const& config() const noexcept { return config_; }
    UnifiedEncoderPrecision encoderPrecision() const noexcept { return encoderPrecision_; }
    lumora::coreml::MLModelConfiguration mlConfiguration() const;
    // The encoder bundle of this config and precision: "parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc".
    std::string encoderFile() const;
    // "Parakeet Unified 0.6B (640ms)".
    std::string displayName() const override;

    // Loads the encoder, decoder, joint and "vocab.json" of one folder. A file missing (a compiled model without its
    // "coremldata.bin" counts as missing) throws AsrModelsError::modelNotFound; a bad config
    // ASRError::processingFailed; the runtime's and the vocabulary's errors pass unchanged. Nothing changes unless
    // everything loads.
    lumora::Task<void> loadModels(std::filesystem::path folder);
    // Fetches the repository below `modelsFolder` (the engine's models folder when none) unless every file the load
    // reads is there (the hub keeps those that are), then loads it. A given configuration replaces the recogniser's
    // first. The download's errors pass unchanged.
    lumora::Task<void> loadModels(std::optional<std::filesystem::path> modelsFolder,
        std::optional<lumora::coreml::MLModelConfiguration> configuration,
        DownloadProgressHandler progressHandler = {});
    lumora::Task<void> loadModels() override;

    // Converts to 16 kHz mono and buffers; processes nothing. Throws the converter's errors, and
    // ASRError::invalidAudioData for a sample that is not finite, appending nothing then.
    void appendAudio(lumora::audio::AudioPCMBuffer const& buffer) override;
    // Every window the buffered audio allows; the first failing window ends the call.
    lumora::Task<void> processBufferedAudio() override;
    // Every full window, then one last window to the last sample that holds nothing back; the whole transcript.
    // Later calls process nothing and return the same text until reset().
    lumora::Task<std::string> finish() override;

    std::string getPartialTranscript() override;
    // Take and clear the same list of pending timings.
    std::vector<TokenTiming> consumeTokenTimings();
    std::vector<WordTiming> consumeWordTimings();
    void setPartialTranscriptCallback(TranscriptCallback callback) override;

    // A new stream from sample 0 with the models, vocabulary and callback kept. The decoder's reset error is thrown
    // once everything else has been cleared.
    lumora::Task<void> reset() override;
    // reset(), any error ignored, then releases the models and vocabulary; loadModels may follow. Never throws.
    lumora::Task<void> cleanup() override;

protected:
    // Loads one compiled model; the seam where tests wrap a model.
    virtual std::shared_ptr<lumora::coreml::MLModel> loadModel(
        std::filesystem::path const& path, lumora::coreml::MLModelConfiguration const& configuration);

private:
    lumora::Task<void> loadFrom(std::filesystem::path folder);
    lumora::Task<void> drainWindows(bool isFinal);
    lumora::Task<void> processWindow(UnifiedStreamingWindower::Window window);
    void trimConsumedSamples();
    void resetStream();

    lumora::Executor& executor_;
    AppLogger const logger_;
    UnifiedConfig const config_;
    UnifiedEncoderPrecision const encoderPrecision_;
    AudioConverter const audioConverter_;
    lumora::AsyncLock operationLock_;

    // guarded by operationLock_
    UnifiedModelSet models_;
    std::optional<UnifiedStreamingWindower> windower_; // built once the config has been checked

    mutable std::mutex fieldMutex_;
    // guarded by fieldMutex_
    lumora::coreml::MLModelConfiguration mlConfiguration_;
    std::vector<float> samples_;
    std::int64_t samplesGlobalStart_ = 0;
    std::string transcriptCache_;
    std::vector<TokenTiming> pendingTokenTimings_;
    TranscriptCallback partialCallback_;
};

} // namespace velquor
