#pragma once

#include "platform/coreml/MLMultiArray.hpp"

#include <map>
#include <memory>
#include <string>

namespace lumora::coreml {

// Options of one prediction: arrays the caller owns that named outputs are written into, through their strides.
// A backing must have the output's data type and shape; the prediction returns that same array object.
struct MLPredictionOptions {
    std::map<std::string, std::shared_ptr<MLMultiArray>> outputBackings;
};

} // namespace lumora::coreml
