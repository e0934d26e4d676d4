/*
 * Cuts text into words and joins them again as an identifier. Two patterns first put spaces at
 * case changes, then a scan collects runs of letters and digits and drops everything between them.
 * The camel, snake and kebab forms all start from that word list, so they agree on where words
 * begin and end.
 */
#include "text/IdentifierCase.hpp"

#include <optional>

#include "platform/text/Characters.hpp"
#include "platform/text/RegularExpression.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora::IdentifierCase {

namespace {

using text::RegularExpression;

RegularExpression const& lowerToUpper()
{
    static RegularExpression const pattern = RegularExpression::create("([a-z0-9])([A-Z])");
    return pattern;
}

RegularExpression const& capitalsBeforeWord()
{
    // The first group is greedy but must leave one capital for the second: "JSONResponse" splits
    // into "JSON" and "Response", not after the "R".
    static RegularExpression const pattern = RegularExpression::create("([A-Z]+)([A-Z][a-z])");
    return pattern;
}

bool isWordCharacter(std::string_view character) { return text::isLetter(character) || text::isNumber(character); }

} // namespace

std::vector<std::string> words(std::string_view in)
{
    // "parseJSONResponse" becomes "parse JSONResponse" with the inner call and "parse JSON
    // Response" with the outer one.
    auto const spaced = capitalsBeforeWord().replacingMatches(lowerToUpper().replacingMatches(in, "$1 $2"), "$1 $2");
    text::CharacterView const characters(spaced);
    std::vector<std::string> result;
    std::optional<std::size_t> start;
    // Runs one step past the last character, where inWord is false, so that a word reaching the
    // end of the text is closed too.
    for (std::size_t index = 0; index <= characters.count(); ++index) {
        bool const inWord = index < characters.count() && isWordCharacter(characters[index]);
        if (inWord && !start) {
            start = index;
        } else if (!inWord && start) {
            result.emplace_back(characters.slice(*start, index));
            start.reset();
        }
    }
    return result;
}

std::string camelCase(std::string_view text)
{
    auto const parts = words(text);
    if (parts.empty()) {
        return {};
    }
    auto result = text::lowercased(parts.front());
    for (std::size_t index = 1; index < parts.size(); ++index) {
        // Parts are never empty, so there is a first character to raise. The rest is lowered,
        // which turns "parse JSON" into "parseJson".
        text::CharacterView const characters(parts[index]);
        result += text::uppercased(characters.slice(0, 1));
        result += text::lowercased(characters.slice(1, characters.count()));
    }
    return result;
}

std::string joinedLowercased(std::vector<std::string> const& words, std::string_view separator)
{
    std::string result;
    for (auto const& word : words) {
        if (!result.empty()) {
            result += separator;
        }
        result += text::lowercased(word);
    }
    return result;
}

std::string snakeCase(std::string_view text) { return joinedLowercased(words(text), "_"); }

std::string kebabCase(std::string_view text) { return joinedLowercased(words(text), "-"); }

} // namespace lumora::IdentifierCase
