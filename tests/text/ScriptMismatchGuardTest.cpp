/*
 * Deals with speech in a Latin-script language that comes back in another script.
 * isForeignScriptTranscript judges the transcript as a whole, and removingForeignScriptRuns cuts
 * short foreign runs out of a mixed one. Both first reduce the language to its base code and leave
 * the text alone when that language isn't guarded.
 */
#include "text/ScriptMismatchGuard.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumora::ScriptMismatchGuard {
namespace {

TEST(ScriptMismatchGuard, BaseLanguageCode)
{
    EXPECT_EQ(baseLanguageCode("fr-FR"), "fr");
    EXPECT_EQ(baseLanguageCode("pt_BR"), "pt");
    EXPECT_EQ(baseLanguageCode("auto"), "auto");
    // Leading separators are skipped and the code is lowered, so the first non-empty part counts.
    EXPECT_EQ(baseLanguageCode("-_EN-us"), "en");
    EXPECT_EQ(baseLanguageCode(""), "");
}

TEST(ScriptMismatchGuard, GuardsOnlyLatinScriptLanguages)
{
    for (auto const* language : { "ru-RU", "ja-JP", "auto", "" }) {
        SCOPED_TRACE(language);
        EXPECT_FALSE(isForeignScriptTranscript("Привет мир", language));
        // The double spaces are part of the check: for an unguarded language not even the spacing
        // is tidied.
        EXPECT_EQ(removingForeignScriptRuns("Bonjour мир  et  中文", language), "Bonjour мир  et  中文");
    }
    EXPECT_TRUE(isForeignScriptTranscript("Привет мир", "fr-FR"));
    // Base codes of three letters are guarded as well.
    EXPECT_TRUE(isForeignScriptTranscript("Привет", "haw"));
}

TEST(ScriptMismatchGuard, ForeignOnlyTranscripts)
{
    struct Case {
        char const* name;
        std::string text;
        bool expected;
    };
    // Punctuation doesn't count, but one digit or Latin word is enough to make the transcript
    // mixed.
    std::vector<Case> const cases {
        { "Chinese with punctuation", "你好，世界。", true },
        { "Chinese and a digit", "你好，世界 3", false },
        { "Cyrillic and a Latin word", "Привет Paris", false },
        { "blank", "  \n ", false },
        { "no foreign run", "Bonjour !", false },
        { "Greek is not foreign", "Καλημέρα", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isForeignScriptTranscript(c.text, "en-US"), c.expected);
    }
}

TEST(ScriptMismatchGuard, RemovesShortOrTouchingRuns)
{
    struct Case {
        char const* name;
        std::string text;
        std::string expected;
    };
    // A run goes only if it has at most 8 characters and touches a letter or digit: 8 after "3"
    // are removed, 9 after "a" stay, and a run standing alone stays at either length. Spacing is
    // tidied only after a removal: "Un  3мир  deux" becomes "Un 3 deux", while "Un  deux Привет "
    // keeps its double and trailing spaces.
    std::vector<Case> const cases {
        { "a short run that stands as a word kept", "Bonjour мир", "Bonjour мир" },
        { "a Chinese word in a sentence kept", "The Chinese word for tea is 茶.", "The Chinese word for tea is 茶." },
        { "a word between commas kept", "merci, 谢谢, en chinois", "merci, 谢谢, en chinois" },
        { "run of 3 glued to a word removed, trailing space trimmed", "Bonjourмир ", "Bonjour" },
        { "the commas around a removed run tidied", "merci, aмир, en chinois", "merci, a, en chinois" },
        { "run of 6 standing alone kept", "Bonjour Привет", "Bonjour Привет" },
        { "run of 4 glued to a word removed", "Bonjourмирр là", "Bonjour là" },
        { "run of 8 touching a digit removed", "3абвгдежз fin", "3 fin" },
        { "run of 8 standing alone kept", "a абвгдежз b", "a абвгдежз b" },
        { "run of 9 touching kept", "aабвгдежзи b", "aабвгдежзи b" },
        { "Greek untouched", "Bonjour καλη", "Bonjour καλη" },
        { "double spaces closed after a removal", "Un  3мир  deux", "Un 3 deux" },
        { "newlines reduced after a removal", "Un 3мир\n\n\n\ndeux", "Un 3\n\ndeux" },
        { "nothing removed keeps spacing", "Un  deux Привет ", "Un  deux Привет " },
        // A run goes with its vowel marks, its script's common signs and combining marks, or stays whole.
        { "Arabic with vowel marks kept whole", "Hello مَرْحَبًا friend", "Hello مَرْحَبًا friend" },
        { "katakana with lengthening marks kept whole", "コーヒー", "コーヒー" },
        { "short Arabic run removed with its marks", "Hello2مَرْ friend", "Hello2 friend" },
        { "combining accent goes with its letter", "Bonjourми\u0301р", "Bonjour" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(removingForeignScriptRuns(c.text, "fr-FR"), c.expected);
    }
}

} // namespace
} // namespace lumora::ScriptMismatchGuard
