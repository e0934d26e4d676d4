#pragma once

#include <bitset>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace velquor::detail {

// Characters in the sense of the commit layer: extended grapheme clusters of UTF-8 text, equal when canonically
// equivalent, white space when their first scalar has the White_Space property. A malformed byte is a character of
// its own, never a mark nor white space. Positions are byte offsets.

// The byte range [first, second) of a character.
using CharacterRange = std::pair<std::size_t, std::size_t>;

// A set of marks, each kept decomposed once. Answers from one thread at a time (it remembers which scalars can begin
// a mark).
class MarkSet {
public:
    // Throws std::invalid_argument for an element that is not exactly one well-formed character.
    explicit MarkSet(std::set<std::string> const& marks);

    bool empty() const noexcept { return decomposed_.empty(); }
    // The last character of `text` that is one of the marks, found from the end.
    std::optional<CharacterRange> lastMark(std::string_view text) const;
    // Whether `character` (one character) is one of the marks.
    bool contains(std::string_view character) const;

private:
    // Whether a character whose first scalar is `scalar` could be canonically equivalent to a mark.
    bool mayBeginMark(char32_t scalar) const;

    std::unordered_set<std::string> decomposed_;
    // The first scalars of the decomposed marks, the ASCII ones also as bits.
    std::unordered_set<char32_t> firstScalars_;
    std::bitset<128> asciiFirstScalars_;
    // Some decomposed mark begins with a combining mark, which canonical reordering can move.
    bool marksBeginWithNonStarter_ = false;
    mutable std::unordered_map<char32_t, bool> mayBegin_;
};

// The end of the run of white-space characters that starts at `from` (`from` itself when none is there).
std::size_t whiteSpaceRunEnd(std::string_view text, std::size_t from);

// Whether the last character of `text` is white space (false for an empty text).
bool endsWithWhiteSpace(std::string_view text);

// Whether two characters are canonically equivalent.
bool equivalentCharacters(std::string_view a, std::string_view b);

} // namespace velquor::detail
