#pragma once

#include "engine/vocabulary/CustomVocabularyTerm.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// A Burkhard-Keller tree over the lower-cased texts of vocabulary terms under the edit distance over characters:
// which terms lie within k edits of a word, without comparing the word with every term. Immutable once built:
// concurrent searches need no lock.
class BKTree {
public:
    struct SearchResult {
        CustomVocabularyTerm term;
        std::string normalizedText; // the key that matched
        std::int64_t distance = 0; // from the lower-cased query to that key
    };

    // In list order; a term whose key equals another's is kept, under distance 0. Aliases are not keys.
    explicit BKTree(std::vector<CustomVocabularyTerm> const& terms);
    BKTree(BKTree&&) noexcept = default;
    BKTree& operator=(BKTree&&) noexcept = default;
    // Without recursion: a vocabulary of equal keys makes one long chain.
    ~BKTree();

    // Every term whose key lies within `maxDistance` (inclusive) of the lower-cased query, in the order the nodes are
    // visited: from a stack onto which each node's children are pushed by ascending distance. A negative bound finds
    // nothing; a huge one saturates and finds everything.
    std::vector<SearchResult> search(std::string_view query, std::int64_t maxDistance) const;

    bool isEmpty() const { return !root_; }
    std::int64_t count() const { return termCount_; }

private:
    struct Node {
        CustomVocabularyTerm term;
        std::string normalizedText;
        std::map<std::int64_t, std::unique_ptr<Node>> children;
    };

    std::unique_ptr<Node> root_;
    std::int64_t termCount_ = 0;
};

} // namespace velquor
