/*
 * Keeps a scripted login state in memory: a status, two optional refusal texts and three call
 * counters, all behind one mutex. The setters script what later calls do, the overrides count
 * themselves and then change the status or throw, and the getters read the results back. Each
 * method takes the mutex once and calls no other method of the class while holding it, since
 * std::mutex is not recursive.
 */
#include "platform/loginitem/ScriptedLoginService.hpp"

#include "platform/loginitem/LoginItemError.hpp"

namespace lumora::loginitem {

ScriptedLoginService::ScriptedLoginService(LoginServiceStatus status)
    : status_(status)
{
}

void ScriptedLoginService::setStatus(LoginServiceStatus status)
{
    std::scoped_lock lock(mutex_);
    status_ = status;
}

void ScriptedLoginService::refuseRegistration(std::optional<std::string> reason)
{
    std::scoped_lock lock(mutex_);
    // Presence decides, not the text: an empty string still refuses, and only nullopt accepts
    // again.
    registrationRefusal_ = std::move(reason);
}

void ScriptedLoginService::refuseUnregistration(std::optional<std::string> reason)
{
    std::scoped_lock lock(mutex_);
    unregistrationRefusal_ = std::move(reason);
}

int ScriptedLoginService::registrations() const
{
    std::scoped_lock lock(mutex_);
    return registrations_;
}

int ScriptedLoginService::unregistrations() const
{
    std::scoped_lock lock(mutex_);
    return unregistrations_;
}

LoginServiceStatus ScriptedLoginService::status() const
{
    std::scoped_lock lock(mutex_);
    return status_;
}

void ScriptedLoginService::registerApplication()
{
    std::scoped_lock lock(mutex_);
    // Counted before the refusal check, so one refused and one accepted call give 2.
    ++registrations_;
    if (registrationRefusal_) {
        throw LoginItemError(LoginItemError::Kind::registrationFailed, *registrationRefusal_);
    }
    status_ = LoginServiceStatus::enabled;
}

void ScriptedLoginService::unregisterApplication()
{
    std::scoped_lock lock(mutex_);
    ++unregistrations_;
    if (unregistrationRefusal_) {
        throw LoginItemError(LoginItemError::Kind::unregistrationFailed, *unregistrationRefusal_);
    }
    status_ = LoginServiceStatus::notRegistered;
}

void ScriptedLoginService::openSettings()
{
    std::scoped_lock lock(mutex_);
    ++settingsOpenings_;
}

int ScriptedLoginService::settingsOpenings() const
{
    std::scoped_lock lock(mutex_);
    return settingsOpenings_;
}

} // namespace lumora::loginitem
