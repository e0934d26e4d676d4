#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/text/UUID.hpp"

namespace lumora {

// A shared snippet of the workspace.
struct TeamSnippet {
    UUID id;
    std::string trigger;
    std::string content;
    std::string language;

    friend bool operator==(TeamSnippet const&, TeamSnippet const&) = default;
};

// Decoding only, from the backend's snake_case keys. Throws json::JsonDecodeError.
void from_json(nlohmann::json const& json, TeamSnippet& snippet);

} // namespace lumora
