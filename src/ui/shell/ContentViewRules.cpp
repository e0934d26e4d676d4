/*
 * Decides which screen, sidebar form, permission alert and restored section the main window takes,
 * from plain arguments alone and without any kept state, so the same arguments give the same
 * answer.
 */
#include "ui/shell/ContentViewRules.hpp"

namespace lumora {

GateScreen gateScreen(bool hasCompletedOnboarding, bool isRestoringSession, bool signedIn, bool requiresPasswordUpdate)
{
    if (!hasCompletedOnboarding)
        return GateScreen::onboarding;
    // Tested before the sign-in case, so a user whose saved session is still being restored is not
    // shown the sign-in screen meanwhile.
    if (isRestoringSession)
        return GateScreen::accountCheck;
    if (!signedIn)
        return GateScreen::signIn;
    if (requiresPasswordUpdate)
        return GateScreen::passwordUpdate;
    return GateScreen::workspace;
}

SidebarValues sidebarValues(double widthPoints, double heightPoints, bool expandedPreference)
{
    SidebarValues values;
    // Both limits must hold: 1600 by 700 stays at 68 points despite its width.
    values.canToggle = widthPoints >= 1100 && heightPoints >= 720;
    values.expanded = expandedPreference && values.canToggle;
    values.widthPoints = !values.expanded ? 68 : widthPoints >= 1500 ? 252 : 236;
    return values;
}

std::optional<PermissionAlertVariant> permissionAlertVariant(
    bool cloudConsentPromptPresented, bool hasPermissionPrompt, bool hasAuthorizationMessage)
{
    if (cloudConsentPromptPresented)
        return PermissionAlertVariant::cloudConsent;
    if (hasPermissionPrompt)
        return PermissionAlertVariant::permissionPrompt;
    if (hasAuthorizationMessage)
        return PermissionAlertVariant::authorizationMessage;
    return std::nullopt;
}

std::optional<Section> sectionToRestore(std::optional<Section> sectionBeforePalette, Section current)
{
    if (sectionBeforePalette && *sectionBeforePalette != current)
        return sectionBeforePalette;
    return std::nullopt;
}

} // namespace lumora
