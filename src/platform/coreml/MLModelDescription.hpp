#pragma once

#include "platform/coreml/MLMultiArrayDataType.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::coreml {

// One multi-array input, output or state of a model.
struct MLFeatureDescription {
    std::string name;
    MLMultiArrayDataType dataType = MLMultiArrayDataType::float32;
    // The default shape; an output may give -1 for a dimension known only after a prediction.
    std::vector<std::int64_t> shape;
    // Accepted sizes of each dimension, both ends included; an upper end of -1 has no limit. Same length as shape.
    std::vector<std::pair<std::int64_t, std::int64_t>> shapeRange;
    // Whole shapes accepted besides those within the ranges, in the description's order; each of the shape's rank.
    std::vector<std::vector<std::int64_t>> enumeratedShapes {};

    bool allowsShape(std::span<std::int64_t const> candidate) const;
};

// A state the model reads and updates in place: fed as the input `name`, replaced by the output `outputName`.
struct MLStateDescription {
    std::string name;
    std::string outputName;
    MLMultiArrayDataType dataType = MLMultiArrayDataType::float32;
    std::vector<std::int64_t> shape;
};

// What a compiled model folder's "coremldata.bin" says of the model, in its order.
struct MLModelDescription {
    std::vector<MLFeatureDescription> inputs;
    std::vector<MLFeatureDescription> outputs;
    std::vector<MLStateDescription> states;
    // Lets the runtime fold int8 weights and their scales into float weights when it loads the model.
    bool foldInt8Weights = false;
    // The exporter's own string entries; none when the file has no "metadata".
    std::optional<std::map<std::string, std::string>> metadata = std::nullopt;

    MLFeatureDescription const* input(std::string_view name) const;
    MLFeatureDescription const* output(std::string_view name) const;

    // Reads the JSON text of "coremldata.bin": {"inputs": [...], "outputs": [...], "states": [...],
    // "foldInt8Weights": bool, "metadata"?: {name: string, ...}}; a feature is {"name", "dataType", "shape",
    // "shapeRange"?: [[min, max], ...], "enumeratedShapes"?: [[size, ...], ...]}, a state
    // {"name", "output", "dataType", "shape"}. Throws MLModelError (invalidDescription) naming the fault.
    static MLModelDescription parse(std::string_view json);
};

// One function of a compiled model folder: what it takes and gives, and the ONNX file in the folder that runs it.
struct MLModelFunction {
    MLModelDescription description;
    std::string modelFile;
};

// Reads "coremldata.bin" for the function `functionName`. A description without "functions" is the folder's one
// model, "model.onnx", and takes no name. One with them, {"functions": {name: {"inputs", "outputs", "model",
// "metadata"?}, ...}, "states": [...], "foldInt8Weights"?}, gives each function the shared states, so a state made
// by one serves the others; "model" is a file name inside the folder. Throws MLModelError (invalidDescription) for
// a fault, or for a name that is absent or not a function's, naming the functions there are.
MLModelFunction parseModelFunction(std::string_view json, std::optional<std::string> const& functionName);

} // namespace lumora::coreml
