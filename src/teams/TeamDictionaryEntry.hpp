#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/text/UUID.hpp"

namespace lumora {

// A shared vocabulary term of the workspace.
struct TeamDictionaryEntry {
    UUID id;
    std::string term;
    std::optional<std::string> pronunciation;
    std::string language;

    friend bool operator==(TeamDictionaryEntry const&, TeamDictionaryEntry const&) = default;
};

// Decoding only, from the backend's snake_case keys. Throws json::JsonDecodeError.
void from_json(nlohmann::json const& json, TeamDictionaryEntry& entry);

} // namespace lumora
