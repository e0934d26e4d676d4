#include "system/AutomationSettingsModel.hpp"

#include <exception>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/loginitem/LoginService.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

AutomationSettingsModel::AutomationSettingsModel(
    MainExecutor& main, UserDefaults& defaults, GlobalShortcutManager& shortcutManager, LoginItemParts loginItem)
    : main_(main)
    , preferences_ { defaults }
    , actionPreferences_ { defaults }
    , shortcutManager_(shortcutManager)
    , loginItem_(std::move(loginItem))
{
    refreshShortcuts();
    refreshLoginItemState();
    registerShortcuts();
}

// ---- Shortcuts: in AutomationSettingsModel+Shortcuts.cpp ----

// ---- Login item ----

bool AutomationSettingsModel::launchesAtLogin() const
{
    return *loginItemState == LoginItemState::enabled || *loginItemState == LoginItemState::requiresApproval;
}

void AutomationSettingsModel::setLoginItemEnabled(bool enabled)
{
    main_.assertCurrent();
    loginItemError = std::nullopt;
    auto& launchAgent = loginItem_.launchAgent;
    try {
        if (loginItem_.service->status() == loginitem::LoginServiceStatus::notFound || launchAgent.isInstalled()) {
            launchAgent.setEnabled(enabled);
        } else if (enabled) {
            try {
                loginItem_.service->registerApplication();
            } catch (std::exception const&) {
                // The agent decides the outcome now; only its own failure is worth showing.
                launchAgent.setEnabled(true);
            }
        } else {
            loginItem_.service->unregisterApplication();
        }
    } catch (std::exception const& error) {
        loginItemError = std::string(error.what());
    }
    refreshLoginItemState();
}

void AutomationSettingsModel::refreshLoginItemState()
{
    main_.assertCurrent();
    if (loginItem_.launchAgent.isInstalled()) {
        loginItemState = LoginItemState::enabled;
        return;
    }
    using Status = loginitem::LoginServiceStatus;
    Status status {};
    try {
        status = loginItem_.service->status();
    } catch (std::exception const&) {
        loginItemState = LoginItemState::unavailable;
        return;
    }
    switch (status) {
    case Status::notRegistered:
    case Status::notFound:
        loginItemState = LoginItemState::disabled;
        return;
    case Status::enabled:
        loginItemState = LoginItemState::enabled;
        return;
    case Status::requiresApproval:
        loginItemState = LoginItemState::requiresApproval;
        return;
    }
    loginItemState = LoginItemState::unavailable;
}

void AutomationSettingsModel::openLoginItemSettings()
{
    main_.assertCurrent();
    loginItemError = std::nullopt;
    try {
        loginItem_.service->openSettings();
    } catch (std::exception const& error) {
        loginItemError = std::string(error.what());
    }
}

std::string_view titleKey(AutomationSettingsModel::LoginItemState state)
{
    using State = AutomationSettingsModel::LoginItemState;
    switch (state) {
    case State::enabled:
        return "settings.loginItem.enabled";
    case State::disabled:
        return "settings.loginItem.disabled";
    case State::requiresApproval:
        return "settings.loginItem.requiresApproval";
    case State::unavailable:
        return "settings.loginItem.unavailable";
    }
    return "settings.loginItem.unavailable";
}

std::string title(AutomationSettingsModel::LoginItemState state)
{
    return localizedText(titleKey(state), uiLanguageCode());
}

} // namespace lumora
