/*
 * Checks how applications are sorted into categories, by known identifier prefixes or by the
 * category type their bundle declares, with other when neither decides. The fixture writes bundles
 * as folders holding an Info.json and launches simulated applications that point at them. The
 * classifier is asked through classify, which can reach a running application by way of the
 * tracker, and through categoryForBundleIdentifier, which gets the identifier alone. Both share
 * remembered answers, so the order of calls is part of what is tested. The closing tests cover the
 * category values and desktop entries read as bundles.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "library/ApplicationCategoryClassifier.hpp"
#include "platform/appkit/ApplicationBundle.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/TemporaryFolder.hpp"
#include "system/ExternalApplicationTracker.hpp"

namespace lumora::test {
namespace {

using enum ApplicationCategory;

FocusedApplication focused(std::optional<std::string> bundle) { return { "App", std::move(bundle) }; }

// A simulated desktop whose applications carry bundles written in a temporary folder.
class ApplicationCategoryTest : public ::testing::Test {
protected:
    // A bundle folder whose information dictionary holds `info`.
    std::filesystem::path bundle(std::string const& name, nlohmann::json const& info)
    {
        auto const path = folder_.path() / (name + ".app");
        std::filesystem::create_directories(path);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything reads it. A second write to the same path replaces the content.
        std::ofstream(path / "Info.json") << info.dump();
        return path;
    }

    std::shared_ptr<appkit::SimulatedApplication> launch(
        std::optional<std::string> identifier, std::optional<std::filesystem::path> bundleURL)
    {
        return workspace_.launch(
            { std::move(identifier), "App", appkit::ApplicationActivationPolicy::regular, std::move(bundleURL) });
    }

    // The nested braces give an object with one key, because nlohmann::json turns a list of pairs
    // that start with a string into an object. The value may be of another JSON type, which the
    // tests use for malformed declarations.
    nlohmann::json declaring(nlohmann::json type) { return { { "LSApplicationCategoryType", std::move(type) } }; }

    // Each later member takes an earlier one: the executor needs the clock, the workspace the
    // executor, and the tracker both workspace and executor.
    TemporaryFolder folder_;
    ManualClock clock_ { Date {} };
    MainExecutor executor_ { clock_ };
    appkit::SimulatedWorkspace workspace_ { executor_ };
    ExternalApplicationTracker tracker_ { workspace_, executor_ };
    ApplicationCategoryClassifier classifier_;
};

TEST_F(ApplicationCategoryTest, KnownPrefixesIgnoreCaseAndMatchAsPlainText)
{
    struct Case {
        std::optional<std::string> bundle;
        ApplicationCategory expected;
    };
    // No application is launched here, so the identifier alone decides and both entry points must
    // agree.
    for (auto const& c : std::vector<Case> {
             { "COM.Apple.Mail", email },
             { "com.slackware.tool", messaging }, // "com.slack" continued without a dot
             { "com.tinyspeck.slackmacgap", messaging },
             { "com.bloop.airmail2", email }, // the longer of two matching prefixes
             { std::nullopt, other },
             { "", other },
         }) {
        auto const name = c.bundle.value_or("<none>");
        EXPECT_EQ(classifier_.classify(focused(c.bundle), &tracker_), c.expected) << name;
        EXPECT_EQ(classifier_.categoryForBundleIdentifier(c.bundle), c.expected) << name;
    }
    EXPECT_EQ(classifier_.classify(std::nullopt, &tracker_), other);
}

TEST_F(ApplicationCategoryTest, DeclaredTypeDecidesOnlyThroughTheApplicationEntryPointAndTheFirstAnswerStays)
{
    // Mixed case on purpose: the declared type must match without regard to case.
    auto const social = bundle("Chat", declaring("Public.App-Category.Social-Networking"));
    launch("org.example.chat", social);
    launch("org.example.other", social);

    EXPECT_EQ(classifier_.classify(focused("org.example.chat"), &tracker_), messaging);
    // This entry point can't see the bundle; it answers messaging because classify has already
    // stored that for the identifier.
    EXPECT_EQ(classifier_.categoryForBundleIdentifier("org.example.chat"), messaging);

    // The reverse order, with the same bundle. Asked by identifier first, the classifier settles
    // on other, and the later classify returns that answer instead of reading the declared type.
    EXPECT_EQ(classifier_.categoryForBundleIdentifier("org.example.other"), other);
    EXPECT_EQ(classifier_.classify(focused("org.example.other"), &tracker_), other) << "the first entry point decided";

    std::ofstream(social / "Info.json") << declaring("public.app-category.utilities").dump();
    EXPECT_EQ(classifier_.classify(focused("org.example.chat"), &tracker_), messaging) << "kept for the process";
}

TEST_F(ApplicationCategoryTest, UnmappedMissingOrNonStringTypesAreOther)
{
    struct Case {
        char const* identifier;
        nlohmann::json info;
        // The raw declared type, apart from the category it leads to: "public.app-category.games"
        // is returned as it stands although it maps to other, while a number or a list gives
        // nullopt.
        std::optional<std::string> declaredType;
    };
    for (auto const& c : std::vector<Case> {
             { "org.example.game", declaring("public.app-category.games"), "public.app-category.games" },
             { "org.example.none", nlohmann::json::object(), std::nullopt },
             { "org.example.number", declaring(7), std::nullopt },
             { "org.example.list", declaring(nlohmann::json::array({ "public.app-category.news" })), std::nullopt },
         }) {
        auto const running = launch(c.identifier, bundle(c.identifier, c.info));
        EXPECT_EQ(classifier_.classify(focused(c.identifier), &tracker_), other) << c.identifier;
        EXPECT_EQ(classifier_.declaredCategoryType(*running), c.declaredType) << c.identifier;
    }
}

TEST_F(ApplicationCategoryTest, ApplicationsWithoutAnIdentifierOrAnOpenableBundleAreTriedAgain)
{
    auto const news = declaring("public.app-category.news");
    // The bundle itself is valid and declares a type, so the lack of an identifier is the sole
    // reason for nullopt.
    auto const anonymous = launch(std::nullopt, bundle("Anonymous", news));
    EXPECT_EQ(classifier_.declaredCategoryType(*anonymous), std::nullopt);

    auto const later = folder_.path() / "Later.app";
    // Nothing exists at this path yet; the call to bundle("Later", news) below creates exactly
    // this folder, since it appends ".app".
    auto const unopened = launch("org.example.later", later);
    EXPECT_EQ(classifier_.declaredCategoryType(*unopened), std::nullopt);
    auto const noAddress = launch("org.example.nowhere", std::nullopt);
    EXPECT_EQ(classifier_.declaredCategoryType(*noAddress), std::nullopt);

    // The bundle appears: nothing was cached, so it is read now.
    bundle("Later", news);
    EXPECT_EQ(classifier_.declaredCategoryType(*unopened), "public.app-category.news");
}

TEST_F(ApplicationCategoryTest, TheLastApplicationInFrontNeverStandsForAnotherIdentifier)
{
    auto const chat = launch("org.example.chat", bundle("Chat", declaring("public.app-category.social-networking")));
    ASSERT_TRUE(workspace_.activate(chat));
    // Started after the activation, so the tracker has to pick up the application that is already
    // in front.
    tracker_.start();
    // For an identifier that isn't running, the tracker hands back the last application in front.
    // The classifier must compare identifiers before using it, or "org.example.absent" would be
    // classed as messaging from the bundle of "org.example.chat".
    ASSERT_EQ(tracker_.runningApplication(std::string("org.example.absent")), chat) << "the tracker's fallback";
    EXPECT_EQ(classifier_.classify(focused("org.example.absent"), &tracker_), other);
    EXPECT_EQ(classifier_.classify(focused("org.example.chat"), &tracker_), messaging);
}

TEST_F(ApplicationCategoryTest, EmptyIdentifierIsNeverCached)
{
    // An empty identifier differs from an absent one: the declared type can still be read from the
    // bundle, yet both category lookups give other.
    auto const running = launch("", bundle("Empty", declaring("public.app-category.developer-tools")));
    EXPECT_EQ(classifier_.classify(focused(""), &tracker_), other);
    EXPECT_EQ(classifier_.categoryForBundleIdentifier(""), other);
    EXPECT_EQ(classifier_.declaredCategoryType(*running), "public.app-category.developer-tools")
        << "the bundle is read all the same";
}

TEST(ApplicationCategoryValuesTest, StyleCategoriesAndStrictDecoding)
{
    auto const styles = styleCategories();
    // The order is part of the expectation, and other is not among the style categories.
    EXPECT_EQ(
        std::vector(styles.begin(), styles.end()), (std::vector { messaging, email, document, code, notes, browser }));
    EXPECT_EQ(nlohmann::json("messaging").get<ApplicationCategory>(), messaging);
    // Decoding wants the exact spelling, unlike the matching of prefixes and declared types, which
    // ignores case.
    EXPECT_THROW((void)nlohmann::json("Messaging").get<ApplicationCategory>(), json::JsonDecodeError);
}

TEST(DesktopEntryBundleTest, MainCategoryBecomesTheDeclaredTypeAndEntriesAreFoundByWindowClass)
{
    TemporaryFolder home;
    TemporaryFolder system;
    std::filesystem::create_directories(home.path() / "applications");
    std::filesystem::create_directories(system.path() / "applications");
    // Found as "gedit" through StartupWMClass, ignoring case. Utility is the main category that
    // decides, giving the utilities type; the Development line belongs to another group and must
    // not be read.
    std::ofstream(system.path() / "applications" / "org.gnome.gedit.desktop")
        << "[Desktop Entry]\nName=Text Editor\nStartupWMClass=Gedit\nCategories=GNOME;GTK;Utility;TextEditor;\n"
           "[Desktop Action new]\nCategories=Development;\n";
    // Has no StartupWMClass, so "code" must match the file name, again ignoring case. TextEditor
    // comes first but is not a main category, so Development decides.
    std::ofstream(home.path() / "applications" / "Code.desktop")
        << "# comment\n[Desktop Entry]\nCategories=TextEditor;Development;IDE;\n";
    // Its key stands outside a [Desktop Entry] group, so opening it must give no bundle.
    std::ofstream(home.path() / "applications" / "broken.desktop") << "Categories=Game;\n";
    // These are the parents: the lookup searches the "applications" folder below each.
    std::vector const folders { home.path(), system.path() };

    auto const gedit = appkit::findDesktopEntry("gedit", folders);
    ASSERT_TRUE(gedit.has_value());
    EXPECT_EQ(gedit->filename(), "org.gnome.gedit.desktop");
    EXPECT_EQ(appkit::findDesktopEntry("code", folders), home.path() / "applications" / "Code.desktop");
    EXPECT_EQ(appkit::findDesktopEntry("", folders), std::nullopt);
    EXPECT_EQ(appkit::findDesktopEntry("firefox", folders), std::nullopt);

    EXPECT_EQ(appkit::ApplicationBundle::open(*gedit)->infoValue("LSApplicationCategoryType"),
        nlohmann::json("public.app-category.utilities"));
    EXPECT_EQ(appkit::ApplicationBundle::open(home.path() / "applications" / "Code.desktop")
                  ->infoValue("LSApplicationCategoryType"),
        nlohmann::json("public.app-category.developer-tools"));
    EXPECT_FALSE(appkit::ApplicationBundle::open(home.path() / "applications" / "broken.desktop").has_value());
    EXPECT_FALSE(appkit::ApplicationBundle::open(home.path() / "missing.desktop").has_value());
}

} // namespace
} // namespace lumora::test
