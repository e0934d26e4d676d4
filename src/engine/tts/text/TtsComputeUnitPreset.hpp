#pragma once

#include "platform/coreml/MLModelConfiguration.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace velquor {

// Where a synthesiser's models run, as a caller chooses it.
enum class TtsComputeUnitPreset {
    default_, // "default" (a keyword in C++): each synthesiser keeps its own choice per model
    allAne,
    cpuAndGpu,
    cpuOnly,
    aneTailGpu, // the models split between the Neural Engine and the GPU
};

inline constexpr std::array<TtsComputeUnitPreset, 5> allTtsComputeUnitPresets { TtsComputeUnitPreset::default_,
    TtsComputeUnitPreset::allAne, TtsComputeUnitPreset::cpuAndGpu, TtsComputeUnitPreset::cpuOnly,
    TtsComputeUnitPreset::aneTailGpu };

// "default", "allAne", "cpuAndGpu", "cpuOnly", "aneTailGpu".
std::string_view rawValue(TtsComputeUnitPreset preset);
// Exact, case-sensitive.
std::optional<TtsComputeUnitPreset> ttsComputeUnitPresetFromRawValue(std::string_view raw);
// "default", "all-ane", "cpu-and-gpu", "cpu-only", "ane-tail-gpu".
std::string_view cliValue(TtsComputeUnitPreset preset);
// Lower-cases the whole value (blanks stay) and accepts each preset's command-line value and its aliases ("ane",
// "neural-engine", "cpuandgpu", "gpu", "cpu", "cpuonly", "anetailgpu", "m5").
std::optional<TtsComputeUnitPreset> ttsComputeUnitPresetFromCliValue(std::string_view value);
// The one setting for every model of a synthesiser; none for the default and for the split preset.
std::optional<lumora::coreml::MLComputeUnits> uniformUnits(TtsComputeUnitPreset preset);

} // namespace velquor
