/*
 * Converts a snippet to and from a JSON object with three keys, all required on reading.
 */
#include "app/Snippet.hpp"

#include "platform/json/JsonFields.hpp"

namespace lumora {

void to_json(nlohmann::json& json, Snippet const& snippet)
{
    // Pairs that each start with a string make nlohmann::json build an object here, not an array.
    json = { { "id", snippet.id }, { "trigger", snippet.trigger }, { "content", snippet.content } };
}

void from_json(nlohmann::json const& json, Snippet& snippet)
{
    snippet.id = json::requiredField<UUID>(json, "id");
    snippet.trigger = json::requiredField<std::string>(json, "trigger");
    snippet.content = json::requiredField<std::string>(json, "content");
}

} // namespace lumora
