/*
 * Pins down the text helpers: folding, comparison, search, sorting, case mapping, trimming,
 * character counting and normalisation. Most tests loop over a local table and put the row's name
 * in a SCOPED_TRACE, so a failure tells which row broke. Inputs mix composed, decomposed and
 * ill-formed UTF-8, and the last test runs the string-returning helpers over bad bytes, checking
 * their output with a small ICU-based validator.
 */
#include "platform/text/TextFolding.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/utf8.h>

namespace lumora::text {
namespace {

// U8_NEXT moves offset past one sequence itself, which is why the loop has no increment, and sets
// c negative on an ill-formed one. The explicit length lets an embedded NUL count as an ordinary
// character. Empty text is well formed.
bool isWellFormedUtf8(std::string const& text)
{
    auto const* data = reinterpret_cast<uint8_t const*>(text.data());
    int32_t const length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        UChar32 c = 0;
        U8_NEXT(data, offset, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

TEST(TextFolding, FoldsCaseAndDiacritics)
{
    struct Case {
        char const* name;
        std::string input;
        std::string locale;
        std::string caseFolded;
        std::string fullyFolded;
    };
    std::vector<Case> const cases {
        { "accented capital", "Élève", "", "élève", "eleve" },
        { "sharp s expands", "Straße", "", "strasse", "strasse" },
        { "decomposed input comes out composed", "E\u0301cole", "", "école", "ecole" },
        { "ligature", "ﬁn", "", "fin", "fin" },
        { "dotted capital I without locale", "İ", "", "i\u0307", "i" },
        { "Turkish capital I is dotless", "ISTANBUL", "tr", "ıstanbul", "ıstanbul" },
        { "Turkish dotted capital I", "İstanbul", "tr-TR", "istanbul", "istanbul" },
        { "Turkish decomposed dotted I", "I\u0307", "tr", "i", "i" },
        { "ill-formed UTF-8 becomes U+FFFD", "A\xC3(", "", "a\uFFFD(", "a\uFFFD(" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(foldCase(c.input, c.locale), c.caseFolded);
        EXPECT_EQ(foldCaseAndDiacritics(c.input, c.locale), c.fullyFolded);
    }
}

TEST(TextFolding, ComparesIgnoringWhatTheFoldingIgnores)
{
    struct Case {
        char const* name;
        std::string a;
        std::string b;
        Folding folding;
        std::string locale;
        std::weak_ordering expected;
    };
    auto const equal = std::weak_ordering::equivalent;
    std::vector<Case> const cases {
        { "case only", "Élève", "éLÈVE", Folding::caseOnly, "", equal },
        { "accents count by default", "Élève", "eleve", Folding::caseOnly, "", std::weak_ordering::greater },
        { "accents ignored on request", "Élève", "ELEVE", Folding::caseAndDiacritics, "", equal },
        { "sharp s equals SS", "straße", "STRASSE", Folding::caseOnly, "", equal },
        { "canonical equivalents", "caf\u00e9", "CAFE\u0301", Folding::caseOnly, "", equal },
        { "code point order after folding", "apple", "Banana", Folding::caseOnly, "", std::weak_ordering::less },
        { "dotless i differs without locale", "I", "ı", Folding::caseOnly, "", std::weak_ordering::less },
        { "dotless i equals I in Turkish", "I", "ı", Folding::caseOnly, "tr", equal },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compareInsensitive(c.a, c.b, c.folding, c.locale), c.expected);
    }
}

TEST(TextFolding, ContainsOnWholeCharacters)
{
    struct Case {
        char const* name;
        std::string haystack;
        std::string needle;
        Folding folding;
        bool expected;
    };
    std::vector<Case> const cases {
        { "accent and case insensitive", "Réunion d'équipe", "EQUIPE", Folding::caseAndDiacritics, true },
        { "accent counts in case-only search", "Réunion d'équipe", "EQUIPE", Folding::caseOnly, false },
        { "case-only with the accent", "Réunion d'équipe", "ÉQUIPE", Folding::caseOnly, true },
        { "decomposed haystack", "cafe\u0301 noir", "CAFÉ", Folding::caseOnly, true },
        { "base letter alone does not match a combined character", "q\u0301x", "q", Folding::caseOnly, false },
        { "later occurrence on a boundary still found", "q\u0301 q", "q", Folding::caseOnly, true },
        { "empty needle", "anything", "", Folding::caseOnly, false },
        { "empty haystack", "", "a", Folding::caseOnly, false },
        { "server message", "Email Not Confirmed", "email not confirmed", Folding::caseOnly, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(containsInsensitive(c.haystack, c.needle, c.folding), c.expected);
    }
}

TEST(TextFolding, LocalizedCaseInsensitiveSortIsStableAndKeepsAccents)
{
    std::vector<std::string> words { "b", "A", "été", "e", "Zèbre", "a", "ete" };
    // "A" and "a" compare as equal here, so only a stable sort guarantees that "A", first in the
    // input, stays first. "ete" moves ahead of "été" despite coming later in the input, which
    // shows that accents do count.
    std::stable_sort(words.begin(), words.end(),
        [](auto const& x, auto const& y) { return localizedCaseInsensitiveCompare(x, y, "fr-FR") < 0; });
    EXPECT_EQ(words, (std::vector<std::string> { "A", "a", "b", "e", "ete", "été", "Zèbre" }));
}

TEST(TextFolding, LocalizedStandardCompareOrdersNumbersByValueAndNeverTies)
{
    std::vector<std::string> names { "file10.txt", "File2.txt", "file2.txt", "file1.txt", "file02.txt" };
    // A plain sort is enough because distinct names never tie. "file02.txt" and "file2.txt" have
    // the same number yet need a fixed order, as do "file2.txt" and "File2.txt".
    std::sort(names.begin(), names.end(),
        [](auto const& x, auto const& y) { return localizedStandardCompare(x, y, "en") < 0; });
    EXPECT_EQ(names, (std::vector<std::string> { "file1.txt", "file02.txt", "file2.txt", "File2.txt", "file10.txt" }));
    EXPECT_EQ(localizedStandardCompare("a", "a", "en"), std::weak_ordering::equivalent);
    // Both bytes are ill-formed and would look alike once replaced by U+FFFD, so the comparison
    // must still tell the original strings apart.
    EXPECT_NE(localizedStandardCompare("\xFF", "\xFE", "en"), std::weak_ordering::equivalent);
}

TEST(TextFolding, CaseMappingFollowsTheLocale)
{
    EXPECT_EQ(lowercased("TITRE İI", "tr"), "tıtre iı");
    EXPECT_EQ(lowercased("TITRE I", "en-US"), "titre i");
    EXPECT_EQ(lowercased("ÉCOLE", "fr_FR"), "école");
    EXPECT_EQ(uppercased("istanbul", "tr"), "İSTANBUL");
    EXPECT_EQ(uppercased("straße"), "STRASSE");
    EXPECT_EQ(uppercased("fr"), "FR");
}

TEST(TextFolding, TrimsUnicodeWhitespaceAndNewlines)
{
    struct Case {
        char const* name;
        std::string input;
        std::string expected;
    };
    std::vector<Case> const cases {
        { "ASCII blanks and newline", "  hello world \n", "hello world" },
        { "no-break, em and ideographic spaces", "\u00A0\u2003x y\u3000\r\n", "x y" },
        { "line and paragraph separators", "\u2028a\u2029", "a" },
        { "tabs, vertical tab, form feed, next line", "\t\v\f\u0085a\t", "a" },
        { "only whitespace", " \t\n ", "" },
        { "empty", "", "" },
        { "zero-width space is not whitespace", "\u200Bx", "\u200Bx" },
        { "inner whitespace kept", "a \n b", "a \n b" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trimmingWhitespaceAndNewlines(c.input), c.expected);
    }
}

TEST(TextFolding, CountsUserPerceivedCharacters)
{
    struct Case {
        char const* name;
        std::string input;
        std::size_t expected;
    };
    // The family is four emoji held together by three joiners, seven code points counted as one.
    // The flags are four regional indicators, which pair up into two. CR LF counts as a single
    // character between a and b, hence 3.
    std::vector<Case> const cases {
        { "empty", "", 0 },
        { "ASCII", "abc", 3 },
        { "two-byte letters", "Straße", 6 },
        { "combining accents", "e\u0301\u0327t", 2 },
        { "family emoji with joiners", "👨‍👩‍👧‍👦", 1 },
        { "skin tone modifier", "👍🏽!", 2 },
        { "two flags", "🇫🇷🇩🇪", 2 },
        { "CR LF is one", "a\r\nb", 3 },
        { "each ill-formed byte counts once", "\xFF\xFE", 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graphemeCount(c.input), c.expected);
    }
}

TEST(TextFolding, Normalises)
{
    EXPECT_EQ(nfc("e\u0301"), "\u00e9");
    EXPECT_EQ(nfd("\u00e9"), "e\u0301");
    // U+1E0B splits into d and dot above (combining class 230). The dot below has class 220 and
    // moves in front, so d composes with it into U+1E0D and the dot above is left over.
    EXPECT_EQ(nfc("\u1e0b\u0323"), "\u1e0d\u0307"); // marks reordered canonically
}

TEST(TextFolding, CompatibilityDecompositionLeavesTextDecomposed)
{
    struct Case {
        char const* name;
        std::string input;
        std::string expected;
    };
    // Compatibility mapping replaces the ligature and the full-width letter with plain ones, and
    // nothing is composed again afterwards. The syllable U+D55C is 10588 past U+AC00, which is 18
    // * 588 + 4: leading jamo 18, vowel 0 and trailing jamo 4.
    std::vector<Case> const cases {
        { "ligature", "\ufb01", "fi" },
        { "accent split off", "\u00e9", "e\u0301" },
        { "full-width letter", "\uff21", "A" },
        { "Hangul syllable into jamo", "\ud55c", "\u1112\u1161\u11ab" },
        { "plain ASCII kept", "Tea, please.", "Tea, please." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nfkd(c.input), c.expected);
    }
}

TEST(TextFolding, IllFormedInputAlwaysGivesWellFormedOutput)
{
    // In order: a lead byte without its continuation, an overlong slash, an encoded surrogate, a
    // value above U+10FFFF and a stray byte after good text. The last input is well formed, and
    // its explicit length keeps the NUL that would otherwise end the string at "a".
    std::vector<std::string> const inputs { "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ok\xFF",
        std::string("a\0b", 3) };
    for (auto const& input : inputs) {
        SCOPED_TRACE(::testing::PrintToString(input));
        for (auto const& output : { nfc(input), nfd(input), nfkd(input), foldCase(input), foldCaseAndDiacritics(input),
                 lowercased(input, "tr"), uppercased(input), trimmingWhitespaceAndNewlines(input) }) {
            EXPECT_TRUE(isWellFormedUtf8(output));
            // Bad bytes must be replaced and not dropped, or an input made only of them would come
            // out empty.
            EXPECT_FALSE(output.empty());
        }
        EXPECT_TRUE(containsInsensitive(input, input, Folding::caseAndDiacritics));
        EXPECT_EQ(compareInsensitive(input, input, Folding::caseOnly), std::weak_ordering::equivalent);
    }
}

} // namespace
} // namespace lumora::text
