/*
 * Keeps the permission and the check count under one mutex and the observers under another, so a
 * notified observer can read the new value.
 */
#include "platform/updates/ScriptedUpdater.hpp"

namespace lumora::updates {

ScriptedUpdater::ScriptedUpdater(bool start)
    : started_(start)
{
}

void ScriptedUpdater::setCanCheckForUpdates(bool value)
{
    {
        std::scoped_lock lock(valueMutex_);
        if (canCheck_ == value) {
            return;
        }
        canCheck_ = value;
    }
    // Observers run under this non-recursive mutex, so they must not add or end an observation
    // from inside the call.
    std::scoped_lock lock(observersMutex_);
    for (auto const& [id, changed] : observers_) {
        changed();
    }
}

int ScriptedUpdater::checks() const
{
    std::scoped_lock lock(valueMutex_);
    return checks_;
}

bool ScriptedUpdater::canCheckForUpdates() const
{
    std::scoped_lock lock(valueMutex_);
    return canCheck_;
}

Observation ScriptedUpdater::observeCanCheckForUpdates(std::function<void()> changed)
{
    std::scoped_lock lock(observersMutex_);
    auto const id = nextObserver_++;
    observers_.emplace(id, std::move(changed));
    // Captures `this`, so the updater must outlive the observation.
    return Observation([this, id] {
        std::scoped_lock lock(observersMutex_);
        observers_.erase(id);
    });
}

void ScriptedUpdater::checkForUpdates()
{
    std::scoped_lock lock(valueMutex_);
    if (canCheck_) {
        ++checks_;
    }
}

} // namespace lumora::updates
