/*
 * Loads the Supertonic-3 models from a repository folder, hands them out under one asynchronous
 * lock, and converts between flat lists and model arrays. loadIfNeeded has to run first: it
 * records the folder, reads the configuration and loads the models. Fixed-length estimators come
 * later, when vectorEstimator loads them from the recorded folder and caches them by bucket.
 * unload drops the models but not the folder, so loadIfNeeded can bring them back. The array
 * helpers at the end hold no state.
 */
#include "engine/tts/supertonic3/Supertonic3ModelStore.hpp"

#include "engine/foundation/ModelNames+Synthesis.hpp"
#include "engine/tts/supertonic3/Supertonic3ResourceDownloader.hpp"
#include "platform/files/Files.hpp"
#include "runtime/ThreadPool.hpp"

#include <chrono>
#include <cstdio>
#include <system_error>

namespace velquor {
namespace {

namespace fs = std::filesystem;
namespace S3Names = ModelNames::Supertonic3;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelConfiguration;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

// Built on first use, which the language makes thread-safe for a local static. Stores constructed
// without an executor share these two threads.
lumora::Executor& storeExecutor()
{
    static lumora::ThreadPool pool(2);
    return pool;
}

// Follows links: a link to nothing is no model.
bool modelPathExists(fs::path const& at)
{
    // The error_code overload answers false when the query itself fails instead of throwing, so
    // loadModel reports such a path as not found.
    std::error_code error;
    return fs::exists(at, error);
}

// The product of the dimensions: {2, 3, 4} gives 24. An empty shape gives 1, and a zero dimension
// gives 0.
std::int64_t shapeElementCount(std::vector<std::int64_t> const& shape)
{
    std::int64_t count = 1;
    for (auto const dimension : shape) {
        count *= dimension;
    }
    return count;
}

// Value and `type` must describe the same element type; nothing here compares them, so makeFloat32
// and makeInt32 each pass a matching pair.
template <typename Value>
std::shared_ptr<MLMultiArray> makeArray(std::vector<Value> const& values, std::vector<std::int64_t> const& shape,
    MLMultiArrayDataType type, char const* stage)
{
    auto const count = shapeElementCount(shape);
    // The copy below gets a bare pointer without a length, so the count has to be settled first.
    // Shape {2, 3} with five values throws, naming 6 as expected and 5 as given.
    if (count != static_cast<std::int64_t>(values.size())) {
        throw Supertonic3Error::invalidTensorShape(
            stage, std::to_string(count) + " (shape " + bracketedList(shape) + ")", std::to_string(values.size()));
    }
    auto array = MLMultiArray::make(shape, type);
    array->copyFromContiguous(values.data());
    return array;
}

} // namespace

// Loads nothing. An empty `loader` is replaced by MLModel::load here, so loadModel can call
// loader_ without testing it.
Supertonic3ModelStore::Supertonic3ModelStore(std::optional<fs::path> directory, MLComputeUnits computeUnits,
    Supertonic3VectorEstimator vectorEstimator, ModelLoader loader, lumora::Executor* executor)
    : directory_(std::move(directory))
    , computeUnits_(computeUnits)
    , veOption_(vectorEstimator)
    , loader_(
          loader ? std::move(loader) : ModelLoader([](fs::path const& at, MLModelConfiguration const& configuration) {
              return MLModel::load(at, configuration);
          }))
    , lock_(executor != nullptr ? *executor : storeExecutor())
{
}

// Keeps two failures apart: a path that does not exist gives modelFileNotFound, while an exception
// from the loader gives corruptedModel with the loader's message.
std::shared_ptr<MLModel> Supertonic3ModelStore::loadModel(
    std::string const& name, fs::path const& folder, MLModelConfiguration const& configuration) const
{
    auto const at = folder / name;
    if (!modelPathExists(at)) {
        throw Supertonic3Error::modelFileNotFound(name);
    }
    std::shared_ptr<MLModel> model;
    try {
        model = loader_(at, configuration);
    } catch (std::exception const& error) {
        throw Supertonic3Error::corruptedModel(name, error.what());
    }
    logger_.info("Loaded " + name);
    return model;
}

MLModelConfiguration Supertonic3ModelStore::estimatorConfiguration() const
{
    MLModelConfiguration configuration;
    // The order of the tests matters: a CPU-only request wins over the variant's own preference.
    // With `all`, a bucketed estimator gets cpuAndNeuralEngine; with cpuOnly it stays on the CPU.
    if (computeUnits_ == MLComputeUnits::cpuOnly) {
        configuration.computeUnits = MLComputeUnits::cpuOnly;
    } else if (veOption_.kind == Supertonic3VectorEstimator::Kind::dynamic) {
        configuration.computeUnits = MLComputeUnits::cpuAndGPU;
    } else if (veOption_.kind == Supertonic3VectorEstimator::Kind::aneBucketed) {
        configuration.computeUnits = MLComputeUnits::cpuAndNeuralEngine;
    } else {
        configuration.computeUnits = computeUnits_;
    }
    return configuration;
}

lumora::Task<void> Supertonic3ModelStore::loadIfNeeded()
{
    // Held across the download and the loads. An overlapping caller waits here, then finds the
    // models in place and returns, so the work is done once.
    auto guard = co_await lock_.acquire();
    // One model can stand for all of them because they are set together at the end of this method
    // and dropped together in unload.
    if (textEncoderModel_) {
        co_return;
    }
    auto ensure = Supertonic3ResourceDownloader::ensureModels(directory_, veOption_.variantName());
    auto const repository = co_await std::move(ensure);
    // Recorded before any model loads, so after a failed load repoDir and unicodeIndexerURL
    // already answer while the model getters still throw.
    repoDirectory_ = repository;
    auto const configFile = repository / S3Names::configFile;
    if (modelPathExists(configFile)) {
        try {
            auto const bytes = lumora::files::readFile(configFile);
            // Assigned only once the decoding has succeeded, so a bad file leaves the earlier
            // values whole. A missing file is passed over without a warning.
            config_ = Supertonic3Config::fromJSON(std::string(bytes.begin(), bytes.end()));
        } catch (std::exception const& error) {
            logger_.warning(
                std::string("Failed to decode tts.json (") + error.what() + "); using compile-time defaults");
        }
    }
    logger_.info("Loading Supertonic-3 CoreML models from " + repository.string() + "…");
    auto const start = std::chrono::steady_clock::now();
    MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits_;
    // Kept only together: a store holding some models would take itself for loaded and never recover.
    auto textEncoder = loadModel(std::string(S3Names::textEncoderFile), repository, configuration);
    auto durationPredictor = loadModel(std::string(S3Names::durationPredictorFile), repository, configuration);
    auto vocoder = loadModel(std::string(S3Names::vocoderFile), repository, configuration);
    std::shared_ptr<MLModel> estimator;
    // A bucketed estimator is left null here, since its file depends on a latent length that is
    // known only when vectorEstimator is called.
    if (veOption_.kind != Supertonic3VectorEstimator::Kind::aneBucketed) {
        auto const name = veOption_.kind == Supertonic3VectorEstimator::Kind::dynamic
            ? S3Names::vectorEstimatorFile(rawValue(veOption_.quantization), std::nullopt)
            : S3Names::vectorEstimatorFile();
        estimator = loadModel(name, repository, estimatorConfiguration());
    }
    // Moving a shared_ptr cannot throw, so from here on either all of these members are set or,
    // after an earlier exception, none is.
    textEncoderModel_ = std::move(textEncoder);
    durationPredictorModel_ = std::move(durationPredictor);
    vocoderModel_ = std::move(vocoder);
    vectorEstimatorModel_ = std::move(estimator);
    // The span starts after ensureModels, so the time logged leaves the download out.
    auto const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f", seconds);
    logger_.info(std::string("Supertonic-3 models loaded in ") + elapsed + "s");
}

lumora::Task<void> Supertonic3ModelStore::unload()
{
    // Whoever fetched a model earlier holds a shared_ptr of their own, so a prediction under way
    // keeps its model alive.
    auto guard = co_await lock_.acquire();
    textEncoderModel_.reset();
    durationPredictorModel_.reset();
    vectorEstimatorModel_.reset();
    bucketModels_.clear();
    vocoderModel_.reset();
}

// `model` refers to the store's member and is read only once the lock is held, so a load or unload
// that finishes during the wait is seen. The store must therefore outlive the returned task.
lumora::Task<std::shared_ptr<MLModel>> Supertonic3ModelStore::loaded(std::shared_ptr<MLModel> const& model)
{
    auto guard = co_await lock_.acquire();
    if (!model) {
        throw Supertonic3Error::notInitialized();
    }
    co_return model;
}

lumora::Task<std::shared_ptr<MLModel>> Supertonic3ModelStore::textEncoder() { return loaded(textEncoderModel_); }

lumora::Task<std::shared_ptr<MLModel>> Supertonic3ModelStore::durationPredictor()
{
    return loaded(durationPredictorModel_);
}

lumora::Task<std::shared_ptr<MLModel>> Supertonic3ModelStore::vocoder() { return loaded(vocoderModel_); }

lumora::Task<Supertonic3ModelStore::EstimatorChoice> Supertonic3ModelStore::vectorEstimator(std::int64_t latentLength)
{
    auto guard = co_await lock_.acquire();
    if (veOption_.kind != Supertonic3VectorEstimator::Kind::aneBucketed) {
        if (!vectorEstimatorModel_) {
            throw Supertonic3Error::notInitialized();
        }
        // These estimators take the latent at its own length, so no padding is asked for.
        co_return EstimatorChoice { vectorEstimatorModel_, latentLength };
    }
    std::optional<std::int64_t> bucket;
    // Takes the first bucket that fits, which is the smallest only while aneBuckets is in
    // ascending order; the error text below relies on the same order for the largest. With buckets
    // of 64 and 128, say, a length of 100 gets 128 and a length of 64 gets 64.
    for (int const candidate : S3Names::aneBuckets) {
        if (candidate >= latentLength) {
            bucket = candidate;
            break;
        }
    }
    if (!bucket) {
        throw Supertonic3Error::inferenceFailed("vector_estimator",
            "latent length " + std::to_string(latentLength) + " exceeds largest ANE bucket "
                + std::to_string(S3Names::aneBuckets.back()) + "; use a dynamic VectorEstimator");
    }
    if (auto const found = bucketModels_.find(*bucket); found != bucketModels_.end()) {
        co_return EstimatorChoice { found->second, *bucket };
    }
    // The folder survives unload, so this throws only when loadIfNeeded has not yet got as far as
    // recording it.
    if (!repoDirectory_) {
        throw Supertonic3Error::notInitialized();
    }
    auto model = loadModel(S3Names::vectorEstimatorFile(rawValue(veOption_.quantization), static_cast<int>(*bucket)),
        *repoDirectory_, estimatorConfiguration());
    // Cached only after the load succeeded, so a failed bucket is tried again on the next call.
    // The map takes a copy because the pointer is moved into the result below.
    bucketModels_[*bucket] = model;
    co_return EstimatorChoice { std::move(model), *bucket };
}

lumora::Task<fs::path> Supertonic3ModelStore::repoDir()
{
    auto guard = co_await lock_.acquire();
    if (!repoDirectory_) {
        throw Supertonic3Error::notInitialized();
    }
    co_return *repoDirectory_;
}

lumora::Task<fs::path> Supertonic3ModelStore::unicodeIndexerURL()
{
    auto guard = co_await lock_.acquire();
    if (!repoDirectory_) {
        throw Supertonic3Error::notInitialized();
    }
    // Only joins the path; whether the file exists shows when it is read.
    co_return *repoDirectory_ / S3Names::unicodeIndexerFile;
}

lumora::Task<Supertonic3Config> Supertonic3ModelStore::config()
{
    auto guard = co_await lock_.acquire();
    // Does not throw notInitialized: before a load it gives the compile-time defaults.
    co_return config_;
}

namespace Supertonic3MultiArray {

std::shared_ptr<MLMultiArray> makeFloat32(std::vector<float> const& values, std::vector<std::int64_t> const& shape)
{
    return makeArray(values, shape, MLMultiArrayDataType::float32, "makeFloat32");
}

std::shared_ptr<MLMultiArray> makeInt32(std::vector<std::int32_t> const& values, std::vector<std::int64_t> const& shape)
{
    return makeArray(values, shape, MLMultiArrayDataType::int32, "makeInt32");
}

std::vector<float> extractFloats(MLMultiArray const& array)
{
    auto const count = static_cast<std::size_t>(array.count());
    std::vector<float> values(count, 0.0F);
    switch (array.dataType()) {
    case MLMultiArrayDataType::float32:
        array.copyToContiguous(values.data());
        break;
    // Integers are copied into a buffer of their own type and converted afterwards. A float holds
    // whole numbers exactly up to 2^24 = 16777216; larger ones may be rounded.
    case MLMultiArrayDataType::int32: {
        std::vector<std::int32_t> integers(count);
        array.copyToContiguous(integers.data());
        std::copy(integers.begin(), integers.end(), values.begin());
        break;
    }
    // Other element types are read one at a time through value() and narrowed to float.
    default:
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = static_cast<float>(array.value(static_cast<std::int64_t>(i)));
        }
        break;
    }
    return values;
}

} // namespace Supertonic3MultiArray

} // namespace velquor
