/*
 * Names a correction's kind as text and builds from it an id that also holds the text before and
 * after.
 */
#include "text/AppliedDictationCorrection.hpp"

namespace lumora {

std::string_view rawValue(DictationCorrectionKind kind)
{
    switch (kind) {
    case DictationCorrectionKind::hesitation:
        return "hesitation";
    case DictationCorrectionKind::repetition:
        return "repetition";
    case DictationCorrectionKind::spokenCorrection:
        return "spokenCorrection";
    case DictationCorrectionKind::punctuationAndNormalization:
        return "punctuationAndNormalization";
    case DictationCorrectionKind::aliasOrEntity:
        return "aliasOrEntity";
    case DictationCorrectionKind::snippetExpansion:
        return "snippetExpansion";
    }
    // Each case above returns, so this line serves just a value outside the enumerators.
    return "hesitation";
}

std::string AppliedDictationCorrection::id() const
{
    // The occurrence count stays out, so two corrections alike but for it share an id.
    return std::string(rawValue(kind)) + ":" + originalText + ":" + correctedText;
}

} // namespace lumora
