/*
 * Ties each notification category to a stable text name, builds the user-defaults key from that
 * name, and reads from the defaults whether the category is switched on.
 */
#include "dictation/NotificationCategory.hpp"

#include <array>

#include "platform/defaults/UserDefaults.hpp"

namespace lumora {
namespace {

// Parsing and the enabled map both walk this list, so a category left out of it is neither
// recognised nor reported.
constexpr std::array<NotificationCategory, 5> notificationCategoryCases { NotificationCategory::dictationFailure,
    NotificationCategory::crashRecovery, NotificationCategory::dictionaryLearning, NotificationCategory::syncFinished,
    NotificationCategory::teamDigest };
// Indexed by the enum's numeric value, so the order must follow the declaration: syncFinished is 3
// and picks the fourth name. Changing a name also changes its defaults key, and the choice stored
// under the old key is no longer read.
constexpr std::array<std::string_view, 5> notificationCategoryRaws { "dictationFailure", "crashRecovery",
    "dictionaryLearning", "syncFinished", "teamDigest" };

} // namespace

std::span<NotificationCategory const> allNotificationCategories() { return notificationCategoryCases; }
std::string_view rawValue(NotificationCategory category)
{
    return notificationCategoryRaws.at(static_cast<std::size_t>(category));
}

std::optional<NotificationCategory> notificationCategoryFromRaw(std::string_view raw)
{
    for (auto category : notificationCategoryCases) {
        if (rawValue(category) == raw) {
            return category;
        }
    }
    return std::nullopt;
}

std::string enabledKey(NotificationCategory category)
{
    return "orvalin.notifications." + std::string(rawValue(category)) + ".enabled";
}

bool isEnabled(NotificationCategory category, UserDefaults const& defaults)
{
    if (auto stored = defaults.boolForKey(enabledKey(category))) {
        return *stored;
    }
    // Reached only when the category has no stored value of its own: a stored false wins even
    // while the older switch is on.
    if (category == NotificationCategory::dictationFailure || category == NotificationCategory::crashRecovery) {
        return defaults.boolForKey("orvalin.dictation-notifications.enabled").value_or(false);
    }
    return false;
}

std::map<NotificationCategory, bool> enabledMap(UserDefaults const& defaults)
{
    std::map<NotificationCategory, bool> map;
    for (auto category : notificationCategoryCases) {
        map[category] = isEnabled(category, defaults);
    }
    return map;
}

} // namespace lumora
