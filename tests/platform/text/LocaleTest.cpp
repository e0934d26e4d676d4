#include "platform/text/Locale.hpp"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumora::text {
namespace {

EnvironmentLookup environmentOf(std::map<std::string, std::string> variables)
{
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        auto const found = variables.find(std::string(name));
        if (found == variables.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

TEST(Locale, CurrentLocaleFromTheEnvironment)
{
    struct Case {
        char const* name;
        std::map<std::string, std::string> environment;
        std::optional<std::string> expected;
    };
    std::vector<Case> const cases {
        { "LANG with encoding", { { "LANG", "fr_FR.UTF-8" } }, "fr-FR" },
        { "LC_ALL wins", { { "LC_ALL", "de_CH.UTF-8" }, { "LC_MESSAGES", "it_IT" }, { "LANG", "fr_FR" } }, "de-CH" },
        { "empty LC_ALL skipped", { { "LC_ALL", "" }, { "LC_MESSAGES", "pt_BR" }, { "LANG", "fr" } }, "pt-BR" },
        { "modifier dropped", { { "LANG", "sr_RS.UTF-8@latin" } }, "sr-RS" },
        { "C locale", { { "LANG", "C.UTF-8" } }, std::nullopt },
        { "POSIX locale wins over LANG", { { "LC_ALL", "POSIX" }, { "LANG", "fr_FR" } }, std::nullopt },
        { "unreadable", { { "LANG", "not a locale!" } }, std::nullopt },
        { "nothing set", {}, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(currentLocaleTag(environmentOf(c.environment)), c.expected);
    }
}

TEST(Locale, SessionWordingIsFrenchForAFrenchOrUnnamedLocaleElseEnglish)
{
    struct Case {
        char const* name;
        std::map<std::string, std::string> environment;
        char const* expected;
    };
    Case const cases[] = {
        { "no locale", {}, "Annuler" },
        { "C", { { "LANG", "C.UTF-8" } }, "Annuler" },
        { "French", { { "LANG", "fr_CA.UTF-8" } }, "Annuler" },
        { "English", { { "LANG", "en_GB.UTF-8" } }, "Cancel" },
        { "German", { { "LANG", "de_DE.UTF-8" } }, "Cancel" },
        { "messages over the locale", { { "LANG", "fr_FR.UTF-8" }, { "LC_MESSAGES", "en_US.UTF-8" } }, "Cancel" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(sessionWording("Annuler", "Cancel", environmentOf(c.environment)), c.expected) << c.name;
    }
}

TEST(Locale, PreferredLanguagesListLanguageThenLocale)
{
    auto const both = environmentOf({ { "LANGUAGE", "de_CH:fr::fr_FR:de-CH" }, { "LANG", "en_US.UTF-8" } });
    EXPECT_EQ(preferredLanguages(both), (std::vector<std::string> { "de-CH", "fr", "fr-FR", "en-US" }));
    EXPECT_EQ(systemLanguage(both), "de-CH");

    auto const cLocale = environmentOf({ { "LANGUAGE", "fr" }, { "LANG", "C" } });
    EXPECT_TRUE(preferredLanguages(cLocale).empty());
    EXPECT_EQ(systemLanguage(cLocale), std::nullopt);

    EXPECT_EQ(preferredLanguages(environmentOf({ { "LANG", "pt_PT" } })), (std::vector<std::string> { "pt-PT" }));
}

TEST(Locale, CanonicalLanguageTags)
{
    struct Case {
        char const* tag;
        std::optional<std::string> expected;
    };
    std::vector<Case> const cases {
        { "fr", "fr" },
        { "EN-us", "en-US" },
        { "zh-hant-tw", "zh-Hant-TW" },
        { "es-419", "es-419" },
        { "", std::nullopt },
        { "fr_FR", std::nullopt },
        { "en-", std::nullopt },
        { "e", std::nullopt },
        { "123", std::nullopt },
        { "en--US", std::nullopt },
        { "en-US-", std::nullopt },
        { "français", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(canonicalLanguageTag(c.tag), c.expected);
    }
}

TEST(Locale, LanguageCodeOfTagsAndIdentifiers)
{
    struct Case {
        char const* identifier;
        std::optional<std::string> expected;
    };
    std::vector<Case> const cases {
        { "de-CH", "de" },
        { "pt_BR", "pt" },
        { "en_US_POSIX", "en" },
        { "FR", "fr" },
        { "zh-Hant-TW", "zh" },
        { "", std::nullopt },
        { "und", std::nullopt },
        { "-", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(languageCode(c.identifier), c.expected);
    }
}

} // namespace
} // namespace lumora::text
