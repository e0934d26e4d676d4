#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace lumora {

// Categories of target applications, in display order; the raw value is the case name.
enum class ApplicationCategory { messaging, email, document, code, notes, browser, other };

std::span<ApplicationCategory const> allApplicationCategories();
// Every category a style profile can name: all but `other`, in display order.
std::span<ApplicationCategory const> styleCategories();
std::string_view rawValue(ApplicationCategory category);
std::optional<ApplicationCategory> applicationCategoryFromRaw(std::string_view raw);
// Display title; "messaging" comes from the catalog in `language`.
std::string title(ApplicationCategory category, std::string_view language);

// JSON: the raw value; any other string fails the read.
void to_json(nlohmann::json& json, ApplicationCategory category);
void from_json(nlohmann::json const& json, ApplicationCategory& category);

} // namespace lumora
