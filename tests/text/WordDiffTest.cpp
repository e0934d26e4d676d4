/*
 * Checks how WordDiff splits text into words and turns two texts into unchanged, removed and
 * inserted segments. The table test reduces real segments to kind and text through a helper that
 * also checks their numbering, which keeps the expected rows short. Words must match exactly,
 * while a difference in whitespace alone is no change. The last test pins the size up to which the
 * words between the common ends are still aligned.
 */
#include "text/WordDiff.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumora {
namespace {

using SegmentKind = TextDiffSegment::Kind;

struct Expected {
    SegmentKind kind;
    std::string text;
};

// Positions are checked here, so the expected rows need not carry them: segments must be numbered
// 0, 1, 2 in order. The check is non-fatal, so the comparison of kinds and texts still runs after
// a wrong number.
std::vector<Expected> summary(std::vector<TextDiffSegment> const& segments)
{
    std::vector<Expected> result;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i].position, static_cast<int>(i));
        result.push_back({ segments[i].kind, segments[i].text });
    }
    return result;
}

// The vector comparison in EXPECT_EQ finds this through argument-dependent lookup, so it has to
// stay in the namespace of Expected.
bool operator==(Expected const& a, Expected const& b) { return a.kind == b.kind && a.text == b.text; }

void PrintTo(Expected const& e, std::ostream* os) { *os << rawValue(e.kind) << ":" << e.text; }

// words("a", 2) gives "a0 a1 ". The trailing space lets the result be joined directly to the next
// word.
std::string words(std::string const& stem, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += stem + std::to_string(i) + " ";
    }
    return text;
}

TEST(WordDiff, Tokenizes)
{
    // Each token keeps the whitespace before its word, and punctuation stays part of the word. The
    // space after "monde" precedes no word, so it yields no token.
    EXPECT_EQ(WordDiff::tokenize(" \nBonjour,  le\tmonde "),
        (std::vector<WordDiff::Token> { { " \n", "Bonjour," }, { "  ", "le" }, { "\t", "monde" } }));
    EXPECT_TRUE(WordDiff::tokenize(" \n ").empty());
}

TEST(WordDiff, Segments)
{
    struct Case {
        char const* name;
        std::string earlier;
        std::string later;
        std::vector<Expected> expected;
    };
    // A segment's text leaves out the whitespace before its first word but keeps what stands
    // between its words, as "un  deux" shows.
    std::vector<Case> const cases {
        { "both empty", "", "  ", {} },
        { "empty earlier", "", "un deux", { { SegmentKind::inserted, "un deux" } } },
        { "empty later", "un  deux", "", { { SegmentKind::removed, "un  deux" } } },
        { "equal apart from whitespace, later separators", "un deux trois", "un\ndeux  trois",
            { { SegmentKind::unchanged, "un\ndeux  trois" } } },
        { "punctuation and case count", "Bonjour, monde", "bonjour monde",
            { { SegmentKind::removed, "Bonjour," }, { SegmentKind::inserted, "bonjour" },
                { SegmentKind::unchanged, "monde" } } },
        { "one word replaced", "je vais à Paris demain", "je vais à Lyon demain",
            { { SegmentKind::unchanged, "je vais à" }, { SegmentKind::removed, "Paris" },
                { SegmentKind::inserted, "Lyon" }, { SegmentKind::unchanged, "demain" } } },
        { "removal before insertion at a tie", "a x b", "a y b",
            { { SegmentKind::unchanged, "a" }, { SegmentKind::removed, "x" }, { SegmentKind::inserted, "y" },
                { SegmentKind::unchanged, "b" } } },
        { "alignment in the middle", "a b c d e", "a c b d e",
            { { SegmentKind::unchanged, "a" }, { SegmentKind::removed, "b" }, { SegmentKind::unchanged, "c" },
                { SegmentKind::inserted, "b" }, { SegmentKind::unchanged, "d e" } } },
        { "leading newline is no segment text", "mot", "\n mot autre",
            { { SegmentKind::unchanged, "mot" }, { SegmentKind::inserted, "autre" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(summary(WordDiff::segments(c.earlier, c.later)), c.expected);
    }
}

TEST(WordDiff, AlignsUpTo1200WordsInTheMiddle)
{
    // 1200 words on each side: the shared "pivot" word is aligned between them.
    auto aligned = WordDiff::segments("start " + words("a", 600) + "pivot " + words("b", 599) + "end",
        "start " + words("c", 600) + "pivot " + words("d", 599) + "end");
    // The seven are start, removed a-words, inserted c-words, pivot, removed b-words, inserted
    // d-words and end.
    ASSERT_EQ(aligned.size(), 7u);
    EXPECT_EQ(aligned[3].text, "pivot");
    EXPECT_EQ(aligned[3].kind, SegmentKind::unchanged);

    // One word more on each side makes 600 + 1 + 600 = 1201 between "start" and "end". The pivot
    // is then no longer matched, and the whole middle becomes one removal and one insertion.
    auto const unaligned = WordDiff::segments("start " + words("a", 600) + "pivot " + words("b", 600) + "end",
        "start " + words("c", 600) + "pivot " + words("d", 600) + "end");
    ASSERT_EQ(unaligned.size(), 4u);
    EXPECT_EQ(unaligned[1].kind, SegmentKind::removed);
    EXPECT_EQ(unaligned[1].words.size(), 1201u);
    EXPECT_EQ(unaligned[2].kind, SegmentKind::inserted);
    EXPECT_EQ(unaligned[2].id(), "2:inserted");
}

} // namespace
} // namespace lumora
