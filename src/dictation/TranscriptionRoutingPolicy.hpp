#pragma once

#include "dictation/TranscriptionCapabilities.hpp"

#include <optional>
#include <string_view>

namespace lumora {

// The user's wish between local and cloud transcription. Raw values "automatic", "local", "cloud".
enum class TranscriptionProcessingPreference { automatic, local, cloud };
// Where a transcription goes. Raw values "local", "cloud", "unsupported".
enum class TranscriptionRoute { local, cloud, unsupported };

std::string_view rawValue(TranscriptionProcessingPreference preference);
std::optional<TranscriptionProcessingPreference> transcriptionProcessingPreferenceFromRaw(std::string_view raw);
std::string_view rawValue(TranscriptionRoute route);
std::optional<TranscriptionRoute> transcriptionRouteFromRaw(std::string_view raw);
// JSON: the raw value; decoding any other text throws nlohmann::json::exception.
void to_json(nlohmann::json& json, TranscriptionProcessingPreference preference);
void from_json(nlohmann::json const& json, TranscriptionProcessingPreference& preference);
void to_json(nlohmann::json& json, TranscriptionRoute route);
void from_json(nlohmann::json const& json, TranscriptionRoute& route);

// The local-or-cloud choice as a pure function: `automatic` prefers local.
struct TranscriptionRoutingPolicy {
    TranscriptionRoutingPolicy() = delete;
    static TranscriptionRoute route(
        TranscriptionProcessingPreference preference, TranscriptionCapabilities const& capabilities);
};

} // namespace lumora
