/*
 * Counts word errors between two texts by splitting both at whitespace and running an edit
 * distance over the words in a single table row. Words are compared exactly, so case and
 * punctuation count.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace lumora::bench {

inline std::vector<std::string> wordsOf(std::string const& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// Levenshtein distance over words: substitutions, insertions and deletions.
inline std::size_t wordErrors(std::string const& reference, std::string const& hypothesis)
{
    auto const ref = wordsOf(reference);
    auto const hyp = wordsOf(hypothesis);
    std::vector<std::size_t> row(hyp.size() + 1);
    for (std::size_t j = 0; j <= hyp.size(); ++j) {
        row[j] = j;
    }
    // An empty reference skips this loop and leaves the hypothesis's word count.
    for (std::size_t i = 1; i <= ref.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= hyp.size(); ++j) {
            // Kept before the overwrite, as it is the diagonal for the next column.
            std::size_t const above = row[j];
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[hyp.size()];
}

} // namespace lumora::bench
