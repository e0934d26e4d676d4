#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velquor {

// The languages of the byte-level grapheme-to-phoneme model; the raw value of each is its `charsiuCode`.
enum class MultilingualG2PLanguage {
    americanEnglish,
    britishEnglish,
    spanish,
    french,
    hindi,
    italian,
    japanese,
    brazilianPortuguese,
    mandarinChinese,
};

namespace MultilingualG2PLanguages {

inline constexpr std::array<MultilingualG2PLanguage, 9> allCases {
    MultilingualG2PLanguage::americanEnglish,
    MultilingualG2PLanguage::britishEnglish,
    MultilingualG2PLanguage::spanish,
    MultilingualG2PLanguage::french,
    MultilingualG2PLanguage::hindi,
    MultilingualG2PLanguage::italian,
    MultilingualG2PLanguage::japanese,
    MultilingualG2PLanguage::brazilianPortuguese,
    MultilingualG2PLanguage::mandarinChinese,
};

// "eng-us", "eng-uk", "spa", "fra", "hin", "ita", "jpn", "por-bz", "cmn".
std::string_view charsiuCode(MultilingualG2PLanguage language);
// "<" + code + ">: ", the tag the model reads before the word.
std::string prefix(MultilingualG2PLanguage language);
// Exactly one of the nine codes; nothing otherwise.
std::optional<MultilingualG2PLanguage> fromRawValue(std::string_view rawValue);
// From the first two characters of a voice identifier ("af_heart" is American English), compared case-sensitively;
// nothing for a shorter identifier or an unknown pair.
std::optional<MultilingualG2PLanguage> fromKokoroVoice(std::string_view voice);

} // namespace MultilingualG2PLanguages

} // namespace velquor
