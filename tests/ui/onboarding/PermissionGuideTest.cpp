/*
 * Checks the wording of permission messages and buttons, then the guide's clock as a plain value
 * with no timer. Most cases are tables of input and expected result. The clock is a phase with the
 * seconds spent in it: advance() carries time over from one phase to the next, and the cursor, the
 * press and the switch are worked out from those two values. The last test draws the guide's view
 * and checks what a screen reader gets from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/pages/PermissionPrompt.hpp"
#include "ui/pages/onboarding/PermissionGuideDemo.hpp"
#include "ui/pages/onboarding/PermissionGuideView.hpp"

// The words the application uses about a permission, and the clock of the guide that shows where to grant one.

namespace lumora {
namespace {

using Phase = PermissionGuideDemo::Phase;

// For tests whose expected texts are English. The override is shared by the process and has to be
// cleared again; tests that don't depend on the language use plain TEST.
class PermissionTexts : public ::testing::Test {
protected:
    PermissionTexts() { LanguageOverrideBox::shared().setStored("en"); }
    ~PermissionTexts() override { LanguageOverrideBox::shared().setStored(std::nullopt); }
};

TEST(MacPermissionRaw, OnlyAnExactRawValueNamesAPermission)
{
    struct Row {
        char const* raw;
        std::optional<MacPermission> permission;
    };
    // A different case, a prefix and an empty string all give nothing: the whole name has to
    // match.
    for (auto const& row : { Row { "microphone", MacPermission::microphone },
             Row { "speechRecognition", MacPermission::speechRecognition },
             Row { "accessibility", MacPermission::accessibility }, Row { "Microphone", std::nullopt },
             Row { "micro", std::nullopt }, Row { "", std::nullopt } }) {
        EXPECT_EQ(macPermissionFromRaw(row.raw), row.permission) << row.raw;
    }
}

// The purpose's first letter, lower-cased, picks the elided form: an accented capital and "h" count as vowels.
TEST(PurposeLink, TheVowelFormFollowsTheLowerCasedFirstLetter)
{
    struct Row {
        char const* name;
        char const* purpose;
        char const* key;
    };
    // Not every accented letter takes the vowel form: "à" gets the plain one, and so does an empty
    // purpose, which has no first letter.
    for (auto const& row : { Row { "capital E acute", "Écouter votre voix", "permission.grammar.purposeLinkVowel" },
             Row { "h", "héberger la dictée", "permission.grammar.purposeLinkVowel" },
             Row { "capital I", "Insérer le texte", "permission.grammar.purposeLinkVowel" },
             Row { "consonant", "transcrire votre voix", "permission.grammar.purposeLink" },
             Row { "empty", "", "permission.grammar.purposeLink" },
             Row { "other accent", "àpropos", "permission.grammar.purposeLink" } }) {
        EXPECT_EQ(purposeLinkKey(row.purpose), row.key) << row.name;
    }
}

TEST_F(PermissionTexts, ThePromptShowsItsDetailUnchangedOrTheBlockedMessage)
{
    // A detail replaces the whole sentence, so the action's title "Dictate" doesn't appear in it.
    PermissionPrompt withDetail { MacPermission::microphone, "Dictate", "Exactly this." };
    EXPECT_EQ(withDetail.message(), "Exactly this.");
    // With neither title nor detail, the message is built from the permission and starts with a
    // general "This action".
    PermissionPrompt bare { MacPermission::microphone, std::nullopt, std::nullopt };
    EXPECT_EQ(
        bare.message(), "This action: Orvalin needs the “Microphone” permission to hear your voice while you dictate.");
    // The override says English and the argument asks for French. The title goes through
    // untranslated, while the rest, down to the space before the colon, is French.
    EXPECT_EQ(blockedMessage(MacPermission::accessibility, "Insert", "fr"),
        "Insert : Orvalin a besoin de l’autorisation « Accessibility » afin d’insérer le texte dicté dans vos "
        "applications.")
        << "the title is in the interface language, the rest in the language asked";
}

TEST_F(PermissionTexts, AccessibilityAlwaysOpensSettings)
{
    struct Row {
        MacPermission permission;
        bool opensSettings;
        char const* title;
    };
    // The flag makes the microphone's button open the settings, but accessibility opens them even
    // with the flag off.
    for (auto const& row : { Row { MacPermission::accessibility, false, "Open Settings" },
             Row { MacPermission::microphone, false, "Allow microphone" },
             Row { MacPermission::speechRecognition, false, "Allow speech recognition" },
             Row { MacPermission::microphone, true, "Open Settings" } }) {
        EXPECT_EQ(actionTitle(row.permission, row.opensSettings), row.title) << rawValue(row.permission);
    }
}

TEST(PermissionPromptIdentity, TwoPromptsForOnePermissionShareTheIdentityButNotEquality)
{
    // The identity comes from the permission, so a prompt with another title keeps it, while
    // equality also compares the title.
    PermissionPrompt a { MacPermission::microphone, "Dicter", std::nullopt };
    PermissionPrompt b { MacPermission::microphone, "Transcrire", std::nullopt };
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
}

// Steps of 0.05 s, as the callout's ticker gives them: each phase ends on the step its length says.
TEST(PermissionGuideDemoClock, TicksOfFiftyMillisecondsCrossThePhasesOnTime)
{
    PermissionGuideDemo demo;
    struct Change {
        int steps;
        Phase phase;
    };
    // The rows run on the same demo, so each starts where the last one ended. The phases last 1.1,
    // 0.45 and 1.7 s, and the fourth row shows that a second loop keeps the same lengths.
    for (auto const& change : { Change { 22, Phase::toggling }, Change { 9, Phase::done },
             Change { 34, Phase::pointing }, Change { 22, Phase::toggling } }) {
        // All steps but the last must leave the phase as it is, and the last one must end it. 0.05
        // has no exact binary form, so the sum of 22 steps may miss 1.1 by a hair; the clock must
        // not come a step late for that.
        for (int i = 1; i < change.steps; ++i) {
            auto const before = demo.phase;
            demo.advance(0.05);
            ASSERT_EQ(demo.phase, before) << "early, step " << i << " of " << change.steps;
        }
        demo.advance(0.05);
        EXPECT_EQ(demo.phase, change.phase);
        EXPECT_NEAR(demo.phaseElapsed, 0, 1e-6);
    }
}

TEST(PermissionGuideDemoClock, OneLongStepCrossesSeveralPhases)
{
    PermissionGuideDemo demo;
    // One loop is 1.1 + 0.45 + 1.7 = 3.25 s, so 3.3 s from the start leaves 0.05 s in the second
    // loop's pointing.
    demo.advance(3.3);
    EXPECT_EQ(demo.phase, Phase::pointing);
    EXPECT_NEAR(demo.phaseElapsed, 0.05, 1e-9);
}

// A step that is no duration changes nothing; one of many loops lands where its remainder says, at once.
TEST(PermissionGuideDemoClock, BadOrHugeStepsNeitherCorruptNorHang)
{
    struct Row {
        char const* name;
        double step;
        PermissionGuideDemo expected;
    };
    // Starts inside toggling rather than at zero, so that an untouched demo can be told from one
    // that was reset.
    PermissionGuideDemo const start { Phase::toggling, 0.1 };
    // 3250.05 s is a thousand loops of 3.25 s and 0.05 s more, which takes the start's 0.1 to 0.15
    // in the same phase. The infinite steps count as no duration, unlike 1e300, which is finite.
    for (auto const& row :
        { Row { "negative", -1, start }, Row { "not a number", std::numeric_limits<double>::quiet_NaN(), start },
            Row { "infinite", std::numeric_limits<double>::infinity(), start },
            Row { "minus infinite", -std::numeric_limits<double>::infinity(), start },
            Row { "a thousand loops and a bit", 3250.05, { Phase::toggling, 0.15 } }, Row { "huge", 1e300, {} } }) {
        auto demo = start;
        demo.advance(row.step);
        // At 1e300 the spacing between doubles is far wider than a loop, so no exact place can be
        // expected. The test asks only for a finite time within its phase; the row's expected
        // value is not read.
        if (std::string(row.name) == "huge") {
            EXPECT_TRUE(std::isfinite(demo.phaseElapsed)) << row.name;
            EXPECT_LT(demo.phaseElapsed, PermissionGuideDemo::lengthSeconds(demo.phase)) << row.name;
            continue;
        }
        EXPECT_EQ(demo.phase, row.expected.phase) << row.name;
        EXPECT_NEAR(demo.phaseElapsed, row.expected.phaseElapsed, 1e-6) << row.name;
    }
}

TEST(PermissionGuideDemoClock, TheClickLandsHalfWayThroughToggling)
{
    struct Row {
        PermissionGuideDemo demo;
        bool pressed, on;
    };
    // Toggling lasts 0.45 s and its middle is 0.225 s. At 0.2 the cursor is pressed and the switch
    // still off; at 0.25 it is released and the switch on. Pointing shows neither, even near its
    // end.
    for (auto const& row :
        { Row { { Phase::toggling, 0.2 }, true, false }, Row { { Phase::toggling, 0.25 }, false, true },
            Row { { Phase::pointing, 1.0 }, false, false }, Row { PermissionGuideDemo::resting, false, true } }) {
        EXPECT_EQ(row.demo.cursorPressed(), row.pressed) << row.demo.phaseElapsed;
        EXPECT_EQ(row.demo.switchOn(), row.on) << row.demo.phaseElapsed;
    }
}

TEST(PermissionGuideDemoClock, TheCursorTravelsFromTheLeftToRestBelowRight)
{
    // The still picture is done at its full length of 1.7 s, with the cursor where pointing left
    // it.
    EXPECT_EQ(PermissionGuideDemo::resting, (PermissionGuideDemo { Phase::done, 1.7 }));
    EXPECT_EQ(PermissionGuideDemo::resting.cursorOffset(), (ui::Point { 16, 12 }));
    EXPECT_EQ(PermissionGuideDemo {}.cursorOffset(), (ui::Point { -36, 0 }));
    // 0.55 s is half of 1.1 s: x is -36 + 52 / 2 = -10 and y is 12 / 2 = 6.
    auto const halfway = PermissionGuideDemo { Phase::pointing, 0.55 }.cursorOffset();
    EXPECT_NEAR(halfway.x, -10, 1e-9);
    EXPECT_NEAR(halfway.y, 6, 1e-9);
}

// A screen reader hears one sentence naming the pane, with the placeholder filled, and nothing of the miniature.
TEST_F(PermissionTexts, TheGuideIsReadAsOneSentenceAboutItsPane)
{
    // The view is handed a fixed moment of the demo, so no clock is needed to draw it.
    ui::ViewGraph graph { PermissionGuideView { MacPermission::speechRecognition, PermissionGuideDemo::resting, 26 } };
    ui::Inspector ui { graph };
    auto const card
        = ui.byLabel("Demonstration: in Privacy & Security › Speech Recognition, turn on Orvalin’s switch.");
    // The sentence belongs to the root element itself. Its children are hidden from the reader,
    // which leaves this one label to be read.
    EXPECT_EQ(card.node().identity, ui.root().identity);
    for (auto const& child : ui.root().children)
        EXPECT_TRUE(child->accessibility.hidden) << toString(child->kind);
}

} // namespace
} // namespace lumora
