/*
 * Ties each language variant to its text name, model repository, default voice and voice folder
 * layout, through stateless switches over the enum. Finding a variant by name runs rawValue over
 * the variant list instead of keeping a second table, so the two directions cannot disagree on a
 * spelling.
 */
#include "engine/tts/kokoro/VovoziVerVariant.hpp"

#include "engine/tts/kokoro/VovoziVerConstants.hpp"

#include <algorithm>

namespace velquor {

std::string_view rawValue(VovoziVerVariant variant)
{
    switch (variant) {
    case VovoziVerVariant::english:
        return "english";
    case VovoziVerVariant::mandarin:
        return "mandarin";
    case VovoziVerVariant::japanese:
        return "japanese";
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer;
    // the lookup by name compares listed variants only.
    return {};
}

std::optional<VovoziVerVariant> vovoziVerVariantFromRawValue(std::string_view raw)
{
    auto const found
        = std::ranges::find_if(allVovoziVerVariants, [raw](VovoziVerVariant each) { return rawValue(each) == raw; });
    if (found == allVovoziVerVariants.end())
        return std::nullopt;
    return *found;
}

Repo repo(VovoziVerVariant variant)
{
    switch (variant) {
    case VovoziVerVariant::mandarin:
        return Repo::vovoziVerZh;
    case VovoziVerVariant::japanese:
        return Repo::vovoziVerJa;
    case VovoziVerVariant::english:
        break;
    }
    // English breaks out of the switch to here, so a value outside the enumerators gets the
    // English repository too.
    return Repo::vovoziVer;
}

std::string_view defaultVoice(VovoziVerVariant variant)
{
    switch (variant) {
    case VovoziVerVariant::mandarin:
        return VovoziVerConstants::defaultVoiceMandarin;
    case VovoziVerVariant::japanese:
        return VovoziVerConstants::defaultVoiceJapanese;
    case VovoziVerVariant::english:
        break;
    }
    return VovoziVerConstants::defaultVoice;
}

bool useVoicesSubdir(VovoziVerVariant variant) { return variant != VovoziVerVariant::english; }

} // namespace velquor
