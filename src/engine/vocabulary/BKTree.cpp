/*
 * Builds a tree keyed by edit distance and searches it without comparing the query with every
 * term. Each node hangs its subtrees under their exact distance from its own key. Because edit
 * distance obeys the triangle inequality, the search can pass over subtrees whose distance cannot
 * fit. Insertion, search and destruction are loops, so a long chain of nodes does not deepen the
 * call stack.
 */
#include "engine/vocabulary/BKTree.hpp"

#include "engine/foundation/StringUtils.hpp"
#include "platform/text/TextFolding.hpp"

#include <limits>
#include <utility>

namespace velquor {

BKTree::BKTree(std::vector<CustomVocabularyTerm> const& terms)
    : termCount_(static_cast<std::int64_t>(terms.size()))
{
    // Inserting one by one walks from the root each time: the same tree as grouping by distance, with no recursion.
    for (auto const& term : terms) {
        auto node = std::make_unique<Node>(Node { term, term.textLowercased(), {} });
        if (!root_) {
            root_ = std::move(node);
            continue;
        }
        Node* at = root_.get();
        while (true) {
            auto const distance = StringUtils::levenshteinDistance(node->normalizedText, at->normalizedText);
            // Indexing adds an empty slot for a new distance, which the moved node then fills; a
            // filled slot means descending into that child instead.
            auto& child = at->children[distance];
            if (!child) {
                child = std::move(node);
                break;
            }
            at = child.get();
        }
    }
}

BKTree::~BKTree()
{
    std::vector<std::unique_ptr<Node>> pending;
    if (root_) {
        pending.push_back(std::move(root_));
    }
    while (!pending.empty()) {
        auto node = std::move(pending.back());
        pending.pop_back();
        for (auto& [distance, child] : node->children) {
            // Moving the children out first leaves only null pointers when `node` dies, so its
            // destructor cannot recurse.
            pending.push_back(std::move(child));
        }
    }
}

std::vector<BKTree::SearchResult> BKTree::search(std::string_view query, std::int64_t maxDistance) const
{
    std::vector<SearchResult> results;
    if (!root_ || maxDistance < 0) {
        return results;
    }
    auto const key = lumora::text::lowercased(query);
    std::vector<Node const*> stack { root_.get() };
    while (!stack.empty()) {
        auto const* node = stack.back();
        stack.pop_back();
        std::int64_t const distance = StringUtils::levenshteinDistance(key, node->normalizedText);
        if (distance <= maxDistance) {
            results.push_back({ node->term, node->normalizedText, distance });
        }
        // A bound past the largest distance saturates instead of overflowing.
        auto const low = distance > maxDistance ? distance - maxDistance : 0;
        auto const high = maxDistance > std::numeric_limits<std::int64_t>::max() - distance
            ? std::numeric_limits<std::int64_t>::max()
            : distance + maxDistance;
        // With the query 5 edits from this node and a bound of 2, a match can only sit under
        // distances 3 to 7.
        auto const last = node->children.upper_bound(high);
        for (auto child = node->children.lower_bound(low); child != last; ++child) {
            stack.push_back(child->second.get());
        }
    }
    return results;
}

} // namespace velquor
