#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// The three system permissions dictation depends on, in this order; a permission is identified by its raw value.
enum class MacPermission { accessibility, microphone, speechRecognition };

inline constexpr MacPermission allMacPermissions[]
    = { MacPermission::accessibility, MacPermission::microphone, MacPermission::speechRecognition };

std::string_view rawValue(MacPermission permission);
// Only an exact raw value ("microphone", not "Microphone") names a permission.
std::optional<MacPermission> macPermissionFromRaw(std::string_view raw);

// The permission's symbol: "hand.raised.fill", "mic.fill", "waveform".
std::string_view symbolName(MacPermission permission);
// The text of "permission." + raw value + `suffix` in the interface language.
std::string catalogText(MacPermission permission, std::string_view suffix);
std::string title(MacPermission permission);
std::string purpose(MacPermission permission);
std::string why(MacPermission permission);
std::string ifDenied(MacPermission permission);
std::string guidePaneTitle(MacPermission permission);
// The button that asks for the permission in place, or opens System Settings (always so for Accessibility).
std::string actionTitle(MacPermission permission, bool opensSettings);
std::string calloutDetail(MacPermission permission, std::string_view language);
// The purpose as a phrase, in the vowel form when the purpose begins, lower-cased, with a vowel or "h".
std::string purposeLink(MacPermission permission, std::string_view language);
// The key of that phrase for a purpose text.
std::string_view purposeLinkKey(std::string_view purpose);
// What cannot be done, which permission it needs and for what; no subject takes "permission.prompt.subject".
std::string blockedMessage(
    MacPermission permission, std::optional<std::string> const& subject, std::string_view language);

// The permission explanation the main window shows, identified by its permission.
struct PermissionPrompt {
    MacPermission permission = MacPermission::microphone;
    std::optional<std::string> blockedAction; // what the missing permission prevents
    std::optional<std::string> detail; // shown unchanged in place of the generated explanation

    std::string_view id() const { return rawValue(permission); }
    // The text the alert shows: `detail`, else the blocked message in the interface language.
    std::string message() const;

    friend bool operator==(PermissionPrompt const&, PermissionPrompt const&) = default;
};

} // namespace lumora
