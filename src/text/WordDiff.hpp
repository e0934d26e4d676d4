#pragma once

// Word-by-word comparison of an earlier and a later text, as runs of unchanged, inserted and removed words.
// Pure functions, callable from any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora {

// One run of consecutive words of the same kind.
struct TextDiffSegment {
    enum class Kind { unchanged, inserted, removed };

    Kind kind = Kind::unchanged;
    std::vector<std::string> words;
    std::string text; // the first word, then each further word with its separator
    int position = 0; // index in the segment list

    // "position:kind", such as "3:inserted".
    std::string id() const;

    friend bool operator==(TextDiffSegment const&, TextDiffSegment const&) = default;
};

std::string_view rawValue(TextDiffSegment::Kind kind);

namespace WordDiff {

// A word (a run of non-whitespace characters) with the whitespace before it.
struct Token {
    std::string separator;
    std::string word;

    friend bool operator==(Token const&, Token const&) = default;
};

struct Operation {
    enum class Kind { keep, insert, remove };

    Kind kind = Kind::keep;
    Token token; // the later text's token for keep and insert, the earlier one's for remove

    friend bool operator==(Operation const&, Operation const&) = default;
};

// A middle longer than this, on either side, is shown as removed then inserted without alignment.
inline constexpr std::size_t maximumAlignedWords = 1200;

std::vector<Token> tokenize(std::string_view text);
std::vector<Operation> operations(std::vector<Token> const& earlier, std::vector<Token> const& later);
std::vector<TextDiffSegment> groupRuns(std::vector<Operation> const& operations);
// What a page shows: no segments when both texts hold no word, otherwise the grouped operations.
std::vector<TextDiffSegment> segments(std::string_view earlier, std::string_view later);
// The words inserted and the words removed over all the segments.
std::pair<std::int64_t, std::int64_t> changedWordCounts(std::vector<TextDiffSegment> const& segments);

} // namespace WordDiff

} // namespace lumora
