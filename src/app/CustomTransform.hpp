#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/text/UUID.hpp"
#include "system/GlobalShortcut.hpp"

namespace lumora {

// A transform that the user defines, optionally bound to a global shortcut.
struct CustomTransform {
    UUID id;
    std::string name;
    std::string instruction;
    std::optional<GlobalShortcut> shortcut;

    friend bool operator==(CustomTransform const&, CustomTransform const&) = default;
};

void to_json(nlohmann::json& json, CustomTransform const& transform);
void from_json(nlohmann::json const& json, CustomTransform& transform);

} // namespace lumora
