/*
 * Keeps the settings query and the flags derived from it, and updates the flags in place, so a
 * reference handed out by match() remains usable across queries.
 */
#include "ui/pages/settings/SettingsSearchState.hpp"

#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/SettingsSearch.hpp"

namespace lumora {

void SettingsSearchState::setQuery(std::string text)
{
    current_ = text;
    searching = !text::trimmingWhitespaceAndNewlines(current_).empty();
    // The query copy is already replaced here, so these flags and any that match() creates later
    // test the same text.
    for (auto& [texts, found] : matches_)
        found->value = matchesSettingsSearch(current_, texts.first, texts.second);
    query = std::move(text);
}

ui::Published<bool> const& SettingsSearchState::match(std::string const& title, std::string const& subtitle)
{
    auto [at, added] = matches_.try_emplace({ title, subtitle });
    if (added)
        at->second = std::make_unique<Match>(matchesSettingsSearch(current_, title, subtitle));
    return at->second->value;
}

bool settingsSearchRuns()
{
    if (auto const& search = ui::environment(settingsSearchState))
        return *search->searching;
    return !text::trimmingWhitespaceAndNewlines(ui::environment(settingsSearchQuery)).empty();
}

} // namespace lumora
