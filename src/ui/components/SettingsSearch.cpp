/*
 * Decides whether a title or a subtitle contains the trimmed search query.
 */
#include "ui/components/SettingsSearch.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {

bool matchesSettingsSearch(std::string_view query, std::string_view title, std::string_view subtitle)
{
    auto const trimmed = text::trimmingWhitespaceAndNewlines(query);
    if (trimmed.empty())
        return true;
    auto const language = uiLanguageCode();
    return text::containsInsensitive(title, trimmed, text::Folding::caseOnly, language)
        || text::containsInsensitive(subtitle, trimmed, text::Folding::caseOnly, language);
}

} // namespace lumora
