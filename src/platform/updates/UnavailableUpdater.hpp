#pragma once

#include "platform/updates/Updater.hpp"

namespace lumora::updates {

// This platform has no software-update service: started or not, the updater never allows a check, and a requested
// check is only logged.
class UnavailableUpdater final : public Updater {
public:
    explicit UnavailableUpdater(bool start);

    bool isStarted() const override { return started_; }
    bool canCheckForUpdates() const override { return false; }
    Observation observeCanCheckForUpdates(std::function<void()> changed) override;
    void checkForUpdates() override;

private:
    bool started_;
};

} // namespace lumora::updates
