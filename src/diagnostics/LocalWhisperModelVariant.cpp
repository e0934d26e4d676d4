/*
 * Maps a model variant to its catalog key and, through that key, to its localized title.
 */
#include "diagnostics/LocalWhisperModelVariant.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {

std::string_view titleKey(LocalWhisperModelVariant variant)
{
    switch (variant) {
    case LocalWhisperModelVariant::fast:
        return "whisper.quality.fast";
    case LocalWhisperModelVariant::balanced:
        return "whisper.quality.balanced";
    case LocalWhisperModelVariant::accurate:
        return "whisper.quality.accurate";
    }
    // Reached only by a value outside the enumerators, which then reads as balanced.
    return "whisper.quality.balanced";
}

std::string title(LocalWhisperModelVariant variant) { return localizedText(titleKey(variant), uiLanguageCode()); }

} // namespace lumora
