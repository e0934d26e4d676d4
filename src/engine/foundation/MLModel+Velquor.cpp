/*
 * Forwards a prediction request to the model's own asynchronous call, handing over the input and
 * options with moves, not copies.
 */
#include "engine/foundation/MLModel+Velquor.hpp"

namespace velquor {

lumora::Task<std::shared_ptr<lumora::coreml::MLFeatureProvider>> compatPrediction(lumora::coreml::MLModel const& model,
    std::shared_ptr<lumora::coreml::MLFeatureProvider const> input, lumora::coreml::MLPredictionOptions options)
{
    return model.predictionAsync(std::move(input), std::move(options));
}

} // namespace velquor
