#include "text/VoiceTextFormatter.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "platform/text/Characters.hpp"
#include "platform/text/RegularExpression.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora::VoiceTextFormatter {

namespace {

using text::RegularExpression;
using Characters = text::CharacterView;

bool isAscii(std::string_view word)
{
    return std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string asciiLowercased(std::string_view word)
{
    std::string result(word);
    std::transform(result.begin(), result.end(), result.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return result;
}

// Most words are plain ASCII, which folds to lower case without a trip through ICU.
std::string folded(std::string_view word)
{
    return isAscii(word) ? asciiLowercased(word) : text::foldCaseAndDiacritics(word);
}

std::string caseFolded(std::string_view word) { return isAscii(word) ? asciiLowercased(word) : text::foldCase(word); }

struct CorrectionMarker {
    std::vector<std::string> tokens;
    std::optional<std::string> refusedNextToken;
};

// A filler is a whole word: letters, marks, numbers, "_", "-" and apostrophes around it keep «Uh-oh» or «humide».
RegularExpression const& fillerPattern()
{
    static auto const pattern = [] {
        std::string fillers;
        for (auto const* filler : { "euh+", "heu+", "hein", "hum+", "uh+", "um+" }) {
            fillers.append(fillers.empty() ? "" : "|").append(filler);
        }
        std::string const wordCharacter = "[\\p{L}\\p{M}\\p{N}_'\u2019-]";
        return RegularExpression::create("(?<!" + wordCharacter + ")(?:" + fillers + ")(?!" + wordCharacter + ")",
            RegularExpression::Matching::caseInsensitive);
    }();
    return pattern;
}

bool isSentenceMarkByte(char c) { return c == '.' || c == '!' || c == '?'; }

bool endsWithEllipsis(std::string_view text) { return text.ends_with("…"); }

// The text before `at` without its trailing spaces and tabs.
std::string_view beforeBlanks(std::string_view text, std::size_t at)
{
    auto const end = text.find_last_not_of(" \t", at == 0 ? std::string_view::npos : at - 1);
    return end == std::string_view::npos || at == 0 ? std::string_view() : text.substr(0, end + 1);
}

bool opensSentence(std::string_view before)
{
    auto const end = before.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos) {
        return true;
    }
    auto const trimmed = before.substr(0, end + 1);
    return isSentenceMarkByte(trimmed.back()) || endsWithEllipsis(trimmed);
}

// In English "hum" is also a verb («I hum a tune», «Hum along»): there a single-m "hum" is a filler only when
// punctuation or the end of the text follows it, or a comma comes before it.
bool isUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }

// The first word after `at`, past blanks.
std::string_view nextWord(std::string_view text, std::size_t at)
{
    auto const begin = text.find_first_not_of(" \t", at);
    if (begin == std::string_view::npos) {
        return {};
    }
    auto const end = text.find_first_of(" \t,;:.!?", begin);
    return text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

// A filler sound is also a word in a few places, and stays there: «Hein ?» asked on its own, «uh oh», a name
// («Umm Kulthum», a capital inside a sentence). In English "hum" is also a verb («I hum a tune», «Hum along»):
// there a single-m "hum" is a filler only when punctuation or the end of the text follows it, or a comma comes
// before it.
bool isFillerHere(std::string_view text, text::TextRange range, bool french)
{
    auto const word = range.of(text);
    auto const before = beforeBlanks(text, range.begin);
    auto const after = text.substr(range.end);
    auto const nextMark = after.find_first_not_of(" \t");
    bool const opens = opensSentence(before);
    if (opens && nextMark != std::string_view::npos && (after[nextMark] == '?' || after[nextMark] == '!')) {
        return false;
    }
    auto const following = nextWord(text, range.end);
    if (text::lowercased(word).starts_with("uh") && nextMark != std::string_view::npos && nextMark > 0
        && text::lowercased(following) == "oh") {
        return false;
    }
    bool const nameFollows = nextMark != std::string_view::npos && nextMark > 0 && !following.empty()
        && isUpperAscii(following.front()) && following != "I";
    if (isUpperAscii(word.front()) && (!opens || nameFollows)) {
        return false;
    }
    if (french || text::lowercased(word) != "hum") {
        return true;
    }
    return (!before.empty() && before.back() == ',') || after.empty()
        || std::string_view(",;:.!?").find(after.front()) != std::string_view::npos;
}

// What removing one filler takes away: a comma right after it; a full stop right after it only when the filler
// is the whole sentence («Euh. Bon»); otherwise a comma before it, so «C'est tout, euh.» keeps its full stop.
text::TextRange fillerExtent(std::string_view text, text::TextRange range)
{
    auto const after = text.substr(range.end);
    if (!after.empty() && after.front() == ',') {
        return { range.begin, range.end + 1 };
    }
    auto const before = beforeBlanks(text, range.begin);
    if (!after.empty() && after.front() == '.' && opensSentence(before)) {
        return { range.begin, range.end + 1 };
    }
    auto const nextMark = after.find_first_not_of(" \t");
    bool const endsClause = nextMark == std::string_view::npos || isSentenceMarkByte(after[nextMark])
        || after.substr(nextMark).starts_with("…");
    if (endsClause && !before.empty() && before.back() == ',') {
        return { before.size() - 1, range.end };
    }
    return range;
}

std::vector<text::TextRange> fillerRanges(std::string_view text, std::string_view languageIdentifier)
{
    bool const french = isFrenchLanguage(languageIdentifier);
    std::vector<text::TextRange> ranges;
    for (auto const& match : fillerPattern().matches(text)) {
        if (!isFillerHere(text, match.range, french)) {
            continue;
        }
        auto extent = fillerExtent(text, match.range);
        if (!ranges.empty() && extent.begin < ranges.back().end) {
            extent.begin = ranges.back().end;
        }
        ranges.push_back(extent);
    }
    return ranges;
}

// The short words a stammer repeats and prose never says twice in a row. Others do repeat in prose («to you you
// may», «turned on on», «nous nous voyons», «Bora Bora», «so so», «five five five»), so they stay.
std::set<std::string, std::less<>> const& stammeredWords()
{
    static std::set<std::string, std::less<>> const words { "i", "we", "he", "she", "they", "the", "a", "an", "and",
        "of", "je", "tu", "il", "ils", "le", "les", "du", "des", "de", "et" };
    return words;
}

std::vector<CorrectionMarker> const& correctionMarkers()
{
    static std::vector<CorrectionMarker> const markers {
        { { "non", "plutot" }, "que" },
        { { "non", "pardon" }, std::nullopt },
        { { "enfin", "non" }, std::nullopt },
        { { "je", "veux", "dire" }, "que" },
        { { "je", "voulais", "dire" }, "que" },
        { { "no", "rather" }, "than" },
        { { "no", "wait" }, std::nullopt },
        { { "i", "mean" }, std::nullopt },
    };
    return markers;
}

std::set<std::string, std::less<>> const& abbreviations()
{
    static std::set<std::string, std::less<>> const words { "mme", "mlle", "mm", "dr", "pr", "me", "st", "ste", "etc",
        "cf", "ex", "av", "bd", "env", "réf" };
    return words;
}

bool isSentenceMark(std::string_view character)
{
    return character == "." || character == "!" || character == "?" || character == "…";
}

bool isAllWhitespace(std::string_view text)
{
    Characters const characters(text);
    for (std::size_t i = 0; i < characters.count(); ++i) {
        if (!text::isWhitespace(characters[i])) {
            return false;
        }
    }
    return true;
}

struct Tokenized {
    std::vector<Token> tokens;
    std::string trailingSeparator;
};

Tokenized tokenized(std::string_view text)
{
    Tokenized result;
    // A word takes at least two bytes with its separator: one allocation for the whole text.
    result.tokens.reserve(text.size() / 2 + 1);
    std::string separator;
    std::string word;
    Characters const characters(text);
    for (std::size_t i = 0; i < characters.count(); ++i) {
        auto const character = characters[i];
        if (text::isWordCharacter(character)) {
            word += character;
            continue;
        }
        if (!word.empty()) {
            result.tokens.push_back({ std::move(separator), std::move(word) });
            separator.clear();
            word.clear();
        }
        separator += character;
    }
    if (!word.empty()) {
        result.tokens.push_back({ std::move(separator), std::move(word) });
        separator.clear();
    }
    // What follows the last word is the text's trailing separator.
    result.trailingSeparator = std::move(separator);
    return result;
}

// The tokens of a collapse, with their case-folded texts; passes remove positions from `order`.
struct RepetitionTokens {
    std::vector<Token> tokens;
    std::vector<std::string> caseFolded;
    std::vector<std::size_t> order;
};

// Word k of a phrase of `length` words against the same word of the next copy (indices into the tokens).
bool isRepeatedPair(RepetitionTokens const& tokens, std::size_t firstIndex, std::size_t secondIndex, std::size_t k)
{
    auto const& first = tokens.tokens[firstIndex];
    auto const& second = tokens.tokens[secondIndex];
    if (tokens.caseFolded[firstIndex] != tokens.caseFolded[secondIndex]
        || !stammeredWords().contains(tokens.caseFolded[firstIndex])) {
        return false;
    }
    if (second.separator.empty() || !isAllWhitespace(second.separator)) {
        return false;
    }
    if (k >= 1 && !isAllWhitespace(first.separator)) {
        return false;
    }
    // A capital on the repeat makes a name («La La Land»), but for "I".
    auto const capital = second.text[0] >= 'A' && second.text[0] <= 'Z';
    return !capital || tokens.caseFolded[secondIndex] == "i";
}

// Positions before the one being tested are final, so the pass keeps them in `kept` and reads the rest once.
void collapsePass(RepetitionTokens& tokens, std::size_t length)
{
    auto const& input = tokens.order;
    if (input.size() < 2 * length) {
        return;
    }
    std::vector<std::size_t> kept(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length));
    std::size_t next = length;
    for (std::size_t i = 0; input.size() - next >= length;) {
        bool repeated = true;
        for (std::size_t k = 0; k < length && repeated; ++k) {
            repeated = isRepeatedPair(tokens, kept[i + k], input[next + k], k);
        }
        if (repeated) {
            next += length;
        } else {
            kept.push_back(input[next++]);
            ++i;
        }
    }
    kept.insert(kept.end(), input.begin() + static_cast<std::ptrdiff_t>(next), input.end());
    tokens.order = std::move(kept);
}

std::vector<std::string> splitSentences(std::string_view text)
{
    std::vector<std::string> sentences;
    std::string current;
    Characters const characters(text);
    for (std::size_t i = 0; i < characters.count(); ++i) {
        current += characters[i];
        if (!isSentenceMark(characters[i])) {
            continue;
        }
        std::size_t spaces = 0;
        while (i + 1 < characters.count() && text::isWhitespace(characters[i + 1])) {
            current += characters[++i];
            ++spaces;
        }
        if (spaces > 0 || i + 1 == characters.count()) {
            sentences.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty() || sentences.empty()) {
        sentences.push_back(std::move(current));
    }
    return sentences;
}

bool markerMatches(CorrectionMarker const& marker, std::vector<Token> const& tokens,
    std::vector<std::string> const& foldedTexts, std::size_t at)
{
    auto const count = marker.tokens.size();
    if (at + count > tokens.size()) {
        return false;
    }
    for (std::size_t k = 0; k < count; ++k) {
        // «il m'a dit non, pardon pour le retard»: a marker's words follow each other without punctuation.
        if (foldedTexts[at + k] != marker.tokens[k] || (k > 0 && !isAllWhitespace(tokens[at + k].separator))) {
            return false;
        }
    }
    return !(
        marker.refusedNextToken && at + count < tokens.size() && foldedTexts[at + count] == *marker.refusedNextToken);
}

struct MarkerMatch {
    std::size_t at = 0;
    CorrectionMarker const* marker = nullptr;
};

// The first marker match.
std::optional<MarkerMatch> firstMarker(std::vector<Token> const& tokens, std::vector<std::string> const& foldedTexts)
{
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        for (auto const& marker : correctionMarkers()) {
            if (markerMatches(marker, tokens, foldedTexts, at)) {
                return MarkerMatch { at, &marker };
            }
        }
    }
    return std::nullopt;
}

bool hasComma(std::string_view separator) { return separator.find(',') != std::string_view::npos; }

// What a word says, as far as a self-correction goes: «mardi non plutôt mercredi» swaps a day for a day.
enum class WordKind { other, number, weekday, month, meridiem, name };

std::set<std::string, std::less<>> const& numberWords()
{
    static std::set<std::string, std::less<>> const words { "zero", "un", "une", "deux", "trois", "quatre", "cinq",
        "six", "sept", "huit", "neuf", "dix", "onze", "douze", "treize", "quatorze", "quinze", "seize", "vingt",
        "trente", "quarante", "cinquante", "soixante", "cent", "cents", "mille", "one", "two", "three", "four", "five",
        "seven", "eight", "nine", "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen",
        "eighteen", "nineteen", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety", "hundred",
        "thousand", "midi", "minuit", "noon", "midnight" };
    return words;
}

std::set<std::string, std::less<>> const& weekdayWords()
{
    static std::set<std::string, std::less<>> const words { "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi",
        "dimanche", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "today", "tomorrow",
        "tonight", "yesterday", "aujourd'hui", "demain", "hier" };
    return words;
}

std::set<std::string, std::less<>> const& monthWords()
{
    static std::set<std::string, std::less<>> const words { "janvier", "fevrier", "mars", "avril", "mai", "juin",
        "juillet", "aout", "septembre", "octobre", "novembre", "decembre", "january", "february", "march", "april",
        "may", "june", "july", "august", "september", "october", "november", "december" };
    return words;
}

WordKind kindOf(Token const& token, std::string const& foldedText, bool opensSentence)
{
    if (!token.text.empty() && token.text[0] >= '0' && token.text[0] <= '9') {
        return WordKind::number;
    }
    if (numberWords().contains(foldedText)
        || (foldedText.find('-') != std::string::npos
            && numberWords().contains(foldedText.substr(0, foldedText.find('-'))))) {
        return WordKind::number;
    }
    if (weekdayWords().contains(foldedText)) {
        return WordKind::weekday;
    }
    if (monthWords().contains(foldedText)) {
        return WordKind::month;
    }
    if (foldedText == "am" || foldedText == "pm") {
        return WordKind::meridiem;
    }
    bool const capital = !token.text.empty() && token.text[0] >= 'A' && token.text[0] <= 'Z';
    return capital && !opensSentence && foldedText != "i" ? WordKind::name : WordKind::other;
}

// Whether the words after a marker restate the words before it: word for word the same or of the same kind (a
// number for a number, a day for a day, a name for a name), with at least one swapped word of a kind; or the same
// leading word («at home, no wait, at work») when the word before the marker is not said again («good, I mean
// really good» adds, it does not correct). «Honestly, I mean it» and «avant de commencer, je veux dire merci»
// restate nothing.
bool restates(std::vector<Token> const& tokens, std::vector<std::string> const& foldedTexts, std::size_t replacedBegin,
    std::size_t replacementBegin, std::size_t length)
{
    bool swapped = false;
    bool sameKinds = true;
    for (std::size_t k = 0; k < length && sameKinds; ++k) {
        auto const& before = foldedTexts[replacedBegin + k];
        auto const& after = foldedTexts[replacementBegin + k];
        if (before == after) {
            continue;
        }
        auto const kind = kindOf(tokens[replacedBegin + k], before, replacedBegin + k == 0);
        sameKinds = kind != WordKind::other && kind == kindOf(tokens[replacementBegin + k], after, false);
        swapped = true;
    }
    if (sameKinds && swapped) {
        return true;
    }
    auto const& lastReplaced = foldedTexts[replacedBegin + length - 1];
    auto const replacement = foldedTexts.begin() + static_cast<std::ptrdiff_t>(replacementBegin);
    return length >= 2 && foldedTexts[replacedBegin] == foldedTexts[replacementBegin]
        && std::find(replacement, replacement + static_cast<std::ptrdiff_t>(length), lastReplaced)
        == replacement + static_cast<std::ptrdiff_t>(length);
}

// Whether the words after the marker really replace as many words before it: a speaker's comma inside either
// stretch means they belong to different clauses, and the words after must restate the words before.
bool replacesPrecedingWords(std::vector<Token> const& tokens, std::vector<std::string> const& foldedTexts,
    MarkerMatch const& match, std::size_t replacementLength)
{
    auto const replacedBegin = match.at - replacementLength;
    for (auto i = replacedBegin + 1; i < match.at; ++i) {
        if (!isAllWhitespace(tokens[i].separator)) {
            return false;
        }
    }
    auto const replacementBegin = match.at + match.marker->tokens.size();
    for (auto i = replacementBegin + 1; i < tokens.size(); ++i) {
        if (hasComma(tokens[i].separator)) {
            return false;
        }
    }
    return restates(tokens, foldedTexts, replacedBegin, replacementBegin, replacementLength);
}

std::string correctSentence(std::string const& sentence)
{
    auto [tokens, trailing] = tokenized(sentence);
    auto const firstSeparator = tokens.empty() ? std::string() : tokens.front().separator;
    bool corrected = false;
    std::vector<std::string> foldedTexts;
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 0 || corrected) {
            foldedTexts.clear();
            for (auto const& token : tokens) {
                foldedTexts.push_back(folded(token.text));
            }
        }
        auto const found = firstMarker(tokens, foldedTexts);
        if (!found) {
            break;
        }
        auto const at = found->at;
        auto const markerLength = found->marker->tokens.size();
        auto const replacementLength = tokens.size() - at - markerLength;
        if (replacementLength < 1 || replacementLength > 6 || at < replacementLength
            || !replacesPrecedingWords(tokens, foldedTexts, *found, replacementLength)) {
            break;
        }
        std::vector<Token> result(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(at - replacementLength));
        auto replacement = tokens.begin() + static_cast<std::ptrdiff_t>(at + markerLength);
        result.push_back({ result.empty() ? firstSeparator : " ", replacement->text });
        result.insert(result.end(), replacement + 1, tokens.end());
        tokens = std::move(result);
        corrected = true;
    }
    return corrected ? rebuild(tokens, trailing) : sentence;
}

bool isSentenceEndAt(Characters const& characters, std::size_t index, std::size_t runLength)
{
    auto const character = characters[index];
    if (runLength == 0 || (character != "." && character != "!" && character != "?")) {
        return false;
    }
    if (character != ".") {
        return true;
    }
    std::size_t start = index;
    while (start > 0 && text::isLetter(characters[start - 1])) {
        --start;
    }
    if (index - start == 1) {
        return false;
    }
    return !abbreviations().contains(text::lowercased(characters.slice(start, index)));
}

std::string paragraphSeparator(std::string_view run, int count, int every)
{
    if (count % every == 0 && run.find('\n') == std::string_view::npos) {
        return "\n\n";
    }
    return std::string(run);
}

// The character that ends at byte `end` of the text.
std::string_view characterBefore(std::string_view text, std::size_t end)
{
    auto start = end;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
        --start;
    }
    return start > 0 ? text.substr(start - 1, end - start + 1) : std::string_view();
}

// The character that starts at byte `begin` of the text.
std::string_view characterAt(std::string_view text, std::size_t begin)
{
    auto end = begin + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        ++end;
    }
    return text.substr(begin, end - begin);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Each run of spaces and tabs, read once: two or more after a visible character become one space; none stays
// before a line feed, a comma, or a full stop that does not start a word («en .NET» keeps its space).
std::string normalizedBlankRuns(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (!isBlank(text[i])) {
            result += text[i++];
            continue;
        }
        auto const begin = i;
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        auto const next = i < text.size() ? text[i] : '\0';
        bool const beforeFullStop = next == '.'
            && (i + 1 == text.size()
                || !(text::isLetter(characterAt(text, i + 1)) || text::isNumber(characterAt(text, i + 1))
                    || text[i + 1] == '_'));
        if (next == '\n' || next == ',' || beforeFullStop) {
            continue;
        }
        auto const previous = characterBefore(text, begin);
        if (i - begin >= 2 && !previous.empty() && !text::isWhitespace(previous)) {
            result += ' ';
        } else {
            result.append(text.substr(begin, i - begin));
        }
    }
    return result;
}

// One ordinary space between a letter or digit and a following ";", ":", "!" or "?" that ends a word.
std::string withSpaceBeforeHighPunctuation(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const c = text[i];
        if (c == ';' || c == ':' || c == '!' || c == '?') {
            auto const previous = characterBefore(text, i);
            auto const next = i + 1 < text.size() ? characterAt(text, i + 1) : std::string_view();
            if (!previous.empty() && (text::isLetter(previous) || text::isNumber(previous))
                && (next.empty() || text::isWhitespace(next))) {
                result += ' ';
            }
        }
        result += c;
    }
    return result;
}

} // namespace

std::vector<Token> tokenize(std::string_view text) { return tokenized(text).tokens; }

std::string trailingSeparator(std::string_view text) { return tokenized(text).trailingSeparator; }

std::string rebuild(std::vector<Token> const& tokens, std::string_view trailingSeparator)
{
    std::string result;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        result += (i > 0 && tokens[i].separator.empty()) ? std::string_view(" ") : tokens[i].separator;
        result += tokens[i].text;
    }
    result += trailingSeparator;
    return result;
}

std::string stripFillers(std::string_view text, std::string_view languageIdentifier)
{
    auto const ranges = fillerRanges(text, languageIdentifier);
    if (ranges.empty()) {
        return std::string(text);
    }
    std::string result;
    std::size_t copied = 0;
    bool capitalizeNext = false;
    auto const append = [&](std::string_view piece) {
        auto const first = piece.find_first_not_of(" \t");
        if (capitalizeNext && first != std::string_view::npos) {
            auto const letter = text::CharacterView(piece.substr(first))[0];
            result.append(piece.substr(0, first)).append(text::uppercased(letter));
            piece.remove_prefix(first + letter.size());
            capitalizeNext = false;
        }
        result.append(piece);
    };
    for (auto const& range : ranges) {
        append(text.substr(copied, range.begin - copied));
        // «Euh, je pense que oui.» opens with a capital once the filler has gone.
        auto const filler = text.substr(range.begin, range.end - range.begin);
        auto const wordAt = filler.find_first_not_of(" \t,.");
        if (wordAt != std::string_view::npos && isUpperAscii(filler[wordAt])
            && opensSentence(text.substr(0, range.begin))) {
            capitalizeNext = true;
        }
        copied = range.end;
    }
    append(text.substr(copied));
    return result;
}

std::size_t numberOfFillers(std::string_view text, std::string_view languageIdentifier)
{
    return fillerRanges(text, languageIdentifier).size();
}

std::string collapseRepetitions(std::string_view text)
{
    auto words = tokenized(text);
    if (words.tokens.size() < 2) {
        return std::string(text);
    }
    RepetitionTokens working;
    working.caseFolded.reserve(words.tokens.size());
    working.order.reserve(words.tokens.size());
    for (std::size_t i = 0; i < words.tokens.size(); ++i) {
        working.caseFolded.push_back(caseFolded(words.tokens[i].text));
        working.order.push_back(i);
    }
    working.tokens = std::move(words.tokens);
    if (working.order.size() >= 4) {
        collapsePass(working, 2);
    }
    collapsePass(working, 1);
    std::vector<Token> kept;
    kept.reserve(working.order.size());
    for (auto const index : working.order) {
        kept.push_back(std::move(working.tokens[index]));
    }
    return rebuild(kept, words.trailingSeparator);
}

std::string applySpokenCorrections(std::string_view text)
{
    std::string result;
    for (auto const& sentence : splitSentences(text)) {
        result += correctSentence(sentence);
    }
    return result;
}

bool isFrenchLanguage(std::string_view languageIdentifier)
{
    auto const lowered = text::lowercased(languageIdentifier);
    auto const start = lowered.find_first_not_of("-_");
    if (start == std::string::npos) {
        return false;
    }
    return lowered.substr(start, lowered.find_first_of("-_", start) - start) == "fr";
}

std::string normalizeSpacing(std::string_view text, std::string_view languageIdentifier)
{
    auto result = normalizedBlankRuns(text);
    if (isFrenchLanguage(languageIdentifier)) {
        result = withSpaceBeforeHighPunctuation(result);
    }
    return text::trimmingWhitespaceAndNewlines(result);
}

std::string formatNumberedList(std::string_view text)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',' || text[i] == ';' || text[i] == '\n') {
            auto item = text::trimmingWhitespaceAndNewlines(text.substr(start, i - start));
            if (!item.empty()) {
                items.push_back(std::move(item));
            }
            start = i + 1;
        }
    }
    if (items.size() < 2) {
        return std::string(text);
    }
    std::string result;
    for (std::size_t i = 0; i < items.size(); ++i) {
        result.append(i == 0 ? "" : "\n").append(std::to_string(i + 1)).append(". ").append(items[i]);
    }
    return result;
}

std::string removeLastSentence(std::string_view text)
{
    auto trimmed = text::trimmingWhitespaceAndNewlines(text);
    if (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == '!' || trimmed.back() == '?')) {
        trimmed.pop_back();
    }
    auto const last = trimmed.find_last_of(".!?");
    if (last == std::string::npos) {
        return {};
    }
    return text::trimmingWhitespaceAndNewlines(std::string_view(trimmed).substr(0, last + 1));
}

std::string insertParagraphBreaks(std::string_view text, int every)
{
    if (every < 1) {
        return std::string(text);
    }
    Characters const characters(text);
    std::string result;
    result.reserve(text.size() + 16);
    int count = 0;
    for (std::size_t i = 0; i < characters.count(); ++i) {
        result += characters[i];
        if (characters[i] != "." && characters[i] != "!" && characters[i] != "?") {
            continue;
        }
        auto runEnd = i + 1;
        while (runEnd < characters.count() && text::isWhitespace(characters[runEnd])) {
            ++runEnd;
        }
        if (!isSentenceEndAt(characters, i, runEnd - i - 1)) {
            continue;
        }
        auto const run = characters.slice(i + 1, runEnd);
        if (runEnd == characters.count()) {
            result += run;
            break;
        }
        result += paragraphSeparator(run, ++count, every);
        i = runEnd - 1;
    }
    return result;
}

} // namespace lumora::VoiceTextFormatter
