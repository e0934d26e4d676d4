/*
 * Words a duration in seconds or minutes; as minutes start at 120 seconds, their count is at least
 * 2 and needs no singular.
 */
#include "ui/pages/DurationWording.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {

std::string durationWording(std::int64_t seconds)
{
    if (seconds < 120) {
        return localizedText("duration.wording.seconds", uiLanguageCode(), { std::to_string(seconds) });
    }
    return localizedText("duration.wording.minutes", uiLanguageCode(), { std::to_string(seconds / 60) });
}

} // namespace lumora
