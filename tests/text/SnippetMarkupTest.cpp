/*
 * Checks how a line of light markup is cut into styled runs, and how those runs are written out as
 * plain text, RTF and HTML. Small builders make the expected runs, so a table row reads like the
 * text it describes. The second test feeds one string through both rich formats and compares the
 * complete output byte for byte.
 */
#include "text/SnippetMarkup.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumora::SnippetMarkup {
namespace {

// An absent emphasis is what marks ordinary text, so a run compares equal only if both text and
// style agree.
Segment plain(std::string text) { return { std::move(text), std::nullopt }; }
Segment bold(std::string text) { return { std::move(text), Emphasis::bold }; }
Segment italic(std::string text) { return { std::move(text), Emphasis::italic }; }
Segment mono(std::string text) { return { std::move(text), Emphasis::monospaced }; }

TEST(SnippetMarkup, Segments)
{
    struct Case {
        char const* name;
        std::string input;
        std::vector<Segment> expected;
    };
    // A marker without its partner stays as literal text and merges with its surroundings, so
    // "**gras*" is one plain run. A line break ends the search for a partner and forms a run of
    // its own, hence two "\n" runs for an empty line.
    std::vector<Case> const cases {
        { "bold and italic", "Merci **beaucoup** et *bonne* journée",
            { plain("Merci "), bold("beaucoup"), plain(" et "), italic("bonne"), plain(" journée") } },
        { "monospaced", "`mot`", { mono("mot") } },
        { "unclosed asterisk", "2 * 3 = 6", { plain("2 * 3 = 6") } },
        { "unclosed double asterisk", "a ** b", { plain("a ** b") } },
        { "unclosed markers join the plain text", "**gras*", { plain("**gras*") } },
        { "empty bold", "****", { bold("") } },
        { "no nesting", "**a *b* c**", { bold("a *b* c") } },
        { "markers never span lines", "*début\nfin*", { plain("*début"), plain("\n"), plain("fin*") } },
        { "empty lines kept", "a\n\n`b`", { plain("a"), plain("\n"), plain("\n"), mono("b") } },
        { "empty text", "", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(segments(c.input), c.expected);
    }
    EXPECT_EQ(plainText("Merci **beaucoup** et *bonne* journée"), "Merci beaucoup et bonne journée");
    EXPECT_EQ(plainText(""), "");
}

TEST(SnippetMarkup, RichTextEscapesWhatItWrites)
{
    auto const rich = richTextData("Voir **<script>** & \"{x}\\y\"\n*é😀* `code`");
    ASSERT_TRUE(rich.has_value());
    // RTF writes characters beyond ASCII as signed 16-bit UTF-16 units with "?" as fallback.
    // U+1F600 is the pair D83D DE00, that is 55357 - 65536 = -10179 and 56832 - 65536 = -8704.
    EXPECT_EQ(rich->rtf,
        "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 DejaVu Sans;}"
        "{\\f1\\fmodern\\fcharset0 DejaVu Sans Mono;}}\n"
        "\\f0\\fs26 Voir {\\b <script>} & \"\\{x\\}\\\\y\"\\par\n"
        "{\\i \\u233?\\u-10179?\\u-8704?} {\\f1 code}}");
    EXPECT_EQ(rich->html,
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n</head>\n"
        "<body style=\"font-family: 'DejaVu Sans'; font-size: 13pt\">\n"
        "Voir <b>&lt;script&gt;</b> &amp; &quot;{x}\\y&quot;<br>\n"
        "<i>é😀</i> <span style=\"font-family: 'DejaVu Sans Mono'\">code</span>\n"
        "</body>\n</html>\n");
    // C3 opens a two-byte UTF-8 sequence and "(" cannot continue it, so the whole conversion
    // yields no value.
    EXPECT_FALSE(richTextData("ok \xC3(").has_value());
}

} // namespace
} // namespace lumora::SnippetMarkup
