/*
 * Checks how a language mode becomes a locale identifier, how it survives storage as its raw
 * value, and how it shows up in menus and JSON. The automatic mode is run over a table of user
 * settings, where the preferred languages are tried before the locale. The other tests call the
 * lookup functions directly and share no state.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/LanguageMode.hpp"
#include "platform/json/JsonFields.hpp"

namespace lumora {
namespace {

// expected is the answer for the automatic mode; the detect mode must give "auto" whatever the
// other fields hold.
struct AutomaticCase {
    char const* name;
    std::vector<std::string> preferred;
    std::optional<std::string> locale;
    char const* expected;
};

class AutomaticLocale : public testing::TestWithParam<AutomaticCase> { };

TEST_P(AutomaticLocale, FollowsTheUsersLanguages)
{
    auto const& c = GetParam();
    // The view points into the stored parameter, which outlives the test body.
    auto const locale = c.locale ? std::optional<std::string_view>(*c.locale) : std::nullopt;
    EXPECT_EQ(localeIdentifier(LanguageMode::automatic, c.preferred, locale), c.expected);
    EXPECT_EQ(localeIdentifier(LanguageMode::detect, c.preferred, locale), "auto");
}

// Matching goes by language when the region differs: "de-CH" gives "de-DE", and "fr-FR" after it
// is not reached. "xx-YY" is unknown, so the locale "pt_BR" decides and gives "pt-PT"; underscores
// are accepted as well as hyphens. With nothing recognised the answer is "en-US".
INSTANTIATE_TEST_SUITE_P(Cases, AutomaticLocale,
    testing::Values(AutomaticCase { "swissGermanFirst", { "de-CH", "fr-FR" }, "en-US", "de-DE" },
        AutomaticCase { "unknownPreferredThenLocale", { "xx-YY" }, "pt_BR", "pt-PT" },
        AutomaticCase { "icuFormPreferred", { "fr_CA" }, std::nullopt, "fr-FR" },
        AutomaticCase { "noRegionIdentifier", { "la" }, std::nullopt, "la" },
        AutomaticCase { "nothingUsable", {}, std::nullopt, "en-US" },
        AutomaticCase { "unknownEverywhere", { "xx" }, "zz-ZZ", "en-US" }),
    [](auto const& info) { return info.param.name; });

TEST(LanguageMode, NamedCasesHaveTheirTableIdentifier)
{
    EXPECT_EQ(localeIdentifier(LanguageMode::french), "fr-FR");
    EXPECT_EQ(localeIdentifier(LanguageMode::hawaiian), "haw-US");
    // Pinned as "jw", not the ISO 639-1 code "jv", so tidying the table would fail here.
    EXPECT_EQ(localeIdentifier(LanguageMode::javanese), "jw-ID");
}

TEST(LanguageMode, RawValuesRoundTripExactly)
{
    EXPECT_EQ(allLanguageModes().size(), 101u);
    for (auto mode : allLanguageModes()) {
        EXPECT_EQ(languageModeFromRaw(rawValue(mode)), mode) << rawValue(mode);
    }
    // Neither a missing cedilla nor a lower-case initial is forgiven: only "Français" is the raw
    // value.
    EXPECT_EQ(languageModeFromRaw("Francais"), std::nullopt);
    EXPECT_EQ(languageModeFromRaw("français"), std::nullopt);
}

TEST(LanguageMode, FlagsAndMenuLabels)
{
    EXPECT_EQ(menuLabel(LanguageMode::automatic), "🌐 Langue du système");
    EXPECT_EQ(menuLabel(LanguageMode::latin), "🏛️ Latina");
    EXPECT_EQ(menuLabel(LanguageMode::french), "🇫🇷 Français");
    EXPECT_EQ(flag(LanguageMode::yiddish), "🇮🇱");
    EXPECT_EQ(flag(LanguageMode::detect), "✨");
}

TEST(LanguageMode, SelectableLanguagesAreTheNamedOnesInCollationOrder)
{
    auto const languages = selectableLanguages();
    // Two fewer than the 101 modes in total; automatic is among those left out.
    EXPECT_EQ(languages.size(), 99u);
    EXPECT_EQ(std::count(languages.begin(), languages.end(), LanguageMode::automatic), 0);
    auto position = [&](LanguageMode mode) { return std::find(languages.begin(), languages.end(), mode); };
    EXPECT_LT(position(LanguageMode::afrikaans), position(LanguageMode::azerbaijani));
    EXPECT_EQ(languages.front(), LanguageMode::afrikaans);
}

TEST(LanguageMode, UnknownStoredLanguageFallsBackWithoutRejectingTheDocument)
{
    // The first value lacks its cedilla and so takes the fallback; the second is valid and shows
    // that one bad field does not affect its neighbour.
    auto const document = nlohmann::json::parse(R"({"languageMode": "Francais", "other": "Français"})");
    EXPECT_EQ(json::tolerantFieldOr(document, "languageMode", LanguageMode::automatic), LanguageMode::automatic);
    EXPECT_EQ(json::tolerantFieldOr(document, "other", LanguageMode::automatic), LanguageMode::french);
    EXPECT_EQ(nlohmann::json(LanguageMode::chineseSimplified), "简体中文");
}

} // namespace
} // namespace lumora
