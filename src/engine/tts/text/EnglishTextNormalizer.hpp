#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::text {
class RegularExpression;
}

namespace velquor {

// Turns the numbers of an English text into words before it is phonemized: clock times with am or pm, decimals,
// ordinals, digit strings with a leading zero, then the remaining integers. Stateless; any thread.
class EnglishTextNormalizer {
public:
    EnglishTextNormalizer() = delete;

    // Never fails: a number that cannot be read as words stays as written.
    static std::string normalize(std::string_view text);

    // Given the texts of a match's groups (0 the whole match; empty for a group that took no part), the replacement,
    // or none to keep the match.
    using Transform = std::function<std::optional<std::string>(std::vector<std::string> const& groups)>;

    // Every match of `pattern` replaced by what `transform` gives for it; the groups come from the text as passed.
    static std::string replaceMatches(
        lumora::text::RegularExpression const& pattern, std::string_view text, Transform const& transform);
};

} // namespace velquor
