/*
 * Converts a transform to and from a JSON object; the id, name and instruction are read as
 * required fields, the shortcut as an optional one.
 */
#include "app/CustomTransform.hpp"

#include "platform/json/JsonFields.hpp"

namespace lumora {

void to_json(nlohmann::json& json, CustomTransform const& transform)
{
    json = { { "id", transform.id }, { "name", transform.name }, { "instruction", transform.instruction } };
    // Must follow the assignment above, which replaces the whole value and would discard a key
    // added earlier.
    json::encodeIfPresent(json, "shortcut", transform.shortcut);
}

void from_json(nlohmann::json const& json, CustomTransform& transform)
{
    transform.id = json::requiredField<UUID>(json, "id");
    transform.name = json::requiredField<std::string>(json, "name");
    transform.instruction = json::requiredField<std::string>(json, "instruction");
    transform.shortcut = json::optionalField<GlobalShortcut>(json, "shortcut");
}

} // namespace lumora
