/*
 * Runs the string-returning and the appending form of the HTML escaper over one table of inputs
 * and expects the same escaped text from both, so the two cannot drift apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/HtmlRenderer.hpp"

// Escaping looks at eight bytes at a time: each special character is caught wherever it falls in those words.

namespace lumora::ui {
namespace {

struct Escaping {
    char const* name;
    std::string text;
    std::string escaped;
};

class HtmlEscaping : public ::testing::TestWithParam<Escaping> { };

TEST_P(HtmlEscaping, WritesEachSpecialCharacterAsItsEntity)
{
    EXPECT_EQ(escapeHtml(GetParam().text), GetParam().escaped);
    // The target starts non-empty, so an append that cleared or overwrote earlier text would fail
    // here.
    std::string appended = "<p>";
    appendEscapedHtml(appended, GetParam().text);
    EXPECT_EQ(appended, "<p>" + GetParam().escaped);
}

// The offsets are chosen against words of eight bytes: in "1234567<89" the special is byte 7, the
// last of the first word, and in "12345678&9" byte 8, the first of the second.
INSTANTIATE_TEST_SUITE_P(Cases, HtmlEscaping,
    ::testing::Values(Escaping { "empty", "", "" }, Escaping { "plain_short", "abc", "abc" },
        Escaping {
            "plain_long_with_accents", "Une phrase écrite au fil de l’eau", "Une phrase écrite au fil de l’eau" },
        Escaping { "each_special_alone", "&<>\"'", "&amp;&lt;&gt;&quot;&#39;" },
        Escaping { "special_last_of_a_word", "1234567<89", "1234567&lt;89" },
        Escaping { "special_first_of_the_second_word", "12345678&9", "12345678&amp;9" },
        Escaping { "special_in_the_tail", "1234567890ab\"", "1234567890ab&quot;" },
        Escaping { "specials_in_every_word", "a<b>c&d'e\"f<g>h&i'j\"k",
            "a&lt;b&gt;c&amp;d&#39;e&quot;f&lt;g&gt;h&amp;i&#39;j&quot;k" },
        Escaping { "bytes_near_the_specials", "%=;?{}\x01\xff", "%=;?{}\x01\xff" }),
    [](::testing::TestParamInfo<Escaping> const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora::ui
