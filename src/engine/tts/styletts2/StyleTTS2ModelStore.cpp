/*
 * Turns compiled Core ML folders on disk into shared model objects and hands them out by stage or
 * by token count. A load first settles the repository folder, then fills the stages through one
 * private loader, and the stage getters read what that load left. Bucket requests above the
 * default size need only the remembered folder and keep their models in two maps of their own. The
 * private loader takes no lock and reads the folder, so it must be called with the lock held and
 * the folder set.
 */
#include "engine/tts/styletts2/StyleTTS2ModelStore.hpp"

#include "engine/foundation/ModelNames+Synthesis.hpp"
#include "engine/foundation/ModelNames.hpp"
#include "engine/tts/styletts2/StyleTTS2Constants.hpp"
#include "engine/tts/styletts2/StyleTTS2Error.hpp"
#include "engine/tts/styletts2/StyleTTS2ResourceDownloader.hpp"
#include "platform/coreml/MLModelError.hpp"

#include <chrono>
#include <cstdio>
#include <system_error>

namespace velquor {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelConfiguration;
using lumora::coreml::MLModelError;
namespace Names = ModelNames::StyleTTS2;

// An empty loader is replaced here, so later code calls loader_ without checking it.
StyleTTS2ModelStore::StyleTTS2ModelStore(
    lumora::Executor& executor, std::optional<fs::path> directory, MLComputeUnits computeUnits, ModelLoader loader)
    : logger_(AppLogger::defaultSubsystem(), "StyleTTS2ModelStore")
    , directory_(std::move(directory))
    , computeUnits_(computeUnits)
    , loader_(loader ? std::move(loader)
                     : ModelLoader([](fs::path const& folder, MLModelConfiguration const& configuration) {
                           return MLModel::load(folder, configuration);
                       }))
    , lock_(executor)
{
}

// The units given to the constructor act only as a CPU-only switch. With cpuOnly stored, a wish
// for all becomes cpuOnly; with cpuAndGPU stored, a wish for cpuAndNeuralEngine is still granted
// unchanged.
MLComputeUnits StyleTTS2ModelStore::unitsOr(MLComputeUnits wanted) const
{
    return computeUnits_ == MLComputeUnits::cpuOnly ? MLComputeUnits::cpuOnly : wanted;
}

StyleTTS2ModelStore::ModelPointer StyleTTS2ModelStore::loadModel(
    std::string const& fileName, MLComputeUnits units) const
{
    MLModelConfiguration configuration;
    configuration.computeUnits = units;
    auto const url = *repoDirectory_ / fileName;
    std::error_code ignored;
    // The status of the entry itself is read, without following a symbolic link, and the error
    // code keeps a failed lookup from throwing a filesystem error. A missing model is thus
    // reported by name before the loader runs.
    if (!fs::exists(fs::symlink_status(url, ignored))) {
        throw StyleTTS2Error::modelFileNotFound(fileName);
    }
    ModelPointer model;
    try {
        model = loader_(url, configuration);
    } catch (MLModelError const& error) {
        // Only MLModelError is translated; anything else the loader throws reaches the caller as
        // it is.
        throw StyleTTS2Error::corruptedModel(fileName, error.what());
    }
    logger_.info("Loaded " + fileName);
    return model;
}

lumora::Task<void> StyleTTS2ModelStore::loadIfNeeded()
{
    auto guard = co_await lock_.acquire();
    // Checked under the lock: a caller that waited behind a successful load finds the stages here
    // and returns without loading.
    if (stages_) {
        co_return;
    }
    // Set before any model loads and kept if one fails, so the folder may be known while stages_
    // is still empty.
    repoDirectory_ = co_await StyleTTS2ResourceDownloader::ensureDefaultModels(directory_);
    logger_.info("Loading StyleTTS2 CoreML models from " + repoDirectory_->string() + "\u2026");
    auto const start = std::chrono::steady_clock::now();
    Stages loaded;
    // Stages given cpuOnly directly run on the CPU whatever the caller chose; the others go
    // through unitsOr and yield only to a CPU-only store.
    loaded.textEncoder = loadModel(std::string(Names::textEncoderFile), MLComputeUnits::cpuOnly);
    loaded.bert = loadModel(std::string(Names::bertFile), unitsOr(MLComputeUnits::all));
    loaded.refEncoder = loadModel(std::string(Names::refEncoderFile), unitsOr(MLComputeUnits::cpuAndGPU));
    loaded.fusedDiffusionSampler
        = loadModel(std::string(Names::fusedDiffusionSamplerFile), unitsOr(MLComputeUnits::all));
    loaded.durationPredictor = loadModel(std::string(Names::durationPredictorFile), MLComputeUnits::cpuOnly);
    loaded.fusedF0nHarSource = loadModel(std::string(Names::fusedF0nHarSourceFile), MLComputeUnits::cpuOnly);
    loaded.decoderPre = loadModel(std::string(Names::decoderPreFile), unitsOr(MLComputeUnits::cpuAndNeuralEngine));
    loaded.decoderUpsample = loadModel(std::string(Names::decoderUpsampleFile), MLComputeUnits::cpuOnly);
    // Published in one step after the last load. An exception above destroys the local set and
    // leaves stages_ empty.
    stages_ = std::move(loaded);
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", elapsed.count());
    logger_.info(std::string("StyleTTS2 default models loaded in ") + seconds + "s");
}

// The member pointer picks the stage, so the getters share one lock and one check. A call made
// during a load waits for it to finish, and the returned shared pointer keeps its model alive
// after an unload.
lumora::Task<StyleTTS2ModelStore::ModelPointer> StyleTTS2ModelStore::stage(ModelPointer Stages::*field)
{
    auto guard = co_await lock_.acquire();
    if (!stages_) {
        throw StyleTTS2Error::notInitialized();
    }
    co_return (*stages_).*field;
}

lumora::Task<StyleTTS2ModelStore::ModelPointer> StyleTTS2ModelStore::textEncoder()
{
    return stage(&Stages::textEncoder);
}
lumora::Task<StyleTTS2ModelStore::ModelPointer> StyleTTS2ModelStore::bert() { return stage(&Stages::bert); }
lumora::Task<StyleTTS2ModelStore::ModelPointer> StyleTTS2ModelStore::refEncoder() { return stage(&Stages::refEncoder); }
lumora::Task<StyleTTS2ModelStore::ModelPointer> StyleTTS2ModelStore::fusedDiffusionSampler()
{
    return stage(&Stages::fusedDiffusionSampler);
}
lumora::Task<StyleTTS2ModelStore::ModelPointer> StyleTTS2ModelStore::durationPredictor()
{
    return stage(&Stages::durationPredictor);
}
lumora::Task<StyleTTS2ModelStore::ModelPointer> StyleTTS2ModelStore::fusedF0nHarSource()
{
    return stage(&Stages::fusedF0nHarSource);
}
lumora::Task<StyleTTS2ModelStore::ModelPointer> StyleTTS2ModelStore::decoderPre() { return stage(&Stages::decoderPre); }
lumora::Task<StyleTTS2ModelStore::ModelPointer> StyleTTS2ModelStore::decoderUpsample()
{
    return stage(&Stages::decoderUpsample);
}

lumora::Task<StyleTTS2ModelStore::ModelPointer> StyleTTS2ModelStore::bertModel(int tokenCount)
{
    return bucketModel(tokenCount, false);
}

lumora::Task<StyleTTS2ModelStore::ModelPointer> StyleTTS2ModelStore::samplerModel(int tokenCount)
{
    return bucketModel(tokenCount, true);
}

// The lock is held across the download and the load, so two requests for the same new bucket run
// in turn and the second finds the first one's model in the cache.
lumora::Task<StyleTTS2ModelStore::ModelPointer> StyleTTS2ModelStore::bucketModel(int tokenCount, bool sampler)
{
    auto guard = co_await lock_.acquire();
    // Counts up to the default size, zero and negative ones included, use the stage models and
    // therefore need a completed load.
    if (tokenCount <= StyleTTS2Constants::defaultBertTokens) {
        if (!stages_) {
            throw StyleTTS2Error::notInitialized();
        }
        co_return sampler ? stages_->fusedDiffusionSampler : stages_->bert;
    }
    int const bucket = resolveBucket(tokenCount);
    auto& cache = sampler ? bucketSamplerModels_ : bucketBertModels_;
    if (auto const found = cache.find(bucket); found != cache.end()) {
        co_return found->second;
    }
    // Tests the folder rather than the stages, so after an unload a large count can still fetch
    // its bucket.
    if (!repoDirectory_) {
        throw StyleTTS2Error::notInitialized();
    }
    co_await StyleTTS2ResourceDownloader::ensureBucket(bucket, *repoDirectory_);
    auto const file = std::string(sampler ? "fused_diffusion_sampler_fp16_t" : "bert_fp16_t") + std::to_string(bucket)
        + ".mlmodelc";
    auto model = loadModel(file, unitsOr(MLComputeUnits::all));
    // Reached only when the load succeeded; a failure caches nothing and the next request tries
    // again.
    cache[bucket] = model;
    co_return model;
}

// Takes the first size that fits, so bucketTokenSizes must be in ascending order for that to be
// the smallest.
int StyleTTS2ModelStore::resolveBucket(int count)
{
    for (int const bucket : StyleTTS2Constants::bucketTokenSizes) {
        if (bucket >= count) {
            return bucket;
        }
    }
    throw StyleTTS2Error::noBucketAvailable(count);
}

lumora::Task<fs::path> StyleTTS2ModelStore::repoDir()
{
    auto guard = co_await lock_.acquire();
    if (!repoDirectory_) {
        throw StyleTTS2Error::notInitialized();
    }
    co_return *repoDirectory_;
}

lumora::Task<void> StyleTTS2ModelStore::unload()
{
    auto guard = co_await lock_.acquire();
    stages_.reset();
    bucketBertModels_.clear();
    bucketSamplerModels_.clear();
}

} // namespace velquor
