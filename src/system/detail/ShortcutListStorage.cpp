#include "system/detail/ShortcutListStorage.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/defaults/UserDefaults.hpp"

namespace lumora::detail {
namespace {

bool allHaveModifiers(std::vector<GlobalShortcut> const& shortcuts)
{
    return std::all_of(
        shortcuts.begin(), shortcuts.end(), [](GlobalShortcut const& shortcut) { return !shortcut.modifiers.empty(); });
}

template <class T>
std::optional<T> decodedShortcuts(nlohmann::json const& json)
{
    try {
        return json.get<T>();
    } catch (std::exception const&) {
        // The JSON library's type errors and our decode errors alike: this form does not fit.
        return std::nullopt;
    }
}

// A list written by hand or by another version may repeat a combination or hold more than the limit: the first
// distinct ones are kept, so that the saved list can still be registered.
std::vector<GlobalShortcut> firstDistinct(std::vector<GlobalShortcut> const& list)
{
    std::vector<GlobalShortcut> kept;
    for (auto const& shortcut : list) {
        if (kept.size() == GlobalShortcut::maximumCount)
            break;
        if (std::find(kept.begin(), kept.end(), shortcut) == kept.end())
            kept.push_back(shortcut);
    }
    return kept;
}

} // namespace

std::vector<GlobalShortcut> readShortcutList(
    UserDefaults const& defaults, std::string_view key, std::vector<GlobalShortcut> const& fallback)
{
    auto const data = defaults.dataForKey(key);
    if (!data) {
        return fallback;
    }
    auto const json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (json.is_discarded()) {
        return fallback;
    }
    if (auto list = decodedShortcuts<std::vector<GlobalShortcut>>(json);
        list && !list->empty() && allHaveModifiers(*list)) {
        return firstDistinct(*list);
    }
    if (auto single = decodedShortcuts<GlobalShortcut>(json); single && !single->modifiers.empty()) {
        return { *single };
    }
    return fallback;
}

void writeShortcutList(UserDefaults& defaults, std::string_view key, std::vector<GlobalShortcut> const& shortcuts)
{
    auto const validated = GlobalShortcut::validatedList(shortcuts);
    std::string const text = nlohmann::json(validated).dump();
    defaults.set(key, DefaultsValue(DefaultsValue::Data(text.begin(), text.end())));
}

} // namespace lumora::detail
