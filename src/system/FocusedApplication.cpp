/*
 * Takes a snapshot of the frontmost application as a name and an optional bundle identifier, and
 * converts that pair to and from JSON.
 */
#include "system/FocusedApplication.hpp"

#include "platform/appkit/Workspace.hpp"
#include "platform/json/JsonFields.hpp"

namespace lumora {

std::optional<FocusedApplication> FocusedApplication::frontmost(appkit::Workspace const& workspace)
{
    auto const application = workspace.frontmostApplication();
    if (!application) {
        return std::nullopt;
    }
    return FocusedApplication { application->localizedName().value_or("Application inconnue"),
        application->bundleIdentifier() };
}

void to_json(nlohmann::json& json, FocusedApplication const& application)
{
    // Starting from a fresh object drops whatever the caller's value held, so no stale
    // bundleIdentifier survives when the optional is empty.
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
