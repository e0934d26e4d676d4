#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Observable.hpp"
#include "system/LaunchAgentFallback.hpp"

namespace lumora {

class MainExecutor;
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

    AutomationSettingsModel(MainExecutor& main, LoginItemParts loginItem);

    // ---- Shortcuts ----

    // ---- Login item ----
    ui::Published<LoginItemState> loginItemState { *this, LoginItemState::disabled };
    // The reason the last change of the login item failed.
    ui::Published<std::optional<std::string>> loginItemError { *this };

    // True while opening at login is on or waits for the user's approval.
    bool launchesAtLogin() const;
    // Turns opening at login on or off; a failure is published in `loginItemError`, and the state is read again.
    void setLoginItemEnabled(bool enabled);
    // Reads the state again: an installed launch agent wins over the login service.
    void refreshLoginItemState();

private:
    MainExecutor& main_;
    LoginItemParts loginItem_;
};

// The catalog key of the state's title, and its text in the interface language of the current locale.
std::string_view titleKey(AutomationSettingsModel::LoginItemState state);
std::string title(AutomationSettingsModel::LoginItemState state);

} // namespace lumora
