#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lumora {

namespace appkit {
class Workspace;
}

// An application as a dictation target.
struct FocusedApplication {
    std::string name;
    std::optional<std::string> bundleIdentifier;

    // The workspace's frontmost application, this one included; "Application inconnue" when it has no name.
    static std::optional<FocusedApplication> frontmost(appkit::Workspace const& workspace);

    friend bool operator==(FocusedApplication const&, FocusedApplication const&) = default;
};

// JSON: {"name", "bundleIdentifier"}; a missing bundle identifier is left out.
void to_json(nlohmann::json& json, FocusedApplication const& application);
void from_json(nlohmann::json const& json, FocusedApplication& application);

} // namespace lumora
