/*
 * Converts processing modes and the set of available ones to and from JSON, and builds that set
 * from two availability flags. Modes travel as the strings "local" and "cloud", and the set's
 * conversions go through those of the single mode. Reading is strict: an unknown mode throws
 * instead of being skipped.
 */
#include "dictation/TranscriptionCapabilities.hpp"

#include <nlohmann/json.hpp>

namespace lumora {

std::string_view rawValue(TranscriptionProcessingMode mode)
{
    return mode == TranscriptionProcessingMode::local ? "local" : "cloud";
}

std::optional<TranscriptionProcessingMode> transcriptionProcessingModeFromRaw(std::string_view raw)
{
    if (raw == "local") {
        return TranscriptionProcessingMode::local;
    }
    if (raw == "cloud") {
        return TranscriptionProcessingMode::cloud;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, TranscriptionProcessingMode mode) { json = rawValue(mode); }

void from_json(nlohmann::json const& json, TranscriptionProcessingMode& mode)
{
    // A JSON value that is not a string throws here, before any name is compared.
    auto const decoded = transcriptionProcessingModeFromRaw(json.get_ref<std::string const&>());
    if (!decoded) {
        throw nlohmann::json::other_error::create(501, "unknown transcription processing mode " + json.dump(), &json);
    }
    mode = *decoded;
}

TranscriptionCapabilities TranscriptionCapabilities::from(bool localAvailable, bool cloudAvailable)
{
    TranscriptionCapabilities capabilities;
    if (localAvailable) {
        capabilities.availableModes.insert(TranscriptionProcessingMode::local);
    }
    if (cloudAvailable) {
        capabilities.availableModes.insert(TranscriptionProcessingMode::cloud);
    }
    return capabilities;
}

void to_json(nlohmann::json& json, TranscriptionCapabilities const& capabilities)
{
    json = nlohmann::json { { "availableModes", capabilities.availableModes } };
}

void from_json(nlohmann::json const& json, TranscriptionCapabilities& capabilities)
{
    auto const& modes = json.at("availableModes");
    // Iterating a lone JSON string visits it once, so without this check "local" would pass for
    // ["local"].
    if (!modes.is_array()) {
        throw nlohmann::json::type_error::create(302, "availableModes must be an array", &modes);
    }
    // Filled apart from the target, so an element that throws leaves the caller's capabilities as
    // they were. Repeats collapse: ["cloud", "cloud"] gives one mode, and an empty array gives
    // none.
    std::set<TranscriptionProcessingMode> decoded;
    for (auto const& element : modes) {
        decoded.insert(element.get<TranscriptionProcessingMode>());
    }
    capabilities.availableModes = std::move(decoded);
}

} // namespace lumora
