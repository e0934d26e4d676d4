/*
 * Turns pinyin syllables into short symbol strings: an initial, a final, an optional erhua mark
 * and a tone digit. Encoding undoes the y and w spellings, splits off the initial, brings the
 * final into the form the tables use and joins the two symbols found. The search maps are built
 * from the public tables on first use and then shared. Merging works on a whole syllable list,
 * folding a suffix "er" into the syllable before it as a flag.
 */
#include "engine/tts/mandarin/MandarinBopomofoMap.hpp"

#include <algorithm>
#include <map>

namespace velquor {

namespace {

using Table = std::vector<std::pair<std::string, std::string>>;

using SymbolMap = std::map<std::string, std::string, std::less<>>;

SymbolMap const& initialSymbols()
{
    // Initialized once, even when threads race for the first call. The map's transparent
    // comparator lets encode search with a string_view and make no copy.
    static SymbolMap const symbols(MandarinBopomofoMap::initials().begin(), MandarinBopomofoMap::initials().end());
    return symbols;
}

SymbolMap const& finalSymbols()
{
    static SymbolMap const symbols(MandarinBopomofoMap::finals().begin(), MandarinBopomofoMap::finals().end());
    return symbols;
}

// Whole syllables without a true initial, mapped to their bare finals. "y" and "w" are not in the
// initial list, so "yan" would find no final unless it became "ian" first; a spelling absent here,
// such as "yo", encodes to nothing.
SymbolMap const& zeroInitialForms()
{
    static SymbolMap const forms {
        { "yi", "i" },
        { "ya", "ia" },
        { "ye", "ie" },
        { "yao", "iao" },
        { "you", "iou" },
        { "yan", "ian" },
        { "yin", "in" },
        { "yang", "iang" },
        { "ying", "ing" },
        { "yong", "iong" },
        { "wu", "u" },
        { "wa", "ua" },
        { "wo", "uo" },
        { "wai", "uai" },
        { "wei", "uei" },
        { "wan", "uan" },
        { "wen", "uen" },
        { "wang", "uang" },
        { "weng", "ueng" },
        { "yu", "v" },
        { "yue", "ve" },
        { "yuan", "van" },
        { "yun", "vn" },
    };
    return forms;
}

// Two-letter initials first, so "zh" wins over "z".
constexpr std::string_view initialOrder[]
    = { "zh", "ch", "sh", "b", "p", "m", "f", "d", "t", "n", "l", "g", "k", "h", "j", "q", "x", "r", "z", "c", "s" };

} // namespace

std::set<std::string> const& MandarinBopomofoMap::allowedPunctuation()
{
    static std::set<std::string> const punctuation { ";", ":", ",", ".", "!", "?", "/", "—", "…", "\"", "(", ")", "“",
        "”", " " };
    return punctuation;
}

std::vector<std::pair<std::string, std::string>> const& MandarinBopomofoMap::initials()
{
    static Table const table { { "b", "ㄅ" }, { "p", "ㄆ" }, { "m", "ㄇ" }, { "f", "ㄈ" }, { "d", "ㄉ" }, { "t", "ㄊ" },
        { "n", "ㄋ" }, { "l", "ㄌ" }, { "g", "ㄍ" }, { "k", "ㄎ" }, { "h", "ㄏ" }, { "j", "ㄐ" }, { "q", "ㄑ" },
        { "x", "ㄒ" }, { "zh", "ㄓ" }, { "ch", "ㄔ" }, { "sh", "ㄕ" }, { "r", "ㄖ" }, { "z", "ㄗ" }, { "c", "ㄘ" },
        { "s", "ㄙ" } };
    return table;
}

std::vector<std::pair<std::string, std::string>> const& MandarinBopomofoMap::finals()
{
    // Each final maps to a single character, so "iang" yields 阳 and not a run of bopomofo letters.
    static Table const table { { "a", "ㄚ" }, { "o", "ㄛ" }, { "e", "ㄜ" }, { "ie", "ㄝ" }, { "ai", "ㄞ" },
        { "ei", "ㄟ" }, { "ao", "ㄠ" }, { "ou", "ㄡ" }, { "an", "ㄢ" }, { "en", "ㄣ" }, { "ang", "ㄤ" },
        { "eng", "ㄥ" }, { "er", "ㄦ" }, { "i", "ㄧ" }, { "u", "ㄨ" }, { "v", "ㄩ" }, { "ii", "ㄭ" }, { "iii", "十" },
        { "ve", "月" }, { "ia", "压" }, { "ian", "言" }, { "iang", "阳" }, { "iao", "要" }, { "in", "阴" },
        { "ing", "应" }, { "iong", "用" }, { "iou", "又" }, { "ong", "中" }, { "ua", "穵" }, { "uai", "外" },
        { "uan", "万" }, { "uang", "王" }, { "uei", "为" }, { "uen", "文" }, { "ueng", "瓮" }, { "uo", "我" },
        { "van", "元" }, { "vn", "云" } };
    return table;
}

std::optional<std::string> MandarinBopomofoMap::encode(std::string_view syllable, std::int64_t tone, bool erhua)
{
    if (syllable.empty())
        return std::nullopt;
    std::string base(syllable);
    if (auto const form = zeroInitialForms().find(base); form != zeroInitialForms().end())
        base = form->second;

    std::string_view initial;
    for (auto const candidate : initialOrder) {
        if (base.starts_with(candidate)) {
            initial = candidate;
            break;
        }
    }
    // With no initial matched, the whole base is the final, as for "an" or "er".
    auto final = base.substr(initial.size());
    // The vowel written "i" has three entries: "zi" takes "ii", "zhi" takes "iii", and "li" or
    // "ji" keeps "i". The exact comparison leaves longer finals alone.
    if (final == "i") {
        if (initial == "z" || initial == "c" || initial == "s")
            final = "ii";
        else if (initial == "zh" || initial == "ch" || initial == "sh" || initial == "r")
            final = "iii";
    }
    // After these initials a written "u" is looked up as "v": "xue" gives "ve", "qun" gives "vn".
    // This has to run before the expansion below, or "un" would become "uen" and then "ven", which
    // the table does not have.
    if ((initial == "j" || initial == "q" || initial == "x") && final.starts_with('u'))
        final[0] = 'v';

    std::string out;
    if (!initial.empty()) {
        // Restores the full form of shortened finals: "gui" uses "uei", "lun" uses "uen", "liu"
        // uses "iou". Syllables without an initial got their full form from the first table.
        if (final == "ui")
            final = "uei";
        else if (final == "un")
            final = "uen";
        else if (final == "iu")
            final = "iou";
        // Dereferenced without a check because each entry of initialOrder has a row in initials();
        // an initial added to one must be added to the other.
        out += initialSymbols().find(initial)->second;
    }
    // An initial alone is accepted, so "n" gives "ㄋ", but "ng" leaves the final "g" and fails.
    if (!final.empty()) {
        auto const found = finalSymbols().find(final);
        if (found == finalSymbols().end())
            return std::nullopt;
        out += found->second;
    }
    if (erhua)
        out += "ㄦ";
    // A tone outside 1 to 5 adds no digit and is not an error. The digit comes after the erhua
    // mark: "hua" in tone 1 with erhua gives "ㄏ穵ㄦ1".
    if (tone >= 1 && tone <= 5)
        out += static_cast<char>('0' + tone);
    if (out.empty())
        return std::nullopt;
    return out;
}

// Walks from the back, so an erase shifts only syllables already handled. For "hua", "er", "wan",
// "er" with neutral tones, "wan" is flagged first, then "hua", and two syllables remain.
void MandarinErhua::merge(std::vector<MandarinPinyinNormalizer::Syllable>& syllables)
{
    if (syllables.size() < 2)
        return;
    auto i = syllables.size() - 1;
    while (i > 0) {
        auto const& current = syllables[i];
        auto& previous = syllables[i - 1];
        // In the third or fourth tone, "er" is the numeral 二 or 耳, never the suffix.
        bool const suffix = current.base == "er" && current.tone != 3 && current.tone != 4;
        // An "er" is not folded into another "er" or into an entry with an empty base; it then
        // stays a syllable of its own.
        if (suffix && !previous.base.empty() && previous.base != "er") {
            previous.erhua = true;
            syllables.erase(syllables.begin() + static_cast<std::ptrdiff_t>(i));
            // The subtraction below would wrap the unsigned index at 1. Moving by two also passes
            // over the syllable just flagged, which cannot be a suffix since its base is not "er".
            if (i < 2)
                break;
            i -= 2;
        } else {
            --i;
        }
    }
}

} // namespace velquor
