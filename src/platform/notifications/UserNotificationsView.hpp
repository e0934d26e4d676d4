#pragma once

#include "platform/notifications/UserNotificationCenter.hpp"
#include "platform/ui/View.hpp"

namespace lumora::notifications {

// The notifications on the local page: the question asking leave to notify (with "Autoriser" and "Refuser") while
// one waits, then the delivered notifications, newest first. The centre must outlive the view. Main thread only.
struct UserNotificationsView {
    UserNotificationCenter* center = nullptr;

    ui::View body() const;
};

} // namespace lumora::notifications
