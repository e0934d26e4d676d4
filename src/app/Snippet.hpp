#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/text/UUID.hpp"

namespace lumora {

// A text snippet: spoken trigger and the text it stands for.
struct Snippet {
    UUID id;
    std::string trigger;
    std::string content;

    friend bool operator==(Snippet const&, Snippet const&) = default;
};

void to_json(nlohmann::json& json, Snippet const& snippet);
void from_json(nlohmann::json const& json, Snippet& snippet);

} // namespace lumora
