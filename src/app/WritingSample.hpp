#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/text/UUID.hpp"

namespace lumora {

// A sample of the user's own writing, given to the transforms as a reference.
struct WritingSample {
    UUID id;
    std::string title;
    std::string text;

    friend bool operator==(WritingSample const&, WritingSample const&) = default;
};

void to_json(nlohmann::json& json, WritingSample const& sample);
void from_json(nlohmann::json const& json, WritingSample& sample);

} // namespace lumora
