#pragma once

// Regular expressions in ICU syntax (\b, \p{L}, \p{Script=Cyrillic}, lookbehind, $1 templates) over UTF-8 texts.
// An expression is immutable once compiled and may be used from any number of threads at once.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/TextRange.hpp"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace lumora::text {

class RegularExpression {
public:
    enum class Matching {
        caseSensitive,
        caseInsensitive,
    };

    // One match: the whole match and each capture group (absent when the group took no part).
    struct Match {
        TextRange range;
        std::vector<std::optional<TextRange>> groups; // groups[0] is the capture group 1
    };

    // Throws TextError::invalidPattern naming the pattern when ICU refuses it.
    static RegularExpression create(std::string_view pattern, Matching matching = Matching::caseSensitive);

    // The pattern that matches `literal` and nothing else.
    static std::string escapedPattern(std::string_view literal);
    // The replacement template that writes `literal` as it stands ("$" and "\" quoted).
    static std::string escapedTemplate(std::string_view literal);

    std::string const& pattern() const { return source_; }

    // Every non-overlapping match, in order; ranges are byte offsets of `text`.
    std::vector<Match> matches(std::string_view text) const;
    std::size_t numberOfMatches(std::string_view text) const;
    std::optional<Match> firstMatch(std::string_view text) const;
    // Whether the expression matches all of `text`.
    bool matchesWhole(std::string_view text) const;
    // Every match replaced by `replacementTemplate`, in which $n stands for capture group n.
    std::string replacingMatches(std::string_view text, std::string_view replacementTemplate) const;

private:
    RegularExpression(std::string source, std::shared_ptr<icu::RegexPattern const> compiled);

    std::string source_;
    std::shared_ptr<icu::RegexPattern const> compiled_;
};

} // namespace lumora::text
