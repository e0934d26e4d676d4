#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <set>
#include <string_view>

namespace lumora {

// Where a transcription can run. JSON: the raw value "local" or "cloud".
enum class TranscriptionProcessingMode { local, cloud };

std::string_view rawValue(TranscriptionProcessingMode mode);
// Exactly "local" or "cloud"; any other text gives nothing.
std::optional<TranscriptionProcessingMode> transcriptionProcessingModeFromRaw(std::string_view raw);
void to_json(nlohmann::json& json, TranscriptionProcessingMode mode);
// Throws nlohmann::json::exception for anything but one of the two raw strings.
void from_json(nlohmann::json const& json, TranscriptionProcessingMode& mode);

// The processing modes on offer. JSON: {"availableModes": [raw values]}, the key required; a repeated mode counts
// once and other keys are not read.
struct TranscriptionCapabilities {
    std::set<TranscriptionProcessingMode> availableModes;

    static TranscriptionCapabilities from(bool localAvailable, bool cloudAvailable);
    bool supports(TranscriptionProcessingMode mode) const { return availableModes.contains(mode); }

    friend bool operator==(TranscriptionCapabilities const&, TranscriptionCapabilities const&) = default;
};

void to_json(nlohmann::json& json, TranscriptionCapabilities const& capabilities);
// Throws nlohmann::json::exception when "availableModes" is missing or is not an array of raw values.
void from_json(nlohmann::json const& json, TranscriptionCapabilities& capabilities);

} // namespace lumora
