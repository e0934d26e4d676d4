#pragma once

#include "platform/coreml/MLModel.hpp"

#include <memory>

namespace velquor {

// The model's awaited prediction: its errors pass through unchanged, a cancelled task ends with CancelledError.
lumora::Task<std::shared_ptr<lumora::coreml::MLFeatureProvider>> compatPrediction(lumora::coreml::MLModel const& model,
    std::shared_ptr<lumora::coreml::MLFeatureProvider const> input, lumora::coreml::MLPredictionOptions options = {});

} // namespace velquor
