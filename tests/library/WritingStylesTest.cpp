#include <gtest/gtest.h>

#include "library/ApplicationCategoryClassifier.hpp"
#include "library/LibraryModelFixture.hpp"

namespace lumora::test {
namespace {

using enum ApplicationCategory;

FocusedApplication app(std::string name, std::optional<std::string> bundle) { return { std::move(name), std::move(bundle) }; }

TEST(ApplicationCategoryClassifierTest, KnownPrefixesIgnoreCaseAndComeBeforeTheDeclaredType)
{
    ApplicationCategoryClassifier classifier([](std::string const&) -> std::optional<std::string> { return "public.app-category.developer-tools"; });
    struct Case {
        std::optional<std::string> bundle;
        ApplicationCategory expected;
    };
    for (auto const& c : std::vector<Case> {
             { "COM.Apple.Mail", email },
             { "com.apple.mailx.anything", email },
             { "com.slackware.tool", messaging },     // plain text prefix
             { "com.tinyspeck.slackmacgap", messaging },
             { "com.todesktop.230313mzl4w4u92", code },
             { "com.bloop.airmail2", email },
             { std::nullopt, other },
             { "", other },
         }) {
        EXPECT_EQ(classifier.classify(app("A", c.bundle)), c.expected) << c.bundle.value_or("<none>");
    }
    EXPECT_EQ(classifier.classify(std::nullopt), other);
}

TEST(ApplicationCategoryClassifierTest, DeclaredCategoryTypesAreMappedAndRemembered)
{
    std::map<std::string, std::optional<std::string>> declared {
        { "org.example.ide", "PUBLIC.APP-CATEGORY.DEVELOPER-TOOLS" },
        { "org.example.game", "public.app-category.games" },
        { "org.example.absent", std::nullopt },
    };
    int lookups = 0;
    ApplicationCategoryClassifier classifier([&](std::string const& bundle) {
        ++lookups;
        return declared.at(bundle);
    });
    EXPECT_EQ(classifier.classify(app("IDE", "org.example.ide")), code);
    EXPECT_EQ(classifier.classify(app("Game", "org.example.game")), other);
    EXPECT_EQ(classifier.classify(app("Absent", "org.example.absent")), other);

    declared["org.example.ide"] = "public.app-category.news";
    EXPECT_EQ(classifier.classify(app("IDE", "org.example.ide")), code) << "the first answer is kept";
    EXPECT_EQ(lookups, 3);
}

class WritingStylesTest : public LibraryModelFixture { };

TEST_F(WritingStylesTest, ResolverPrefersApplicationThenCategoryThenActiveStyle)
{
    auto model = loadedModel();
    model->activeStyle = WritingStyle::formal;
    EXPECT_EQ(model->writingStyleForApplication(std::nullopt), WritingStyle::formal);
    EXPECT_EQ(model->writingStyleForApplication(app("Mail", "com.apple.mail")), WritingStyle::formal);

    model->setCategoryStyle(WritingStyle::concise, email);
    model->setCategoryStyle(WritingStyle::casual, other);
    EXPECT_EQ(model->writingStyleForApplication(app("Mail", "com.apple.mail")), WritingStyle::concise);
    EXPECT_EQ(model->writingStyleForApplication(app("Unknown", std::nullopt)), WritingStyle::casual)
        << "no bundle identifier: category other";

    model->setApplicationStyle(WritingStyle::enthusiastic, app("Mail", "com.apple.mail"));
    EXPECT_EQ(model->writingStyleForApplication(app("Mail", "com.apple.mail")), WritingStyle::enthusiastic);
    EXPECT_EQ(model->writingStyleForApplication(app("Mail", "COM.APPLE.MAIL")), WritingStyle::concise)
        << "application profiles compare identifiers exactly";

    model->removeCategoryStyle(email);
    EXPECT_EQ(model->categoryStyle(email), std::nullopt);
}

TEST_F(WritingStylesTest, ProfilesSortOnlyWhenAddedAndReplaceInPlace)
{
    auto model = loadedModel();
    model->setCategoryStyle(WritingStyle::casual, notes);
    model->setCategoryStyle(WritingStyle::formal, email);
    model->setCategoryStyle(WritingStyle::clear, notes);
    ASSERT_EQ(model->categoryStyleProfiles->size(), 2u);
    EXPECT_EQ(model->categoryStyleProfiles->at(0).category, email); // "E-mail" before "Notes"
    EXPECT_EQ(model->categoryStyleProfiles->at(1).style, WritingStyle::clear);

    model->setApplicationStyle(WritingStyle::casual, app("zed", "dev.zed"));
    model->setApplicationStyle(WritingStyle::formal, app("Atom", "io.atom"));
    model->setApplicationStyle(WritingStyle::concise, app("Zzz renamed", "io.atom"));
    auto const& profiles = *model->applicationStyleProfiles;
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].applicationName, "Zzz renamed") << "replaced in place, not re-sorted";
    EXPECT_EQ(profiles[0].style, WritingStyle::concise);
    EXPECT_EQ(profiles[1].bundleIdentifier, "dev.zed");

    model->setApplicationStyle(WritingStyle::formal, app("Orvalin", "com.orvalin.desktop"));
    model->setApplicationStyle(WritingStyle::formal, app("No bundle", std::nullopt));
    EXPECT_EQ(model->applicationStyleProfiles->size(), 2u);
    model->removeApplicationStyle(app("x", "io.atom"));
    EXPECT_EQ(model->applicationStyle(app("x", "io.atom")), std::nullopt);
    EXPECT_NE(readDocument().find("dev.zed"), std::string::npos);
}

} // namespace
} // namespace lumora::test
