#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/loginitem/LoginService.hpp"

namespace lumora::loginitem {

// Test double: the status is set by the test. A registration succeeds with the status `enabled` and an
// unregistration with `notRegistered`, unless the test scripted a refusal, which throws and keeps the status.
class ScriptedLoginService final : public LoginService {
public:
    explicit ScriptedLoginService(LoginServiceStatus status = LoginServiceStatus::notRegistered);

    void setStatus(LoginServiceStatus status);
    // The reason every following registration (or unregistration) is refused with; nothing accepts again.
    void refuseRegistration(std::optional<std::string> reason);
    void refuseUnregistration(std::optional<std::string> reason);

    int registrations() const;
    int unregistrations() const;
    // How many times the login settings were asked to open.
    int settingsOpenings() const;

    LoginServiceStatus status() const override;
    void registerApplication() override;
    void unregisterApplication() override;
    void openSettings() override;

private:
    mutable std::mutex mutex_; // guards: every member below
    LoginServiceStatus status_;
    std::optional<std::string> registrationRefusal_;
    std::optional<std::string> unregistrationRefusal_;
    int registrations_ = 0;
    int unregistrations_ = 0;
    int settingsOpenings_ = 0;
};

} // namespace lumora::loginitem
