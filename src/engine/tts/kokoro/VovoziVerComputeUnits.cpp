/*
 * Builds the processor assignment for the seven synthesis stages from two choices, one for the
 * main stages and one for noise and tail. The named layouts all go through layout(), fromPreset()
 * picks among them, and units() reads back the entry for a single stage.
 */
#include "engine/tts/kokoro/VovoziVerComputeUnits.hpp"

namespace velquor {

namespace {

using Units = lumora::coreml::MLComputeUnits;

// One unit for the five main stages, one for noise and tail.
VovoziVerComputeUnits layout(Units main, Units noiseAndTail)
{
    // Aggregate initialisation follows the declaration order of the fields: noise is fifth and
    // tail seventh, with vocoder between them. Since all share one type, reordering the fields
    // would compile and silently move stages to other processors.
    return { main, main, main, main, noiseAndTail, main, noiseAndTail };
}

} // namespace

VovoziVerComputeUnits VovoziVerComputeUnits::aneTailGpu()
{
    return layout(Units::cpuAndNeuralEngine, Units::cpuAndGPU);
}
VovoziVerComputeUnits VovoziVerComputeUnits::defaultUnits() { return aneTailGpu(); }
VovoziVerComputeUnits VovoziVerComputeUnits::allAne()
{
    return layout(Units::cpuAndNeuralEngine, Units::cpuAndNeuralEngine);
}
VovoziVerComputeUnits VovoziVerComputeUnits::cpuAndGpu() { return layout(Units::cpuAndGPU, Units::cpuAndGPU); }
VovoziVerComputeUnits VovoziVerComputeUnits::cpuOnly() { return layout(Units::cpuOnly, Units::cpuOnly); }

VovoziVerComputeUnits VovoziVerComputeUnits::fromPreset(TtsComputeUnitPreset preset)
{
    switch (preset) {
    case TtsComputeUnitPreset::allAne:
        return allAne();
    case TtsComputeUnitPreset::cpuAndGpu:
        return cpuAndGpu();
    case TtsComputeUnitPreset::cpuOnly:
        return cpuOnly();
    case TtsComputeUnitPreset::aneTailGpu:
        return aneTailGpu();
    case TtsComputeUnitPreset::default_:
        // Leaves the switch so that the default preset and any value outside the enumeration share
        // the final return.
        break;
    }
    return defaultUnits();
}

VovoziVerComputeUnits::Units VovoziVerComputeUnits::units(VovoziVerStage stage) const
{
    switch (stage) {
    case VovoziVerStage::albert:
        return albert;
    case VovoziVerStage::postAlbert:
        return postAlbert;
    case VovoziVerStage::alignment:
        return alignment;
    case VovoziVerStage::prosody:
        return prosody;
    case VovoziVerStage::noise:
        return noise;
    case VovoziVerStage::vocoder:
        return vocoder;
    case VovoziVerStage::tail:
        // Likewise shares the final return, which gives the function a result on every path.
        break;
    }
    return tail;
}

} // namespace velquor
