#pragma once

#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "platform/coreml/MLModelDescription.hpp"
#include "platform/coreml/MLPredictionOptions.hpp"
#include "platform/coreml/MLState.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace lumora::coreml {

// A model loaded from a compiled-model folder `Name.mlmodelc/` holding "coremldata.bin" (the description) and
// "model.onnx" (with "model.onnx.data" beside it when large), or one ONNX file per function of a multifunction model,
// of which the configuration names the one to load. Immutable once loaded: any number of threads may run predictions
// on one model at once.
class MLModel : public std::enable_shared_from_this<MLModel> {
public:
    // Throws MLModelError: io (no folder, no "coremldata.bin" or ONNX file), invalidDescription (a malformed
    // description, one whose inputs and outputs are not the model's, or a function name that is absent or unknown),
    // predictionFailed (the runtime refused it).
    static std::shared_ptr<MLModel> load(
        std::filesystem::path const& compiledModelFolder, MLModelConfiguration const& configuration = {});

    // What a scripted model does for each prediction, on the calling thread.
    using ScriptedPrediction = std::function<std::shared_ptr<MLFeatureProvider>(
        MLFeatureProvider const& input, MLPredictionOptions const& options, std::stop_token stopToken)>;

    // Test seam: a model whose predictions are `predict`, with none of the checks of a loaded model (no input,
    // backing or state is looked at), so a test can hand the layers above outputs that no real model would give.
    static std::shared_ptr<MLModel> scriptedForTesting(MLModelDescription description, ScriptedPrediction predict);

    ~MLModel();
    MLModel(MLModel const&) = delete;
    MLModel& operator=(MLModel const&) = delete;

    MLModelDescription const& modelDescription() const { return description_; }
    MLModelConfiguration const& configuration() const { return configuration_; }

    // New zero-filled state buffers for the model's states (none when it has none).
    std::shared_ptr<MLState> makeState() const;

    // Runs the model on the calling thread. Every input of the description must be given as a multi-array of its data
    // type and of a shape within its range. All inputs are read before any output or state is written, so an output
    // backing may be an input's array. A stop request on `stopToken` ends the run early with CancelledError.
    // Throws MLModelError (featureType for a missing or mismatched input or backing, predictionFailed for the
    // runtime's errors).
    std::shared_ptr<MLFeatureProvider> prediction(MLFeatureProvider const& input,
        MLPredictionOptions const& options = {}, MLState* state = nullptr, std::stop_token stopToken = {}) const;

    // One prediction per provider of `batch`, run in turn on the calling thread, their results in the batch's order.
    // A stop request is seen between items as well as inside one. The first failing item ends the batch with its
    // error and no result. Output backings are refused for more than one item: each would overwrite the last.
    std::vector<std::shared_ptr<MLFeatureProvider>> predictions(MLArrayBatchProvider const& batch,
        MLPredictionOptions const& options = {}, std::stop_token stopToken = {}) const;

    // The same, awaited: runs on the thread of the awaiting task (resume on a worker first) and stops when the task is
    // cancelled. The task keeps the model, input, backings and state alive until the run ends.
    Task<std::shared_ptr<MLFeatureProvider>> predictionAsync(std::shared_ptr<MLFeatureProvider const> input,
        MLPredictionOptions options = {}, std::shared_ptr<MLState> state = nullptr) const;

private:
    struct Session;
    MLModel(MLModelDescription description, MLModelConfiguration configuration, std::unique_ptr<Session> session);

    MLModelDescription description_;
    MLModelConfiguration configuration_;
    std::unique_ptr<Session> session_;
    ScriptedPrediction scripted_;
};

} // namespace lumora::coreml
