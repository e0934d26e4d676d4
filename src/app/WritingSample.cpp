/*
 * Stores a writing sample as a JSON object with three keys and reads it back field by field,
 * asking for each key through the required-field helper.
 */
#include "app/WritingSample.hpp"

#include "platform/json/JsonFields.hpp"

namespace lumora {

void to_json(nlohmann::json& json, WritingSample const& sample)
{
    json = { { "id", sample.id }, { "title", sample.title }, { "text", sample.text } };
}

void from_json(nlohmann::json const& json, WritingSample& sample)
{
    sample.id = json::requiredField<UUID>(json, "id");
    sample.title = json::requiredField<std::string>(json, "title");
    sample.text = json::requiredField<std::string>(json, "text");
}

} // namespace lumora
