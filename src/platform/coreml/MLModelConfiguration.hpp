#pragma once

#include <optional>
#include <string>

namespace lumora::coreml {

// Which processors a model may use; the raw values are the platform's. Here every choice runs on the CPU.
enum class MLComputeUnits : int { cpuOnly = 0, cpuAndGPU = 1, all = 2, cpuAndNeuralEngine = 3 };

// How a model is loaded. The last two fields are this stand-in's own: the runtime's threads per prediction, and
// whether idle threads spin before they sleep (faster, but it burns cores that a busy test machine needs).
struct MLModelConfiguration {
    MLComputeUnits computeUnits = MLComputeUnits::all;
    bool allowLowPrecisionAccumulationOnGPU = false;
    int threadCount = 1;
    bool allowSpinning = false;
    // The function of a multifunction model to load; a model folder of one function takes none.
    std::optional<std::string> functionName = std::nullopt;
};

} // namespace lumora::coreml
