#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumora {

class UserDefaults;

// The kinds of user notification; the raw value is the case name.
enum class NotificationCategory { dictationFailure, crashRecovery, dictionaryLearning, syncFinished, teamDigest };

std::span<NotificationCategory const> allNotificationCategories();
std::string_view rawValue(NotificationCategory category);
std::optional<NotificationCategory> notificationCategoryFromRaw(std::string_view raw);
// "orvalin.notifications." + raw value + ".enabled".
std::string enabledKey(NotificationCategory category);
// The stored Boolean; else, for dictation failures and crash recovery, the older single switch
// "orvalin.dictation-notifications.enabled"; else off.
bool isEnabled(NotificationCategory category, UserDefaults const& defaults);
std::map<NotificationCategory, bool> enabledMap(UserDefaults const& defaults);

} // namespace lumora
