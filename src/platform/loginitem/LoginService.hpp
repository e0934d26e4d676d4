#pragma once

namespace lumora::loginitem {

// The login service's answer for the application. The service may answer a value outside these four; callers
// treat it as unknown, so the type holds any integer.
enum class LoginServiceStatus : int {
    notRegistered = 0,
    enabled = 1,
    requiresApproval = 2,
    notFound = 3, // the service cannot find the application
};

// The desktop's service that opens the application when the user logs in. Calls may run on any thread; each
// answers or throws before returning.
class LoginService {
public:
    virtual ~LoginService() = default;

    virtual LoginServiceStatus status() const = 0;
    // Throws LoginItemError(registrationFailed) with the service's reason.
    virtual void registerApplication() = 0;
    // Throws LoginItemError(unregistrationFailed) with the service's reason.
    virtual void unregisterApplication() = 0;
    // Shows the user where the desktop manages opening at login, as when it waits for their approval. Throws
    // LoginItemError(settingsUnavailable) with the reason.
    virtual void openSettings() = 0;
};

} // namespace lumora::loginitem
