/*
 * Converts a category's style to and from a JSON object; both keys are read as required fields, so
 * they must match the ones written.
 */
#include "app/CategoryStyleProfile.hpp"

#include "platform/json/JsonFields.hpp"

namespace lumora {

void to_json(nlohmann::json& json, CategoryStyleProfile const& profile)
{
    json = { { "category", profile.category }, { "style", profile.style } };
}

void from_json(nlohmann::json const& json, CategoryStyleProfile& profile)
{
    profile.category = json::requiredField<ApplicationCategory>(json, "category");
    profile.style = json::requiredField<WritingStyle>(json, "style");
}

} // namespace lumora
