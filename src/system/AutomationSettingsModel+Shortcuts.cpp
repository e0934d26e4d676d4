// The shortcut half of the automation settings: the lists of the dictation target and of each action, edited
// through the hot-key manager and saved in user defaults.
#include "system/AutomationSettingsModel.hpp"

#include <algorithm>
#include <exception>

#include "runtime/MainExecutor.hpp"
#include "system/GlobalShortcutError.hpp"
#include "system/GlobalShortcutManager.hpp"

namespace lumora {
std::vector<GlobalShortcut> AutomationSettingsModel::listOf(ShortcutTarget const& target) const
{
    auto const& lists = *shortcuts;
    auto const found = lists.find(target);
    return found == lists.end() ? std::vector<GlobalShortcut> {} : found->second;
}

bool AutomationSettingsModel::canAddShortcut(ShortcutTarget const& target) const
{
    return listOf(target).size() < GlobalShortcut::maximumCount;
}

void AutomationSettingsModel::addShortcut(GlobalShortcut const& shortcut, ShortcutTarget const& target)
{
    main_.assertCurrent();
    auto list = listOf(target);
    list.push_back(shortcut);
    // The recording suspended the target's hot keys: after a refusal its saved list is registered again.
    if (apply(list, target) == Applied::refusedByManager) {
        reloadShortcuts(target);
    }
}

void AutomationSettingsModel::removeShortcut(GlobalShortcut const& shortcut, ShortcutTarget const& target)
{
    main_.assertCurrent();
    auto list = listOf(target);
    std::erase(list, shortcut);
    apply(list, target);
}

void AutomationSettingsModel::applyShortcuts(std::vector<GlobalShortcut> const& list, ShortcutTarget const& target)
{
    main_.assertCurrent();
    apply(list, target);
}

AutomationSettingsModel::Applied AutomationSettingsModel::apply(
    std::vector<GlobalShortcut> const& list, ShortcutTarget const& target)
{
    shortcutError = std::nullopt;
    bool registered = false;
    try {
        if (target.action) {
            shortcutManager_.updateActionShortcuts(list, *target.action);
            registered = true;
            actionPreferences_.saveShortcuts(list, *target.action);
        } else {
            shortcutManager_.updateDictationShortcuts(list);
            registered = true;
            preferences_.saveDictationShortcuts(list);
            shortcutIsActive = true;
        }
    } catch (std::exception const& error) {
        shortcutError = std::string(error.what());
        refreshShortcuts();
        return registered ? Applied::notSaved : Applied::refusedByManager;
    }
    auto lists = *shortcuts;
    // What was registered: a combination captured twice shows once.
    lists[target] = GlobalShortcut::validatedList(list);
    shortcuts = lists;
    return Applied::done;
}

void AutomationSettingsModel::reloadShortcuts(ShortcutTarget const& target)
{
    main_.assertCurrent();
    try {
        if (target.action) {
            shortcutManager_.updateActionShortcuts(actionPreferences_.loadShortcuts(*target.action), *target.action);
        } else {
            shortcutManager_.updateDictationShortcuts(preferences_.loadDictationShortcuts());
        }
    } catch (std::exception const& error) {
        shortcutError = std::string(error.what());
    }
    refreshShortcuts();
}

void AutomationSettingsModel::refreshShortcuts()
{
    main_.assertCurrent();
    std::map<ShortcutTarget, std::vector<GlobalShortcut>> lists;
    lists[ShortcutTarget::dictation()] = preferences_.loadDictationShortcuts();
    for (auto action : allGlobalShortcutActions) {
        lists[ShortcutTarget::forAction(action)] = actionPreferences_.loadShortcuts(action);
    }
    shortcuts = lists;
}

void AutomationSettingsModel::registerShortcuts()
{
    main_.assertCurrent();
    shortcutIsActive = false;
    try {
        shortcutManager_.updateDictationShortcuts(preferences_.loadDictationShortcuts());
    } catch (std::exception const& error) {
        shortcutError = std::string(error.what());
        return;
    }
    for (auto action : allGlobalShortcutActions) {
        try {
            shortcutManager_.updateActionShortcuts(actionPreferences_.loadShortcuts(action), action);
        } catch (GlobalShortcutError const&) {
            // One action's refusal leaves the others registered.
        }
    }
    shortcutIsActive = true;
}

} // namespace lumora
