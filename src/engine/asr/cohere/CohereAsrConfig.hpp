#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velquor {

// The fixed numbers of the Cohere encoder-decoder recogniser, its languages and their decoder prompts. Pure.
struct CohereAsrConfig {
    static constexpr int sampleRate = 16000; // Hz
    static constexpr float maxAudioSeconds = 35.0f; // one encoder window
    static constexpr int maxSamples = 560000; // 35 s at 16 kHz
    static constexpr float chunkOverlapSeconds = 5.0f; // between consecutive windows of long audio
    static constexpr float chunkHopSeconds = 30.0f; // between window starts
    static constexpr int vocabSize = 16384; // decoder output scores
    static constexpr int encoderHiddenSize = 1280;
    static constexpr int decoderHiddenSize = 1024;
    static constexpr int numEncoderLayers = 48;
    static constexpr int numDecoderLayers = 8; // one key and one value cache each
    static constexpr int numDecoderHeads = 8; // cache dimension 1
    static constexpr int headDim = 128; // cache dimension 3
    static constexpr int maxSeqLen = 108; // decoder positions held by the cache (dimension 2)
    static constexpr int numMelBins = 128;

    struct MelSpec {
        static constexpr int nFFT = 512;
        static constexpr int hopLength = 160; // samples, 10 ms
        static constexpr int nMels = 128;
        static constexpr float fMin = 0.0f; // Hz
        static constexpr float fMax = 8000.0f; // Hz
        static constexpr float preemphasis = 0.97f;
    };

    struct SpecialTokens {
        static constexpr std::int32_t unkToken = 0;
        static constexpr std::int32_t noSpeechToken = 1;
        static constexpr std::int32_t padToken = 2;
        static constexpr std::int32_t eosToken = 3;
        static constexpr std::int32_t startToken = 4;
        static constexpr std::int32_t startOfContext = 7;
        static constexpr std::int32_t emoUndefined = 16;
        static constexpr std::int32_t pnc = 5;
        static constexpr std::int32_t noitn = 9;
        static constexpr std::int32_t notimestamp = 11;
        static constexpr std::int32_t nodiarize = 13;
        static constexpr std::int32_t wordBoundary = 13764;
    };

    enum class Language {
        english,
        french,
        german,
        spanish,
        italian,
        portuguese,
        dutch,
        polish,
        greek,
        arabic,
        japanese,
        chinese,
        vietnamese,
        korean,
    };

    static constexpr std::size_t promptLength = 10;
    using Prompt = std::array<std::int32_t, promptLength>;

    // The fourteen languages in declaration order.
    static std::span<Language const> allCases();
    // The case whose two-letter code is exactly `rawValue` (case-sensitive), else none.
    static std::optional<Language> language(std::string_view rawValue);
    static std::string_view rawValue(Language language);
    static std::int32_t tokenId(Language language);
    static std::string_view englishName(Language language);
    // The ten ids that select the language and the output style, with the language's id at positions 4 and 5.
    static Prompt promptSequence(Language language);
};

} // namespace velquor
