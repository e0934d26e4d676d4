#pragma once

#include <memory>

#include "platform/ui/Observable.hpp"
#include "platform/updates/Updater.hpp"

namespace lumora {

class BundleInfo;
class MainExecutor;

// The application's link to the software-update service. The updater is started only when the bundle names the
// feed's address and its signing key; either way `canCheckForUpdates` follows the updater's own value, which may
// change on any thread and is copied here on the main thread. Main thread only.
class UpdateController : public ui::Observable {
public:
    UpdateController(MainExecutor& main, BundleInfo const& bundle, updates::UpdaterFactory const& makeUpdater);
    // Over the installed bundle (none found: not started) and this platform's updater.
    static std::shared_ptr<UpdateController> standard(MainExecutor& main);
    ~UpdateController() override;

    updates::Updater& updaterController() const { return *updaterController_; }

    // Whether a check for updates may start now.
    ui::Published<bool> canCheckForUpdates { *this, false };

    // The update item's action: asks the updater to check.
    void checkForUpdates();

private:
    MainExecutor& main_;
    std::unique_ptr<updates::Updater> updaterController_;
    // What the notifications' main-thread work holds weakly, so that work arriving after the controller is gone
    // does nothing.
    std::shared_ptr<UpdateController*> self_;
    updates::Observation observation_;
};

} // namespace lumora
