/*
 * Picks the screen that fills the main window from the onboarding and account state, then wraps it
 * from the inside out in the announcement banner, the Escape handler, the colours and the two
 * alerts. The choices themselves (screen, alert, sidebar form, section to restore) come from the
 * functions of ContentViewRules; the code here feeds them the model's values and turns their
 * answers into views. Buttons and dismissals write back to the same model. ContentView owns the
 * sidebar preference and the section remembered for the command palette, and WorkspaceLayout works
 * on both through bindings.
 */
#include "ui/shell/ContentView.hpp"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/AccountTasks.hpp"
#include "app/AppearanceMode.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/Key.hpp"
#include "platform/ui/Modifiers.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/MainExecutor.hpp"
#include "teams/InvitationConfirmationMessage.hpp"
#include "ui/pages/PermissionPrompt.hpp"
#include "ui/pages/onboarding/MandatoryAccountView.hpp"
#include "ui/pages/onboarding/OnboardingView.hpp"
#include "ui/pages/onboarding/PasswordRecoveryView.hpp"
#include "ui/shell/AnnouncementBanner.hpp"
#include "ui/shell/CommandPalette.hpp"
#include "ui/shell/ContentViewRules.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/Sidebar.hpp"
#include "ui/shell/Workspace.hpp"
#include "ui/shell/WorkspaceMeasurementModifier.hpp"

namespace lumora {

namespace {

using Model = std::shared_ptr<LumoraModel>;

// The scheme the window is drawn in: the system's (the browser's) unless the user chose one.
ui::ColorScheme preferredScheme(AppearanceMode mode, ui::ColorScheme system)
{
    // The system case leaves the switch, so a value outside the three named ones also ends in the
    // system's scheme.
    switch (mode) {
    case AppearanceMode::light:
        return ui::ColorScheme::light;
    case AppearanceMode::dark:
        return ui::ColorScheme::dark;
    case AppearanceMode::system:
        break;
    }
    return system;
}

// Only the workspace needs the view passed in: it gets bindings, so what it writes lands in
// ContentView's storage and not in a screen the gate may replace.
ui::View gateContent(GateScreen screen, ContentView const& view)
{
    switch (screen) {
    case GateScreen::onboarding:
        return OnboardingView {};
    case GateScreen::accountCheck:
        return AccountCheckScreen {};
    case GateScreen::signIn:
        return MandatoryAccountView(false);
    case GateScreen::passwordUpdate:
        return PasswordRecoveryView {};
    case GateScreen::workspace:
        break;
    }
    return WorkspaceLayout { view.sidebarExpandedPreference.binding(), view.sectionBeforeCommandPalette.binding() };
}

// Drawn with the announcement it shows: a dismissal marks that one read, whatever the feed holds by then, and a
// press aimed at a banner no longer drawn (its identity names its entry) dismisses nothing.
ui::View banner(Model const& model, std::optional<Announcement> const& drawn)
{
    // The announcement must have a value: the dismissal and the identity dereference it unchecked,
    // and ContentView::body calls this only after testing it.
    return ui::View(AnnouncementBanner { drawn,
                        [model](std::string const& url) {
                            // A press on a link does nothing when there are no account services or
                            // no function to open URLs.
                            if (auto services = model->account().accountServices(); services && services->openURL)
                                services->openURL(url);
                        },
                        [model, drawn] { model->account().markAnnouncementRead(*drawn); } })
        .id("announcement-" + drawn->id);
}

// Clears all three sources, not just the one on show. With a consent and a message both pending,
// clearing the consent alone would make permissionAlertVariant answer with the message, and one
// dismissal would bring up the next alert.
void clearPermissionAlert(LumoraModel& model)
{
    model.engines().cloudConsentPromptPresented = false;
    model.permissionPrompt = std::nullopt;
    model.authorizationMessage = std::nullopt;
}

ui::View withPermissionAlert(ui::View content, Model const& model, std::string const& language)
{
    auto const variant = permissionAlertVariant(*model->engines().cloudConsentPromptPresented,
        model->permissionPrompt->has_value(), model->authorizationMessage->has_value());
    // The getter gives the answer worked out for this drawing and does not read the model again,
    // so the alert's presence and its texts come from the same variant. Writing true does nothing:
    // only the model's own fields raise the alert.
    ui::Binding<bool> shown([presented = variant.has_value()] { return presented; },
        [model](bool on) {
            if (!on)
                clearPermissionAlert(*model);
        });
    // Returning here also keeps the dereference in the switch below valid. The alert is still
    // attached, with a binding that reads false.
    if (!variant)
        return content.alert("", shown, {});
    switch (*variant) {
    case PermissionAlertVariant::cloudConsent:
        // The cancel button lowers only the consent flag, unlike the binding's dismissal, which
        // clears all three sources.
        return content.alert(localizedText("cloudConsent.alert.title", language), shown,
            { ui::button(
                  localizedText("onboarding.mobile.action.notNow", language),
                  [model] { model->engines().cloudConsentPromptPresented = false; }, ui::ButtonRole::cancel),
                // The alert is dismissed first: a refusal by the organisation brings it back with its message.
                ui::button(localizedText("cloudConsent.alert.allow", language),
                    [model] { model->mainExecutor().post([model] { model->insertion().acceptCloudConsent(); }); }) },
            localizedText("cloudConsent.alert.message", language));
    case PermissionAlertVariant::permissionPrompt: {
        // The first star reads the state and the second the optional, which has a value whenever
        // this variant is chosen. The reference serves only to build the texts; the buttons
        // capture the model, since the prompt may have been replaced by the time they are pressed.
        auto const& prompt = **model->permissionPrompt;
        return content.alert(localizedText("permission.prompt.title", language, { title(prompt.permission) }), shown,
            { ui::button(
                  "Plus tard", [model] { model->permissionPrompt = std::nullopt; }, ui::ButtonRole::cancel),
                ui::button(localizedText("onboarding.mobile.action.openSettings", language),
                    [model] { model->onboarding().openSettingsForPermissionPrompt(); }) },
            prompt.message());
    }
    case PermissionAlertVariant::authorizationMessage:
        break;
    }
    return content.alert(localizedText("alert.attention.title", language), shown,
        { ui::button(
            "OK", [model] { model->authorizationMessage = std::nullopt; }, ui::ButtonRole::cancel) },
        model->authorizationMessage->value_or(""));
}

ui::View withJoinWorkspaceAlert(ui::View content, Model const& model, std::string const& language)
{
    auto& account = model->account();
    // Unlike the permission alert's, this getter reads the model at each call. The setter only
    // stores the flag, so a dismissal through it neither accepts nor declines the invitation.
    ui::Binding<bool> shown([model] { return *model->account().pendingTeamInvitationConfirmation; },
        [model](bool on) { model->account().pendingTeamInvitationConfirmation = on; });
    // Read here, so that the body runs again when it rises: until then the alert's texts and buttons are not made.
    if (!*account.pendingTeamInvitationConfirmation)
        return content.alert(localizedText("team.join.alertTitle", language), shown, {});
    return content.alert(localizedText("team.join.alertTitle", language), shown,
        { ui::button(
              localizedText("action.button.cancel", language), [model] { model->account().declineInvitation(); },
              ui::ButtonRole::cancel),
            ui::button(localizedText("team.join.action", language),
                [model] {
                    // Lowered before the acceptance starts, so a value acceptInvitation may give
                    // the flag is not overwritten here.
                    model->account().pendingTeamInvitationConfirmation = false;
                    model->account().acceptInvitation();
                }) },
        invitationConfirmationMessage(*account.pendingInvitationWorkspaceName, *account.pendingInvitationIssuer));
}

// What an activation of the application refreshes while the workspace shows; the account refresh runs on, awaited
// by nobody.
void refreshOnActivation(Model const& model)
{
    model->onboarding().refreshSystemAuthorizations();
    model->onboarding().recordGrantedPermissions();
    model->onboarding().refreshPermissionStatus();
    // An account email stands for being signed in, the same test that body hands to gateScreen.
    if (model->account().accountEmail->has_value())
        model->account().accountTasks().start(model->account().refreshAccount());
}

} // namespace

ui::View ContentView::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    auto const language = uiLanguageCode();
    auto& account = model->account();
    auto const screen = gateScreen(*model->onboarding().hasCompletedOnboarding, *account.isRestoringSession,
        account.accountEmail->has_value(), *account.requiresPasswordUpdate);
    // The environment read here is the one outside this view; the chosen scheme is set only for
    // what lies below, at the return. Colours in this function are therefore resolved with an
    // explicit scheme, as resolved() without an argument would give the outer appearance.
    auto const scheme = preferredScheme(*model->appearanceMode, ui::environment(ui::env::colorScheme));

    ui::View window = gateContent(screen, *this).frame(ui::filling());
    // The banner stands above whichever screen the gate chose, onboarding and sign-in included.
    if (auto drawn = account.currentAnnouncement())
        window = ui::column({ banner(model, drawn), window }, ui::HAlign::center, 8);
    if (screen == GateScreen::workspace) {
        // Escape is the palette's only while it shows: otherwise it reaches a sheet's cancel button.
        window = window.onKey(ui::kEscape, [model] {
            if (!*model->commandPaletteVisible)
                return false;
            // Only the flag is lowered here; the onChange in WorkspaceLayout sees it fall and
            // brings the earlier section back.
            model->commandPaletteVisible = false;
            return true;
        });
    }
    // Text without a colour of its own takes the appearance's primary colour, not the page's black.
    window = window.frame(ui::filling())
                 .foreground(DesignSystem::primary.resolved(scheme))
                 .tint(DesignSystem::accent.resolved(scheme));
    // The alerts take the chosen appearance too.
    return withJoinWorkspaceAlert(withPermissionAlert(window, model, language), model, language)
        .environment(ui::env::colorScheme, scheme);
}

namespace {

// The sidebar at one form: kept whole while the form is unchanged, as for a new size within a size class.
struct WorkspaceSidebar {
    SidebarValues values;
    bool reduceMotion = false;
    // Compared by address, not by the function inside, so the box can be refilled without making
    // two sidebars differ.
    std::shared_ptr<std::function<void()> const> toggle;

    ui::View body() const
    {
        ui::View sidebar = Sidebar { values.expanded, values.canToggle, values.widthPoints, [toggle = toggle] {
                                        // The box starts with an empty function, and calling an
                                        // empty std::function throws.
                                        if (*toggle)
                                            (*toggle)();
                                    } };
        // With reduced motion no animation is attached, so a change between 68 and 236 points is
        // not eased.
        if (reduceMotion)
            return sidebar;
        ui::Animation easeOut;
        easeOut.curve = "easeOut";
        easeOut.durationSeconds = 0.22;
        return sidebar.animation(easeOut);
    }
    // Example at 800 points high with the preference on: widths 1200 and 1300 both give an
    // expanded sidebar of 236 and compare equal, while 1500 gives 252 and does not.
    friend bool operator==(WorkspaceSidebar const&, WorkspaceSidebar const&) = default;
};

// The sidebar, its divider and the measured page area: a new size draws this row again only when the sidebar's
// form changes; the page area follows its own measurement.
struct WorkspaceRow {
    WorkspaceSidebar sidebar;

    ui::View body() const
    {
        // One point wide, with the height left open. Here resolved() needs no argument, because
        // ContentView has put the chosen scheme in the environment.
        ui::View divider = ui::color(DesignSystem::primary.resolved().opacity(0.08)).frame(1, std::nullopt);
        return ui::row({ sidebar, divider, ui::View(WorkspaceMeasurementModifier { ui::View(Workspace {}) }) },
            ui::VAlign::center, 0)
            .frame(ui::filling())
            .background(DesignSystem::workspaceBackground.resolved());
    }
    friend bool operator==(WorkspaceRow const&, WorkspaceRow const&) = default;
};

} // namespace

ui::View WorkspaceLayout::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    bool const reduceMotion = ui::environment(ui::env::reduceMotion);
    // Copied to locals because the closures below run after this body has returned and must not
    // depend on this view value.
    auto preference = sidebarExpandedPreference;
    auto before = sectionBeforeCommandPalette;

    // The state keeps one box and each drawing replaces only the function in it. A box made here
    // each time would have a new address, and WorkspaceSidebar would compare unequal at every
    // drawing.
    auto const toggleBox = *sidebarToggle;
    *toggleBox = [preference] { preference.set(!preference.get()); };
    std::shared_ptr<std::function<void()> const> const toggle = toggleBox;

    // The stored preference goes in as it is and sidebarValues decides whether the size allows it,
    // so narrowing the window never overwrites the user's choice: with the preference on, 1000 by
    // 800 gives 68 points and 1200 by 800 gives 236 again.
    ui::View content = ui::sizeReader([preference, reduceMotion, toggle](ui::Size available) {
        return WorkspaceRow { { sidebarValues(available.width, available.height, preference.get()), reduceMotion,
            toggle } };
    });
    // The palette's callback replaces the remembered section with the committed one, so
    // sectionToRestore finds no difference at closing when that section is the selected one.
    if (*model->commandPaletteVisible) {
        // Made afresh at each opening; a section it commits is where the user goes, so nothing is brought back.
        content = ui::layered(
            { content, ui::View(CommandPalette { model, [before](Section section) { before.set(section); } }) });
    }
    ui::View layout
        = content.frame(ui::filling())
              .background(DesignSystem::canvas.resolved())
              .onChange<bool>(*model->commandPaletteVisible, [model, before](bool const&, bool const& visible) {
                  if (visible) {
                      before.set(*model->selectedSection);
                      return;
                  }
                  // The remembered section is read, then forgotten, and only then selected, so
                  // nothing stale is left for the next closing.
                  auto const back = sectionToRestore(before.get(), *model->selectedSection);
                  before.set(std::nullopt);
                  if (back)
                      model->selectSection(*back);
              });
    // The environment may hold no activation signal; the layout is then left without this refresh.
    if (auto* activated = ui::environment(ui::env::didBecomeActive))
        layout = layout.onReceive(*activated, std::function<void()>([model] { refreshOnActivation(model); }));
    return layout.environment(keptHistoryWork, *historyWork);
}

// Holds no control of its own: it goes away when isRestoringSession falls and gateScreen picks
// another screen.
ui::View AccountCheckScreen::body() const
{
    return ui::column({ ui::progress(std::nullopt, true).tint(DesignSystem::accent.resolved()),
                          ui::text(localizedText("onboarding.account.checking.title", uiLanguageCode()))
                              .foreground(DesignSystem::secondaryText.resolved()) },
        ui::HAlign::center, 14)
        .frame(ui::filling())
        .background(DesignSystem::canvas.resolved())
        .id("account-check");
}

} // namespace lumora
