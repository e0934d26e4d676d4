#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/tts/styletts2/StyleTTS2ModelStore.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velquor {

// One sequence of StyleTTS2 token ids and a reference mel to 24 kHz mono samples, through the eight stage models of
// a loaded store. Holds no state of its own, so several syntheses may run at once; the store outlives it.
class StyleTTS2Synthesizer {
public:
    explicit StyleTTS2Synthesizer(StyleTTS2ModelStore& store);

    // `referenceMel` holds 80 rows of `referenceMelFrames` values. Throws StyleTTS2Error, and the platform's errors
    // of array creation.
    lumora::Task<std::vector<float>> synthesize(std::vector<std::int32_t> tokenIds, std::vector<float> referenceMel,
        int referenceMelFrames, float alpha, float beta, std::uint64_t noiseSeed);

private:
    using Inputs = std::map<std::string, std::shared_ptr<lumora::coreml::MLFeatureValue>>;
    using Outputs = std::shared_ptr<lumora::coreml::MLFeatureProvider>;

    struct BertResult {
        std::vector<float> embedding;
        std::vector<float> dEn;
        int channels = 0;
    };

    struct DurationResult {
        std::vector<float> d;
        std::shared_ptr<lumora::coreml::MLMultiArray> logits;
    };

    struct F0Result {
        std::vector<float> f0;
        std::vector<float> n;
        std::vector<float> harSource;
    };

    lumora::Task<std::vector<float>> runTextEncoder(std::span<std::int32_t const> tokenIds, int tokenCount);
    lumora::Task<BertResult> runBert(std::span<std::int32_t const> tokenIds, int tokenCount, int bucket);
    lumora::Task<std::vector<float>> runRefEncoder(std::span<float const> referenceMel, int frames);
    lumora::Task<std::vector<float>> runDiffusionSampler(std::span<float const> embedding, int embeddingDim, int bucket,
        std::span<float const> features, std::uint64_t noiseSeed, int tokenCount);
    lumora::Task<DurationResult> runDurationPredictor(
        std::span<float const> dEn, int channels, int tokenCount, std::span<float const> style);
    lumora::Task<F0Result> runF0nHarSource(
        std::span<float const> en, int channels, int frames, std::span<float const> style);
    lumora::Task<std::vector<float>> runDecoderPre(std::span<float const> asr, int channels, int frames,
        std::span<float const> f0, std::span<float const> n, std::span<float const> ref);
    lumora::Task<std::vector<float>> runDecoderUpsample(std::span<float const> xPre, int channels, int frames,
        std::span<float const> ref, std::span<float const> harSource);

    // Any error of the prediction but cancellation becomes inferenceFailed naming the stage.
    lumora::Task<Outputs> predict(std::shared_ptr<lumora::coreml::MLModel> model, Inputs inputs, std::string stage);

    AppLogger logger_;
    StyleTTS2ModelStore& store_;
};

} // namespace velquor
