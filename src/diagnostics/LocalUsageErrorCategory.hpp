#pragma once

#include <optional>
#include <string_view>

namespace lumora {

// The closed vocabulary of the outcome of `error` events.
enum class LocalUsageErrorCategory {
    permissionMicrophone,
    permissionSpeech,
    permissionAccessibility,
    engineInstall,
    dictationStart,
    insertion,
    network,
};

// "permission_microphone", "permission_speech", "permission_accessibility", "engine_install",
// "dictation_start", "insertion", "network".
std::string_view rawValue(LocalUsageErrorCategory category);
// Exact match of a raw value; nothing for any other text.
std::optional<LocalUsageErrorCategory> usageErrorCategoryFromRaw(std::string_view raw);

} // namespace lumora
