#include "system/FocusedApplication.hpp"

#include "platform/json/JsonFields.hpp"

namespace lumora {

void to_json(nlohmann::json& json, FocusedApplication const& application)
{
    json = nlohmann::json::object();
    json["name"] = application.name;
    json::encodeIfPresent(json, "bundleIdentifier", application.bundleIdentifier);
}

void from_json(nlohmann::json const& json, FocusedApplication& application)
{
    application.name = json::requiredField<std::string>(json, "name");
    application.bundleIdentifier = json::optionalField<std::string>(json, "bundleIdentifier");
}

} // namespace lumora
