/*
 * Checks the navigation tables of sections and groups: parsing raw values, the order of the
 * sidebar, the groups' digits and title keys, and the lookup of titles. Nothing is served or
 * drawn; the tests call free functions and compare their results with literal tables. Titles are
 * looked up in a small catalog built in the test, in the shipped one read from the source tree, or
 * through the shared language override, which has to be cleared after use.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/LocalizedCatalog.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "support/SourceTree.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {
namespace {

// One raw string goes to both parsers, and `nullopt` means that the parser must refuse it.
struct ParseCase {
    char const* name;
    char const* raw;
    std::optional<Section> section;
    std::optional<NavigationGroup> group;
};

class SectionParsing : public testing::TestWithParam<ParseCase> { };

TEST_P(SectionParsing, MatchesTheRawValueExactly)
{
    auto const& c = GetParam();
    EXPECT_EQ(sectionFromRaw(c.raw), c.section);
    EXPECT_EQ(navigationGroupFromRaw(c.raw), c.group);
}

// The cases mark where the two vocabularies part: `activity` is both a section and a group,
// `library` is a group alone, and `customize` appears in that group's title key but is not its raw
// value. GoogleTest builds test names from `name`, so each must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SectionParsing,
    testing::Values(ParseCase { "groupOnly", "library", std::nullopt, NavigationGroup::library },
        ParseCase { "camelCaseSection", "transcribeFile", Section::transcribeFile, std::nullopt },
        ParseCase { "sharedByBoth", "activity", Section::activity, NavigationGroup::activity },
        ParseCase { "capitalLetter", "Home", std::nullopt, std::nullopt },
        ParseCase { "titleKeyIsNoRawValue", "customize", std::nullopt, std::nullopt },
        ParseCase { "empty", "", std::nullopt, std::nullopt }),
    [](auto const& info) { return info.param.name; });

TEST(Section, NavigationOrderIsTheGroupsMembersBackToBack)
{
    std::vector<Section> const expected { Section::home, Section::activity, Section::dictionary, Section::snippets,
        Section::styles, Section::modes, Section::transforms, Section::scratchpad, Section::transcribeFile,
        Section::meetings, Section::team };
    auto const order = navigationOrder();
    EXPECT_EQ(std::vector<Section>(order.begin(), order.end()), expected);

    // Walking the groups must rebuild the flat order, and each section must map back to the group
    // that listed it. A section listed twice or left out would break the first check.
    std::vector<Section> concatenated;
    for (auto group : allNavigationGroups()) {
        for (auto section : sections(group)) {
            concatenated.push_back(section);
            EXPECT_EQ(navigationGroup(section), group) << rawValue(section);
        }
    }
    EXPECT_EQ(concatenated, expected);
    // These two belong to no group, which is why they are absent from the expected order.
    for (auto ungrouped : { Section::diagnostics, Section::settings }) {
        EXPECT_EQ(navigationGroup(ungrouped), std::nullopt) << rawValue(ungrouped);
    }
}

TEST(Section, GroupsCarryDigitsOneToFiveAndTheirTitleKeys)
{
    struct Row {
        NavigationGroup group;
        char const* digit;
        char const* key;
        Section first;
    };
    for (auto const& row : {
             Row { NavigationGroup::essential, "1", "nav.group.essential", Section::home },
             Row { NavigationGroup::activity, "2", "nav.group.activity", Section::activity },
             Row { NavigationGroup::library, "3", "nav.group.customize", Section::dictionary },
             Row { NavigationGroup::create, "4", "nav.group.create", Section::transforms },
             Row { NavigationGroup::team, "5", "nav.group.team", Section::team },
         }) {
        EXPECT_EQ(shortcutDigit(row.group), row.digit) << rawValue(row.group);
        EXPECT_EQ(titleKey(row.group), row.key) << rawValue(row.group);
        EXPECT_EQ(firstSection(row.group), row.first) << rawValue(row.group);
    }
}

TEST(Section, TitlesComeFromTheCatalogAndAMissingKeyShowsItself)
{
    // The first entry has English alone and the second has French and English, while the keys for
    // `team` and `create` are left out on purpose.
    LocalizedCatalog::Entries const catalog { { "nav.group.customize", { { "en", "Make it yours" } } },
        { "nav.section.home", { { "fr", "Accueil" }, { "en", "Home" } } } };
    EXPECT_EQ(title(NavigationGroup::library, "en", catalog), "Make it yours");
    // The regional tag `fr-CA` has no entry of its own and is served by `fr`.
    EXPECT_EQ(title(Section::home, "fr-CA", catalog), "Accueil");
    EXPECT_EQ(title(Section::team, "fr", catalog), "nav.section.team");
    EXPECT_EQ(title(NavigationGroup::create, "fr", catalog), "nav.group.create");

    // The shipped catalog names every section and group.
    auto const shipped = LocalizedCatalogStore::loadFirst({ test::sourceTree() / "resources/i18n-keys.json" });
    // A missing key comes back as itself, so a title that differs from its key proves that an
    // entry was found.
    for (auto group : allNavigationGroups()) {
        EXPECT_NE(title(group, "fr", shipped), titleKey(group)) << rawValue(group);
    }
}

TEST(Section, TitlesFollowTheInterfaceLanguageAtEachLookup)
{
    // These calls to `title` name no language, so they follow the shared override. Both titles are
    // taken first and the override is cleared before the comparisons, leaving later tests
    // unaffected.
    LanguageOverrideBox::shared().setStored("en");
    auto const english = title(Section::settings);
    LanguageOverrideBox::shared().setStored("fr");
    auto const french = title(Section::settings);
    LanguageOverrideBox::shared().setStored(std::nullopt);
    EXPECT_EQ(english, "Settings");
    EXPECT_EQ(french, "Réglages");
}

} // namespace
} // namespace lumora
