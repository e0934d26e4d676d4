/*
 * Maps a command scope to its stored string and back, also for JSON. One array serves both
 * directions, so each string's place must equal its enum value: field is 2, and the string at
 * index 2 is "field".
 */
#include "app/SelectionCommandPreview.hpp"

#include <array>

#include "platform/json/JsonFields.hpp"

namespace lumora {
namespace {
constexpr std::array<std::string_view, 3> selectionCommandPreviewRaws { "selection", "dictation", "field" };
}

std::string_view rawValue(CommandScope scope)
{
    // at throws std::out_of_range for a number beyond the three scopes.
    return selectionCommandPreviewRaws.at(static_cast<std::size_t>(scope));
}

std::optional<CommandScope> commandScopeFromRaw(std::string_view raw)
{
    for (std::size_t index = 0; index < selectionCommandPreviewRaws.size(); ++index) {
        if (selectionCommandPreviewRaws[index] == raw) {
            return static_cast<CommandScope>(index);
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, CommandScope scope) { json = std::string(rawValue(scope)); }

void from_json(nlohmann::json const& json, CommandScope& scope)
{
    auto const raw = json::decodeValue<std::string>(json);
    auto const value = commandScopeFromRaw(raw);
    if (!value) {
        // The rejected string goes into the message, and scope keeps its former value.
        throw json::JsonDecodeError::dataCorrupted("Portée inconnue : " + raw);
    }
    scope = *value;
}

} // namespace lumora
