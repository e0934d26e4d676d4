#include <gtest/gtest.h>

#include <string>

#include "recognizers/cloud/RealtimeTranscriptionAccumulator.hpp"

namespace lumora {
namespace {

constexpr auto delta = RealtimeTranscriptionAccumulator::deltaType;
constexpr auto completed = RealtimeTranscriptionAccumulator::completedType;
using Text = std::optional<std::string>;
constexpr std::nullopt_t none = std::nullopt;

TEST(RealtimeTranscriptionAccumulator, AppliesARepeatedEventOnceAndEventsWithoutIDsEachTime)
{
    RealtimeTranscriptionAccumulator accumulator;
    accumulator.apply(delta, "A", "e1", " Bonjour", none);
    EXPECT_EQ(accumulator.apply(delta, "A", "e1", " Bonjour", none), "Bonjour");
    accumulator.apply(delta, "A", none, " à", none);
    EXPECT_EQ(accumulator.apply(delta, "A", none, " tous", none), "Bonjour à tous");
}

TEST(RealtimeTranscriptionAccumulator, TheCompletedTranscriptReplacesTheDeltas)
{
    RealtimeTranscriptionAccumulator replaced;
    replaced.apply(delta, "A", "e1", "Bonjour a", none);
    EXPECT_EQ(replaced.apply(completed, "A", "e2", none, Text("Bonjour à tous. [musique]")), "Bonjour à tous.");
    EXPECT_EQ(replaced.apply(delta, "A", "e3", " encore", none), "Bonjour à tous.") << "a late delta changes nothing";

    RealtimeTranscriptionAccumulator kept;
    kept.apply(delta, "A", "e1", "Bonjour", none);
    EXPECT_EQ(kept.apply(completed, "A", "e2", none, none), "Bonjour");
    EXPECT_TRUE(kept.allItemsCompleted());
}

TEST(RealtimeTranscriptionAccumulator, SealingStopsOnlyNewItems)
{
    RealtimeTranscriptionAccumulator accumulator;
    accumulator.apply(delta, "A", "e1", "Bonjour", none);
    accumulator.sealed = true;
    accumulator.apply(delta, "B", "e2", "intrus", none);
    EXPECT_EQ(accumulator.itemOrder, std::vector<std::string> { "A" });
    EXPECT_TRUE(accumulator.processedEventIDs.contains("e2"));
    EXPECT_EQ(accumulator.apply(completed, "A", "e3", none, Text("Bonjour Marie.")), "Bonjour Marie.");
}

TEST(RealtimeTranscriptionAccumulator, AFailedItemIsListedOnceAndCanStillComplete)
{
    RealtimeTranscriptionAccumulator accumulator;
    EXPECT_FALSE(accumulator.allItemsCompleted());
    accumulator.apply(delta, "A", "e1", "Premier", none);
    accumulator.markFailed("B");
    accumulator.markFailed("B");
    EXPECT_EQ(accumulator.itemOrder, (std::vector<std::string> { "A", "B" }));
    EXPECT_FALSE(accumulator.allItemsCompleted());
    accumulator.apply(completed, "A", "e2", none, none);
    EXPECT_TRUE(accumulator.allItemsCompleted());
    EXPECT_EQ(accumulator.text(), "Premier");
    EXPECT_EQ(accumulator.apply(completed, "B", "e3", none, Text("second")), "Premier second");
    EXPECT_EQ(accumulator.itemOrder.size(), 2u);
}

TEST(RealtimeTranscriptionAccumulator, JoinsItemTextsAndSkipsBlankOnes)
{
    RealtimeTranscriptionAccumulator accumulator;
    accumulator.apply(completed, "A", none, none, Text("   merci  "));
    accumulator.apply(completed, "B", none, none, Text(" ?! … "));
    accumulator.apply(completed, "C", none, none, Text("bien"));
    EXPECT_EQ(accumulator.transcriptByItem.at("B"), "") << "punctuation only";
    EXPECT_EQ(accumulator.text(), "merci bien");
    EXPECT_TRUE(accumulator.hasText());

    RealtimeTranscriptionAccumulator blank;
    blank.apply(completed, "A", none, none, Text("..."));
    EXPECT_FALSE(blank.hasText());
    EXPECT_EQ(blank.text(), "");
}

struct TextCase {
    char const* name;
    std::string input;
    std::string expected;
};

class DoublingRule : public testing::TestWithParam<TextCase> { };

TEST_P(DoublingRule, CollapsesOnlyLongerPhrasesSaidTwice)
{
    EXPECT_EQ(collapseDoubledTranscript(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(collapseDoubledTranscript, DoublingRule,
    testing::Values(TextCase { "ElevenCharacters", "ab c ab c a", "ab c ab c a" },
        TextCase { "ElevenCharactersDoubled", " a b a b a b ", "a b a b a b" },
        TextCase { "ThreeWordsTwice", "on y va on y va", "on y va" },
        TextCase { "ThreeWordsTwiceWithAccents", "  déjà été là déjà été là\n", "déjà été là" },
        TextCase { "TwoWordsTwiceStays", "bonjour Marie bonjour Marie", "bonjour Marie bonjour Marie" },
        TextCase { "DifferentHalves", "on y va on y vient", "on y va on y vient" }),
    [](auto const& info) { return std::string(info.param.name); });

class JoiningRule : public testing::TestWithParam<std::tuple<char const*, std::string, std::string, std::string>> { };

TEST_P(JoiningRule, SpacesOnlyBetweenPlainPieces)
{
    auto const& [name, earlier, later, expected] = GetParam();
    EXPECT_EQ(joinTranscriptPieces(earlier, later), expected);
}

INSTANTIATE_TEST_SUITE_P(joinTranscriptPieces, JoiningRule,
    testing::Values(std::make_tuple("EmptyEarlier", " ", " suite ", "suite"),
        std::make_tuple("EmptyLater", " début ", "\n", "début"),
        std::make_tuple("LaterStartsWithAComma", "oui", ", bien sûr", "oui, bien sûr"),
        std::make_tuple("LaterStartsWithAnEllipsis", "alors", "\u2026 voilà", "alors\u2026 voilà"),
        std::make_tuple("EarlierEndsWithAnOpeningParenthesis", "voir (", "page 3)", "voir (page 3)"),
        std::make_tuple("EarlierEndsWithAnElision", "l\u2019", "école", "l\u2019école"),
        std::make_tuple("TwoPlainWords", "bonjour", "Marie", "bonjour Marie")),
    [](auto const& info) { return std::string(std::get<0>(info.param)); });

TEST(cleanRealtimeText, EmptiesTextWithoutLettersOrDigits)
{
    EXPECT_EQ(cleanRealtimeText(" -- ... "), "");
    EXPECT_EQ(cleanRealtimeText("[applaudissements]"), "");
    EXPECT_EQ(cleanRealtimeText("42 !"), "42 !");
    EXPECT_EQ(cleanRealtimeText("on y va on y va"), "on y va");
}

} // namespace
} // namespace lumora
