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

std::string folded(std::string_view word) { return text::foldCaseAndDiacritics(word); }

struct CorrectionMarker {
    std::vector<std::string> tokens;
    bool requiresLeadingComma = false;
    std::optional<std::string> refusedNextToken;
};

RegularExpression const& fillerPattern()
{
    static auto const pattern = [] {
        std::string fillers;
        for (auto const* filler : { "euh+", "heu+", "hein", "hum+", "uh+", "um+" }) {
            fillers += (fillers.empty() ? "" : "|") + std::string(filler);
        }
        return RegularExpression::create(
            "\\b(?:" + fillers + ")\\b[,.]?", RegularExpression::Matching::caseInsensitive);
    }();
    return pattern;
}

std::set<std::string, std::less<>> const& repetitionExemptions()
{
    static std::set<std::string, std::less<>> const words { "nous", "vous", "tres", "non", "oui", "si", "plus", "ah",
        "oh", "he", "ha", "chut", "that", "had", "is", "no", "yes", "very", "who" };
    return words;
}

std::vector<CorrectionMarker> const& correctionMarkers()
{
    static std::vector<CorrectionMarker> const markers {
        { { "non", "plutot" }, false, std::nullopt },
        { { "non", "pardon" }, false, std::nullopt },
        { { "enfin", "non" }, false, std::nullopt },
        { { "je", "veux", "dire" }, false, "que" },
        { { "je", "voulais", "dire" }, false, "que" },
        { { "no", "rather" }, false, std::nullopt },
        { { "no", "wait" }, false, std::nullopt },
        { { "i", "mean" }, true, std::nullopt },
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

bool isAllNumbers(std::string_view text)
{
    Characters const characters(text);
    for (std::size_t i = 0; i < characters.count(); ++i) {
        if (!text::isNumber(characters[i])) {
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

    Token const& at(std::size_t position) const { return tokens[order[position]]; }
    std::string const& foldedAt(std::size_t position) const { return caseFolded[order[position]]; }
};

bool isRepeatedPhrase(RepetitionTokens const& tokens, std::size_t start, std::size_t length)
{
    for (std::size_t k = 0; k < length; ++k) {
        auto const& first = tokens.at(start + k);
        auto const& second = tokens.at(start + length + k);
        if (tokens.foldedAt(start + k) != tokens.foldedAt(start + length + k) || text::graphemeCount(first.text) < 2
            || isAllNumbers(first.text)) {
            return false;
        }
        if (second.separator.empty() || !isAllWhitespace(second.separator)) {
            return false;
        }
        if (k >= 1 && !isAllWhitespace(first.separator)) {
            return false;
        }
        if (length == 1 && repetitionExemptions().contains(folded(first.text))) {
            return false;
        }
    }
    return true;
}

void collapsePass(RepetitionTokens& tokens, std::size_t length)
{
    std::size_t i = 0;
    while (tokens.order.size() >= i + 2 * length) {
        if (isRepeatedPhrase(tokens, i, length)) {
            auto const from = tokens.order.begin() + static_cast<std::ptrdiff_t>(i + length);
            tokens.order.erase(from, from + static_cast<std::ptrdiff_t>(length));
        } else {
            ++i;
        }
    }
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
        if (foldedTexts[at + k] != marker.tokens[k]) {
            return false;
        }
    }
    if (marker.requiresLeadingComma && tokens[at].separator.find(',') == std::string::npos) {
        return false;
    }
    return !(
        marker.refusedNextToken && at + count < tokens.size() && foldedTexts[at + count] == *marker.refusedNextToken);
}

// The first marker match: its position and word count.
std::optional<std::pair<std::size_t, std::size_t>> firstMarker(
    std::vector<Token> const& tokens, std::vector<std::string> const& foldedTexts)
{
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        for (auto const& marker : correctionMarkers()) {
            if (markerMatches(marker, tokens, foldedTexts, at)) {
                return std::pair(at, marker.tokens.size());
            }
        }
    }
    return std::nullopt;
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
        auto const [at, markerLength] = *found;
        auto const replacementLength = tokens.size() - at - markerLength;
        if (replacementLength < 1 || replacementLength > 6 || at < replacementLength) {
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

std::string stripFillers(std::string_view text) { return fillerPattern().replacingMatches(text, ""); }

std::size_t numberOfFillers(std::string_view text) { return fillerPattern().numberOfMatches(text); }

std::string collapseRepetitions(std::string_view text)
{
    auto words = tokenized(text);
    if (words.tokens.size() < 2) {
        return std::string(text);
    }
    RepetitionTokens working;
    for (std::size_t i = 0; i < words.tokens.size(); ++i) {
        working.caseFolded.push_back(text::foldCase(words.tokens[i].text));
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
    static auto const blankRuns = RegularExpression::create("(\\S)[ \\t]{2,}");
    static auto const blanksBeforeNewline = RegularExpression::create("[ \\t]+\\n");
    static auto const blanksBeforeMark = RegularExpression::create("[ \\t]+([,.])");
    static auto const highPunctuation = RegularExpression::create("([\\p{L}\\p{N}])([;:!?])(?=\\s|$)");
    auto result = blankRuns.replacingMatches(text, "$1 ");
    result = blanksBeforeNewline.replacingMatches(result, "\n");
    result = blanksBeforeMark.replacingMatches(result, "$1");
    if (isFrenchLanguage(languageIdentifier)) {
        result = highPunctuation.replacingMatches(result, "$1 $2");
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
        result += (i == 0 ? "" : "\n") + std::to_string(i + 1) + ". " + items[i];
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
