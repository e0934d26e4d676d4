#pragma once

#include "engine/asr/ASRResult.hpp"
#include "engine/asr/multilingual/NemotronMultilingualFrameDecode.hpp"
#include "engine/asr/multilingual/NemotronMultilingualSpeculativeDecode.hpp"
#include "engine/asr/multilingual/NemotronMultilingualVoiceGate.hpp"
#include "engine/asr/multilingual/SharedNemotronMultilingualModels.hpp"
#include "engine/asr/streaming/NemotronMelExtractor.hpp"
#include "engine/asr/streaming/NemotronMultilingualStreamingConfig.hpp"
#include "engine/asr/streaming/NemotronMultilingualTokenizer.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "platform/coreml/MLPredictionOptions.hpp"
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
#include <string_view>
#include <vector>

namespace lumora::audio {
class AudioPCMBuffer;
} // namespace lumora::audio

namespace lumora::coreml {
class MLModel;
class MLMultiArray;
class MLState;
} // namespace lumora::coreml

namespace velquor {

// Live recognition in many languages with the multilingual Nemotron cache-aware transducer: 16 kHz audio cut into
// fixed chunks, each through the log-mel front end and the encoder (its caches, or its model state, carried from
// chunk to chunk, the language prompt fed with every chunk), then decoded greedily: a window of frames at a time
// through the batched joint when the set has one, or frame by frame through whichever fused or separate decoder
// models it holds ("VELQUOR_ENABLE_SMART_SPECULATIVE" set to "0", "false" or "no" keeps to the latter). While a chunk
// decodes, the next whole chunk is already encoded on a pool thread. A quiet-chunk gate may skip runs of silence before
// any model runs.
//
// Every call may come from any thread. Adopting a set, processing, finishing, reset and clean-up run one at a time in
// the order they arrive (an awaitable lock held for the whole operation); appending audio, the setters and the reads
// take only a short lock of the fields. A chunk changes nothing but the statistics unless it succeeds whole (its
// look-ahead included), so a failed chunk stays pending and its retry repeats no word. The callback runs on the thread
// that processed the chunk, outside every lock.
class StreamingNemotronMultilingualAsrManager {
public:
    using PartialCallback = std::function<void(std::string const& transcript)>;

    struct DecodeStats {
        std::int64_t tokenCount = 0;
        std::optional<std::string> detectedLanguage;
        std::int64_t processedChunks = 0;
        friend bool operator==(DecodeStats const&, DecodeStats const&) = default;
    };

    struct FinishedUtterance {
        std::string text;
        std::vector<TokenTiming> timings;
    };

    // Without a configuration: the CPU and the neural engine, low-precision accumulation allowed. `executor` (a small
    // shared pool when null) hands the operation lock to waiting operations; it must outlive the recogniser.
    explicit StreamingNemotronMultilingualAsrManager(
        std::optional<lumora::coreml::MLModelConfiguration> configuration = std::nullopt,
        lumora::Executor* executor = nullptr);
    ~StreamingNemotronMultilingualAsrManager();
    StreamingNemotronMultilingualAsrManager(StreamingNemotronMultilingualAsrManager const&) = delete;
    StreamingNemotronMultilingualAsrManager& operator=(StreamingNemotronMultilingualAsrManager const&) = delete;

    static lumora::coreml::MLModelConfiguration defaultConfiguration();

    // The model set's operations, which belong to no recogniser.
    static std::string languageDirectory(std::string_view languageCode)
    {
        return NemotronMultilingualModelSet::languageDirectory(languageCode);
    }
    static lumora::Task<std::filesystem::path> downloadVariant(std::string languageCode, std::int64_t chunkMs,
        std::optional<std::filesystem::path> root = std::nullopt, DownloadProgressHandler progressHandler = {})
    {
        return NemotronMultilingualModelSet::downloadVariant(
            std::move(languageCode), chunkMs, std::move(root), std::move(progressHandler));
    }
    static lumora::Task<SharedNemotronMultilingualModels> preloadShared(
        std::filesystem::path folder, std::optional<lumora::coreml::MLModelConfiguration> configuration = std::nullopt)
    {
        return NemotronMultilingualModelSet::preloadShared(std::move(folder), std::move(configuration));
    }
    static lumora::Task<SharedNemotronMultilingualModels> downloadAndPreloadShared(std::string languageCode,
        std::int64_t chunkMs, std::optional<std::filesystem::path> root = std::nullopt,
        std::optional<lumora::coreml::MLModelConfiguration> configuration = std::nullopt,
        DownloadProgressHandler progressHandler = {})
    {
        return NemotronMultilingualModelSet::downloadAndPreloadShared(
            std::move(languageCode), chunkMs, std::move(root), std::move(configuration), std::move(progressHandler));
    }

    // The closing of a final text: trimmed of white space, its first character upper-cased, and "." (or "。" for a
    // language code beginning with zh or ja) appended unless it already ends with one of . ! ? 。 ！ ？ …
    static std::string applyTerminalPunctuation(std::string_view text, std::optional<std::string> const& languageCode);

    NemotronMultilingualStreamingConfig config() const;
    lumora::coreml::MLModelConfiguration mlConfiguration() const;
    bool appendTerminalPunctuation() const;
    void setAppendTerminalPunctuation(bool append);

    // Statistics: nanoseconds of feature preparation, encoder and decode; chunk steps run, chunks the gate skipped;
    // windows of the speculative decode.
    std::uint64_t prepNanos() const;
    std::uint64_t encNanos() const;
    std::uint64_t decNanos() const;
    std::int64_t chunkCount() const;
    std::int64_t vadSkipCount() const;
    std::int64_t specWindowsTotal() const;
    std::int64_t specWindowsAllBlank() const;
    std::int64_t specWindowsHitNonBlank() const;

    void setPartialCallback(PartialCallback callback);
    // The language's prompt (the model's default without a code, or for one its dictionary lacks) from the next chunk
    // on; with the forced prefix on, the decoder is seeded with the language's tag. Waits for a running operation, so
    // a chunk being processed keeps the prompt it began with. Never throws: a failed seeding is logged.
    lumora::Task<void> setLanguage(std::optional<std::string> languageCode);
    // Switching on seeds the decoder with the current language's tag, as setLanguage does; switching off leaves an
    // earlier seeding in place until reset() or an adoption. Never throws.
    lumora::Task<void> setForcedPrefix(bool enabled);
    bool forcedPrefixEnabled() const;
    // The prompt fed to the encoder from the next chunk on. A value beyond 32 bits is refused with a warning.
    void setPromptId(std::int64_t promptId);
    std::int64_t promptId() const;
    // The first language the stream showed: the first language tag decoded, or the language of the text so far.
    std::optional<std::string> detectedLanguage() const;

    // Adopts a model set: its models, configuration and vocabulary, with fresh encoder and decoder state, the
    // default prompt and new output buffers. Throws ASRError::processingFailed naming a configuration field no
    // recogniser could use; nothing changes then. The stream's buffer, tokens and settings are kept.
    lumora::Task<void> loadFromShared(SharedNemotronMultilingualModels models);
    // Loads a variant folder into a set of its own and adopts it. Throws ASRError::unsupportedPlatform on a host that
    // cannot run the int8 models, and what preloadShared throws.
    lumora::Task<void> loadModels(std::filesystem::path folder);

    // Converts to 16 kHz mono and buffers; processes nothing. Throws the converter's errors, and
    // ASRError::invalidAudioData for a sample that is not finite, appending nothing then.
    void appendAudio(lumora::audio::AudioPCMBuffer const& buffer);
    // Buffers the samples (refused with ASRError::notInitialized when no set that can decode was adopted, or
    // ASRError::invalidAudioData for a sample that is not finite; nothing is kept then) and processes every whole
    // chunk; a failing chunk ends the call and stays pending. Returns the empty string: the text comes through the
    // callback and getPartialTranscript().
    lumora::Task<std::string> process(std::vector<float> samples);
    lumora::Task<std::string> process(lumora::audio::AudioPCMBuffer const& buffer);
    // Every whole pending chunk, then the rest padded with zeros to one chunk; returns the utterance's text and hands
    // its timings over, starting the next utterance. Caches, decoder state and the frame clock carry on until reset().
    lumora::Task<std::string> finish();
    lumora::Task<FinishedUtterance> finishWithTokenTimings();
    DecodeStats lastDecodeStats() const;

    std::string getPartialTranscript();
    std::vector<TokenTiming> getTokenTimings() const;

    // A new stream: buffer, tokens, timings, frame clock and detected language emptied, fresh encoder and decoder
    // state (an error then is logged), seeded again when the forced prefix is on. Models, prompt, language, callback
    // and statistics stay. Never throws.
    lumora::Task<void> reset();
    // reset(), then releases the models, vocabulary and state; a set may be adopted again. Never throws.
    lumora::Task<void> cleanup();

private:
    struct Models {
        std::optional<NemotronMelExtractor> melExtractor;
        std::optional<NemotronMelExtractor> prefetchMelExtractor;
        std::shared_ptr<lumora::coreml::MLModel const> encoder;
        std::optional<lumora::coreml::MLPredictionOptions> encoderPredictionOptions;
        NemotronMultilingualBatchedJoint batched;
        NemotronMultilingualDecodeModels decode;
        bool canDecode() const;
    };

    // What the encoder carries from chunk to chunk, and the look-ahead's output for the next chunk.
    struct EncoderStream {
        std::shared_ptr<lumora::coreml::MLMultiArray> cacheChannel;
        std::shared_ptr<lumora::coreml::MLMultiArray> cacheTime;
        std::shared_ptr<lumora::coreml::MLMultiArray> cacheLen;
        std::shared_ptr<lumora::coreml::MLState> encoderState;
        std::shared_ptr<lumora::coreml::MLMultiArray> melCache;
        std::shared_ptr<lumora::coreml::MLMultiArray> prefetchedEncoded;
        std::shared_ptr<lumora::coreml::MLMultiArray> prefetchedEncoderProj;
    };

    struct Decoder {
        std::shared_ptr<lumora::coreml::MLMultiArray> hState;
        std::shared_ptr<lumora::coreml::MLMultiArray> cState;
        std::int32_t lastToken = 0;
    };

    struct Statistics {
        std::uint64_t prepNanos = 0;
        std::uint64_t encNanos = 0;
        std::uint64_t decNanos = 0;
        std::int64_t chunkCount = 0;
        std::int64_t vadSkipCount = 0;
        NemotronMultilingualSpeculativeStatistics speculative;
    };

    lumora::Task<void> adopt(SharedNemotronMultilingualModels set);
    lumora::Task<void> drainChunks();
    lumora::Task<FinishedUtterance> finishUtterance();
    // One chunk of exactly chunkSamples, and the following one when it is already whole in the buffer.
    lumora::Task<void> processChunk(std::vector<float> chunk, std::optional<std::vector<float>> nextChunk);
    void resetStates();
    void resetStream();
    // Runs the bare decoder once on the current language's tag and continues from its state; silent when the prefix
    // is off or a prerequisite is missing. The runtime's errors propagate.
    lumora::Task<void> seedForcedPrefix();
    lumora::Task<void> seedForcedPrefixLogged();
    void requireDecodable() const;

    lumora::Executor& executor_;
    AppLogger const logger_;
    AudioConverter const audioConverter_;
    lumora::AsyncLock operationLock_;

    // guarded by operationLock_
    Models models_;
    EncoderStream stream_;
    Decoder decoder_;
    std::int64_t absoluteFrameBase_ = 0;
    std::int64_t processedChunks_ = 0;
    std::optional<NemotronMultilingualVoiceGate> gate_; // made at the first chunk step, from the process settings

    mutable std::mutex fieldMutex_;
    // guarded by fieldMutex_ (and written under operationLock_ too, apart from the buffer's tail, the settings and
    // the callback)
    NemotronMultilingualStreamingConfig config_;
    lumora::coreml::MLModelConfiguration mlConfiguration_;
    std::shared_ptr<NemotronMultilingualTokenizer const> tokenizer_;
    bool appendTerminalPunctuation_ = false;
    std::vector<float> audioBuffer_;
    std::size_t audioBufferOffset_ = 0;
    std::vector<std::int64_t> accumulatedTokenIds_;
    std::vector<TokenTiming> accumulatedTokenTimings_;
    std::vector<TokenTiming> lastFinishTokenTimings_;
    std::optional<std::string> firstDetectedLanguage_;
    std::int32_t currentPromptId_ = 0;
    std::optional<std::string> currentLanguageCode_;
    bool useForcedPrefix_ = false;
    DecodeStats lastFinish_;
    Statistics statistics_;
    PartialCallback partialCallback_;
};

} // namespace velquor
