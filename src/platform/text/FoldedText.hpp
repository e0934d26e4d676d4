#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/TextFolding.hpp"
#include "platform/text/TextRange.hpp"

namespace lumora::text {

// A text folded once (case, and diacritics on request, with the locale's rules) for repeated searches that
// answer ranges of the original text. Occurrences start and end on whole characters of the original, so
// "e" never matches the start of "e" + combining accent. Immutable once built; safe to share between threads.
class FoldedText {
public:
    FoldedText(std::string_view text, Folding folding, std::string_view localeId = {});

    // The first occurrence of `needle` that starts at or after byte `from` of the original text.
    // An empty needle, or one that folds to nothing, is never found.
    std::optional<TextRange> find(std::string_view needle, std::size_t from = 0) const;
    // The same search for a needle folded once by foldNeedle with this text's folding and locale, for searching many
    // texts for one needle.
    std::optional<TextRange> findFolded(std::string_view foldedNeedle, std::size_t from = 0) const;
    static std::string foldNeedle(std::string_view needle, Folding folding, std::string_view localeId = {});

    // The folded text findFolded searches: every occurrence it finds lies in it.
    std::string const& folded() const { return folded_; }
    // Byte offsets of the character boundaries of the original text, 0 and its size included.
    std::vector<std::size_t> const& characterBoundaries() const { return originalStarts_; }

private:
    Folding folding_;
    std::string localeId_;
    std::string folded_;
    std::vector<std::size_t> originalStarts_; // per character, then the end
    std::vector<std::size_t> foldedStarts_; // where each character's folded form starts in folded_, then the end
};

} // namespace lumora::text
