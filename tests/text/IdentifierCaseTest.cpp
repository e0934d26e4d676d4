/*
 * Splits free text or an existing identifier into words, and writes those words in camel, snake
 * and kebab case. Each row gives the split first and then the three results, so a failure shows
 * whether the split or the joining went wrong.
 */
#include "text/IdentifierCase.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumora::IdentifierCase {
namespace {

// A capital starts a new word after a plain lower-case letter or a digit, and the last capital of
// a run belongs to the lower-case letters after it: "ABCdef" gives "AB" and "Cdef". Acronyms lose
// their capitals when joined, so "JSON" becomes "Json" in camel case. Input without words gives
// empty strings.
TEST(IdentifierCase, Styles)
{
    struct Case {
        char const* name;
        std::string input;
        std::vector<std::string> words;
        std::string camel;
        std::string snake;
        std::string kebab;
    };
    std::vector<Case> const cases {
        { "acronym inside", "parseJSONResponse", { "parse", "JSON", "Response" }, "parseJsonResponse",
            "parse_json_response", "parse-json-response" },
        { "apostrophe", "nom d'utilisateur", { "nom", "d", "utilisateur" }, "nomDUtilisateur", "nom_d_utilisateur",
            "nom-d-utilisateur" },
        { "digit before capital", "version2Beta", { "version2", "Beta" }, "version2Beta", "version2_beta",
            "version2-beta" },
        { "capitals then word", "ABCdef", { "AB", "Cdef" }, "abCdef", "ab_cdef", "ab-cdef" },
        { "trailing capitals", "aBC", { "a", "BC" }, "aBc", "a_bc", "a-bc" },
        { "number word", "user ID 2", { "user", "ID", "2" }, "userId2", "user_id_2", "user-id-2" },
        { "accented letter marks no boundary", "étéLong", { "étéLong" }, "étélong", "étélong", "étélong" },
        { "separator runs", "données--utilisateur", { "données", "utilisateur" }, "donnéesUtilisateur",
            "données_utilisateur", "données-utilisateur" },
        { "combining accent stays in the word", "cafe\u0301 noir", { "cafe\u0301", "noir" }, "cafe\u0301Noir",
            "cafe\u0301_noir", "cafe\u0301-noir" },
        { "no words", " .,;'- ", {}, "", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(words(c.input), c.words);
        EXPECT_EQ(camelCase(c.input), c.camel);
        EXPECT_EQ(snakeCase(c.input), c.snake);
        EXPECT_EQ(kebabCase(c.input), c.kebab);
    }
}

} // namespace
} // namespace lumora::IdentifierCase
