/*
 * Looks a key up in the shared catalog for the current interface language, then fills in
 * placeholders when values are given.
 */
#include "ui/components/ComponentText.hpp"

#include "app/LocalizedCatalog.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "ui/pages/NamedPlaceholders.hpp"

namespace lumora {

std::string componentText(std::string_view key, std::map<std::string, std::string, std::less<>> const& values)
{
    auto const text = LocalizedCatalog::text(key, uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
    // Without values the text goes out untouched, placeholders included.
    return values.empty() ? text : fillingNamedPlaceholders(text, values);
}

} // namespace lumora
