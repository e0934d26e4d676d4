#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/ComponentError.hpp"

namespace lumora::loginitem {

// A refused login-item request: what was tried and the reason the system or the stand-in gave.
class LoginItemError : public std::runtime_error, public ComponentError {
public:
    enum class Kind {
        registrationFailed, // the login service refused to register the application
        unregistrationFailed, // the login service refused to unregister it
        launchFailed, // a child process could not be started
        invalidPropertyList, // a value cannot be written in an XML property list
        settingsUnavailable, // the place where the user manages opening at login could not be shown
    };

    LoginItemError(Kind kind, std::string detail);

    Kind kind() const { return kind_; }
    std::string const& detail() const { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

std::string_view kindName(LoginItemError::Kind kind);

} // namespace lumora::loginitem
