#pragma once

#include "platform/ui/Observable.hpp"

namespace lumora {

// The application's link to a software-update service. This platform has none: the controller is never
// started, so `canCheckForUpdates` stays false and the menu's update item stays disabled. Main thread only.
class UpdateController : public ui::Observable {
public:
    UpdateController() = default;

    // Whether a check for updates may start now.
    ui::Published<bool> canCheckForUpdates { *this, false };

    // The update item's action. Without an update service nothing is checked; the refusal is logged.
    void checkForUpdates();
};

} // namespace lumora
