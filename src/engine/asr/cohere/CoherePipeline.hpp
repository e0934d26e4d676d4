#pragma once

#include "engine/asr/cohere/CohereAsrConfig.hpp"
#include "engine/asr/cohere/CohereMelSpectrogram.hpp"
#include "engine/asr/cohere/CohereVocabulary.hpp"
#include "platform/coreml/MLModel.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// The Cohere encoder-decoder recogniser: one window of at most 35 s of 16 kHz mono audio becomes a normalised
// log-mel spectrogram, the encoder's hidden states, then tokens generated one decoder call per position with the
// key/value caches kept outside the model. The pipeline holds only its immutable front end, so any number of
// transcriptions may run at once, from any threads, each on the thread that awaits it; LoadedModels may be shared by
// all of them.
class CoherePipeline {
public:
    using Language = CohereAsrConfig::Language;

    enum class DecoderVariant { v2, v1 };
    static std::string_view name(DecoderVariant variant); // "v2", "v1"
    static std::string_view compiledFileName(DecoderVariant variant);
    // v2 takes a self-attention mask of all 108 positions, v1 one that grows with the position.
    static bool usesStaticSelfMask(DecoderVariant variant);

    struct LoadedModels {
        std::shared_ptr<lumora::coreml::MLModel> encoder;
        std::shared_ptr<lumora::coreml::MLModel> decoder;
        CohereVocabulary vocabulary;
        DecoderVariant decoderVariant = DecoderVariant::v2;
    };

    struct TranscriptionResult {
        std::string text;
        std::vector<std::int64_t> tokenIds; // without the prompt and the end token
        double encoderSeconds = 0;
        double decoderSeconds = 0;
        double totalSeconds = 0;
    };

    // `clock` times the steps and must outlive the pipeline.
    explicit CoherePipeline(
        std::shared_ptr<CohereMelSpectrogram const> mel, lumora::Clock const& clock = lumora::SystemClock::shared());

    CohereMelSpectrogram const& melExtractor() const { return *melExtractor_; }

    // Loads "cohere_encoder.mlmodelc" of `encoderDir`, the variant's decoder of `decoderDir` and "vocab.json" of
    // `vocabDir`. Throws CohereAsrError (modelNotFound for an absent decoder or a bad vocabulary, decodingFailed for a
    // decoder without "k_cache_0"); the model stand-in's, file and JSON errors pass unchanged.
    static lumora::Task<LoadedModels> loadModels(std::filesystem::path encoderDir, std::filesystem::path decoderDir,
        std::filesystem::path vocabDir, DecoderVariant decoderVariant, lumora::coreml::MLComputeUnits computeUnits);

    // One window: audio past 35 s is cut to the first 3500 mel frames. At most min(maxNewTokens + 1, 99) tokens; none,
    // without a decoder call, when maxNewTokens + 10 is not positive. `models` must outlive the task. Throws
    // CohereAsrError (invalidInput under 160 samples, encodingFailed, decodingFailed) or the model stand-in's errors.
    lumora::Task<TranscriptionResult> transcribe(std::vector<float> audio, LoadedModels const& models,
        Language language, int maxNewTokens, float repetitionPenalty, int noRepeatNgram) const;
    // Any length: 35 s windows every 30 s, each transcribed alone and joined on the longest run of tokens the two
    // share. Up to 35 s it is transcribe. A failed window ends the call with its error.
    lumora::Task<TranscriptionResult> transcribeLong(std::vector<float> audio, LoadedModels const& models,
        Language language, int maxNewTokens, float repetitionPenalty, int noRepeatNgram) const;

    // max(1, min(encoderSeqLen, ⌈featureLength · encoderFrames / melFrames⌉)).
    static int encoderValidFrames(int featureLength, int encoderSeqLen, int melFrames, int encoderFrames);

    // The scoring steps of one position, over the ids fed before it.
    static void applyRepetitionPenalty(std::span<float> scores, std::span<std::int64_t const> history, float penalty);
    static void banRepeatedNgrams(std::span<float> scores, std::span<std::int64_t const> history, int noRepeatNgram);
    // The first index of the largest score; NaN never wins (all NaN gives 0).
    static std::int64_t bestToken(std::span<float const> scores);
    // `tokens` followed by `window` without the longest run the two share within the last and first `searchWindow`
    // ids, when that run has at least `minOverlap` ids; otherwise all of `window`.
    static std::vector<std::int64_t> mergeTokenSequences(std::vector<std::int64_t> tokens,
        std::span<std::int64_t const> window, int searchWindow = 32, int minOverlap = 4);

private:
    struct EncoderOutput {
        std::shared_ptr<lumora::coreml::MLMultiArray> hiddenStates;
        int validEncoderFrames = 1;
    };
    struct WindowTokens {
        std::vector<std::int64_t> tokenIds;
        double encoderSeconds = 0;
        double decoderSeconds = 0;
    };

    double seconds() const;
    // The spectrogram of `audio`, brought to 3500 frames, encoded and decoded.
    lumora::Task<WindowTokens> transcribeWindow(std::span<float const> audio, LoadedModels const& models,
        Language language, int maxNewTokens, float repetitionPenalty, int noRepeatNgram) const;
    lumora::Task<EncoderOutput> runEncoder(
        std::vector<std::vector<float>> const& mel, int featureLength, lumora::coreml::MLModel const& encoder) const;
    lumora::Task<std::vector<std::int64_t>> decodeTokens(std::shared_ptr<lumora::coreml::MLMultiArray> hiddenStates,
        int validEncoderFrames, Language language, int maxNewTokens, int noRepeatNgram,
        lumora::coreml::MLModel const& decoder, float repetitionPenalty, bool usesStaticSelfMask) const;

    std::shared_ptr<CohereMelSpectrogram const> melExtractor_;
    lumora::Clock const* clock_;
};

} // namespace velquor
