#include "system/ActionShortcutPreferences.hpp"

#include "system/detail/ShortcutListStorage.hpp"

namespace lumora {

std::string ActionShortcutPreferences::key(GlobalShortcutAction action)
{
    return "lumora.global-shortcut." + std::to_string(rawValue(action));
}

std::vector<GlobalShortcut> ActionShortcutPreferences::loadShortcuts(GlobalShortcutAction action) const
{
    return detail::readShortcutList(defaults, key(action), defaultShortcuts(action));
}

void ActionShortcutPreferences::saveShortcuts(std::vector<GlobalShortcut> const& shortcuts, GlobalShortcutAction action)
{
    detail::writeShortcutList(defaults, key(action), shortcuts);
}

} // namespace lumora
