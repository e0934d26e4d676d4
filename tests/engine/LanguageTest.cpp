/*
 * Pins the list of hint languages, the round trip between each language and its code, and a few
 * scripts.
 */
#include "engine/foundation/Language.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace velquor {
namespace {

TEST(Language, CodesAndScriptsOfTheHintLanguages)
{
    auto const languages = allLanguages();
    ASSERT_EQ(languages.size(), 28U);
    EXPECT_EQ(languages.front(), Language::english);
    EXPECT_EQ(languages.back(), Language::greek);
    // The set would shrink if a language were listed twice, which the size check above cannot
    // notice.
    std::unordered_set<Language> distinct(languages.begin(), languages.end());
    EXPECT_EQ(distinct.size(), 28U);
    for (auto const language : languages) {
        EXPECT_EQ(languageFromRaw(rawValue(language)), language) << rawValue(language);
    }

    EXPECT_EQ(languageFromRaw("sr"), Language::serbian);
    EXPECT_EQ(script(Language::serbian), Script::cyrillic);
    EXPECT_EQ(script(Language::bosnian), Script::latin);
    EXPECT_EQ(script(Language::greek), Script::greek);
    EXPECT_EQ(rawValue(Language::greek), "el");
    EXPECT_EQ(rawValue(Language::slovenian), "sl");
    // Codes match exactly: upper case, region suffixes, three-letter codes and the empty string
    // give no language.
    for (auto const* rejected : { "SR", "sr-RS", "sr_RS", "srp", "" }) {
        EXPECT_EQ(languageFromRaw(rejected), std::nullopt) << rejected;
    }
}

} // namespace
} // namespace velquor
