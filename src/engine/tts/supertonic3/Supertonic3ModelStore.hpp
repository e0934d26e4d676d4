#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/tts/supertonic3/Supertonic3Types.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "runtime/AsyncLock.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velquor {

// The four Supertonic-3 models of one repository, the configuration in force and the vector estimator of the chosen
// variant (fixed-length ones loaded one by one when a latent length first needs them). Each operation holds the
// store's lock from start to end, so operations run one at a time; share the store through std::shared_ptr.
class Supertonic3ModelStore {
public:
    using ModelLoader = std::function<std::shared_ptr<lumora::coreml::MLModel>(
        std::filesystem::path const& compiledModel, lumora::coreml::MLModelConfiguration const& configuration)>;

    struct EstimatorChoice {
        std::shared_ptr<lumora::coreml::MLModel> model;
        std::int64_t paddedLength = 0;
    };

    // `directory`: the base folder of the repository (none: the synthesis cache's "Models"). `loader` loads one
    // compiled model (empty: the runtime's). Waiters on the lock resume on `executor` (none: a shared pool).
    Supertonic3ModelStore(std::optional<std::filesystem::path> directory, lumora::coreml::MLComputeUnits computeUnits,
        Supertonic3VectorEstimator vectorEstimator, ModelLoader loader = {}, lumora::Executor* executor = nullptr);

    // Ensures the assets, reads "tts.json" (an unreadable or invalid one keeps the defaults, with a warning) and
    // loads the models; returns at once when they are loaded. The models are kept only when all of them loaded, so a
    // failure leaves none and a later call tries again. Throws the downloader's errors,
    // Supertonic3Error::modelFileNotFound or corruptedModel.
    lumora::Task<void> loadIfNeeded();
    // Drops every loaded model; the repository folder and configuration stay.
    lumora::Task<void> unload();

    // Supertonic3Error::notInitialized when absent.
    lumora::Task<std::shared_ptr<lumora::coreml::MLModel>> textEncoder();
    lumora::Task<std::shared_ptr<lumora::coreml::MLModel>> durationPredictor();
    lumora::Task<std::shared_ptr<lumora::coreml::MLModel>> vocoder();
    // The estimator for a latent of `latentLength` frames and the length its latent input must have: the same for a
    // dynamic model, the smallest bucket that holds it otherwise (loaded on first need). Throws notInitialized,
    // inferenceFailed past the largest bucket, or the load's errors.
    lumora::Task<EstimatorChoice> vectorEstimator(std::int64_t latentLength);
    lumora::Task<std::filesystem::path> repoDir();
    lumora::Task<std::filesystem::path> unicodeIndexerURL();
    lumora::Task<Supertonic3Config> config();

    lumora::coreml::MLComputeUnits computeUnits() const { return computeUnits_; }
    Supertonic3VectorEstimator vectorEstimatorOption() const { return veOption_; }

private:
    std::shared_ptr<lumora::coreml::MLModel> loadModel(std::string const& name, std::filesystem::path const& folder,
        lumora::coreml::MLModelConfiguration const& configuration) const;
    lumora::coreml::MLModelConfiguration estimatorConfiguration() const;
    lumora::Task<std::shared_ptr<lumora::coreml::MLModel>> loaded(
        std::shared_ptr<lumora::coreml::MLModel> const& model);

    AppLogger logger_ { "Supertonic3ModelStore" };
    std::optional<std::filesystem::path> directory_;
    lumora::coreml::MLComputeUnits computeUnits_;
    Supertonic3VectorEstimator veOption_;
    ModelLoader loader_;
    lumora::AsyncLock lock_;
    // guarded by lock_: every member below
    std::optional<std::filesystem::path> repoDirectory_;
    std::shared_ptr<lumora::coreml::MLModel> textEncoderModel_;
    std::shared_ptr<lumora::coreml::MLModel> durationPredictorModel_;
    std::shared_ptr<lumora::coreml::MLModel> vocoderModel_;
    std::shared_ptr<lumora::coreml::MLModel> vectorEstimatorModel_;
    std::map<std::int64_t, std::shared_ptr<lumora::coreml::MLModel>> bucketModels_;
    Supertonic3Config config_ = Supertonic3Config::defaults();
};

// Model inputs from flat lists, and model outputs back as floats.
namespace Supertonic3MultiArray {
// Throws Supertonic3Error::invalidTensorShape when the values do not fill the shape.
std::shared_ptr<lumora::coreml::MLMultiArray> makeFloat32(
    std::vector<float> const& values, std::vector<std::int64_t> const& shape);
std::shared_ptr<lumora::coreml::MLMultiArray> makeInt32(
    std::vector<std::int32_t> const& values, std::vector<std::int64_t> const& shape);
// Every element in logical order.
std::vector<float> extractFloats(lumora::coreml::MLMultiArray const& array);
} // namespace Supertonic3MultiArray

} // namespace velquor
