#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"

namespace lumora {

// What a text command acts on.
enum class CommandScope { selection, dictation, field };

std::string_view rawValue(CommandScope scope);
std::optional<CommandScope> commandScopeFromRaw(std::string_view raw);
// JSON: the raw value; any other string fails the read.
void to_json(nlohmann::json& json, CommandScope scope);
void from_json(nlohmann::json const& json, CommandScope& scope);

// A text command's result waiting for confirmation; never stored.
struct SelectionCommandPreview {
    UUID id;
    std::string original;
    std::string result;
    std::string instruction;
    Date expiresAt; // creation time + commandPreviewLifetimeMinutes × 60 s
    CommandScope scope = CommandScope::selection;

    friend bool operator==(SelectionCommandPreview const&, SelectionCommandPreview const&) = default;
};

} // namespace lumora
