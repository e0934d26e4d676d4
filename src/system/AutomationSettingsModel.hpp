#pragma once

#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Observable.hpp"
#include "system/ActionShortcutPreferences.hpp"
#include "system/GlobalShortcut.hpp"
#include "system/GlobalShortcutAction.hpp"
#include "system/LaunchAgentFallback.hpp"
#include "system/ShortcutPreferences.hpp"

namespace lumora {

class GlobalShortcutManager;
class MainExecutor;
class UserDefaults;
namespace loginitem {
class LoginService;
}

// The model behind the automation settings: the global shortcut lists and whether the application opens at login.
// Main thread only; the login-item calls block while the login service or launchctl answers.
class AutomationSettingsModel : public ui::Observable {
public:
    enum class LoginItemState { enabled, disabled, requiresApproval, unavailable };

    // What opens the application at login: the desktop's login service, and the launch agent that takes its place
    // when the service cannot find the application, when its registration fails, or once the agent is installed.
    struct LoginItemParts {
        std::shared_ptr<loginitem::LoginService> service;
        LaunchAgentFallback launchAgent;
    };

    // The dictation list, or one action's list.
    struct ShortcutTarget {
        std::optional<GlobalShortcutAction> action; // nothing: dictation

        static ShortcutTarget dictation() { return {}; }
        static ShortcutTarget forAction(GlobalShortcutAction action) { return { action }; }
        friend auto operator<=>(ShortcutTarget const&, ShortcutTarget const&) = default;
    };

    // Publishes the saved shortcut lists, reads the login state, then registers the lists.
    AutomationSettingsModel(
        MainExecutor& main, UserDefaults& defaults, GlobalShortcutManager& shortcutManager, LoginItemParts loginItem);

    // ---- Shortcuts ----
    ui::Published<std::map<ShortcutTarget, std::vector<GlobalShortcut>>> shortcuts { *this, {} };
    // Why the last edit was refused, in the user's words.
    ui::Published<std::optional<std::string>> shortcutError { *this, std::nullopt };
    // Whether the saved dictation list is registered.
    ui::Published<bool> shortcutIsActive { *this, false };

    // Fewer than four shortcuts in the target's list.
    bool canAddShortcut(ShortcutTarget const& target) const;
    // Applies the target's list with the shortcut appended. A refusal by the hot-key manager registers the saved list
    // again, so that hot keys suspended while recording never stay unregistered.
    void addShortcut(GlobalShortcut const& shortcut, ShortcutTarget const& target);
    // Applies the target's list without every element equal to the shortcut.
    void removeShortcut(GlobalShortcut const& shortcut, ShortcutTarget const& target);
    // Registers the target's saved list again, as after an abandoned recording.
    void reloadShortcuts(ShortcutTarget const& target);
    // Registers and saves the list; on an error publishes its reason and shows the saved lists again.
    void applyShortcuts(std::vector<GlobalShortcut> const& list, ShortcutTarget const& target);
    // Publishes the saved lists.
    void refreshShortcuts();
    // Registers every saved list; stops at a dictation list that cannot be registered.
    void registerShortcuts();
    // The hot-key registrar the lists go to; a recording suspends a target's hot keys there.
    GlobalShortcutManager& shortcutManager() const { return shortcutManager_; }

    // ---- Login item ----
    ui::Published<LoginItemState> loginItemState { *this, LoginItemState::disabled };
    // The reason the last change of the login item failed.
    ui::Published<std::optional<std::string>> loginItemError { *this };

    // True while opening at login is on or waits for the user's approval.
    bool launchesAtLogin() const;
    // Turns opening at login on or off; a failure is published in `loginItemError`, and the state is read again.
    void setLoginItemEnabled(bool enabled);
    // Reads the state again: an installed launch agent wins over the login service; a service that cannot answer
    // makes it unavailable.
    void refreshLoginItemState();
    // Shows where the desktop manages opening at login; a failure is published in `loginItemError`.
    void openLoginItemSettings();
    // What opens the application at login, for the pages that report on it.
    LoginItemParts const& loginItemParts() const { return loginItem_; }

private:
    enum class Applied { done, refusedByManager, notSaved };

    Applied apply(std::vector<GlobalShortcut> const& list, ShortcutTarget const& target);
    std::vector<GlobalShortcut> listOf(ShortcutTarget const& target) const;

    MainExecutor& main_;
    ShortcutPreferences preferences_;
    ActionShortcutPreferences actionPreferences_;
    GlobalShortcutManager& shortcutManager_;
    LoginItemParts loginItem_;
};

// The catalog key of the state's title, and its text in the interface language of the current locale.
std::string_view titleKey(AutomationSettingsModel::LoginItemState state);
std::string title(AutomationSettingsModel::LoginItemState state);

} // namespace lumora
