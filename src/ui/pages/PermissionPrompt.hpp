#pragma once

#include <optional>
#include <string>

namespace lumora {

enum class MacPermission { accessibility, microphone, speechRecognition };

// The permission explanation the main window shows.
struct PermissionPrompt {
    MacPermission permission = MacPermission::microphone;
    std::optional<std::string> blockedAction; // what the missing permission prevents
    std::optional<std::string> detail;

    friend bool operator==(PermissionPrompt const&, PermissionPrompt const&) = default;
};

} // namespace lumora
