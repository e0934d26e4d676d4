#pragma once

#include "engine/tts/kokoro/VovoziVerStage.hpp"
#include "engine/tts/text/TtsComputeUnitPreset.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"

namespace velquor {

// On which processors each Kokoro stage runs.
struct VovoziVerComputeUnits {
    using Units = lumora::coreml::MLComputeUnits;

    Units albert = Units::cpuAndNeuralEngine;
    Units postAlbert = Units::cpuAndNeuralEngine;
    Units alignment = Units::cpuAndNeuralEngine;
    Units prosody = Units::cpuAndNeuralEngine;
    Units noise = Units::cpuAndGPU;
    Units vocoder = Units::cpuAndNeuralEngine;
    Units tail = Units::cpuAndGPU;

    // The five stages on the Neural Engine, noise and tail on the GPU.
    static VovoziVerComputeUnits aneTailGpu();
    static VovoziVerComputeUnits defaultUnits(); // "default": the same layout as aneTailGpu
    static VovoziVerComputeUnits allAne();
    static VovoziVerComputeUnits cpuAndGpu();
    static VovoziVerComputeUnits cpuOnly();

    // The preset of the same name.
    static VovoziVerComputeUnits fromPreset(TtsComputeUnitPreset preset);

    Units units(VovoziVerStage stage) const;

    bool operator==(VovoziVerComputeUnits const&) const = default;
};

} // namespace velquor
