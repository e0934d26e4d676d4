#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/updates/Updater.hpp"

namespace lumora::updates {

// Test double: the test sets whether a check may start, from any thread, and counts the checks that ran. Observers
// are called on the thread that changed the value, as the update service calls them.
class ScriptedUpdater final : public Updater {
public:
    explicit ScriptedUpdater(bool start);

    // Changes the value and calls the observers when it differs. A controller that was not started may be given a
    // value too, as a service that reports one regardless.
    void setCanCheckForUpdates(bool value);
    // Checks that ran (requests made while no check could start are not counted).
    int checks() const;

    bool isStarted() const override { return started_; }
    bool canCheckForUpdates() const override;
    Observation observeCanCheckForUpdates(std::function<void()> changed) override;
    void checkForUpdates() override;

private:
    bool const started_;
    mutable std::mutex valueMutex_; // guards: canCheck_, checks_
    bool canCheck_ = false;
    int checks_ = 0;
    // Held while observers run, so that ending an observation waits for its call in progress.
    std::mutex observersMutex_; // guards: observers_, nextObserver_
    std::map<std::uint64_t, std::function<void()>> observers_;
    std::uint64_t nextObserver_ = 0;
};

} // namespace lumora::updates
