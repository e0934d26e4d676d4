#include "platform/loginitem/LoginItemError.hpp"

namespace lumora::loginitem {
namespace {

std::string describeLoginItemError(LoginItemError::Kind kind, std::string const& detail)
{
    using Kind = LoginItemError::Kind;
    switch (kind) {
    case Kind::registrationFailed:
        return "The login item could not be registered: " + detail;
    case Kind::unregistrationFailed:
        return "The login item could not be unregistered: " + detail;
    case Kind::launchFailed:
        return "The program could not be started: " + detail;
    case Kind::invalidPropertyList:
        return "The property list could not be written: " + detail;
    case Kind::settingsUnavailable:
        return "The login settings could not be opened: " + detail;
    }
    return detail;
}

} // namespace

LoginItemError::LoginItemError(Kind kind, std::string detail)
    : std::runtime_error(describeLoginItemError(kind, detail))
    , kind_(kind)
    , detail_(std::move(detail))
{
}

std::string_view kindName(LoginItemError::Kind kind)
{
    using Kind = LoginItemError::Kind;
    switch (kind) {
    case Kind::registrationFailed:
        return "registrationFailed";
    case Kind::unregistrationFailed:
        return "unregistrationFailed";
    case Kind::launchFailed:
        return "launchFailed";
    case Kind::invalidPropertyList:
        return "invalidPropertyList";
    case Kind::settingsUnavailable:
        return "settingsUnavailable";
    }
    return "unknown";
}

} // namespace lumora::loginitem
