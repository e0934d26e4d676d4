#pragma once

#include <optional>

#include "ui/shell/Section.hpp"

namespace lumora {

// What fills the main window; the first that applies wins, in this order.
enum class GateScreen { onboarding, accountCheck, signIn, passwordUpdate, workspace };
GateScreen gateScreen(bool hasCompletedOnboarding, bool isRestoringSession, bool signedIn, bool requiresPasswordUpdate);

// The sidebar for a workspace of `widthPoints` by `heightPoints`: below 1100 by 720 it is collapsed to 68 points
// and cannot be expanded; expanded it is 236 points wide, 252 from 1500 wide.
struct SidebarValues {
    bool canToggle = false;
    bool expanded = false;
    double widthPoints = 68;
    friend bool operator==(SidebarValues const&, SidebarValues const&) = default;
};
SidebarValues sidebarValues(double widthPoints, double heightPoints, bool expandedPreference);

// Which form the permission alert takes: the cloud consent before a permission prompt before a message.
enum class PermissionAlertVariant { cloudConsent, permissionPrompt, authorizationMessage };
std::optional<PermissionAlertVariant> permissionAlertVariant(
    bool cloudConsentPromptPresented, bool hasPermissionPrompt, bool hasAuthorizationMessage);

// The section to go back to when the command palette closes: the one shown when it opened, when something else
// changed the section meanwhile.
std::optional<Section> sectionToRestore(std::optional<Section> sectionBeforePalette, Section current);

} // namespace lumora
