/*
 * Decodes one shared snippet; all four keys are required, so an entry lacking any of them throws
 * instead of being half filled.
 */
#include "teams/TeamSnippet.hpp"

#include "platform/json/JsonFields.hpp"

namespace lumora {

void from_json(nlohmann::json const& json, TeamSnippet& snippet)
{
    snippet.id = json::requiredField<UUID>(json, "id");
    snippet.trigger = json::requiredField<std::string>(json, "trigger");
    snippet.content = json::requiredField<std::string>(json, "content");
    snippet.language = json::requiredField<std::string>(json, "language");
}

} // namespace lumora
