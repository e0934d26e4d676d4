/*
 * Packs a command into a notification and reads it back. perform() writes the raw value under
 * "command", and command() accepts just that shape, so the key and the text form must stay the
 * same on both sides.
 */
#include "app/OrvalinIntentBridge.hpp"

#include "platform/notifications/NotificationCenter.hpp"

namespace lumora {

// The reverse-domain prefix of the product, as the bundle identifier.
static constexpr char const* productPrefix = "com.orvalin.desktop";

std::string const& OrvalinIntentBridge::commandNotification()
{
    static std::string const name = std::string(productPrefix) + ".intent-command";
    return name;
}

void OrvalinIntentBridge::perform(OrvalinCommand command, NotificationCenter& center)
{
    center.post({ commandNotification(), nlohmann::json { { "command", std::string(rawValue(command)) } } });
}

void OrvalinIntentBridge::perform(OrvalinCommand command) { perform(command, NotificationCenter::defaultCenter()); }

std::optional<OrvalinCommand> OrvalinIntentBridge::command(Notification const& notification)
{
    if (!notification.userInfo || !notification.userInfo->is_object()) {
        return std::nullopt;
    }
    auto const value = notification.userInfo->find("command");
    // The type is checked first because get_ref() throws when the value is not a string. A number
    // under "command" therefore yields no command instead of an exception.
    if (value == notification.userInfo->end() || !value->is_string()) {
        return std::nullopt;
    }
    return orvalinCommandFromRaw(value->get_ref<std::string const&>());
}

} // namespace lumora
