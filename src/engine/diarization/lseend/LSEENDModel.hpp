#pragma once

#include "engine/diarization/lseend/LSEENDInput.hpp"
#include "engine/diarization/lseend/LSEENDMetadata.hpp"
#include "engine/foundation/ModelNames+Diarization.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velquor {

// A loaded LS-EEND model with the configuration it carries. Predictions on one model never overlap.
class LSEENDModel {
public:
    // Throws the platform's load errors, LSEENDError::initializationFailed for a model without a "config" text, a
    // configuration whose sizes are unsound or whose input shapes are not the model's, and nlohmann's errors for a
    // configuration that is not valid or complete.
    LSEENDModel(std::filesystem::path const& modelURL,
        lumora::coreml::MLComputeUnits computeUnits = lumora::coreml::MLComputeUnits::all);
    // Over a model already loaded (tests); the same checks.
    explicit LSEENDModel(std::shared_ptr<lumora::coreml::MLModel> model);

    // The variant's model at `stepSize` below `cacheDirectory` (the default models folder when absent), downloaded
    // from the hub when missing; progress goes to `progressHandler`.
    static lumora::Task<std::shared_ptr<LSEENDModel>> loadFromHuggingFace(ModelNames::LSEEND::Variant variant,
        ModelNames::LSEEND::StepSize stepSize, std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
        lumora::coreml::MLComputeUnits computeUnits = lumora::coreml::MLComputeUnits::all,
        DownloadProgressHandler progressHandler = {});

    // The rows past the input's warm-up, maxSpeakers probabilities a row; empty when none is left (the state has
    // still advanced). A failed prediction changes no tensor. Throws the runtime's errors and
    // LSEENDError::inferenceFailed for probabilities not laid out with an innermost stride of 1.
    std::vector<float> predict(LSEENDInput& input) const;

    LSEENDMetadata const& metadata() const { return metadata_; }
    std::shared_ptr<lumora::coreml::MLModel> const& model() const { return model_; }

private:
    LSEENDMetadata metadata_;
    std::shared_ptr<lumora::coreml::MLModel> model_;
    mutable std::mutex lock_;
};

} // namespace velquor
