/*
 * Fits the start and the end of a text to what already stands before the insertion point. The two
 * entry points are independent and share no state: each returns a new string, equal to its input
 * when no rule applies. The start is judged character by character, once the preceding text is
 * known to be blank, to end a sentence or to leave one open. The end is judged on bytes, from the
 * writing style, the application category and the current line.
 */
#include "text/InsertionTailRules.hpp"

#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora::InsertionTailRules {

namespace {

bool isTerminator(std::string_view character)
{
    return character == "." || character == "!" || character == "?" || character == "…";
}

// The pair "\r\n" is listed besides its two halves, since a carriage return and its line feed can
// come as one character.
bool isLineBreak(std::string_view character)
{
    for (std::string_view const breaking : { "\n", "\r", "\r\n", "\u2028", "\u2029", "\u0085", "\v", "\f" }) {
        if (character == breaking) {
            return true;
        }
    }
    return false;
}

// Hyphens, underscores and both apostrophes belong to the word, so "Jean-Pierre" or "l'Europe" is
// compared whole with the protected words.
bool isLeadingWordCharacter(std::string_view character)
{
    return text::isLetter(character) || text::isNumber(character) || character == "-" || character == "_"
        || character == "'" || character == "’";
}

// Whether the text before the insertion point ends with a sentence's punctuation or a line break, the spaces after
// them aside: what follows begins a sentence.
bool endsASentence(std::string_view precedingText)
{
    text::CharacterView const characters(precedingText);
    auto end = characters.count();
    // The walk goes backwards: "Done. " ends a sentence by its full stop, "wait\n  " by its line
    // break. Blank text without a break brings `end` to 0 and gives false.
    while (end > 0 && text::isWhitespace(characters[end - 1])) {
        if (isLineBreak(characters[--end])) {
            return true;
        }
    }
    return end > 0 && isTerminator(characters[end - 1]);
}

// Whether nothing but spaces comes before the insertion point, or a finished sentence or line: a capital stays.
bool startsAfresh(std::string_view precedingText)
{
    text::CharacterView const characters(precedingText);
    for (std::size_t i = 0; i < characters.count(); ++i) {
        if (!text::isWhitespace(characters[i])) {
            return endsASentence(precedingText);
        }
    }
    return true;
}

// The set is ordered by exact spelling, so a match that ignores case and diacritics needs a scan
// instead of a lookup.
bool isProtected(std::string_view word, std::set<std::string> const& protectedWords)
{
    for (auto const& candidate : protectedWords) {
        if (text::compareInsensitive(word, candidate, text::Folding::caseAndDiacritics) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string firstLetter(
    std::string_view text, std::string_view precedingText, std::set<std::string> const& protectedWords)
{
    text::CharacterView const characters(text);
    if (startsAfresh(precedingText)) {
        // A recogniser's lower-case words after a finished sentence begin the next one.
        std::size_t first = 0;
        while (first < characters.count() && text::isWhitespace(characters[first])) {
            ++first;
        }
        // A capital is added only after a finished sentence or line: when the preceding text is
        // empty or just spaces, the text stays as it came.
        if (!endsASentence(precedingText) || first == characters.count() || !text::isLetter(characters[first])
            || text::isUppercaseLetter(characters[first])) {
            return std::string(text);
        }
        std::size_t end = first;
        while (end < characters.count() && isLeadingWordCharacter(characters[end])) {
            ++end;
        }
        if (isProtected(characters.slice(first, end), protectedWords)) {
            return std::string(text);
        }
        return std::string(characters.slice(0, first)) + text::uppercased(characters[first])
            + std::string(characters.slice(first + 1, characters.count()));
    }
    std::size_t length = 0;
    while (length < characters.count() && isLeadingWordCharacter(characters[length])) {
        ++length;
    }
    auto const word = characters.slice(0, length);
    // A text that opens with a space has no leading word here and is returned unchanged.
    if (length == 0 || isProtected(word, protectedWords)) {
        return std::string(text);
    }
    // One capital alone is no acronym: "NASA" stays, while "A" becomes "a".
    bool acronym = length > 1;
    for (std::size_t i = 0; acronym && i < length; ++i) {
        acronym = text::isLetter(characters[i]) && text::isUppercaseLetter(characters[i]);
    }
    if (acronym || (length < characters.count() && characters[length] == ".")) {
        return std::string(text);
    }
    // The word may open with an apostrophe or a digit, so its first letter is searched for; "42"
    // has none and falls through.
    for (std::size_t i = 0; i < length; ++i) {
        if (text::isLetter(characters[i])) {
            return std::string(characters.slice(0, i)) + text::lowercased(characters[i])
                + std::string(characters.slice(i + 1, characters.count()));
        }
    }
    return std::string(text);
}

std::string finalPeriod(std::string_view text, std::string_view precedingText, WritingStyle style,
    std::optional<ApplicationCategory> category)
{
    if (!text.ends_with(".") || text.ends_with("..")) {
        return std::string(text);
    }
    bool const messaging = category == ApplicationCategory::messaging;
    bool const casual = style == WritingStyle::veryCasual || style == WritingStyle::casual;
    if (!messaging && !casual) {
        return std::string(text);
    }
    // Messaging sets the limit whatever the style; very casual elsewhere leaves it unset, which
    // means no limit.
    std::optional<int> limit;
    if (messaging) {
        limit = 2;
    } else if (style == WritingStyle::casual) {
        limit = 10;
    }
    auto const lineStart = precedingText.rfind('\n');
    auto const line = lineStart == std::string_view::npos ? precedingText : precedingText.substr(lineStart + 1);
    // `find_first_of` compares single bytes, so the multi-byte "…" needs its own search.
    if (line.find_first_of(".!?") != std::string_view::npos || line.find("…") != std::string_view::npos) {
        return std::string(text);
    }
    int sentences = 0;
    // A run of marks counts once, and the final period counts too: "Ok. Really?! Yes." gives 3, so
    // messaging keeps the period and casual drops it.
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool const mark = text[i] == '.' || text[i] == '!' || text[i] == '?';
        bool const previousMark = i > 0 && (text[i - 1] == '.' || text[i - 1] == '!' || text[i - 1] == '?');
        sentences += (mark && !previousMark) ? 1 : 0;
    }
    if (!limit || sentences <= *limit) {
        return std::string(text.substr(0, text.size() - 1));
    }
    return std::string(text);
}

} // namespace lumora::InsertionTailRules
