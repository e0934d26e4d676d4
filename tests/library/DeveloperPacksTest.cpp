/*
 * Merges the built-in developer vocabulary, aliases and snippets into lists that stand for a
 * user's library, and checks the lists and the returned counts. The merge changes its three
 * arguments in place and counts only what it added. Entries are matched ignoring case, and what
 * the user already has wins over the pack.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "library/DeveloperPacks.hpp"
#include "library/LibraryText.hpp"

namespace lumora {
namespace {

// Uses the library's own comparison and locale, because a plain byte order would put capitals
// before lower-case letters and reject a correctly sorted list.
bool sortedIgnoringCase(std::vector<std::string> const& words)
{
    auto const locale = library::sortLocale();
    return std::is_sorted(words.begin(), words.end(),
        [&](auto const& a, auto const& b) { return library::lessIgnoringCase(a, b, locale); });
}

TEST(DeveloperPacks, EmptyLibraryReceivesTheWholePack)
{
    std::vector<std::string> words;
    std::map<std::string, std::string> aliases;
    std::vector<Snippet> snippets;

    auto const counts = mergeDeveloperPacks(words, aliases, snippets, true);

    // The vocabulary has 74 terms but the merge adds 76 words, so at least two come from outside
    // that list.
    EXPECT_EQ(developerVocabulary().size(), 74u);
    EXPECT_EQ(developerAliases().size(), 45u);
    EXPECT_EQ(counts, (DeveloperPackCounts { 76, 45, 4 }));
    EXPECT_EQ(words.size(), 76u);
    EXPECT_NE(std::find(words.begin(), words.end(), "REST API"), words.end());
    EXPECT_NE(std::find(words.begin(), words.end(), "PR"), words.end());
    EXPECT_TRUE(sortedIgnoringCase(words));
    ASSERT_EQ(snippets.size(), 4u);
    EXPECT_TRUE(std::is_sorted(snippets.begin(), snippets.end(), [](auto const& a, auto const& b) {
        return library::lessIgnoringCase(a.trigger, b.trigger, library::sortLocale());
    }));
    auto const blocker
        = std::find_if(snippets.begin(), snippets.end(), [](auto const& s) { return s.trigger == "gabarit blocker"; });
    // Must stop the test here, since the next line dereferences the iterator.
    ASSERT_NE(blocker, snippets.end());
    EXPECT_EQ(blocker->content, "Blocker : …\nImpact :\nNext step :");

    EXPECT_EQ(mergeDeveloperPacks(words, aliases, snippets, true), DeveloperPackCounts {})
        << "a second merge adds nothing";
}

TEST(DeveloperPacks, NeverReplacesWhatTheUserHas)
{
    // Each list starts with an entry that differs from a pack entry only in case, so all three
    // kinds of collision are covered by one merge.
    std::vector<std::string> words { "api" };
    std::map<std::string, std::string> aliases { { "Postgres", "Postgres 16" } };
    std::vector<Snippet> snippets { { UUID::random(), "Gabarit Blocker", "mine" } };

    auto const counts = mergeDeveloperPacks(words, aliases, snippets, true);

    EXPECT_EQ(std::count(words.begin(), words.end(), "API"), 0);
    EXPECT_EQ(std::count(words.begin(), words.end(), "api"), 1);
    EXPECT_EQ(aliases.at("Postgres"), "Postgres 16");
    EXPECT_EQ(aliases.count("postgres"), 0u) << "keys compare ignoring case";
    // One collision in each list: 45 aliases less one gives 44, and 4 snippets less one gives 3,
    // which with the user's own makes 4 again.
    EXPECT_EQ(counts.aliases, 44u);
    EXPECT_EQ(counts.snippets, 3u);
    EXPECT_EQ(snippets.size(), 4u);

    // With the last argument false, snippets are left out even though this empty list has room for
    // all of them.
    std::vector<Snippet> untouched;
    EXPECT_EQ(mergeDeveloperPacks(words, aliases, untouched, false).snippets, 0u);
    EXPECT_TRUE(untouched.empty());
}

TEST(DeveloperPacks, ExistingAliasBlocksThePackAliasButNotTheTerm)
{
    std::vector<std::string> words { "api" };
    std::map<std::string, std::string> aliases { { "DOCKER", "docker compose" } };
    std::vector<Snippet> snippets;

    auto const counts = mergeDeveloperPacks(words, aliases, snippets, false);

    EXPECT_EQ(aliases.at("DOCKER"), "docker compose");
    EXPECT_EQ(aliases.count("docker"), 0u);
    EXPECT_EQ(aliases.at("a p i"), "API") << "the alias is added though its term is there in lower case";
    EXPECT_EQ(std::count(words.begin(), words.end(), "API"), 0);
    EXPECT_EQ(std::count(words.begin(), words.end(), "Docker"), 1) << "added as a term of the vocabulary";
    // 76 words less the existing api gives 75, 45 aliases less docker gives 44, and snippets were
    // not asked for.
    EXPECT_EQ(counts, (DeveloperPackCounts { 75, 44, 0 }));
}

} // namespace
} // namespace lumora
