/*
 * Checks the tuning values for vocabulary biasing: a similarity threshold picked by the number of
 * terms, and defaults that environment variables can replace. The environment tests set a variable
 * through ScopedEnvironment, keep that object alive and then call the getter, which parses the
 * text or falls back to its built-in value. The tables concentrate on the edges of the parsing,
 * such as signs, blanks, trailing characters and overflow.
 */
#include "engine/vocabulary/ContextBiasingConstants.hpp"
#include "ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace velquor {
namespace {

using test::ScopedEnvironment;

struct TierCase {
    char const* name;
    // Signed, so that a negative count can be tested; it lands in the lowest tier like an empty
    // vocabulary.
    std::int64_t terms;
    float minSimilarity;
};

class RescorerTiers : public testing::TestWithParam<TierCase> { };

TEST_P(RescorerTiers, TheThresholdRisesWithTheVocabularyAndTheWeightStays)
{
    auto const& row = GetParam();
    auto const config = ContextBiasingConstants::rescorerConfig(row.terms);
    EXPECT_FLOAT_EQ(config.minSimilarity, row.minSimilarity);
    EXPECT_FLOAT_EQ(config.cbw, 4.5f);
}

// The upper bounds belong to the lower tier: 10 terms still give 0.50 and 11 give 0.55, 100 still
// give 0.55 and 101 give 0.60.
INSTANTIATE_TEST_SUITE_P(ContextBiasingConstants, RescorerTiers,
    testing::Values(TierCase { "Negative", -3, 0.50f }, TierCase { "Empty", 0, 0.50f }, TierCase { "Ten", 10, 0.50f },
        TierCase { "Eleven", 11, 0.55f }, TierCase { "Hundred", 100, 0.55f }, TierCase { "HundredAndOne", 101, 0.60f },
        TierCase { "LargestInteger", std::numeric_limits<std::int64_t>::max(), 0.60f }),
    [](auto const& info) { return std::string(info.param.name); });

struct PivotCase {
    char const* name;
    // No value means the variable is unset, which differs from a variable set to an empty string;
    // both rows expect the default.
    std::optional<std::string> value;
    std::int64_t expected;
};

class TaperPivot : public testing::TestWithParam<PivotCase> { };

TEST_P(TaperPivot, OnlyAWholeSignedIntegerReplacesTheDefault)
{
    // Has to be a named object: a temporary would be destroyed at the end of this statement,
    // before the getter reads the variable.
    ScopedEnvironment environment(ScopedEnvironment::Values { { "MIRLO_CBW_TAPER_PIVOT", GetParam().value } });
    EXPECT_EQ(ContextBiasingConstants::defaultShortTermCbwTaperPivot(), GetParam().expected);
}

// The default is 1. "5.0" is refused as a whole instead of being read as 5, and
// 9223372036854775808, one past the largest 64-bit signed integer, gives the default instead of
// being clamped.
INSTANTIATE_TEST_SUITE_P(ContextBiasingConstants, TaperPivot,
    testing::Values(PivotCase { "Unset", std::nullopt, 1 }, PivotCase { "Plus", "+5", 5 },
        PivotCase { "Minus", "-2", -2 }, PivotCase { "LeadingBlank", " 5", 1 }, PivotCase { "Fraction", "5.0", 1 },
        PivotCase { "Word", "five", 1 }, PivotCase { "Empty", "", 1 },
        PivotCase { "PastSixtyFourBits", "9223372036854775808", 1 }),
    [](auto const& info) { return std::string(info.param.name); });

struct FloatCase {
    char const* name;
    std::optional<std::string> value;
    float expected;
};

class TaperExponent : public testing::TestWithParam<FloatCase> { };

TEST_P(TaperExponent, OnlyAWholeCLocaleFloatReplacesTheDefault)
{
    ScopedEnvironment environment(ScopedEnvironment::Values { { "MIRLO_CBW_TAPER_EXP", GetParam().value } });
    EXPECT_FLOAT_EQ(ContextBiasingConstants::defaultShortTermCbwTaperExponent(), GetParam().expected);
}

// The default is 2. Hexadecimal floats are accepted, 0x1p2 being 1 * 2^2 = 4. "1.5a" and "1,5"
// must not be cut to the part that parses.
INSTANTIATE_TEST_SUITE_P(ContextBiasingConstants, TaperExponent,
    testing::Values(FloatCase { "Unset", std::nullopt, 2.0f }, FloatCase { "Decimal", "1.5", 1.5f },
        FloatCase { "Plus", "+1.5", 1.5f }, FloatCase { "Hexadecimal", "0x1p2", 4.0f },
        FloatCase { "LeadingBlank", " 1.5", 2.0f }, FloatCase { "TrailingLetter", "1.5a", 2.0f },
        FloatCase { "TrailingBlank", "1.5 ", 2.0f }, FloatCase { "Empty", "", 2.0f },
        FloatCase { "Comma", "1,5", 2.0f }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ContextBiasingConstants, TheCParsersWordsForInfinityAndNotANumberAreNumbers)
{
    ScopedEnvironment environment(
        ScopedEnvironment::Values { { "MIRLO_SPOTTER_MIN_SIM", "inf" }, { "MIRLO_SPOTTER_MIN_SIM_MULTI", "nan" } });
    EXPECT_TRUE(std::isinf(ContextBiasingConstants::defaultSpotterRescueMinSimilarity()));
    // NaN is unequal to itself, so an equality check could not confirm it.
    EXPECT_TRUE(std::isnan(ContextBiasingConstants::defaultSpotterRescueMultiWordMinSimilarity()));
}

TEST(ContextBiasingConstants, EveryReadConsultsTheEnvironmentAnew)
{
    {
        ScopedEnvironment environment(ScopedEnvironment::Values { { "MIRLO_SPOTTER_MIN_SIM", "0.25" } });
        EXPECT_FLOAT_EQ(ContextBiasingConstants::defaultSpotterRescueMinSimilarity(), 0.25f);
        // Changes the variable while the first object is still alive. Reading 0.75 afterwards
        // shows that the getter did not keep the 0.25 from its earlier call.
        ScopedEnvironment changed(ScopedEnvironment::Values { { "MIRLO_SPOTTER_MIN_SIM", "0.75" } });
        EXPECT_FLOAT_EQ(ContextBiasingConstants::defaultSpotterRescueMinSimilarity(), 0.75f);
    }
    ScopedEnvironment removed(ScopedEnvironment::Values { { "MIRLO_SPOTTER_MIN_SIM", std::nullopt } });
    // With the variable removed the built-in 0 returns, so no earlier value lingers.
    EXPECT_FLOAT_EQ(ContextBiasingConstants::defaultSpotterRescueMinSimilarity(), 0.0f);
}

struct BooleanCase {
    char const* name;
    std::optional<std::string> value;
    bool expected;
};

class SpotterRescue : public testing::TestWithParam<BooleanCase> { };

TEST_P(SpotterRescue, OnlyTheEightWordsInAnyCaseAreRead)
{
    ScopedEnvironment environment(ScopedEnvironment::Values { { "MIRLO_SPOTTER_RESCUE", GetParam().value } });
    EXPECT_EQ(ContextBiasingConstants::defaultSpotterRescueEnabled(), GetParam().expected);
}

// The default is true, so the rows expecting false are the ones that prove a word was recognised.
// " false" gives true because blanks are not trimmed and the text then counts as unknown.
INSTANTIATE_TEST_SUITE_P(ContextBiasingConstants, SpotterRescue,
    testing::Values(BooleanCase { "Unset", std::nullopt, true }, BooleanCase { "No", "No", false },
        BooleanCase { "Off", "OFF", false }, BooleanCase { "Zero", "0", false },
        BooleanCase { "False", "fAlSe", false }, BooleanCase { "Yes", "YES", true }, BooleanCase { "Empty", "", true },
        BooleanCase { "UnrelatedWord", "maybe", true }, BooleanCase { "LeadingBlankFalse", " false", true },
        BooleanCase { "LeadingBlankTrue", " true", true }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor
