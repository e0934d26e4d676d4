#pragma once

#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

class LumoraModel;

// The personal sync group: the account's state with a button that synchronises at once, the switch that turns
// personal sync on, and the outcome of the last pass.
struct SettingsSyncGroup {
    std::string syncStatus; // the group's subtitle, as given

    ui::View body() const;
    friend bool operator==(SettingsSyncGroup const&, SettingsSyncGroup const&) = default;
};

// The developer-context group: the developer vocabulary and its pack, the context switches, the editor bridge's
// status with the copy of the extension's install command, and the last outcome.
struct SettingsDeveloperGroup {
    // Placed on the pasteboard by the copy button, without a final line feed.
    static constexpr char const* installCommand
        = "cursor --install-extension ~/Desktop/Orvalin-context-bridge.vsix\n"
          "# ou : code --install-extension \u2026 / windsurf --install-extension \u2026\n"
          "# Puis : Orvalin \u203a Context Bridge: Enabled";

    struct BridgeStatus {
        std::string text;
        bool fresh = false;
        friend bool operator==(BridgeStatus const&, BridgeStatus const&) = default;
    };
    // What the editor bridge file says now, read anew at each call; every failure is one of its texts.
    static BridgeStatus bridgeStatus(LumoraModel const& model);

    ui::View body() const;
    friend bool operator==(SettingsDeveloperGroup const&, SettingsDeveloperGroup const&) = default;
};

} // namespace lumora
