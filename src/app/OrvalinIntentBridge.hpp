#pragma once

#include <optional>
#include <string>

#include "app/OrvalinCommand.hpp"

namespace lumora {

class NotificationCenter;
struct Notification;

// Carries a command from an intent (any thread) to whoever performs it, as an in-process notification
// named commandNotification() whose user information is {"command": raw value}.
struct OrvalinIntentBridge {
    // The bundle identifier followed by ".intent-command".
    static std::string const& commandNotification();
    // Posts synchronously on the calling thread.
    static void perform(OrvalinCommand command, NotificationCenter& center);
    static void perform(OrvalinCommand command);
    // The command of a notification; nothing unless "command" holds a known raw value, as text.
    static std::optional<OrvalinCommand> command(Notification const& notification);
};

} // namespace lumora
