#include <gtest/gtest.h>

#include "engine/asr/TdtTokenFilters.hpp"

namespace velquor {
namespace {

struct ScriptCase {
    char const* name;
    char const* text;
    bool latin;
    bool cyrillic;
    bool greek;
};

class ScriptTests : public testing::TestWithParam<ScriptCase> { };

TEST_P(ScriptTests, TellWhichScriptsATextFits)
{
    auto const& row = GetParam();
    EXPECT_EQ(!hasNonLatinCharacter(row.text), row.latin);
    EXPECT_EQ(!hasNonCyrillicCharacter(row.text), row.cyrillic);
    EXPECT_EQ(!hasNonGreekCharacter(row.text), row.greek);
}

INSTANTIATE_TEST_SUITE_P(TdtTokenFilters, ScriptTests,
    testing::Values(ScriptCase { "accentedLatin", "café", true, false, false },
        ScriptCase { "spanish", "ñandú", true, false, false },
        ScriptCase { "cyrillicWithDigitsAndPunctuation", "Привет, 123!", false, true, false },
        ScriptCase { "english", "Hello", true, false, false }, ScriptCase { "greek", "Ωμέγα", false, false, true },
        ScriptCase { "digitsOnly", "123", true, true, true }, ScriptCase { "empty", "", true, true, true },
        ScriptCase { "controlCharacter", "a\x01", false, false, false }),
    [](auto const& info) { return std::string(info.param.name); });

TokenVocabulary const pieces { { 1, "▁hello" }, { 2, "▁при" }, { 3, "▁" }, { 4, "вет" }, { 5, "▁und" }, { 6, "▁la" },
    { 506, "▁und" }, { 7, "▁Ωμέγα" } };

TEST(TdtTokenFilters, BestTokenInAScriptIsTheFittingCandidateWithTheHighestLogit)
{
    std::vector<std::int64_t> const ids { 1, 99, 4, 3 };
    std::vector<float> const logits { 5.0F, 9.0F, 2.0F, 2.0F };
    auto const best = bestTokenInScript(ids, logits, pieces, Script::cyrillic);
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->first, 4); // 99 is not in the vocabulary; the mark alone ties with 4 and comes later
    auto const sum = std::exp(-4.0) + 1.0 + 2 * std::exp(-7.0);
    EXPECT_NEAR(best->second, std::exp(-7.0) / sum, 1e-6);

    EXPECT_FALSE(
        bestTokenInScript(std::vector<std::int64_t> { 1, 7 }, std::vector<float> { 1, 2 }, pieces, Script::cyrillic)
            .has_value());
    auto const infinite = bestTokenInScript(std::vector<std::int64_t> { 3, 1 },
        std::vector<float> { 1.0F, std::numeric_limits<float>::infinity() }, pieces, Script::cyrillic);
    EXPECT_EQ(infinite, (std::pair<std::int64_t, float> { 3, 0.0F }));
}

TEST(TdtTokenFilters, SuppressedTokensGiveWayToLatinCandidatesOnly)
{
    std::int64_t token = 506;
    float confidence = 0.9F;
    std::vector<std::int64_t> const ids { 506, 2, 6, 8192 };
    std::vector<float> const logits { 4.0F, 3.0F, 1.0F, 0.0F };
    applySuppressedTokenFilter(token, confidence, ids, logits, pieces, 8192);
    EXPECT_EQ(token, 6);
    auto const sum = 1.0 + std::exp(-1.0) + std::exp(-3.0) + std::exp(-4.0);
    EXPECT_NEAR(confidence, std::exp(-3.0) / sum, 1e-6);

    std::int64_t kept = 1;
    applySuppressedTokenFilter(kept, confidence, ids, logits, pieces, 8192);
    EXPECT_EQ(kept, 1);
}

TEST(TdtTokenFilters, DurationsComeFromTheBins)
{
    std::vector<std::int64_t> const bins { 0, 1, 2, 3, 4 };
    EXPECT_EQ(durationFromBin(3, bins), 3);
    EXPECT_THROW(durationFromBin(5, bins), std::exception);
    EXPECT_THROW(durationFromBin(-1, bins), std::exception);
    EXPECT_EQ(confidenceOf(1.5F), 1.0F);
    EXPECT_EQ(confidenceOf(std::nanf("")), 0.0F);
}

} // namespace
} // namespace velquor
