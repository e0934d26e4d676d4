#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lumora {

// An application as a dictation target.
struct FocusedApplication {
    std::string name;
    std::optional<std::string> bundleIdentifier;

    friend bool operator==(FocusedApplication const&, FocusedApplication const&) = default;
};

// JSON: {"name", "bundleIdentifier"}; a missing bundle identifier is left out.
void to_json(nlohmann::json& json, FocusedApplication const& application);
void from_json(nlohmann::json const& json, FocusedApplication& application);

} // namespace lumora
