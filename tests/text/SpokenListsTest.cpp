/*
 * Checks two ways of recognizing a spoken list and the function that writes one out as bullets.
 * One recognizer looks for ordinal markers such as "premièrement" and "second,", the other for
 * items joined by commas and conjunctions. Both return the finished bulleted text, or no value
 * when the sentence should stay prose. Much of each table consists of such refusals, because a
 * false list would break up an ordinary sentence.
 */
#include "text/SpokenLists.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumora::SpokenLists {
namespace {

struct Case {
    char const* name;
    std::string input;
    // No value means that no list was recognized; the recognizer does not hand back the input in
    // that case.
    std::optional<std::string> expected;
};

TEST(SpokenLists, OrdinalLists)
{
    // Numbers must start at one and grow, though gaps are allowed: "first, a third, b" passes,
    // while "firstly a firstly b" does not. Bare English ordinals need their comma because they
    // are also everyday words; the "-ly" forms do without. Punctuation that joined the items is
    // dropped, so "du pain, deuxièmement" gives "du pain". An introduction loses its full stop but
    // keeps its colon.
    std::vector<Case> const cases {
        { "two French markers", "Premièrement acheter du pain, deuxièmement appeler Paul.",
            "• acheter du pain\n• appeler Paul" },
        { "introduction kept", "Pour demain : premièrement le pain ; deuxièmement le lait",
            "Pour demain :\n• le pain\n• le lait" },
        { "bare ordinals with commas", "first, apples second, pears", "• apples\n• pears" },
        { "bare ordinals without commas", "first apples second pears", std::nullopt },
        { "-ly ordinals", "firstly apples secondly pears", "• apples\n• pears" },
        { "numbers may skip", "first, a third, b", "• a\n• b" },
        { "first number not 1", "Deuxièmement le pain, troisièmement le lait", std::nullopt },
        { "one marker", "premièrement le pain", std::nullopt },
        { "numbers must grow", "firstly a firstly b", std::nullopt },
        { "empty item", "premièrement, deuxièmement le lait", std::nullopt },
        { "marker inside a word", "firstlyx a secondly b", std::nullopt },
        // Every marker is found whatever its case, among words that only look like one.
        { "markers in capitals", "PREMIÈREMENT le pain, DEUXIÈMEMENT le lait", "• le pain\n• le lait" },
        { "every French marker",
            "premièrement a, deuxièmement b, troisièmement c, quatrièmement d, cinquièmement e, sixièmement f",
            "• a\n• b\n• c\n• d\n• e\n• f" },
        { "every English marker", "First, a second, b Third, c fourth, d FIFTH, e sixth, f",
            "• a\n• b\n• c\n• d\n• e\n• f" },
        { "no marker among ordinary words", "le moment venu, seconde et tiers", std::nullopt },
        // A bare ordinal counts only where it opens what is said.
        { "ranks in prose", "He was first, she was second, and they were third.", std::nullopt },
        { "at first, after a second", "At first, it was hard. After a second, it got easier.", std::nullopt },
        { "counting after a sentence", "Two steps. First, open it. Second, close it.",
            "Two steps\n• open it\n• close it" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ordinalList(c.input), c.expected);
    }
}

TEST(SpokenLists, EnumerationLists)
{
    // Without an introduction phrase two conjunctions are needed; with one, a single conjunction
    // is enough, but three items are still required. Long items speak against a list: "un très
    // grand pot de miel" has six words and is refused, while the four of "1,5 kg de farine" pass.
    // In "We need 1,500 chairs and 200 tables" the comma belongs to the number, which leaves two
    // items and so no list. "un budget, un bandeau et des œufs" has one real conjunction, as the
    // "et" and "and" inside words do not count.
    std::vector<Case> const cases {
        { "introduction phrase", "Il faut du pain, du lait et des œufs", "Il faut\n• du pain\n• du lait\n• des œufs" },
        { "one conjunction without introduction", "du pain, du lait et des œufs", std::nullopt },
        { "two conjunctions", "du pain et du lait et des œufs", "• du pain\n• du lait\n• des œufs" },
        { "subject word", "Il faut du pain, je pense et des œufs", std::nullopt },
        { "sentence mark in the body", "il faut du pain. du lait et des œufs", std::nullopt },
        { "final full stop trimmed", "We need apples, pears and plums.", "We need\n• apples\n• pears\n• plums" },
        { "six words with an introduction", "il faut un très grand pot de miel, du lait et des œufs", std::nullopt },
        { "two items", "il faut du pain et du lait", std::nullopt },
        // An introduction phrase is a whole word sequence.
        { "tools", "I need tools, nails and glue", std::nullopt },
        { "tomatoes", "We need tomatoes, onions and garlic", "We need\n• tomatoes\n• onions\n• garlic" },
        { "phrase glued to a word", "il fautdu pain, du lait et des œufs", std::nullopt },
        // A comma between digits is a decimal or thousands separator; a remark is no list.
        { "decimal comma", "Il faut 1,5 kg de farine, du sucre et des œufs.",
            "Il faut\n• 1,5 kg de farine\n• du sucre\n• des œufs" },
        { "thousands separator", "We need 1,500 chairs and 200 tables", std::nullopt },
        { "remark after the introduction", "I have to say, the food was great and the staff friendly", std::nullopt },
        { "clause among the items", "We need bread, the milk is sour and eggs", std::nullopt },
        // Conjunctions in capitals or after other blanks than a space count; one glued to a word does not.
        { "conjunctions in capitals", "du pain ET du lait AND des œufs", "• du pain\n• du lait\n• des œufs" },
        { "conjunction after a tab and a no-break space", "du pain\tet du lait\u00A0et des œufs",
            "• du pain\n• du lait\n• des œufs" },
        { "conjunctions inside words", "un budget, un bandeau et des œufs", std::nullopt },
        // A list needs a list the person says as one: not one action on several names, not a sentence.
        { "thanking several people", "I have to thank Paul, Mary and John.", std::nullopt },
        { "remercier plusieurs personnes", "Je dois remercier Paul, Marie et Jean.", std::nullopt },
        { "il faut and a verb", "Il faut prévenir Paul, Marie et Jean.", std::nullopt },
        { "we need to and a verb", "We need to buy apples, pears and plums.", std::nullopt },
        { "names in a sentence", "Tom and Jerry and Spike went home.", std::nullopt },
        { "adjectives in a sentence", "Be free and open and breezy!", std::nullopt },
        { "clauses joined", "Right-click on the item and select Rename, or select the file and press F2.",
            std::nullopt },
    };
    for (auto const& c : cases) {
        // Carries the row's name into the failure message, since all rows share one test and the
        // loop goes on after a mismatch.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(enumerationList(c.input), c.expected);
    }
}

TEST(SpokenLists, Bulleted)
{
    // An empty introduction must not leave a blank first line, and there is no line break after
    // the last bullet.
    EXPECT_EQ(bulleted("", { "a", "b" }), "• a\n• b");
    EXPECT_EQ(bulleted("Intro", { "a" }), "Intro\n• a");
}

} // namespace
} // namespace lumora::SpokenLists
