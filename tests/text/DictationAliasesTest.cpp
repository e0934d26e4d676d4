/*
 * Merges a user's personal aliases with the spoken forms of team dictionary entries and checks the
 * single map that comes out, from spoken form to written term. Each row is compared as a whole
 * map, so an extra or missing key fails just as a wrong value does.
 */
#include "text/DictationAliases.hpp"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumora {
namespace {

// Passing nullopt makes an entry without a spoken form, which must add no alias, as "Sans" shows.
TeamDictionaryEntry shared(std::string term, std::optional<std::string> pronunciation)
{
    return { UUID {}, std::move(term), std::move(pronunciation), "fr" };
}

TEST(DictationAliases, TheUsersOwnAliasWinsOverAWorkspacePronunciation)
{
    struct Case {
        char const* name;
        std::map<std::string, std::string> personal;
        std::vector<TeamDictionaryEntry> team;
        std::map<std::string, std::string> expected;
    };
    // "Clôud " and "cloud" differ in case, accent and trailing space yet count as one spoken form;
    // the personal key survives exactly as typed.
    std::vector<Case> const cases {
        { "pronunciations join the aliases", { { "cloud", "Claude" } },
            { shared("Kubernetes", "cube air net is"), shared("Sans", std::nullopt) },
            { { "cloud", "Claude" }, { "cube air net is", "Kubernetes" } } },
        { "the later shared entry wins", {}, { shared("A", "x"), shared("B", "x") }, { { "x", "B" } } },
        { "same spoken form", { { "cloud", "Claude" } }, { shared("CloudCorp", "cloud") }, { { "cloud", "Claude" } } },
        { "same spoken form in another case", { { "Clôud ", "Claude" } }, { shared("CloudCorp", "cloud") },
            { { "Clôud ", "Claude" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dictationAliases(c.personal, c.team), c.expected);
    }
}

} // namespace
} // namespace lumora
