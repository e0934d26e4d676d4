/*
 * Maps compute unit presets to and from their raw and command-line texts through one table, and to
 * a single Core ML setting where one fits all models. Preset to text is an index into the table;
 * text to preset is a search through its rows.
 */
#include "engine/tts/text/TtsComputeUnitPreset.hpp"

#include "platform/text/TextFolding.hpp"

namespace velquor {
namespace {

struct ComputeUnitPresetRow {
    TtsComputeUnitPreset preset;
    std::string_view raw;
    std::string_view cli;
    // The values that parsing compares against, in lower case because the input is lower-cased
    // first; `cli` itself isn't looked at there.
    std::array<std::string_view, 3> accepted; // unused places empty
};

// In the order the command-line values are tried.
constexpr std::array<ComputeUnitPresetRow, 5> presetRows { {
    { TtsComputeUnitPreset::default_, "default", "default", { "default", {}, {} } },
    { TtsComputeUnitPreset::allAne, "allAne", "all-ane", { "all-ane", "ane", "neural-engine" } },
    { TtsComputeUnitPreset::cpuAndGpu, "cpuAndGpu", "cpu-and-gpu", { "cpu-and-gpu", "cpuandgpu", "gpu" } },
    { TtsComputeUnitPreset::cpuOnly, "cpuOnly", "cpu-only", { "cpu-only", "cpu", "cpuonly" } },
    { TtsComputeUnitPreset::aneTailGpu, "aneTailGpu", "ane-tail-gpu", { "ane-tail-gpu", "anetailgpu", "m5" } },
} };

// Uses the enumerator's value as the row index, so the rows must stay in the enum's declaration
// order and a new preset needs its row at the same place.
ComputeUnitPresetRow const& presetRowOf(TtsComputeUnitPreset preset)
{
    return presetRows[static_cast<std::size_t>(preset)];
}

} // namespace

std::string_view rawValue(TtsComputeUnitPreset preset) { return presetRowOf(preset).raw; }

std::optional<TtsComputeUnitPreset> ttsComputeUnitPresetFromRawValue(std::string_view raw)
{
    for (auto const& row : presetRows) {
        if (row.raw == raw) {
            return row.preset;
        }
    }
    return std::nullopt;
}

std::string_view cliValue(TtsComputeUnitPreset preset) { return presetRowOf(preset).cli; }

std::optional<TtsComputeUnitPreset> ttsComputeUnitPresetFromCliValue(std::string_view value)
{
    auto const lowered = lumora::text::lowercased(value);
    for (auto const& row : presetRows) {
        for (auto const accepted : row.accepted) {
            // Without the check for unused places, an empty value would equal the first of them
            // and come back as the default preset.
            if (!accepted.empty() && lowered == accepted) {
                return row.preset;
            }
        }
    }
    return std::nullopt;
}

std::optional<lumora::coreml::MLComputeUnits> uniformUnits(TtsComputeUnitPreset preset)
{
    using lumora::coreml::MLComputeUnits;
    switch (preset) {
    case TtsComputeUnitPreset::allAne:
        return MLComputeUnits::cpuAndNeuralEngine;
    case TtsComputeUnitPreset::cpuAndGpu:
        return MLComputeUnits::cpuAndGPU;
    case TtsComputeUnitPreset::cpuOnly:
        return MLComputeUnits::cpuOnly;
    // These two have no single setting, so the caller gets none and must choose per model.
    case TtsComputeUnitPreset::default_:
    case TtsComputeUnitPreset::aneTailGpu:
        break;
    }
    return std::nullopt;
}

} // namespace velquor
