/*
 * Converts key names between camelCase and snake_case. Both directions first cut off the outer
 * underscores, rewrite what lies between them and then put the outer ones back. The two are not
 * exact inverses: "workspaceID" becomes "workspace_id", which comes back as "workspaceId".
 */
#include "platform/json/SnakeCaseKeys.hpp"

namespace lumora::json {

namespace {

// ASCII only: keys are identifiers, and other bytes must pass through untouched.
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char toLower(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char toUpper(char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// Views into the caller's key, without copies, so they are valid only as long as its characters
// are.
struct Parts {
    std::string_view leading;
    std::string_view middle;
    std::string_view trailing;
};

// Splits off the leading and trailing underscores, which both conversions keep.
Parts splitUnderscores(std::string_view key)
{
    auto const first = key.find_first_not_of('_');
    // An empty key or one made only of underscores goes whole into leading; middle is then empty
    // and both conversions return the key unchanged.
    if (first == std::string_view::npos) {
        return { key, {}, {} };
    }
    auto const last = key.find_last_not_of('_');
    return { key.substr(0, first), key.substr(first, last + 1 - first), key.substr(last + 1) };
}

} // namespace

std::string snakeCaseKey(std::string_view camelCase)
{
    auto const [leading, middle, trailing] = splitUnderscores(camelCase);
    std::string result(leading);
    for (std::size_t i = 0; i < middle.size(); ++i) {
        char const c = middle[i];
        if (isUpper(c) && i > 0) {
            char const previous = middle[i - 1];
            // In "myURLValue", V follows a capital and precedes "a", so it starts a word; R also
            // follows a capital but precedes L, so it does not.
            bool const endsAcronym = isUpper(previous) && i + 1 < middle.size() && isLower(middle[i + 1]);
            if ((isLower(previous) || isDigit(previous) || endsAcronym) && result.back() != '_') {
                result += '_';
            }
        }
        result += toLower(c);
    }
    result += trailing;
    return result;
}

std::string camelCaseKey(std::string_view snakeCase)
{
    auto const [leading, middle, trailing] = splitUnderscores(snakeCase);
    if (middle.find('_') == std::string_view::npos) {
        return std::string(snakeCase);
    }
    std::string result(leading);
    bool firstWord = true;
    std::size_t start = 0;
    // The last word sets end to middle.size(), so start becomes one more than that and the loop
    // stops.
    while (start <= middle.size()) {
        auto end = middle.find('_', start);
        if (end == std::string_view::npos) {
            end = middle.size();
        }
        auto const word = middle.substr(start, end - start);
        // "a__b" yields an empty word between the two underscores; skipping it gives "aB".
        if (!word.empty()) {
            if (firstWord) {
                result += word;
                firstWord = false;
            } else {
                result += toUpper(word.front());
                for (char c : word.substr(1)) {
                    result += toLower(c);
                }
            }
        }
        start = end + 1;
    }
    result += trailing;
    return result;
}

} // namespace lumora::json
