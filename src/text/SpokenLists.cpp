#include "text/SpokenLists.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "platform/text/Characters.hpp"
#include "platform/text/RegularExpression.hpp"
#include "platform/text/TextError.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora::SpokenLists {

namespace {

using text::RegularExpression;

std::map<std::string, int, std::less<>> const& ordinalMarkers()
{
    static std::map<std::string, int, std::less<>> const markers { { "premièrement", 1 }, { "deuxièmement", 2 },
        { "troisièmement", 3 }, { "quatrièmement", 4 }, { "cinquièmement", 5 }, { "sixièmement", 6 }, { "firstly", 1 },
        { "secondly", 2 }, { "thirdly", 3 }, { "fourthly", 4 }, { "fifthly", 5 }, { "sixthly", 6 }, { "first", 1 },
        { "second", 2 }, { "third", 3 }, { "fourth", 4 }, { "fifth", 5 }, { "sixth", 6 } };
    return markers;
}

// What every marker of the table ends with, or begins with ("firstly").
constexpr std::array<std::string_view, 7> ordinalEndings { "mement", "first", "second", "third", "fourth", "fifth",
    "sixth" };

std::set<std::string, std::less<>> const& bareOrdinals()
{
    static std::set<std::string, std::less<>> const words { "first", "second", "third", "fourth", "fifth", "sixth" };
    return words;
}

std::optional<RegularExpression> compiled(std::string const& pattern)
{
    try {
        return RegularExpression::create(pattern, RegularExpression::Matching::caseInsensitive);
    } catch (text::TextError const&) {
        return std::nullopt;
    }
}

std::optional<RegularExpression> const& ordinalPattern()
{
    static auto const pattern = [] {
        std::vector<std::string> words;
        for (auto const& [word, number] : ordinalMarkers()) {
            words.push_back(word);
        }
        std::stable_sort(words.begin(), words.end(),
            [](auto const& a, auto const& b) { return text::graphemeCount(a) > text::graphemeCount(b); });
        std::string alternatives;
        for (auto const& word : words) {
            alternatives.append(alternatives.empty() ? "" : "|").append(RegularExpression::escapedPattern(word));
        }
        return compiled("(?<![\\p{L}\\p{N}])(" + alternatives + ")(?![\\p{L}\\p{N}])");
    }();
    return pattern;
}

// A comma between two digits is a decimal or thousands separator («1,5 kg», «1,500 chairs»), never a list's.
// Blank runs are matched only from their first blank, and taken whole, so no run is rescanned.
std::optional<RegularExpression> const& separatorPattern()
{
    static auto const pattern = compiled("(?<!\\s)\\s*+(?:,(?!\\p{N})|(?<!\\p{N}),)\\s*+|(?<!\\s)\\s++(?:et|and)\\s++");
    return pattern;
}

std::optional<RegularExpression> const& conjunctionPattern()
{
    static auto const pattern = compiled("(?<!\\s)\\s++(et|and)\\s++");
    return pattern;
}

std::string asciiLowercased(std::string_view text)
{
    std::string lowered(text);
    for (auto& c : lowered) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lowered;
}

// Whether the text may hold an ordinal marker; when not, the marker search (a look-behind tried at every position)
// is skipped. A counted marker lowercases to a word of the table, so its letters are ASCII but for "è" (outside
// every word's ending below), the Kelvin sign (k) and the dotted capital I (i).
bool mayHoldOrdinalMarker(std::string_view text)
{
    if (text.find("\xE2\x84\xAA") != std::string_view::npos || text.find("\xC4\xB0") != std::string_view::npos) {
        return true;
    }
    auto const lowered = asciiLowercased(text);
    return std::any_of(ordinalEndings.begin(), ordinalEndings.end(),
        [&](std::string_view ending) { return lowered.find(ending) != std::string::npos; });
}

// Whether the text may hold a conjunction between blanks: "et" or "and" in ASCII letters with a blank or a character
// beyond ASCII on each side. Only "ẗ" and "ẚ" fold to letters of those words and more.
bool mayHoldConjunction(std::string_view text)
{
    if (text.find("\xE1\xBA\x97") != std::string_view::npos || text.find("\xE1\xBA\x9A") != std::string_view::npos) {
        return true;
    }
    auto const lowered = asciiLowercased(text);
    auto const mayBeBlank = [&](std::size_t at) {
        auto const c = static_cast<unsigned char>(lowered[at]);
        return c <= 0x20 || c >= 0x80;
    };
    for (std::string_view const word : { "et", "and" }) {
        for (auto at = lowered.find(word, 1); at != std::string::npos; at = lowered.find(word, at + 1)) {
            if (at + word.size() < lowered.size() && mayBeBlank(at - 1) && mayBeBlank(at + word.size())) {
                return true;
            }
        }
    }
    return false;
}

std::vector<std::string> const& introductionPhrases()
{
    static std::vector<std::string> const phrases { "il faudrait", "il faut", "on doit", "nous devons", "je dois",
        "we need to", "we need", "we have to", "i need to", "i have to", "you need to" };
    return phrases;
}

// After these a verb comes first («je dois remercier Paul, Marie et Jean», «I have to thank Paul, Mary and John»):
// what follows is one action on several things, not a list the person reads out.
std::set<std::string, std::less<>> const& verbIntroductions()
{
    static std::set<std::string, std::less<>> const phrases { "on doit", "nous devons", "je dois", "we need to",
        "we have to", "i need to", "i have to", "you need to" };
    return phrases;
}

// Whether a word opens a verb phrase after «il faut» or «we need»: "to", a French infinitive, a pronoun before
// a verb.
bool opensVerbPhrase(std::string const& lowered)
{
    static std::set<std::string, std::less<>> const words { "to", "en", "y", "se", "me", "te", "lui", "leur", "le",
        "la", "les" };
    if (words.contains(lowered) || lowered.starts_with("s'") || lowered.starts_with("s’") || lowered.starts_with("m'")
        || lowered.starts_with("m’")) {
        return true;
    }
    static constexpr std::array<std::string_view, 3> infinitiveEndings { "er", "ir", "re" };
    return std::any_of(infinitiveEndings.begin(), infinitiveEndings.end(),
        [&](std::string_view ending) { return lowered.ends_with(ending); });
}

// Without an introduction, only items that each open with a determiner or a number make a list («du pain et du
// lait et des œufs»); «Tom and Jerry and Spike went home» is a sentence.
bool opensWithDeterminer(std::string const& lowered)
{
    static std::set<std::string, std::less<>> const words { "le", "la", "les", "un", "une", "des", "du", "de", "mon",
        "ma", "mes", "ton", "ta", "tes", "son", "sa", "ses", "notre", "nos", "votre", "vos", "leur", "leurs", "ce",
        "cet", "cette", "ces", "the", "a", "an", "some", "my", "your", "his", "her", "our", "their", "this", "these",
        "those" };
    for (std::string_view const elided : { "l'", "l’", "d'", "d’" }) {
        if (lowered.starts_with(elided)) {
            return true;
        }
    }
    return words.contains(lowered) || (!lowered.empty() && lowered[0] >= '0' && lowered[0] <= '9');
}

std::set<std::string, std::less<>> const& subjectWords()
{
    static std::set<std::string, std::less<>> const words { "je", "j'ai", "j’ai", "tu", "il", "elle", "on", "nous",
        "vous", "ils", "elles", "ça", "c'est", "c’est", "i", "you", "he", "she", "it", "we", "they", "there" };
    return words;
}

// Verbs that make a piece a clause rather than an item («I have to say, the food was great and…»).
std::set<std::string, std::less<>> const& clauseWords()
{
    static std::set<std::string, std::less<>> const words { "is", "are", "was", "were", "am", "been", "isn't", "aren't",
        "wasn't", "weren't", "will", "would", "won't", "should", "could", "did", "does", "didn't", "doesn't", "est",
        "sont", "était", "étaient", "sera", "seront", "serait", "suis", "sommes", "êtes", "ai", "avons", "avez", "ont",
        "avait", "avaient", "c'est", "c’est", "n'est", "n’est" };
    return words;
}

// «I have to say, …», «il faut dire, …»: the introduction opens a remark, not a list.
std::set<std::string, std::less<>> const& remarkVerbs()
{
    static std::set<std::string, std::less<>> const words { "say", "admit", "confess", "dire", "avouer", "admettre",
        "reconnaître" };
    return words;
}

bool hasSuffixMark(std::string_view text, std::string_view marks, bool ellipsis, bool atEnd)
{
    if (text.empty()) {
        return false;
    }
    if (ellipsis) {
        std::string_view const mark = "…";
        if (text.size() >= mark.size()
            && (atEnd ? text.substr(text.size() - mark.size()) : text.substr(0, mark.size())) == mark) {
            return true;
        }
    }
    return marks.find(atEnd ? text.back() : text.front()) != std::string_view::npos;
}

// Trims the given ASCII marks, and "…" when asked, at both ends.
std::string trimmed(std::string_view text, std::string_view marks, bool ellipsis)
{
    while (hasSuffixMark(text, marks, ellipsis, false)) {
        text.remove_prefix(marks.find(text.front()) != std::string_view::npos ? 1 : std::string_view("…").size());
    }
    while (hasSuffixMark(text, marks, ellipsis, true)) {
        text.remove_suffix(marks.find(text.back()) != std::string_view::npos ? 1 : std::string_view("…").size());
    }
    return std::string(text);
}

std::string trimmedItem(std::string_view text) { return trimmed(text, " \t,;.", true); }

struct ListMarker {
    text::TextRange range;
    int number = 0;
};

std::vector<ListMarker> countedMarkers(RegularExpression const& pattern, std::string_view text)
{
    std::vector<ListMarker> markers;
    for (auto const& match : pattern.matches(text)) {
        auto const word = text::lowercased(match.range.of(text));
        auto const found = ordinalMarkers().find(word);
        if (found == ordinalMarkers().end()) {
            continue;
        }
        if (bareOrdinals().contains(word) && (match.range.end >= text.size() || text[match.range.end] != ',')) {
            continue;
        }
        markers.push_back({ match.range, found->second });
    }
    return markers;
}

// A bare first marker counts only where it opens what is said: at the start or after a punctuation mark. «He was
// first, she was second» and «At first, it was hard» are prose.
bool opensCount(std::string_view text, ListMarker const& first)
{
    if (!bareOrdinals().contains(text::lowercased(first.range.of(text)))) {
        return true;
    }
    auto const before = text.substr(0, first.range.begin);
    auto const end = before.find_last_not_of(" \t");
    if (end == std::string_view::npos) {
        return true;
    }
    auto const kept = before.substr(0, end + 1);
    return std::string_view(",;:.!?\"").find(kept.back()) != std::string_view::npos || kept.ends_with("…")
        || kept.ends_with("»");
}

std::vector<std::string> splitItemWords(std::string_view item)
{
    std::vector<std::string> words;
    text::CharacterView const characters(item);
    std::string word;
    for (std::size_t i = 0; i <= characters.count(); ++i) {
        if (i == characters.count() || text::isWhitespace(characters[i])) {
            if (!word.empty()) {
                words.push_back(std::move(word));
                word.clear();
            }
        } else {
            word += characters[i];
        }
    }
    return words;
}

// The introduction phrase that opens the text, followed by white space, and its length in characters.
// The phrases are plain ASCII, so only the text's first bytes are compared, whatever its length.
std::optional<std::size_t> introductionLength(std::string_view text)
{
    auto const asciiLower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (auto const& phrase : introductionPhrases()) {
        if (text.size() <= phrase.size()
            || !std::equal(
                phrase.begin(), phrase.end(), text.begin(), [&](char p, char t) { return p == asciiLower(t); })) {
            continue;
        }
        auto next = phrase.size() + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
            ++next;
        }
        if (text::isWhitespace(text.substr(phrase.size(), next - phrase.size()))) {
            return phrase.size();
        }
    }
    return std::nullopt;
}

bool itemsAreValid(std::vector<std::string> const& items, bool introduced)
{
    if (items.size() < 3) {
        return false;
    }
    std::size_t const maximumWords = introduced ? 5 : 4;
    if (introduced && remarkVerbs().contains(text::lowercased(items.front()))) {
        return false;
    }
    std::size_t fewestWords = maximumWords;
    std::size_t mostWords = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto const words = splitItemWords(items[i]);
        if (words.empty() || words.size() > maximumWords) {
            return false;
        }
        auto const first = text::lowercased(words.front());
        if (subjectWords().contains(first) || (introduced && i == 0 && opensVerbPhrase(first))
            || (!introduced && !opensWithDeterminer(first))) {
            return false;
        }
        fewestWords = std::min(fewestWords, words.size());
        mostWords = std::max(mostWords, words.size());
        if (std::any_of(words.begin(), words.end(),
                [](auto const& word) { return clauseWords().contains(text::lowercased(word)); })) {
            return false;
        }
    }
    // Items the person reads out are alike; «thank Paul, Mary and John» is one action and two names.
    return mostWords - fewestWords <= 2;
}

} // namespace

std::string bulleted(std::string_view introduction, std::vector<std::string> const& items)
{
    std::string result(introduction);
    for (auto const& item : items) {
        result.append(result.empty() ? "" : "\n").append("• ").append(item);
    }
    return result;
}

std::optional<std::string> ordinalList(std::string_view text)
{
    auto const& pattern = ordinalPattern();
    if (!pattern || !mayHoldOrdinalMarker(text)) {
        return std::nullopt;
    }
    auto const markers = countedMarkers(*pattern, text);
    if (markers.size() < 2 || markers.front().number != 1 || !opensCount(text, markers.front())) {
        return std::nullopt;
    }
    std::vector<std::string> items;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        if (i > 0 && markers[i].number <= markers[i - 1].number) {
            return std::nullopt;
        }
        auto const end = i + 1 < markers.size() ? markers[i + 1].range.begin : text.size();
        items.push_back(trimmedItem(text.substr(markers[i].range.end, end - markers[i].range.end)));
        if (items.back().empty()) {
            return std::nullopt;
        }
    }
    return bulleted(trimmedItem(text.substr(0, markers.front().range.begin)), items);
}

std::optional<std::string> enumerationList(std::string_view text)
{
    auto const& separators = separatorPattern();
    auto const& conjunctions = conjunctionPattern();
    if (!separators || !conjunctions) {
        return std::nullopt;
    }
    auto const whole = trimmed(text, " \t", false);
    auto const phraseLength = introductionLength(whole);
    if (phraseLength
        && verbIntroductions().contains(asciiLowercased(std::string_view(whole).substr(0, *phraseLength)))) {
        return std::nullopt;
    }
    auto const introduction = std::string_view(whole).substr(0, phraseLength.value_or(0));
    auto const body = trimmed(std::string_view(whole).substr(introduction.size()), " .!?", false);
    if (body.empty() || body.find_first_of(".!?;:") != std::string::npos || body.find("…") != std::string::npos) {
        return std::nullopt;
    }
    if (!phraseLength && !mayHoldConjunction(body)) {
        return std::nullopt;
    }
    if (!phraseLength && conjunctions->numberOfMatches(body) < 2) {
        return std::nullopt;
    }
    std::vector<std::string> items;
    auto const split = separators->replacingMatches(body, "\x01");
    std::size_t start = 0;
    for (std::size_t i = 0; i <= split.size(); ++i) {
        if (i == split.size() || split[i] == '\x01') {
            items.push_back(trimmedItem(std::string_view(split).substr(start, i - start)));
            start = i + 1;
        }
    }
    if (!itemsAreValid(items, phraseLength.has_value())) {
        return std::nullopt;
    }
    return bulleted(introduction, items);
}

} // namespace lumora::SpokenLists
