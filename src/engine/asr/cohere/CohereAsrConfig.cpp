/*
 * Holds the supported languages in one constant table and answers lookups from it. Conversions
 * from a language index the table directly, the conversion from a code searches it, and
 * promptSequence builds the decoder prompt around the language's token.
 */
#include "engine/asr/cohere/CohereAsrConfig.hpp"

#include <algorithm>

namespace velquor {
namespace {

struct LanguageRow {
    CohereAsrConfig::Language language;
    std::string_view rawValue;
    std::int32_t tokenId;
    std::string_view englishName;
};

using L = CohereAsrConfig::Language;

// Row order must follow the enumerators' values, because row() uses the value as the index; a
// misplaced row would give a language another's code and token.
constexpr std::array<LanguageRow, 14> languageRows { {
    { L::english, "en", 62, "English" },
    { L::french, "fr", 69, "French" },
    { L::german, "de", 76, "German" },
    { L::spanish, "es", 169, "Spanish" },
    { L::italian, "it", 97, "Italian" },
    { L::portuguese, "pt", 149, "Portuguese" },
    { L::dutch, "nl", 60, "Dutch" },
    { L::polish, "pl", 148, "Polish" },
    { L::greek, "el", 77, "Greek" },
    { L::arabic, "ar", 28, "Arabic" },
    { L::japanese, "ja", 98, "Japanese" },
    { L::chinese, "zh", 50, "Chinese" },
    { L::vietnamese, "vi", 194, "Vietnamese" },
    { L::korean, "ko", 110, "Korean" },
} };

// Derived from the table at compile time, so the list returned by allCases cannot drift from it.
constexpr auto cases = [] {
    std::array<L, languageRows.size()> all {};
    for (std::size_t i = 0; i < languageRows.size(); ++i) {
        all[i] = languageRows[i].language;
    }
    return all;
}();

LanguageRow const& row(L language) { return languageRows[static_cast<std::size_t>(language)]; }

} // namespace

std::span<CohereAsrConfig::Language const> CohereAsrConfig::allCases() { return cases; }

std::optional<CohereAsrConfig::Language> CohereAsrConfig::language(std::string_view rawValue)
{
    // The match is exact and case-sensitive: "fr" finds French, "FR" finds nothing.
    auto const found
        = std::find_if(languageRows.begin(), languageRows.end(), [&](auto const& r) { return r.rawValue == rawValue; });
    if (found == languageRows.end()) {
        return std::nullopt;
    }
    return found->language;
}

std::string_view CohereAsrConfig::rawValue(Language language) { return row(language).rawValue; }

std::int32_t CohereAsrConfig::tokenId(Language language) { return row(language).tokenId; }

std::string_view CohereAsrConfig::englishName(Language language) { return row(language).englishName; }

CohereAsrConfig::Prompt CohereAsrConfig::promptSequence(Language language)
{
    auto const id = tokenId(language);
    using T = SpecialTokens;
    // The order is part of the prompt, and the language token fills two neighbouring places:
    // French gives 69, 69 in the fifth and sixth.
    return { T::wordBoundary, T::startOfContext, T::startToken, T::emoUndefined, id, id, T::pnc, T::noitn,
        T::notimestamp, T::nodiarize };
}

} // namespace velquor
