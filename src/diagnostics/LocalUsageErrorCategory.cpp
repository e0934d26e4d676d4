/*
 * Converts error categories to their raw text and back by searching one constant table in both
 * directions, so the two conversions cannot disagree.
 */
#include "diagnostics/LocalUsageErrorCategory.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace lumora {
namespace {

// The length is written by hand and must grow with the table. A count larger than the rows would
// add entries with empty text, and empty input would then match the first category.
constexpr std::array<std::pair<LocalUsageErrorCategory, std::string_view>, 7> categoryNames { {
    { LocalUsageErrorCategory::permissionMicrophone, "permission_microphone" },
    { LocalUsageErrorCategory::permissionSpeech, "permission_speech" },
    { LocalUsageErrorCategory::permissionAccessibility, "permission_accessibility" },
    { LocalUsageErrorCategory::engineInstall, "engine_install" },
    { LocalUsageErrorCategory::dictationStart, "dictation_start" },
    { LocalUsageErrorCategory::insertion, "insertion" },
    { LocalUsageErrorCategory::network, "network" },
} };

} // namespace

std::string_view rawValue(LocalUsageErrorCategory category)
{
    auto const found = std::find_if(
        categoryNames.begin(), categoryNames.end(), [&](auto const& entry) { return entry.first == category; });
    // A category without a row gives an empty view, not an error.
    return found == categoryNames.end() ? std::string_view {} : found->second;
}

std::optional<LocalUsageErrorCategory> usageErrorCategoryFromRaw(std::string_view raw)
{
    auto const found = std::find_if(
        categoryNames.begin(), categoryNames.end(), [&](auto const& entry) { return entry.second == raw; });
    return found == categoryNames.end() ? std::nullopt : std::optional(found->first);
}

} // namespace lumora
