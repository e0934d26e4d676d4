/*
 * Turns written pinyin, with tone marks or with a final tone digit, into one syllable form, so
 * that both spellings can be compared. Tone-mark input goes character by character through a table
 * and yields a syllable whatever it holds, while digit input is checked strictly and yields none
 * on a mismatch. Both write ü as "v": "lǜ" and "lü4" each end as base "lv" with tone 4. Neither
 * sets the erhua flag.
 */
#include "engine/tts/mandarin/MandarinPinyinNormalizer.hpp"

#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace velquor::MandarinPinyinNormalizer {

namespace {

struct ToneMark {
    char letter;
    std::int64_t tone; // 0: the character carries no tone
};

// Keyed by the NFC form, so a vowel with a combining mark finds its precomposed entry.
std::unordered_map<std::string, ToneMark> const& toneMarks()
{
    // The entries are lowercase, so a marked capital such as "Ā" is not found and keeps its mark
    // in the base.
    static std::unordered_map<std::string, ToneMark> const table {
        { "ā", { 'a', 1 } },
        { "á", { 'a', 2 } },
        { "ǎ", { 'a', 3 } },
        { "à", { 'a', 4 } },
        { "ē", { 'e', 1 } },
        { "é", { 'e', 2 } },
        { "ě", { 'e', 3 } },
        { "è", { 'e', 4 } },
        { "ī", { 'i', 1 } },
        { "í", { 'i', 2 } },
        { "ǐ", { 'i', 3 } },
        { "ì", { 'i', 4 } },
        { "ō", { 'o', 1 } },
        { "ó", { 'o', 2 } },
        { "ǒ", { 'o', 3 } },
        { "ò", { 'o', 4 } },
        { "ū", { 'u', 1 } },
        { "ú", { 'u', 2 } },
        { "ǔ", { 'u', 3 } },
        { "ù", { 'u', 4 } },
        { "ǖ", { 'v', 1 } },
        { "ǘ", { 'v', 2 } },
        { "ǚ", { 'v', 3 } },
        { "ǜ", { 'v', 4 } },
        { "ü", { 'v', 0 } },
        { "ń", { 'n', 2 } },
        { "ň", { 'n', 3 } },
        { "ǹ", { 'n', 4 } },
        { "ḿ", { 'm', 2 } },
    };
    return table;
}

} // namespace

bool operator==(Syllable const& a, Syllable const& b)
{
    // Bases with equal bytes settle the comparison without building two NFC copies.
    return a.tone == b.tone && a.erhua == b.erhua
        && (a.base == b.base || lumora::text::nfc(a.base) == lumora::text::nfc(b.base));
}

Syllable normalize(std::string_view pinyin)
{
    Syllable syllable;
    auto const& table = toneMarks();
    lumora::text::CharacterView const characters(pinyin);
    for (std::size_t i = 0; i < characters.count(); ++i) {
        auto const character = characters[i];
        auto const found = table.find(lumora::text::nfc(character));
        if (found == table.end()) {
            syllable.base += character;
            continue;
        }
        syllable.base += found->second.letter;
        // Plain ü has tone 0 and must not erase a tone already found. Of several marks the last
        // wins, and without one the default 5 stands.
        if (found->second.tone != 0)
            syllable.tone = found->second.tone;
    }
    return syllable;
}

std::optional<Syllable> parseDigitForm(std::string_view pinyin)
{
    if (pinyin.empty())
        return std::nullopt;
    auto const last = lumora::text::lastCharacter(pinyin);
    // The whole last character must be one byte, so a digit followed by a combining mark is
    // refused, and cutting one byte below removes exactly the digit.
    if (last.size() != 1 || last[0] < '1' || last[0] > '5')
        return std::nullopt;
    auto const letters = pinyin.substr(0, pinyin.size() - 1);
    if (letters.empty())
        return std::nullopt;
    Syllable syllable;
    syllable.tone = last[0] - '0';
    // Most tokens are ASCII, which needs no full case mapping.
    if (std::ranges::all_of(letters, [](char c) { return c >= 'a' && c <= 'z'; })) {
        syllable.base = letters;
        return syllable;
    }
    // Reached by capitals, ü and invalid input: "LÜ4" becomes "lü" here and "lv" below.
    auto const rest = lumora::text::lowercased(letters);
    lumora::text::CharacterView const characters(rest);
    for (std::size_t i = 0; i < characters.count(); ++i) {
        auto const character = characters[i];
        if (lumora::text::nfc(character) == "ü")
            syllable.base += 'v';
        else if (character.size() == 1 && character[0] >= 'a' && character[0] <= 'z')
            syllable.base += character;
        else
            return std::nullopt;
    }
    return syllable;
}

} // namespace velquor::MandarinPinyinNormalizer
