/*
 * Builds each component alone in a view graph and reads the result through an inspector: node
 * counts, frames, button presses, accessibility values and, for the cards, the rendered HTML. The
 * fixture sets the language to English first, since many of the expected strings are the
 * components' own wording. Table rows each get a fresh graph, so no state passes from one case to
 * the next.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/onboarding/OnboardingBullet.hpp"
#include "ui/pages/onboarding/OnboardingPermissionRow.hpp"
#include "ui/pages/onboarding/OnboardingStatusCard.hpp"

// The pieces the first-run pages are built from, rendered headlessly in English.

namespace lumora {
namespace {

using Status = OnboardingPermissionStatus;
using Tone = OnboardingStatusCard::Tone;

// The language override is shared by the whole process. The destructor clears it, so that tests
// run later in the same program do not inherit English; it does not bring back an earlier value.
class OnboardingComponents : public ::testing::Test {
protected:
    OnboardingComponents() { LanguageOverrideBox::shared().setStored("en"); }
    ~OnboardingComponents() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    static std::size_t texts(ui::Inspector& ui)
    {
        return ui.all([](ui::Node const& n) { return n.kind == ui::NodeKind::text; }).size();
    }
};

// Everything but the tone and the third line is fixed, so two cards differ only by what a test
// passes. The strings given here show unchanged under the English override. The accessory id lets
// a test find the button's frame.
OnboardingStatusCard card(Tone tone, std::optional<std::string> secondary = std::nullopt)
{
    return { "checkmark", tone, "Moteur local", "Prêt à dicter sans réseau.", std::move(secondary),
        ui::button("Installer", [] {}).id("accessory") };
}

TEST_F(OnboardingComponents, AStatusCardShowsAThirdLineOnlyWhenItHasOne)
{
    struct Row {
        char const* name;
        std::optional<std::string> secondary;
        std::size_t lines;
    };
    // What counts is whether the line is present, not whether it has text: an empty string still
    // makes a third line. With the button's title added, the counts are 3 for absent and 4 for the
    // other two.
    for (auto const& row : { Row { "absent", std::nullopt, 2 }, Row { "empty", std::string(), 3 },
             Row { "text", std::string("Téléchargement à 40 %"), 3 } }) {
        ui::ViewGraph graph { card(Tone::action, row.secondary) };
        ui::Inspector ui { graph };
        EXPECT_EQ(texts(ui), row.lines + 1) << row.name << ": the lines and the button's title";
    }
}

TEST_F(OnboardingComponents, ActionAndNeutralCardsDifferOnlyInWhatTheySay)
{
    ui::ViewGraph action { card(Tone::action) };
    ui::ViewGraph neutral { card(Tone::neutral) };
    ui::Inspector a { action }, n { neutral };
    // The whole markup must match, so a difference in colour or symbol between the two tones would
    // fail here. The tones are then told apart by the accessibility value alone.
    EXPECT_EQ(ui::renderHtml(a.root()), ui::renderHtml(n.root()));
    EXPECT_EQ(a.byLabel("Moteur local").accessibility().value, "Action available");
    EXPECT_EQ(n.byLabel("Moteur local").accessibility().value, "In progress");
    ui::ViewGraph done { card(Tone::done) };
    ui::Inspector d { done };
    // Shows that the comparison above can fail at all: a tone that does look different changes the
    // markup.
    EXPECT_NE(ui::renderHtml(d.root()), ui::renderHtml(a.root()));
    EXPECT_EQ(d.byLabel("Moteur local").accessibility().value, "Done");
}

// Too narrow for the head, the spacer and the control side by side, the control goes below.
TEST_F(OnboardingComponents, NarrowCardsAndRowsPutTheirControlBelow)
{
    struct Row {
        char const* name;
        double width;
        bool below;
    };
    for (auto const& row : { Row { "wide", 800, false }, Row { "narrow", 260, true } }) {
        ui::ViewGraph cardGraph { card(Tone::action) };
        // The inspector lays the card out in the size given here. Only the width varies; the
        // height stays at 600, so the control's place follows from the width.
        ui::Inspector cardUi { cardGraph, { row.width, 600 } };
        auto const title = cardUi.byText("Moteur local").frame();
        auto const control = cardUi.byId("accessory").frame();
        // Below means that the control starts under the title's bottom edge. For a title at y 20
        // and 18 high, the control's y must exceed 38; side by side, it does not.
        EXPECT_EQ(control.y > title.y + title.height, row.below) << row.name << " card";

        ui::ViewGraph rowGraph { OnboardingPermissionRow {
            1, MacPermission::microphone, Status::notDetermined, [] {}, [] {} } };
        ui::Inspector rowUi { rowGraph, { row.width, 600 } };
        auto const heading = rowUi.byText("Microphone").frame();
        auto const button = rowUi.byText("Allow microphone").frame();
        EXPECT_EQ(button.y > heading.y + heading.height, row.below) << row.name << " row";
    }
}

// Each status shows its own control; a button runs the one action its status calls for, and nothing else.
TEST_F(OnboardingComponents, APermissionRowOffersWhatItsStatusAllows)
{
    struct Row {
        char const* name;
        MacPermission permission;
        Status status;
        char const* button; // none: no button at all
        bool requests; // the button runs requestAction, else recoveryAction
        char const* value;
    };
    // The same title can stand for different actions: Open Settings runs requestAction for
    // accessibility not yet asked, but recoveryAction for a denied microphone. The two counters
    // tell these apart, where the title could not. Granted and restricted rows have no button, so
    // their requests value is not read.
    for (auto const& row : {
             Row { "granted", MacPermission::microphone, Status::granted, nullptr, false, "Allowed" },
             Row { "accessibility_not_determined", MacPermission::accessibility, Status::notDetermined, "Open Settings",
                 true, "Not asked yet" },
             Row { "microphone_not_determined", MacPermission::microphone, Status::notDetermined, "Allow microphone",
                 true, "Not asked yet" },
             Row { "speech_not_determined", MacPermission::speechRecognition, Status::notDetermined,
                 "Allow speech recognition", true, "Not asked yet" },
             Row { "denied", MacPermission::microphone, Status::denied, "Open Settings", false, "Denied" },
             Row { "restricted", MacPermission::microphone, Status::restricted, nullptr, false, "Restricted" },
         }) {
        // Declared before the graph, whose actions hold references to them, so they outlive it.
        // Both are checked after the press, which also catches a button that runs the two actions
        // together.
        int requested = 0, recovered = 0;
        ui::ViewGraph graph { OnboardingPermissionRow {
            2, row.permission, row.status, [&] { ++requested; }, [&] { ++recovered; } } };
        ui::Inspector ui { graph };
        auto const buttons = ui.all([](ui::Node const& n) { return n.kind == ui::NodeKind::button; });
        // Must end the test on a mismatch, because buttons[0] is read next.
        ASSERT_EQ(buttons.size(), row.button ? 1u : 0u) << row.name;
        if (row.button) {
            EXPECT_EQ(buttons[0].text(), row.button) << row.name;
            buttons[0].press();
            EXPECT_EQ(requested, row.requests ? 1 : 0) << row.name;
            EXPECT_EQ(recovered, row.requests ? 0 : 1) << row.name;
        }
        auto const rowNode = ui.byLabel("Step 2: " + title(row.permission));
        EXPECT_EQ(rowNode.accessibility().value, row.value) << row.name;
        // One flag decides three things: a granted row trades the number in its badge for a
        // checkmark and loses the consequence line, while the other statuses, restricted included,
        // keep the number and the line.
        bool const granted = row.status == Status::granted;
        EXPECT_EQ(ui.hasText(ifDenied(row.permission)), !granted) << row.name << ": the consequence line";
        EXPECT_EQ(ui.hasText("2"), !granted) << row.name << ": the number in the badge";
        EXPECT_EQ(
            ui.exists([](ui::Node const& n) { return n.kind == ui::NodeKind::symbol && n.symbol == "checkmark"; }),
            granted)
            << row.name;
    }
}

TEST_F(OnboardingComponents, AGrantedRowSaysWhatThePermissionNowAllows)
{
    ui::ViewGraph graph { OnboardingPermissionRow { 1, MacPermission::microphone, Status::granted, [] {}, [] {} } };
    ui::Inspector ui { graph };
    EXPECT_TRUE(ui.hasText("Orvalin can hear your voice while you dictate."));
    // The reason for asking gives way to what is now possible; the two texts must not appear
    // together.
    EXPECT_FALSE(ui.hasText(why(MacPermission::microphone)));
    EXPECT_TRUE(ui.byLabel("Microphone allowed").node().kind == ui::NodeKind::label);
}

TEST_F(OnboardingComponents, ABulletIsReadAsOneElement)
{
    ui::ViewGraph graph { OnboardingBullet { "mic.fill", "Dictez partout", "Dans toutes vos applications." } };
    ui::Inspector ui { graph };
    // Combine makes assistive technology read the symbol and both texts as a single element. The
    // texts remain separate nodes, which is why each can still be found below.
    EXPECT_EQ(ui.root().accessibility.grouping, ui::Accessibility::Grouping::combine);
    EXPECT_TRUE(ui.hasText("Dictez partout"));
    EXPECT_TRUE(ui.hasText("Dans toutes vos applications."));
}

} // namespace
} // namespace lumora
