#pragma once

#include "app/LocalizedCatalogStore.hpp"

#include <string>
#include <string_view>

namespace lumora::detail {

// A catalog text of the meeting records, in the interface language of the current locale.
inline std::string meetingCatalogText(std::string_view key)
{
    return LocalizedCatalog::text(key, uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

} // namespace lumora::detail
