#pragma once

#include "platform/coreml/MLModelConfiguration.hpp"

namespace velquor {

// The voice activity detector's settings, fixed for the life of a manager.
struct VadConfig {
    // A window counts as voice-active when its probability is at least this; also the base threshold of streaming
    // events and segmentation.
    float defaultThreshold = 0.85F;
    // Carried for callers; the detector itself never reads it.
    bool debugMode = false;
    lumora::coreml::MLComputeUnits computeUnits = lumora::coreml::MLComputeUnits::cpuAndNeuralEngine;

    static VadConfig defaults() { return {}; }
};

} // namespace velquor
