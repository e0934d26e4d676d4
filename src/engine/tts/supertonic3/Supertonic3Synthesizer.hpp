#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/tts/supertonic3/Supertonic3ModelStore.hpp"
#include "engine/tts/supertonic3/Supertonic3TextProcessing.hpp"
#include "engine/tts/supertonic3/Supertonic3Types.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velquor {

// 32 random bits per call; the noise reads the low 24 of each.
using Supertonic3RandomBits = std::function<std::uint32_t()>;
// The system's generator (getrandom(2)); callable from any thread.
Supertonic3RandomBits systemRandomBits();

// One chunk of text to samples through the duration predictor, text encoder, vector estimator steps and vocoder of a
// loaded store. Keeps no state between calls; copies share the store and may synthesise at once.
class Supertonic3Synthesizer {
public:
    Supertonic3Synthesizer(AppLogger logger, std::shared_ptr<Supertonic3ModelStore> store,
        Supertonic3UnicodeProcessor processor, Supertonic3RandomBits randomBits = systemRandomBits());

    struct Output {
        std::vector<float> samples;
        float duration = 0;
    };

    // Throws Supertonic3Error: unsupportedLanguage, invalidTensorShape, notInitialized, inferenceFailed (also for a
    // negative step count, and a duration whose samples are not finite or pass 32 bits, before anything is built).
    lumora::Task<Output> synthesizeChunk(
        std::string text, std::string language, Supertonic3VoiceStyle style, std::int64_t totalSteps, float speed);

    struct NoisyLatent {
        std::vector<float> noise;
        std::vector<float> mask;
        std::int64_t batch = 0;
        std::int64_t channels = 0;
        std::int64_t length = 0;
    };
    NoisyLatent sampleNoisyLatent(std::vector<float> const& durations, std::int64_t sampleRate,
        std::int64_t baseChunkSize, std::int64_t chunkCompressFactor, std::int64_t latentDim) const;
    static std::vector<float> lengthToMask(std::vector<std::int64_t> const& lengths, std::int64_t maxLength);

    std::shared_ptr<Supertonic3ModelStore> const& store() const { return store_; }

private:
    AppLogger logger_;
    std::shared_ptr<Supertonic3ModelStore> store_;
    Supertonic3UnicodeProcessor processor_;
    Supertonic3RandomBits randomBits_;
};

} // namespace velquor
