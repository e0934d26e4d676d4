/*
 * Checks how PocketTTS languages map to their raw names, hub folders and transformer depths, and
 * when precision changes the set of required models. The parameterised cases cover single raw
 * strings, accepted or not, while the round trip covers the whole language list. A last test pins
 * the type of a tuning constant.
 */
#include "engine/tts/pocket/PocketTtsLanguage.hpp"
#include "engine/foundation/ModelNames+Synthesis.hpp"
#include "engine/tts/pocket/PocketTtsConstants.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace velquor {
namespace {

// An empty `language` means the raw string must not be recognised.
struct PocketRawLanguageCase {
    char const* name;
    std::string raw;
    std::optional<PocketTtsLanguage> language;
    // Lets the test framework print a row by its name instead of dumping its bytes.
    friend void PrintTo(PocketRawLanguageCase const& row, std::ostream* out) { *out << row.name; }
};

class PocketTtsLanguageRaw : public testing::TestWithParam<PocketRawLanguageCase> { };

TEST_P(PocketTtsLanguageRaw, MatchesExactly)
{
    EXPECT_EQ(pocketTtsLanguageFromRaw(GetParam().raw), GetParam().language);
}

INSTANTIATE_TEST_SUITE_P(PocketTts, PocketTtsLanguageRaw,
    testing::Values(PocketRawLanguageCase { "FrenchHasNoSixLayerModel", "french", std::nullopt },
        PocketRawLanguageCase { "French24", "french_24l", PocketTtsLanguage::french24L },
        PocketRawLanguageCase { "CaseSensitive", "English", std::nullopt },
        PocketRawLanguageCase { "English", "english", PocketTtsLanguage::english },
        PocketRawLanguageCase { "Spanish24", "spanish_24l", PocketTtsLanguage::spanish24L },
        PocketRawLanguageCase { "NoFolderPrefix", "v2.1/german", std::nullopt },
        PocketRawLanguageCase { "Empty", "", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(PocketTtsLanguage, EveryCaseRoundTripsWithItsFolderAndDepth)
{
    ASSERT_EQ(allPocketTtsLanguages.size(), 10U);
    EXPECT_EQ(allPocketTtsLanguages.front(), PocketTtsLanguage::english);
    EXPECT_EQ(allPocketTtsLanguages.back(), PocketTtsLanguage::spanish24L);
    for (auto const language : allPocketTtsLanguages) {
        auto const raw = std::string(rawValue(language));
        EXPECT_EQ(pocketTtsLanguageFromRaw(raw), language) << raw;
        EXPECT_EQ(repoSubdirectory(language), "v2.1/" + raw);
        // The depth follows from the raw name: a "_24l" suffix means 24 layers, anything else 6.
        EXPECT_EQ(transformerLayers(language), raw.ends_with("_24l") ? 24 : 6) << raw;
    }
    // Literal values in addition to the loop, which builds its expectations from rawValue and so
    // would not notice a wrong raw name by itself.
    EXPECT_EQ(repoSubdirectory(PocketTtsLanguage::german24L), "v2.1/german_24l");
    EXPECT_EQ(transformerLayers(PocketTtsLanguage::spanish24L), 24);
    EXPECT_EQ(transformerLayers(PocketTtsLanguage::spanish), 6);
}

TEST(PocketTtsLanguage, PrecisionMattersOnlyOnTheGpu)
{
    using ModelNames::PocketTTS::requiredModels;
    // Either precision must yield the same models here, so a caller's choice has no effect on what
    // is required.
    for (auto const placement : { PocketTtsModelPlacement::ane, PocketTtsModelPlacement::aneState }) {
        EXPECT_EQ(
            requiredModels(PocketTtsPrecision::int8, placement), requiredModels(PocketTtsPrecision::fp16, placement))
            << rawValue(placement);
    }
    EXPECT_NE(requiredModels(PocketTtsPrecision::int8, PocketTtsModelPlacement::gpu),
        requiredModels(PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu));
}

TEST(PocketTtsConstants, FloatsAreSinglePrecisionValues)
{
    static_assert(std::is_same_v<decltype(PocketTtsConstants::temperature), float const>);
    EXPECT_EQ(PocketTtsConstants::temperature, 0.7F);
    // 0.7F widened to double is about 0.69999999, not 0.7. Arithmetic done in double with the
    // literal 0.7 would therefore differ slightly from arithmetic with this constant.
    EXPECT_NE(double(PocketTtsConstants::temperature), 0.7);
}

} // namespace
} // namespace velquor
