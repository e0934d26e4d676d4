/*
 * Loads and saves the dictation shortcuts under one key through the shared list storage functions,
 * with the default dictation shortcut as the fallback for loading.
 */
#include "system/ShortcutPreferences.hpp"

#include "system/detail/ShortcutListStorage.hpp"

namespace lumora {

std::vector<GlobalShortcut> ShortcutPreferences::loadDictationShortcuts() const
{
    return detail::readShortcutList(defaults, key, { GlobalShortcut::defaultDictation() });
}

void ShortcutPreferences::saveDictationShortcuts(std::vector<GlobalShortcut> const& shortcuts)
{
    detail::writeShortcutList(defaults, key, shortcuts);
}

} // namespace lumora
