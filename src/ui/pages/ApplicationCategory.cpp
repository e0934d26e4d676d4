/*
 * Maps application categories to their raw strings, display titles and JSON form. The enum's
 * numeric order ties it together: it indexes the raw strings, and the list of cases repeats it.
 * Reading goes the other way by comparing against each case's raw value, so both directions share
 * one table.
 */
#include "ui/pages/ApplicationCategory.hpp"

#include <array>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/json/JsonFields.hpp"

namespace lumora {
namespace {

constexpr std::array<ApplicationCategory, 7> applicationCategoryCases { ApplicationCategory::messaging,
    ApplicationCategory::email, ApplicationCategory::document, ApplicationCategory::code, ApplicationCategory::notes,
    ApplicationCategory::browser, ApplicationCategory::other };
// Must stay in the enum's order: code has value 3 and so finds "code" at index 3. A new case needs
// an entry here, in the list above and in title.
constexpr std::array<std::string_view, 7> applicationCategoryRaws { "messaging", "email", "document", "code", "notes",
    "browser", "other" };

} // namespace

std::span<ApplicationCategory const> allApplicationCategories() { return applicationCategoryCases; }
std::span<ApplicationCategory const> styleCategories()
{
    // Drops the last element, so `other` has to remain last in the list. The span views static
    // storage and stays valid after the return.
    return std::span(applicationCategoryCases).first(applicationCategoryCases.size() - 1);
}
std::string_view rawValue(ApplicationCategory category)
{
    return applicationCategoryRaws.at(static_cast<std::size_t>(category));
}

std::optional<ApplicationCategory> applicationCategoryFromRaw(std::string_view raw)
{
    for (auto category : applicationCategoryCases) {
        if (rawValue(category) == raw) {
            return category;
        }
    }
    return std::nullopt;
}

std::string title(ApplicationCategory category, std::string_view language)
{
    switch (category) {
    case ApplicationCategory::messaging:
        return LocalizedCatalog::text(
            "settings.autoTone.messaging", language, LocalizedCatalogStore::shared().catalog());
    case ApplicationCategory::email:
        return "E-mail";
    case ApplicationCategory::document:
        return "Documents";
    case ApplicationCategory::code:
        return "Code";
    case ApplicationCategory::notes:
        return "Notes";
    case ApplicationCategory::browser:
        return "Navigateur";
    case ApplicationCategory::other:
        return "Autre";
    }
    // Reached only by a value outside the enum, which gets an empty title.
    return {};
}

void to_json(nlohmann::json& json, ApplicationCategory category) { json = std::string(rawValue(category)); }

void from_json(nlohmann::json const& json, ApplicationCategory& category)
{
    auto const raw = json::decodeValue<std::string>(json);
    auto const value = applicationCategoryFromRaw(raw);
    // Throws before the assignment, so the caller's category keeps its earlier value when the
    // string is unknown.
    if (!value) {
        throw json::JsonDecodeError::dataCorrupted("Catégorie inconnue : " + raw);
    }
    category = *value;
}

} // namespace lumora
