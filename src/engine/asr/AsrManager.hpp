#pragma once

#include "engine/asr/ASRConfig.hpp"
#include "engine/asr/ASRResult.hpp"
#include "engine/asr/AsrModels.hpp"
#include "engine/asr/TdtDecoderState.hpp"
#include "engine/asr/TdtHypothesis.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "engine/foundation/Language.hpp"
#include "engine/foundation/ProgressEmitter.hpp"
#include "engine/foundation/ProgressStream.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLPredictionOptions.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace lumora::audio {
class AudioPCMBuffer;
} // namespace lumora::audio

namespace velquor {

// The offline Parakeet recogniser: turns 16 kHz samples, buffers and files into an ASRResult. Every call may run from
// any thread. The model fields sit under one lock that no prediction holds: each step reads the models it needs when
// it needs them, so a clean-up during a transcription fails its next step with notInitialized. Transcriptions run on
// the recogniser's executor; several may run at once on one recogniser, each with its own decoder state.
class AsrManager : public std::enable_shared_from_this<AsrManager> {
public:
    // Prewarms the shared array pool and opens the first progress session. `executor` (the engine's shared pool when
    // null) and `clock` must outlive the recogniser and every task it started.
    static std::shared_ptr<AsrManager> create(ASRConfig config, std::optional<AsrModels> models = std::nullopt,
        lumora::Executor* executor = nullptr, lumora::Clock const& clock = lumora::SystemClock::shared());

    AsrManager(AsrManager const&) = delete;
    AsrManager& operator=(AsrManager const&) = delete;

    ASRConfig const& config() const { return config_; }
    lumora::Executor& executor() const { return *executor_; }
    lumora::Clock const& clock() const { return *clock_; }
    AppLogger const& logger() const { return logger_; }
    lumora::coreml::MLPredictionOptions const& predictionOptions() const { return predictionOptions_; }

    // 1 for tdtCtc110m, else 2 (also without models).
    std::int64_t decoderLayerCount() const;
    std::optional<AsrModels> asrModels() const;
    std::shared_ptr<TokenVocabulary const> vocabulary() const;
    // The open progress session's stream, opening one when none is.
    ProgressStream transcriptionProgressStream();
    bool isAvailable() const;

    // Adopts the bundle: its models and vocabulary replace the current ones. Never fails.
    void loadModels(AsrModels models);
    // Empties the shared array pool; models and states stay.
    void reset();
    // Drops the bundle and its models and empties the shared array pool.
    void cleanup();

    // The task must be awaited while `decoderState` lives. Up to 240000 samples decode as one window from (and into)
    // `decoderState`; longer audio is chunked from fresh states and reports to the progress session. Throws ASRError
    // (notInitialized, invalidAudioData for fewer than 0.3 s, processingFailed), the runtime's errors and
    // lumora::CancelledError.
    lumora::Task<ASRResult> transcribe(
        std::vector<float> samples, TdtDecoderState& decoderState, std::optional<Language> language = std::nullopt);
    // The buffer converted to 16 kHz mono first; the converter's error passes unchanged.
    lumora::Task<ASRResult> transcribe(std::shared_ptr<lumora::audio::AudioPCMBuffer const> buffer,
        TdtDecoderState& decoderState, std::optional<Language> language = std::nullopt);
    // A file longer than the streaming threshold (when streaming is on) goes through a disk-backed source, any other
    // is converted in memory. The reader's and converter's errors pass unchanged.
    lumora::Task<ASRResult> transcribe(
        std::filesystem::path file, TdtDecoderState& decoderState, std::optional<Language> language = std::nullopt);
    // Converts the file into a temporary file of samples, chunks it whatever its length and deletes the temporary file
    // on every path. `decoderState` is neither read nor written.
    lumora::Task<ASRResult> transcribeDiskBacked(
        std::filesystem::path file, TdtDecoderState& decoderState, std::optional<Language> language = std::nullopt);

    // One model window, blocking the calling thread: preprocessor, encoder (unless the front end is fused) and the
    // greedy decoder. Returns the hypothesis and the encoder's sequence length.
    struct InferenceRequest {
        std::optional<std::int64_t> validSampleCount;
        std::optional<std::int64_t> actualAudioFrames;
        std::int64_t contextFrameAdjustment = 0;
        bool isLastChunk = true;
        std::int64_t globalFrameOffset = 0;
        std::optional<Language> language;
        std::optional<std::int64_t> emitFromGlobalFrame; // version 3 only
        std::optional<std::int64_t> startFrameOverride; // version 3 only
    };
    std::pair<TdtHypothesis, std::int64_t> runInference(std::span<float const> audio, TdtDecoderState& decoderState,
        InferenceRequest const& request, std::stop_token stopToken = {}) const;

    // "audio_signal" [1, N] from the shared pool and "audio_length" [1].
    std::shared_ptr<lumora::coreml::MLDictionaryFeatureProvider> preparePreprocessorInput(
        std::span<float const> samples, std::optional<std::int64_t> validSampleCount) const;
    // The preprocessor output itself when it holds every encoder input, else the inputs gathered from both providers.
    static std::shared_ptr<lumora::coreml::MLFeatureProvider> prepareEncoderInput(
        lumora::coreml::MLModel const& encoder, std::shared_ptr<lumora::coreml::MLFeatureProvider> preprocessorOutput,
        lumora::coreml::MLFeatureProvider const& fallback);

    std::string textFromTokens(std::span<std::int64_t const> tokenIds) const;
    // Reads "TDT_EMISSION_DELAY_FRAMES" on every call.
    std::vector<TokenTiming> buildTokenTimings(std::span<std::int64_t const> tokenIds,
        std::span<std::int64_t const> frames, std::span<float const> confidences,
        std::span<std::int64_t const> durations) const;
    float averageConfidence(std::int64_t tokenCount, bool textIsEmpty, std::span<float const> confidences) const;
    // The current tokens left after what repeats the end of `previous`, and how many were removed from the front.
    std::pair<std::vector<std::int64_t>, std::int64_t> dropRepeatedTokens(
        std::span<std::int64_t const> previous, std::span<std::int64_t const> current, std::int64_t maxOverlap) const;
    // Zeros up to the next encoder frame when that stays within one window; returns the samples and their valid count.
    static std::pair<std::vector<float>, std::int64_t> padToEncoderFrames(std::vector<float> samples, bool enabled);

    // Seconds since `startUptime` on the recogniser's clock.
    double secondsSince(std::chrono::nanoseconds startUptime) const;

private:
    AsrManager(ASRConfig config, lumora::Executor& executor, lumora::Clock const& clock);

    lumora::Task<ASRResult> transcribeSamples(
        std::vector<float> samples, TdtDecoderState& decoderState, std::optional<Language> language);
    lumora::Task<ASRResult> transcribeSamplesCore(
        std::vector<float> samples, TdtDecoderState& decoderState, std::optional<Language> language);
    // Awaits `work`, in a progress session when the audio is long; `afterWork` runs once it has ended, before the
    // session finishes, or fails with the work's error.
    lumora::Task<ASRResult> inProgressSession(
        bool isLong, lumora::Task<ASRResult> work, std::function<void()> afterWork = {});
    ASRResult transcribeSingleWindow(std::vector<float> samples, TdtDecoderState& decoderState,
        std::optional<Language> language, std::chrono::nanoseconds startUptime, std::stop_token stopToken) const;
    std::function<void(double)> progressHandler();
    std::int64_t minimumSamples() const;

    AppLogger logger_;
    ASRConfig const config_;
    AudioConverter audioConverter_;
    lumora::Executor* executor_;
    lumora::Clock const* clock_;
    lumora::coreml::MLPredictionOptions const predictionOptions_;
    ProgressEmitter progressEmitter_;

    mutable std::mutex mutex_;
    // guards: preprocessorModel_, encoderModel_, decoderModel_, jointModel_, asrModels_, vocabulary_
    std::shared_ptr<lumora::coreml::MLModel> preprocessorModel_;
    std::shared_ptr<lumora::coreml::MLModel> encoderModel_;
    std::shared_ptr<lumora::coreml::MLModel> decoderModel_;
    std::shared_ptr<lumora::coreml::MLModel> jointModel_;
    std::optional<AsrModels> asrModels_;
    std::shared_ptr<TokenVocabulary const> vocabulary_;
};

} // namespace velquor
