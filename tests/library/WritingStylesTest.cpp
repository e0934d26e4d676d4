/*
 * Checks which writing style applies to the focused application, and the rules that can override
 * it. The resolver tries a matching dictation mode rule first, then the application's profile, its
 * category's profile and finally the active style. The rule tests call firstMatch directly with a
 * bundle identifier, page host and field kind. The last test puts rules, profiles and the focused
 * text context together in one model.
 */
#include <gtest/gtest.h>

#include "dictation/DictationState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"

namespace lumora::test {
namespace {

using enum ApplicationCategory;

FocusedApplication app(std::string name, std::optional<std::string> bundle)
{
    return { std::move(name), std::move(bundle) };
}

class WritingStylesTest : public LibraryModelFixture { };

// Adds one level at a time, so each new answer shows that the level just set beats the ones below
// it.
TEST_F(WritingStylesTest, ResolverPrefersApplicationThenCategoryThenActiveStyle)
{
    auto model = loadedModel();
    model->library().activeStyle = WritingStyle::formal;
    EXPECT_EQ(model->library().writingStyleForApplication(std::nullopt), WritingStyle::formal);
    // No profile exists yet, so Mail falls through to the active style.
    EXPECT_EQ(model->library().writingStyleForApplication(app("Mail", "com.apple.mail")), WritingStyle::formal);

    model->library().setCategoryStyle(WritingStyle::concise, email);
    model->library().setCategoryStyle(WritingStyle::casual, other);
    EXPECT_EQ(model->library().writingStyleForApplication(app("Mail", "com.apple.mail")), WritingStyle::concise);
    EXPECT_EQ(model->library().writingStyleForApplication(app("Unknown", std::nullopt)), WritingStyle::casual)
        << "no bundle identifier: category other";

    model->library().setApplicationStyle(WritingStyle::enthusiastic, app("Mail", "com.apple.mail"));
    EXPECT_EQ(model->library().writingStyleForApplication(app("Mail", "com.apple.mail")), WritingStyle::enthusiastic);
    // The category lookup still recognises the identifier in capitals as e-mail, which is why the
    // answer is concise and not the active style.
    EXPECT_EQ(model->library().writingStyleForApplication(app("Mail", "COM.APPLE.MAIL")), WritingStyle::concise)
        << "application profiles compare identifiers exactly";

    model->library().removeCategoryStyle(email);
    EXPECT_EQ(model->library().categoryStyle(email), std::nullopt);
}

// A profile is identified by its category or bundle identifier, not by its place or name. Adding a
// new one sorts the list; setting a known one only replaces the entry.
TEST_F(WritingStylesTest, ProfilesSortOnlyWhenAddedAndReplaceInPlace)
{
    auto model = loadedModel();
    model->library().setCategoryStyle(WritingStyle::casual, notes);
    model->library().setCategoryStyle(WritingStyle::formal, email);
    model->library().setCategoryStyle(WritingStyle::clear, notes);
    ASSERT_EQ(model->library().categoryStyleProfiles->size(), 2u);
    EXPECT_EQ(model->library().categoryStyleProfiles->at(0).category, email); // "E-mail" before "Notes"
    EXPECT_EQ(model->library().categoryStyleProfiles->at(1).style, WritingStyle::clear);

    model->library().setApplicationStyle(WritingStyle::casual, app("zed", "dev.zed"));
    model->library().setApplicationStyle(WritingStyle::formal, app("Atom", "io.atom"));
    // Same bundle identifier as Atom, so this is a replacement. Sorting without case would now put
    // "zed" before "Zzz renamed", but the entry keeps the first place.
    model->library().setApplicationStyle(WritingStyle::concise, app("Zzz renamed", "io.atom"));
    auto const& profiles = *model->library().applicationStyleProfiles;
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].applicationName, "Zzz renamed") << "replaced in place, not re-sorted";
    EXPECT_EQ(profiles[0].style, WritingStyle::concise);
    EXPECT_EQ(profiles[1].bundleIdentifier, "dev.zed");

    // Two applications that get no profile: the one with this bundle identifier, and one with no
    // identifier to store the profile under. The list stays at 2.
    model->library().setApplicationStyle(WritingStyle::formal, app("Orvalin", "com.orvalin.desktop"));
    model->library().setApplicationStyle(WritingStyle::formal, app("No bundle", std::nullopt));
    EXPECT_EQ(model->library().applicationStyleProfiles->size(), 2u);
    // Only the bundle identifier matters for removal, so the name "x" is enough. The other profile
    // must still be in the saved document.
    model->library().removeApplicationStyle(app("x", "io.atom"));
    EXPECT_EQ(model->library().applicationStyle(app("x", "io.atom")), std::nullopt);
    EXPECT_NE(readDocument().find("dev.zed"), std::string::npos);
}

// The values are positional: style comes before two optional fields left empty here, and the field
// kind comes last.
DictationModeRule rule(std::string name, DictationModeTrigger trigger,
    std::optional<FocusedFieldKind> fieldKind = std::nullopt, std::optional<WritingStyle> style = std::nullopt)
{
    return { UUID::random(), std::move(name), std::move(trigger), style, std::nullopt, std::nullopt, fieldKind };
}

DictationModeTrigger host(std::string value) { return { DictationModeTrigger::BrowserURLHost { std::move(value) } }; }
DictationModeTrigger bundle(std::string value) { return { DictationModeTrigger::Application { std::move(value) } }; }
DictationModeTrigger fallback() { return { DictationModeTrigger::Fallback {} }; }

// Rules limited to another field kind are left out first. Among the rest, a host match beats an
// application match, which beats a fallback, wherever they stand in the list; within one kind of
// trigger the earlier rule wins.
TEST(DictationModeRuleMatchTest, HostThenApplicationThenFallbackAmongRulesOfTheFieldKind)
{
    using enum FocusedFieldKind;
    // Order matters in this list: "domain" stands before "subdomain", and "fallback" before
    // "second fallback". The blank and dots-only rules are there to show that empty values never
    // match.
    std::vector<DictationModeRule> const rules {
        rule("app", bundle("com.Apple.Mail")),
        rule("blank app", bundle("")),
        rule("domain", host(" Example.COM.. ")),
        rule("subdomain", host("mail.example.com")),
        rule("dots", host(" ... ")),
        rule("fallback for fields", fallback(), textField),
        rule("fallback", fallback()),
        rule("second fallback", fallback()),
        rule("areas", host("notes.test"), textArea),
    };
    struct Case {
        std::optional<std::string_view> bundleIdentifier;
        std::optional<std::string_view> pageHost;
        std::optional<FocusedFieldKind> fieldKind;
        std::optional<std::string> expected;
    };
    // Hosts are compared without case, outer spaces or trailing dots, so " Example.COM.. " covers
    // example.com and its subdomains. The match must begin at a dot: badexample.com isn't covered
    // and the application rule answers. Bundle identifiers ignore case but aren't trimmed on the
    // caller's side, so " com.apple.mail" ends at the fallback. An empty identifier and the host
    // "." match neither blank rule.
    Case const cases[] {
        { std::nullopt, "example.com", std::nullopt, "domain" },
        { std::nullopt, "EXAMPLE.com.", std::nullopt, "domain" },
        { std::nullopt, "a.b.mail.example.com", std::nullopt, "domain" },
        { "com.apple.mail", "badexample.com", std::nullopt, "app" },
        { std::nullopt, "example.com.evil.org", std::nullopt, "fallback" },
        { "com.apple.mail", "example.com", std::nullopt, "domain" },
        { "COM.APPLE.MAIL", std::nullopt, std::nullopt, "app" },
        { " com.apple.mail", std::nullopt, std::nullopt, "fallback" },
        { "", ".", std::nullopt, "fallback" },
        { std::nullopt, std::nullopt, textField, "fallback for fields" },
        { std::nullopt, "notes.test", textArea, "areas" },
        { std::nullopt, "notes.test", std::nullopt, "fallback" },
    };
    for (auto const& c : cases) {
        auto const found = DictationModeRule::firstMatch(rules, c.bundleIdentifier, c.pageHost, c.fieldKind);
        EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, c.expected)
            << c.bundleIdentifier.value_or("-") << " " << c.pageHost.value_or("-");
    }
    EXPECT_EQ(DictationModeRule::firstMatch({}, "com.apple.mail", "example.com", std::nullopt), std::nullopt);
    // A rule bound to a field kind doesn't apply when the kind is unknown, even as a fallback, so
    // there may be no match at all.
    EXPECT_EQ(DictationModeRule::firstMatch(
                  { rule("only for fields", fallback(), textField) }, std::nullopt, std::nullopt, std::nullopt),
        std::nullopt);
}

// The host keeps the letter case of the address, as the matcher ignores case. No address, a file
// address with an empty host, and text that isn't a URL all give no host.
TEST(DictationModeRuleMatchTest, PageHostComesFromTheDocumentAddress)
{
    FocusedTextContext context;
    EXPECT_EQ(pageHost(context), std::nullopt);
    for (auto const& [address, expected] : std::vector<std::pair<std::string, std::optional<std::string>>> {
             { "https://Docs.Example.com/path?q=1", "Docs.Example.com" },
             { "file:///Users/ana/notes.txt", std::nullopt },
             { "not a url", std::nullopt },
         }) {
        context.documentURL = address;
        EXPECT_EQ(pageHost(context), expected) << address;
    }
}

TEST_F(WritingStylesTest, DictationModeRuleStyleComesBeforeTheProfiles)
{
    auto model = loadedModel();
    auto const mail = app("Mail", "com.apple.mail");
    model->library().setApplicationStyle(WritingStyle::formal, mail);
    model->library().setCategoryStyle(WritingStyle::casual, email);
    // One rule of each trigger: a host rule with a style, an application rule without one, and a
    // fallback that applies only to search fields.
    model->library().dictationModeRules = std::vector {
        rule("site", host("example.com"), std::nullopt, WritingStyle::veryCasual),
        rule("mail without style", bundle("com.apple.mail")),
        rule("search boxes", fallback(), FocusedFieldKind::search, WritingStyle::concise),
    };
    EXPECT_EQ(model->library().writingStyleForApplication(mail), WritingStyle::formal)
        << "a matching rule without a style lets the application profile decide";

    FocusedTextContext field;
    field.application = mail;
    field.documentURL = "https://www.example.com/inbox";
    field.fieldKind = FocusedFieldKind::textArea;
    model->dictation().focusedTextContext = field;
    EXPECT_EQ(model->library().writingStyleForApplication(mail), WritingStyle::veryCasual);

    field.documentURL = std::nullopt;
    field.fieldKind = FocusedFieldKind::search;
    model->dictation().focusedTextContext = field;
    // The context still names Mail, yet the search fallback answers for Notes: the application
    // rule is matched against the application passed in, not the one in the context.
    EXPECT_EQ(model->library().writingStyleForApplication(app("Notes", "com.apple.notes")), WritingStyle::concise);
    EXPECT_EQ(model->library().writingStyleForApplication(mail), WritingStyle::formal)
        << "the application rule wins over the fallback and has no style";
}

} // namespace
} // namespace lumora::test
