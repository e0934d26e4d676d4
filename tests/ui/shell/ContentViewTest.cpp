/*
 * Checks the main window's root first as plain rules, then as a drawn window. The rule tests call
 * functions that turn flags and sizes into a screen, sidebar values, an alert or a section to
 * restore. The MainWindowRoot tests set such conditions on a model, update the graph that holds
 * ContentView, and read the screen back; presses and keys go through that screen and are checked
 * in the model. Since inspect() updates the graph, a test that depends on the root noticing two
 * changes in turn calls it between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account/AccountModelFixture.hpp"
#include "account/AccountState.hpp"
#include "account/Announcement.hpp"
#include "app/LumoraModel.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "dictation/EngineState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Signal.hpp"
#include "platform/ui/UiError.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "teams/TeamPolicy.hpp"
#include "ui/pages/PermissionPrompt.hpp"
#include "ui/shell/ContentView.hpp"
#include "ui/shell/ContentViewRules.hpp"
#include "ui/shell/Section.hpp"

// The main window's root: which screen the gate shows, the sidebar's room, the palette's way back, the alerts, the
// banner's dismissal and what an activation refreshes.

namespace lumora::test {
namespace {

TEST(ContentViewRules, TheFirstConditionThatHoldsChoosesTheScreen)
{
    struct Case {
        char const* name;
        bool onboarded, restoring, signedIn, passwordUpdate;
        GateScreen expected;
    };
    // More than one flag is true in each row, so a row shows which condition outranks the others:
    // onboarding, then the session check, then sign-in, then the password, and the workspace last.
    // In signed_out the pending password update is ignored because nobody is signed in.
    for (Case const& c : {
             Case { "first_run_even_while_restoring", false, true, true, true, GateScreen::onboarding },
             Case { "restoring_a_signed_in_user", true, true, true, true, GateScreen::accountCheck },
             Case { "signed_out", true, false, false, true, GateScreen::signIn },
             Case { "password_to_renew", true, false, true, true, GateScreen::passwordUpdate },
             Case { "signed_in", true, false, true, false, GateScreen::workspace },
         }) {
        EXPECT_EQ(gateScreen(c.onboarded, c.restoring, c.signedIn, c.passwordUpdate), c.expected) << c.name;
    }
}

TEST(ContentViewRules, TheSidebarExpandsFrom1100By720AndWidensFrom1500)
{
    struct Case {
        char const* name;
        double width, height;
        bool preference;
        SidebarValues expected;
    };
    // The first flag follows the window alone, which needs at least 1100 by 720. The second also
    // needs the preference, and the width goes with it: 68 collapsed, 236 expanded, 252 from 1500
    // up. So 1500 by 800 with the preference off gives true, false and 68.
    for (Case const& c : {
             Case { "narrow_preference_on", 1099, 900, true, { false, false, 68 } },
             Case { "narrow_preference_off", 1099, 900, false, { false, false, 68 } },
             Case { "at_the_bound", 1100, 720, true, { true, true, 236 } },
             Case { "just_below_1500", 1499, 800, true, { true, true, 236 } },
             Case { "wide", 1500, 800, true, { true, true, 252 } },
             Case { "wide_but_short", 1200, 719, true, { false, false, 68 } },
             Case { "preference_off", 1500, 800, false, { true, false, 68 } },
         }) {
        EXPECT_EQ(sidebarValues(c.width, c.height, c.preference), c.expected) << c.name;
    }
}

TEST(ContentViewRules, TheAlertTakesTheFirstPendingRequestAndThePaletteItsSectionBack)
{
    using V = PermissionAlertVariant;
    EXPECT_EQ(permissionAlertVariant(true, true, true), V::cloudConsent);
    EXPECT_EQ(permissionAlertVariant(false, true, true), V::permissionPrompt);
    EXPECT_EQ(permissionAlertVariant(false, false, true), V::authorizationMessage);
    EXPECT_EQ(permissionAlertVariant(false, false, false), std::nullopt);
    EXPECT_EQ(sectionToRestore(Section::dictionary, Section::transforms), Section::dictionary);
    EXPECT_EQ(sectionToRestore(Section::dictionary, Section::dictionary), std::nullopt);
    EXPECT_EQ(sectionToRestore(std::nullopt, Section::team), std::nullopt);
}

class MainWindowRoot : public AccountModelTest {
protected:
    // Onboarding and session restoring are out of the way, but nobody is signed in here: a test
    // that needs the workspace sets accountEmail or signs in itself.
    MainWindowRoot()
    {
        model->onboarding().systemPermissions = system;
        model->onboarding().hasCompletedOnboarding = true;
        model->account().isRestoringSession = false;
    }
    ui::Inspector inspect(ui::Size size = { 1180, 780 })
    {
        graph.update(size);
        return ui::Inspector(graph, size);
    }
    // Where the page area starts: the sidebar's width and the divider's.
    double pageLeft(ui::Size size)
    {
        // Reads the left edge of whichever page is drawn: 68 for the collapsed sidebar plus 1 for
        // the divider makes 69. With no page drawn it gives −1, which no expected position equals.
        auto ui = inspect(size);
        auto page = ui.first([](ui::Node const& n) { return n.id.starts_with("page-"); });
        return page ? page->frame().x : -1;
    }
    std::optional<std::string> alertTitle()
    {
        auto ui = inspect();
        auto alert = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::alert; });
        // No alert gives nullopt, while an alert without a title gives an empty string, so a test
        // can tell the two apart.
        if (!alert)
            return std::nullopt;
        return alert->node().runs.empty() ? std::string() : alert->node().runs.front().text;
    }
    std::string alertMessage()
    {
        auto ui = inspect();
        auto alert = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::alert; });
        // An alert node carries its message in `placeholder`; its title is in the text runs that
        // alertTitle() reads.
        return alert ? alert->node().placeholder : "no alert";
    }
    void pressInAlert(std::string const& label) { inspect().byText(label).press(); }
    static Announcement entry(std::string id, int daysAgo, Date now)
    {
        return { std::move(id), "Titre " + std::to_string(daysAgo), "Corps", now - std::chrono::hours(24 * daysAgo),
            std::nullopt };
    }

    // Members are built in this order and destroyed in reverse. The graph comes last because its
    // environment refers to `shared` and to the address of `activated`, which must exist before it
    // and outlive it.
    std::shared_ptr<permissions::ScriptedSystemPermissions> system
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::Signal<> activated;
    ui::ViewGraph graph { ui::View(ContentView {})
                              .environmentObject(shared)
                              .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&peers.defaults))
                              .environment(ui::env::didBecomeActive, &activated) };
};

TEST_F(MainWindowRoot, EachGateScreenIsDrawnAndTheWorkspaceOnlyWhenSignedIn)
{
    // Each step clears the condition that decided the previous screen and so lets the next one
    // through, down to the home page.
    model->onboarding().hasCompletedOnboarding = false;
    EXPECT_TRUE(inspect().hasText("Bienvenue dans Orvalin"));
    model->onboarding().hasCompletedOnboarding = true;
    model->account().isRestoringSession = true;
    EXPECT_TRUE(inspect().exists([](ui::Node const& n) { return n.id == "account-check"; }));
    model->account().isRestoringSession = false;
    EXPECT_TRUE(inspect().exists([](ui::Node const& n) { return n.id == "sign-in-screen"; }));
    model->account().accountEmail = std::string("ana@orvalin.test");
    model->account().requiresPasswordUpdate = true;
    EXPECT_FALSE(inspect().exists([](ui::Node const& n) { return n.id.starts_with("page-"); }));
    model->account().requiresPasswordUpdate = false;
    EXPECT_TRUE(inspect().exists([](ui::Node const& n) { return n.id == "page-home"; }));
}

TEST_F(MainWindowRoot, TheSidebarTakesItsWidthFromTheWindowAndThePreference)
{
    model->account().accountEmail = std::string("ana@orvalin.test");
    EXPECT_EQ(pageLeft({ 1099, 900 }), 69);
    EXPECT_EQ(pageLeft({ 1100, 720 }), 237);
    EXPECT_EQ(pageLeft({ 1500, 800 }), 253);
    EXPECT_EQ(pageLeft({ 1200, 719 }), 69);
    peers.defaults.set("workspace.sidebarExpanded", false);
    EXPECT_EQ(pageLeft({ 1500, 800 }), 69);
    peers.defaults.set("workspace.sidebarExpanded", std::string("yes"));
    EXPECT_EQ(pageLeft({ 1500, 800 }), 253) << "a stored value of another type reads as the default";
}

TEST_F(MainWindowRoot, APaletteClosedByEscapeBringsBackTheSectionItOpenedOn)
{
    model->account().accountEmail = std::string("ana@orvalin.test");
    model->selectSection(Section::dictionary);
    // The order of passes matters. The window is drawn with dictionary before the palette opens,
    // and with the palette up before the section moves, so that the root can tell which section to
    // bring back.
    inspect();
    model->commandPaletteVisible = true;
    inspect();
    model->selectSection(Section::transforms); // Command-4 while the palette is up
    inspect();
    EXPECT_TRUE(inspect().sendKey(ui::kEscape));
    inspect();
    EXPECT_FALSE(*model->commandPaletteVisible);
    EXPECT_EQ(*model->selectedSection, Section::dictionary);
    EXPECT_TRUE(inspect().exists([](ui::Node const& n) { return n.id == "page-dictionary"; }));
    EXPECT_FALSE(inspect().sendKey(ui::kEscape)) << "without the palette, Escape is left to the page and its sheets";

    model->commandPaletteVisible = true;
    inspect();
    model->commandPaletteVisible = false;
    inspect();
    EXPECT_EQ(*model->selectedSection, Section::dictionary) << "nothing changed meanwhile";
}

TEST_F(MainWindowRoot, ThePermissionAlertShowsItsVariantsInOrderAndClearsEverythingWhenDismissed)
{
    // Both requests are pending, and consent goes first. Its dismissal clears the permission
    // prompt too, so a second alert does not come up behind the first.
    model->engines().cloudConsentPromptPresented = true;
    model->permissionPrompt = PermissionPrompt { MacPermission::microphone, std::nullopt, std::nullopt };
    EXPECT_EQ(alertTitle(), "Autoriser la transcription cloud ?");
    pressInAlert(localizedText("onboarding.mobile.action.notNow", uiLanguageCode()));
    EXPECT_FALSE(*model->engines().cloudConsentPromptPresented);
    EXPECT_FALSE(model->permissionPrompt->has_value()) << "dismissing clears both";
    EXPECT_EQ(alertTitle(), std::nullopt);

    // A prompt with its own message shows it as it stands, markup characters included; the next
    // one has none and falls back on the text that message() composes.
    model->permissionPrompt
        = PermissionPrompt { MacPermission::microphone, std::nullopt, "Le micro <b>est</b> coupé." };
    EXPECT_EQ(
        alertTitle(), localizedText("permission.prompt.title", uiLanguageCode(), { title(MacPermission::microphone) }));
    EXPECT_EQ(alertMessage(), "Le micro <b>est</b> coupé.");
    model->permissionPrompt = PermissionPrompt { MacPermission::accessibility, "dicter", std::nullopt };
    EXPECT_EQ(alertMessage(), (PermissionPrompt { MacPermission::accessibility, "dicter", std::nullopt }.message()));
    pressInAlert("Plus tard");
    EXPECT_FALSE(model->permissionPrompt->has_value());

    model->authorizationMessage = std::string("Le jeton a expiré.");
    EXPECT_EQ(alertTitle(), "Orvalin a besoin de votre attention");
    EXPECT_EQ(alertMessage(), "Le jeton a expiré.");
    auto ui = inspect();
    auto alert = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::alert; });
    ASSERT_TRUE(alert);
    // Identities nest, so the buttons that belong to the alert are those whose identity starts
    // with the alert's own. Counting them this way leaves out the buttons of the screen behind.
    auto const inside = alert->identity();
    EXPECT_EQ(ui.all([&](ui::Node const& n) {
                    return n.kind == ui::NodeKind::button && n.identity.starts_with(inside);
                }).size(),
        1u)
        << "one OK";
    pressInAlert("OK");
    EXPECT_FALSE(model->authorizationMessage->has_value());
}

TEST_F(MainWindowRoot, ACloudConsentTheOrganisationForbidsComesBackAsItsMessage)
{
    auto policy = *model->account().teamPolicy;
    policy.disableCloudTranscription = true;
    model->account().teamPolicy = policy;
    model->engines().cloudConsentPromptPresented = true;
    pressInAlert("Autoriser et dicter");
    // Accepting starts work on the executor; the refusal is looked for only once that work has
    // run.
    executor.runUntilIdle();
    EXPECT_EQ(alertTitle(), "Orvalin a besoin de votre attention");
    EXPECT_EQ(alertMessage(), "La politique de votre organisation interdit la transcription cloud.");
}

TEST_F(MainWindowRoot, TheJoinWorkspaceAlertAsksBareAndItsButtonsDeclineOrAccept)
{
    model->account().pendingTeamInvitationConfirmation = true;
    EXPECT_EQ(alertTitle(), "Rejoindre un espace ?");
    EXPECT_EQ(alertMessage(),
        "Voulez-vous accepter cette invitation d’équipe ? Le dictionnaire et les snippets partagés de cet espace "
        "seront ajoutés à votre bibliothèque.");
    pressInAlert(localizedText("action.button.cancel", uiLanguageCode()));
    EXPECT_FALSE(*model->account().pendingTeamInvitationConfirmation);
    EXPECT_EQ(*model->account().teamMessage, "Invitation ignorée.");

    model->account().pendingTeamInvitationConfirmation = true;
    // Accepting with no token at hand ends in the message that asks for one, which shows that the
    // button went on to the join step; declining leaves a different message.
    pressInAlert("Rejoindre");
    EXPECT_FALSE(*model->account().pendingTeamInvitationConfirmation);
    EXPECT_EQ(*model->account().teamMessage, "Collez un jeton ou ouvrez un lien d’invitation.") << "no token";
}

TEST_F(MainWindowRoot, DismissingTheBannerMarksTheAnnouncementItShows)
{
    auto const now = clock.now();
    model->account().announcements = std::vector<Announcement> { entry("drawn", 1, now) };
    auto ui = inspect();
    ASSERT_TRUE(ui.hasText("Titre 1"));
    // This entry has no link, so the banner has no open button and the first button in the tree is
    // its dismiss. Both identity and action are kept: the action to run a press that was already
    // under way, the identity to aim at a banner that has since been replaced.
    auto const dismiss = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::button; })->identity();
    auto const pressDrawn = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::button; })->node().action;

    // The feed changes after the banner was drawn: its press still dismisses the entry it showed.
    model->account().announcements = std::vector<Announcement> { entry("newer", 0, now), entry("drawn", 1, now) };
    pressDrawn();
    EXPECT_EQ(*model->account().readAnnouncementIDs, (std::set<std::string> { "drawn" }));
    EXPECT_EQ(peers.defaults.stringArrayForKey("orvalin.announcements.read"), std::vector<std::string> { "drawn" });
    // A press aimed at a banner no longer drawn never dismisses the one that replaced it, unseen.
    auto afterwards = inspect();
    EXPECT_TRUE(afterwards.hasText("Titre 0"));
    // The old identity is looked up in the new tree. It must not resolve to the banner now shown,
    // so the press throws and the read set keeps its single entry.
    EXPECT_THROW(ui::NodeRef(afterwards, dismiss).press(), ui::UiError);
    EXPECT_EQ(*model->account().readAnnouncementIDs, (std::set<std::string> { "drawn" }));
}

TEST_F(MainWindowRoot, AnActivationRefreshesThePermissionsThenTheAccount)
{
    signInThroughModel();
    inspect();
    system->setMicrophoneStatus(permissions::AuthorizationStatus::authorized);
    // Signing in may already have made requests, so the later search starts from this count and
    // sees only those made after it.
    auto const before = peers.backend.requests().size();
    activated.emit();
    // Checked before settle(): the permission is refreshed while the signal is being emitted,
    // whereas the account request is looked for only afterwards.
    EXPECT_TRUE(*model->onboarding().microphoneGranted);
    auto const events = LocalUsageStore(peers.defaults).loadEvents();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](LocalUsageEvent const& e) {
        return e.kind == LocalUsageEvent::Kind::permissionsGranted && e.outcome == "microphone";
    }));
    settle();
    auto const requests = peers.backend.requests();
    EXPECT_TRUE(std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(), [](auto const& r) {
        return r.path == "/api/me";
    })) << "the account refresh";

    // With onboarding shown, the same signal leaves the permission alone: the microphone is now
    // denied, yet the model keeps the earlier grant.
    model->onboarding().hasCompletedOnboarding = false;
    inspect();
    system->setMicrophoneStatus(permissions::AuthorizationStatus::denied);
    activated.emit();
    EXPECT_TRUE(*model->onboarding().microphoneGranted) << "only the workspace refreshes on activation";
}

} // namespace
} // namespace lumora::test
