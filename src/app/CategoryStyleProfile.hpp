#pragma once

#include <nlohmann/json_fwd.hpp>

#include "app/WritingStyle.hpp"
#include "ui/pages/ApplicationCategory.hpp"

namespace lumora {

// The writing style chosen for one category of applications; identified by its category.
struct CategoryStyleProfile {
    ApplicationCategory category = ApplicationCategory::other;
    WritingStyle style = WritingStyle::clear;

    friend bool operator==(CategoryStyleProfile const&, CategoryStyleProfile const&) = default;
};

void to_json(nlohmann::json& json, CategoryStyleProfile const& profile);
void from_json(nlohmann::json const& json, CategoryStyleProfile& profile);

} // namespace lumora
