#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "platform/coreml/MLModel.hpp"
#include "runtime/AsyncLock.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace velquor {

// Owns the eight StyleTTS2 stage models and the token-count buckets of the BERT and sampler stages, loaded on
// demand. Every operation holds the store's one lock from start to end, downloads included, so overlapping calls
// never load the same model twice. The store outlives every call on it.
class StyleTTS2ModelStore {
public:
    using ModelPointer = std::shared_ptr<lumora::coreml::MLModel>;
    // Loads one compiled model folder; throws MLModelError.
    using ModelLoader = std::function<ModelPointer(
        std::filesystem::path const& folder, lumora::coreml::MLModelConfiguration const& configuration)>;

    // `executor` resumes a caller that waited for the lock. No directory means the default models root. `loader`
    // (MLModel::load when empty) lets a test wrap the models it hands out.
    StyleTTS2ModelStore(lumora::Executor& executor, std::optional<std::filesystem::path> directory,
        lumora::coreml::MLComputeUnits computeUnits, ModelLoader loader = {});

    // Downloads the repository if needed and loads the eight stages; they are kept only when all have loaded, so a
    // failed call leaves the store empty and the next one starts again. Throws StyleTTS2Error.
    lumora::Task<void> loadIfNeeded();

    // Throw StyleTTS2Error::notInitialized when not loaded.
    lumora::Task<ModelPointer> textEncoder();
    lumora::Task<ModelPointer> bert();
    lumora::Task<ModelPointer> refEncoder();
    lumora::Task<ModelPointer> fusedDiffusionSampler();
    lumora::Task<ModelPointer> durationPredictor();
    lumora::Task<ModelPointer> fusedF0nHarSource();
    lumora::Task<ModelPointer> decoderPre();
    lumora::Task<ModelPointer> decoderUpsample();

    // The default model up to 57 tokens, else the smallest bucket's, fetched and loaded on first use.
    lumora::Task<ModelPointer> bertModel(int tokenCount);
    lumora::Task<ModelPointer> samplerModel(int tokenCount);

    // The smallest bucket of at least `count` tokens; throws StyleTTS2Error::noBucketAvailable above 256.
    static int resolveBucket(int count);

    lumora::Task<std::filesystem::path> repoDir();

    // Drops every model; the repository folder stays known.
    lumora::Task<void> unload();

private:
    struct Stages {
        ModelPointer textEncoder;
        ModelPointer bert;
        ModelPointer refEncoder;
        ModelPointer fusedDiffusionSampler;
        ModelPointer durationPredictor;
        ModelPointer fusedF0nHarSource;
        ModelPointer decoderPre;
        ModelPointer decoderUpsample;
    };

    lumora::Task<ModelPointer> stage(ModelPointer Stages::*field);
    lumora::Task<ModelPointer> bucketModel(int tokenCount, bool sampler);
    ModelPointer loadModel(std::string const& fileName, lumora::coreml::MLComputeUnits units) const;
    lumora::coreml::MLComputeUnits unitsOr(lumora::coreml::MLComputeUnits wanted) const;

    AppLogger logger_;
    std::optional<Stages> stages_;
    std::map<int, ModelPointer> bucketBertModels_;
    std::map<int, ModelPointer> bucketSamplerModels_;
    std::optional<std::filesystem::path> repoDirectory_;
    std::optional<std::filesystem::path> directory_;
    lumora::coreml::MLComputeUnits computeUnits_;
    ModelLoader loader_;
    lumora::AsyncLock lock_;
};

} // namespace velquor
