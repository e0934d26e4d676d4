/*
 * Maps each model language to its raw name and back, and derives the repository folder and the
 * layer count from that same name, so a changed raw name moves the parser, the folder and the
 * depth together.
 */
#include "engine/tts/pocket/PocketTtsLanguage.hpp"

namespace velquor {

std::string_view rawValue(PocketTtsLanguage language)
{
    switch (language) {
    case PocketTtsLanguage::english:
        return "english";
    case PocketTtsLanguage::french24L:
        return "french_24l";
    case PocketTtsLanguage::german:
        return "german";
    case PocketTtsLanguage::german24L:
        return "german_24l";
    case PocketTtsLanguage::italian:
        return "italian";
    case PocketTtsLanguage::italian24L:
        return "italian_24l";
    case PocketTtsLanguage::portuguese:
        return "portuguese";
    case PocketTtsLanguage::portuguese24L:
        return "portuguese_24l";
    case PocketTtsLanguage::spanish:
        return "spanish";
    case PocketTtsLanguage::spanish24L:
        return "spanish_24l";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "english";
}

std::optional<PocketTtsLanguage> pocketTtsLanguageFromRaw(std::string_view raw)
{
    for (auto const language : allPocketTtsLanguages) {
        if (rawValue(language) == raw) {
            return language;
        }
    }
    return std::nullopt;
}

std::string repoSubdirectory(PocketTtsLanguage language) { return "v2.1/" + std::string(rawValue(language)); }

// The suffix decides: "german_24l" gives 24, "german" gives 6.
int transformerLayers(PocketTtsLanguage language) { return rawValue(language).ends_with("_24l") ? 24 : 6; }

} // namespace velquor
