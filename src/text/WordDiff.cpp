/*
 * Compares two texts word by word and reports the result as runs of unchanged, inserted and
 * removed words. Each text is cut into tokens, the two token lists become a single ordered list of
 * keep, insert and remove operations, and neighbouring operations of one kind are merged into
 * segments. Equality looks at the word alone, so a change of whitespace is not a difference, and
 * kept words carry the later text's whitespace. The quadratic alignment runs only on what is left
 * between the common beginning and the common end, and only up to a size limit.
 */
#include "text/WordDiff.hpp"

#include <cstdint>

#include "platform/text/Characters.hpp"

namespace lumora {

std::string_view rawValue(TextDiffSegment::Kind kind)
{
    switch (kind) {
    case TextDiffSegment::Kind::unchanged:
        return "unchanged";
    case TextDiffSegment::Kind::inserted:
        return "inserted";
    case TextDiffSegment::Kind::removed:
        return "removed";
    }
    return "unchanged";
}

std::string TextDiffSegment::id() const { return std::to_string(position) + ":" + std::string(rawValue(kind)); }

namespace WordDiff {

namespace {

using OperationKind = Operation::Kind;
using Tokens = std::vector<Token>;

void appendAll(
    std::vector<Operation>& result, OperationKind kind, Tokens const& tokens, std::size_t from, std::size_t to)
{
    for (auto i = from; i < to; ++i) {
        result.push_back({ kind, tokens[i] });
    }
}

// Longest-common-subsequence alignment of earlier[from, from + a) against later[from, from + b).
void alignMiddle(std::vector<Operation>& result, Tokens const& earlier, Tokens const& later, std::size_t from,
    std::size_t a, std::size_t b)
{
    auto const width = b + 1;
    // Cell (i, j) holds the length of the longest common subsequence of the words from i and from
    // j to the end of the middle. The extra row and column stay 0 and stand for an exhausted side.
    // At the 1200-word limit this is 1201 x 1201 cells, about 5.8 MB.
    std::vector<std::int32_t> table((a + 1) * width, 0);
    auto const at = [&](std::size_t i, std::size_t j) -> std::int32_t& { return table[i * width + j]; };
    auto const same = [&](std::size_t i, std::size_t j) { return earlier[from + i].word == later[from + j].word; };
    // Filled from the end backwards, since each cell reads the row below and the cell to its
    // right.
    for (auto i = a; i-- > 0;) {
        for (auto j = b; j-- > 0;) {
            at(i, j) = same(i, j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    // Walks forward, dropping the word whose loss keeps the longer match. For "a b c" against "b
    // d" it removes a, keeps b, then removes c on a tie and leaves d to be appended below. Ties go
    // to removal, so a replaced word shows its old form before its new one.
    while (i < a && j < b) {
        if (same(i, j)) {
            result.push_back({ OperationKind::keep, later[from + j] });
            ++i;
            ++j;
        } else if (at(i + 1, j) < at(i, j + 1)) {
            result.push_back({ OperationKind::insert, later[from + j++] });
        } else {
            result.push_back({ OperationKind::remove, earlier[from + i++] });
        }
    }
    appendAll(result, OperationKind::remove, earlier, from + i, from + a);
    appendAll(result, OperationKind::insert, later, from + j, from + b);
}

TextDiffSegment::Kind segmentKind(OperationKind kind)
{
    switch (kind) {
    case OperationKind::keep:
        return TextDiffSegment::Kind::unchanged;
    case OperationKind::insert:
        return TextDiffSegment::Kind::inserted;
    case OperationKind::remove:
        return TextDiffSegment::Kind::removed;
    }
    return TextDiffSegment::Kind::unchanged;
}

} // namespace

std::vector<Token> tokenize(std::string_view text)
{
    std::vector<Token> tokens;
    std::string separator;
    std::string word;
    text::CharacterView const characters(text);
    for (std::size_t i = 0; i < characters.count(); ++i) {
        auto const character = characters[i];
        if (!text::isWhitespace(character)) {
            word += character;
            continue;
        }
        if (!word.empty()) {
            tokens.push_back({ std::move(separator), std::move(word) });
            // A moved-from string has an unspecified value, so both are cleared before reuse.
            separator.clear();
            word.clear();
        }
        separator += character;
    }
    // Whitespace after the last word belongs to no token and is dropped.
    if (!word.empty()) {
        tokens.push_back({ std::move(separator), std::move(word) });
    }
    return tokens;
}

// "le chat noir dort" against "le chien noir dort" has prefix 1 and suffix 2, leaving one word on
// each side: keep le, remove chat, insert chien, keep noir and dort.
std::vector<Operation> operations(std::vector<Token> const& earlier, std::vector<Token> const& later)
{
    auto const n = earlier.size();
    auto const m = later.size();
    std::size_t prefix = 0;
    while (prefix < n && prefix < m && earlier[prefix].word == later[prefix].word) {
        ++prefix;
    }
    std::size_t suffix = 0;
    // Bounded by what the prefix left, so no word is counted twice: "a a" against "a" gives prefix
    // 1, suffix 0 and one removal.
    while (suffix < n - prefix && suffix < m - prefix && earlier[n - 1 - suffix].word == later[m - 1 - suffix].word) {
        ++suffix;
    }
    std::vector<Operation> result;
    result.reserve(n + m);
    appendAll(result, OperationKind::keep, later, 0, prefix);
    auto const a = n - prefix - suffix;
    auto const b = m - prefix - suffix;
    // Also covers identical texts, where b is 0 too and nothing is inserted.
    if (a == 0) {
        appendAll(result, OperationKind::insert, later, prefix, prefix + b);
    } else if (b == 0) {
        appendAll(result, OperationKind::remove, earlier, prefix, prefix + a);
    } else if (a > maximumAlignedWords || b > maximumAlignedWords) {
        appendAll(result, OperationKind::remove, earlier, prefix, prefix + a);
        appendAll(result, OperationKind::insert, later, prefix, prefix + b);
    } else {
        alignMiddle(result, earlier, later, prefix, a, b);
    }
    appendAll(result, OperationKind::keep, later, m - suffix, m);
    return result;
}

std::vector<TextDiffSegment> groupRuns(std::vector<Operation> const& operations)
{
    std::vector<TextDiffSegment> segments;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        auto const& operation = operations[i];
        if (i == 0 || operation.kind != operations[i - 1].kind) {
            // The run's first separator is left out of its text, and the list size before the push
            // becomes the segment's position.
            segments.push_back(
                { segmentKind(operation.kind), {}, operation.token.word, static_cast<int>(segments.size()) });
        } else {
            segments.back().text += operation.token.separator + operation.token.word;
        }
        segments.back().words.push_back(operation.token.word);
    }
    return segments;
}

std::vector<TextDiffSegment> segments(std::string_view earlier, std::string_view later)
{
    auto const earlierTokens = tokenize(earlier);
    auto const laterTokens = tokenize(later);
    if (earlierTokens.empty() && laterTokens.empty()) {
        return {};
    }
    return groupRuns(operations(earlierTokens, laterTokens));
}

// Returns inserted words first, removed words second; a replaced word counts once in each.
std::pair<std::int64_t, std::int64_t> changedWordCounts(std::vector<TextDiffSegment> const& segments)
{
    std::pair<std::int64_t, std::int64_t> counts { 0, 0 };
    for (auto const& segment : segments) {
        auto const words = static_cast<std::int64_t>(segment.words.size());
        if (segment.kind == TextDiffSegment::Kind::inserted) {
            counts.first += words;
        } else if (segment.kind == TextDiffSegment::Kind::removed) {
            counts.second += words;
        }
    }
    return counts;
}

} // namespace WordDiff

} // namespace lumora
