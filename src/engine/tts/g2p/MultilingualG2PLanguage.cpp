/*
 * Links each language to its model code and its two voice prefixes by scanning one constant table.
 * Two lookups go from the language to text, the other two from text back to the language, so both
 * directions stay consistent as long as they share the rows.
 */
#include "engine/tts/g2p/MultilingualG2PLanguage.hpp"

#include "platform/text/Characters.hpp"

namespace velquor::MultilingualG2PLanguages {

namespace {

struct Row {
    MultilingualG2PLanguage language;
    std::string_view code;
    std::string_view femaleVoices;
    std::string_view maleVoices;
};

// Each language needs its own row here. A row left out would be zero-filled: its language would
// read as americanEnglish and its empty code would match an empty raw value.
constexpr std::array<Row, 9> rows { {
    { MultilingualG2PLanguage::americanEnglish, "eng-us", "af", "am" },
    { MultilingualG2PLanguage::britishEnglish, "eng-uk", "bf", "bm" },
    { MultilingualG2PLanguage::spanish, "spa", "ef", "em" },
    { MultilingualG2PLanguage::french, "fra", "ff", "fm" },
    { MultilingualG2PLanguage::hindi, "hin", "hf", "hm" },
    { MultilingualG2PLanguage::italian, "ita", "if", "im" },
    { MultilingualG2PLanguage::japanese, "jpn", "jf", "jm" },
    { MultilingualG2PLanguage::brazilianPortuguese, "por-bz", "pf", "pm" },
    { MultilingualG2PLanguage::mandarinChinese, "cmn", "zf", "zm" },
} };

} // namespace

std::string_view charsiuCode(MultilingualG2PLanguage language)
{
    for (auto const& row : rows) {
        if (row.language == language)
            return row.code;
    }
    return {};
}

std::string prefix(MultilingualG2PLanguage language) { return "<" + std::string(charsiuCode(language)) + ">: "; }

std::optional<MultilingualG2PLanguage> fromRawValue(std::string_view rawValue)
{
    for (auto const& row : rows) {
        if (row.code == rawValue)
            return row.language;
    }
    return std::nullopt;
}

std::optional<MultilingualG2PLanguage> fromKokoroVoice(std::string_view voice)
{
    lumora::text::CharacterView const characters(voice);
    // Counts characters, not bytes, so the slice below always has two to take; "zf_001" yields
    // "zf" and selects Mandarin.
    if (characters.count() < 2)
        return std::nullopt;
    auto const pair = characters.slice(0, 2);
    for (auto const& row : rows) {
        if (row.femaleVoices == pair || row.maleVoices == pair)
            return row.language;
    }
    return std::nullopt;
}

} // namespace velquor::MultilingualG2PLanguages
