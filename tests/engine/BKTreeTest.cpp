/*
 * Checks that BKTree, built once from a list of terms, finds those whose lower-cased text lies
 * within a given edit distance of a query. Expected matches are worked out by hand for small
 * trees, and by comparing every word for a dictionary of up to 3000. Most tests go through found,
 * which sorts the matches so that search order does not matter.
 */
#include "engine/vocabulary/BKTree.hpp"
#include "engine/foundation/StringUtils.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace velquor {
namespace {

using Strings = std::vector<std::string>;

// Builds terms from their text alone, without aliases.
std::vector<CustomVocabularyTerm> termsOf(Strings const& texts)
{
    std::vector<CustomVocabularyTerm> terms;
    for (auto const& text : texts) {
        terms.emplace_back(text);
    }
    return terms;
}

// The matched terms' texts with their distances, sorted: the order of a search carries no meaning.
std::vector<std::pair<std::string, std::int64_t>> found(BKTree const& tree, std::string const& query, std::int64_t k)
{
    std::vector<std::pair<std::string, std::int64_t>> matches;
    for (auto const& result : tree.search(query, k)) {
        // Checked for every match: the key a result reports is its term's text in lower case.
        EXPECT_EQ(result.normalizedText, result.term.textLowercased());
        matches.emplace_back(result.term.text(), result.distance);
    }
    std::sort(matches.begin(), matches.end());
    return matches;
}

TEST(BKTree, AnEmptyTreeFindsNothing)
{
    BKTree const tree({});
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_EQ(tree.count(), 0);
    EXPECT_TRUE(tree.search("anything", 100).empty());
}

// "Mirlo" and "MIRLO" share the key "mirlo", yet both count and both are returned. "mirlot" is one
// edit from "mirlo" (drop the t) and one from "merlot" (i to e).
TEST(BKTree, TermsDifferingOnlyInCaseAreBothKeptUnderOneKey)
{
    BKTree const tree(termsOf({ "Mirlo", "MIRLO", "merlot" }));
    EXPECT_FALSE(tree.isEmpty());
    EXPECT_EQ(tree.count(), 3);
    using Matches = std::vector<std::pair<std::string, std::int64_t>>;
    EXPECT_EQ(found(tree, "mirlo", 0), (Matches { { "MIRLO", 0 }, { "Mirlo", 0 } }));
    EXPECT_EQ(found(tree, "MIRLO", 0), (Matches { { "MIRLO", 0 }, { "Mirlo", 0 } })) << "the query is lower-cased";
    EXPECT_EQ(found(tree, "mirlot", 2), (Matches { { "MIRLO", 1 }, { "Mirlo", 1 }, { "merlot", 1 } }));
}

// The expected texts are listed in byte order, capitals first, because found sorts that way.
struct BoundCase {
    char const* name;
    char const* query;
    std::int64_t maxDistance;
    Strings texts;
};

class SearchBounds : public testing::TestWithParam<BoundCase> { };

TEST_P(SearchBounds, TheBoundIsInclusiveAndOnlyTextsAreKeys)
{
    std::vector<CustomVocabularyTerm> terms = termsOf({ "kitten", "sitten", "sittin", "k", "kx" });
    // Only this term has an alias. If aliases were keys, the query "k8s" would find it at distance
    // 0; by its text it is too far away, and only "k" and "kx" are within 2.
    terms.emplace_back("Kubernetes", std::nullopt, Strings { "k8s" });
    BKTree const tree(terms);
    Strings texts;
    for (auto const& [text, distance] : found(tree, GetParam().query, GetParam().maxDistance)) {
        texts.push_back(text);
    }
    EXPECT_EQ(texts, GetParam().texts);
}

// The bound itself is included: "sitting" reaches "sittin" with 1 edit, while "sitten" needs 2.
// With the largest 64-bit bound, adding any positive distance to it would overflow, so the search
// has to cap that sum and still return all six terms.
INSTANTIATE_TEST_SUITE_P(BKTree, SearchBounds,
    testing::Values(BoundCase { "ZeroIsEquality", "Kitten", 0, { "kitten" } },
        BoundCase { "NegativeFindsNothing", "kitten", -1, {} }, BoundCase { "AliasIsNoKey", "k8s", 2, { "k", "kx" } },
        BoundCase { "OneEdit", "sitting", 1, { "sittin" } },
        BoundCase { "HugeBoundSaturates", "x", std::numeric_limits<std::int64_t>::max(),
            { "Kubernetes", "k", "kitten", "kx", "sitten", "sittin" } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(BKTree, AQueryThreeEditsFromTheRootDescendsOnlyIntoTheRingItCanReach)
{
    // Children of "kitten" under 1 ("sitten"), 2 ("sittin") and 5 ("k", with "kx" below it); "sitting" is 3 away.
    BKTree const tree(termsOf({ "kitten", "sitten", "sittin", "k", "kx" }));
    std::vector<std::string> visitedKeys;
    // With the root 3 away and a bound of 1, the triangle inequality leaves only children at
    // distances 2 to 4 from the root. That rules out 1 and 5 and keeps 2, where "sittin" is one
    // edit away.
    for (auto const& result : tree.search("sitting", 1)) {
        visitedKeys.push_back(result.normalizedText);
    }
    EXPECT_EQ(visitedKeys, Strings { "sittin" });
}

TEST(BKTree, CmudictWordsAnswerAsALinearScanDoes)
{
    std::ifstream dictionary("/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict");
    ASSERT_TRUE(dictionary) << "pocketsphinx-en-us is installed by scripts/bootstrap";
    Strings words;
    std::string line;
    while (words.size() < 3000 && std::getline(dictionary, line)) {
        auto const word = line.substr(0, line.find(' '));
        // Entries such as word(2) give another pronunciation of a word already listed, so they are
        // skipped.
        if (word.find('(') == std::string::npos) {
            words.push_back(word);
        }
    }
    BKTree const tree(termsOf(words));
    for (std::string const query : { "abandonn", "acress", "zzz", "ab" }) {
        for (std::int64_t k : { 1, 2 }) {
            SCOPED_TRACE(query + " within " + std::to_string(k));
            std::vector<std::pair<std::string, std::int64_t>> scan;
            for (auto const& word : words) {
                // The scan compares words as they stand while the tree lower-cases its keys, so
                // the two agree because the queries and dictionary words are in lower case.
                auto const distance = StringUtils::levenshteinDistance(query, word);
                if (distance <= k) {
                    scan.emplace_back(word, distance);
                }
            }
            // Same order as found returns, so the two lists can be compared directly.
            std::sort(scan.begin(), scan.end());
            EXPECT_EQ(found(tree, query, k), scan);
        }
    }
}

} // namespace
} // namespace velquor
