/*
 * Converts a profile to and from a JSON object with three keys. Each key is read as a required
 * field, so the names written and the names read must stay the same.
 */
#include "app/ApplicationStyleProfile.hpp"

#include "platform/json/JsonFields.hpp"

namespace lumora {

void to_json(nlohmann::json& json, ApplicationStyleProfile const& profile)
{
    json = { { "bundleIdentifier", profile.bundleIdentifier }, { "applicationName", profile.applicationName },
        { "style", profile.style } };
}

void from_json(nlohmann::json const& json, ApplicationStyleProfile& profile)
{
    profile.bundleIdentifier = json::requiredField<std::string>(json, "bundleIdentifier");
    profile.applicationName = json::requiredField<std::string>(json, "applicationName");
    profile.style = json::requiredField<WritingStyle>(json, "style");
}

} // namespace lumora
