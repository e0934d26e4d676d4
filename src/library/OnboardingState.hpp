#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ModelTopic.hpp"
#include "diagnostics/OnboardingProgressIssue.hpp"
#include "dictation/NotificationCategory.hpp"
#include "library/OnboardingFacts.hpp"
#include "library/OnboardingPermissionStatus.hpp"
#include "platform/permissions/PrivacySettingsOpener.hpp"
#include "platform/permissions/SystemPermissions.hpp"
#include "platform/ui/Observable.hpp"
#include "system/GlobeKeyCalloutContent.hpp"
#include "ui/pages/OnboardingStep.hpp"
#include "ui/pages/PermissionPrompt.hpp"

namespace lumora {

class LumoraModel;
namespace notifications {
class UserNotificationCenter;
}

// Permissions and the first run: the system's answers, the prompts that ask for them and the onboarding steps.
// The model's onboarding topic; main actor only, like the model that owns it.
class OnboardingState : public ModelTopic {
public:
    explicit OnboardingState(LumoraModel& model);
    ~OnboardingState();

    // --- Permission helpers (src/library/LumoraModel+Permissions.cpp) ----------------------------
    // The system's permission answers and its privacy panes; the application's own by default.
    std::shared_ptr<permissions::SystemPermissions> systemPermissions
        = std::make_shared<permissions::HostSystemPermissions>();
    std::shared_ptr<permissions::PrivacySettingsOpener> privacySettingsOpener
        = std::make_shared<permissions::RecordingPrivacySettingsOpener>();
    // Watches poll while it lives; they end with the model.
    std::shared_ptr<int> const permissionWatchToken = std::make_shared<int>(0);

    OnboardingPermissionStatus permissionStatus(MacPermission permission) const;
    void requestPermission(MacPermission permission);
    // Asks with the system's prompt, opens the pane, then polls every 0.5 s, 40 times at most.
    void requestAccessibilityAccess();
    void refreshPermissionStatus();
    void refreshSystemAuthorizations();
    // The one-time usage events of the granted microphone and Accessibility permissions.
    void recordGrantedPermissions();
    void refreshAccessibilityGrant();
    // Reads the three answers again, records the granted ones once, and follows a new Accessibility grant up
    // (permission status, live insertion) as refreshAccessibilityGrant() does.
    void refreshPermissionGrants();
    void watchMicrophoneGrant();
    // The first pending prompt wins.
    void presentPermissionPrompt(
        MacPermission permission, std::optional<std::string> blockedAction, std::optional<std::string> detail);
    void openSettingsForPermissionPrompt();
    void setLiveInsertionEnabled(bool on);

    // --- Notification categories (src/library/LumoraModel+Notifications.cpp) -------------------------
    // The centre that asks leave to notify, and whether this process is the application itself, which alone may
    // post; the application sets both and clears the centre before it goes.
    notifications::UserNotificationCenter* userNotifications = nullptr;
    bool runsFromApplicationBundle = false;
    // Sets the category's entry and stores it. Switching on asks the centre for alerts and sounds; a refusal, no
    // centre or a process that is not the application turns the category off again, at a later turn of the main
    // actor, with the refusal in `authorizationMessage`.
    void setNotificationCategory(NotificationCategory category, bool enabled);

    // --- Onboarding state (src/library/LumoraModel+Onboarding.cpp) --------------------------------
    // Each stores its value under its user-defaults key; a new step records its "reached" milestone once.
    void setOnboardingStep(OnboardingStep step);
    // The milestone "<step>.<issue>" in the local usage log, once ever.
    void recordOnboardingProgress(OnboardingStep step, OnboardingProgressIssue issue);
    // A blank text changes nothing; the text is kept trimmed.
    void setOnboardingTrialTranscript(std::string const& text);
    // Records the "completed" milestone of the step it completes from.
    void completeOnboarding();
    OnboardingFacts onboardingFacts() const;
    // --- Permissions and first run ----------------------------------------------------------------
    ui::Published<bool> globalShortcutAvailable { owner_, false };
    ui::Published<bool> functionKeyAvailable { owner_, false };
    // What holds the Fn trigger here, for the texts that name it.
    ui::Published<FunctionKeyStandIn> functionKeyStandIn { owner_, FunctionKeyStandIn::simulatedFunctionKey };
    ui::Published<bool> accessibilityGranted { owner_, false };
    ui::Published<bool> hasCompletedOnboarding { owner_, false };
    ui::Published<OnboardingStep> onboardingStep { owner_, OnboardingStep::promise };
    ui::Published<std::optional<std::string>> onboardingTrialTranscript { owner_, std::nullopt };
    ui::Published<bool> microphoneGranted { owner_, false };
    ui::Published<bool> speechGranted { owner_, false };
    // The system's last answers, so that what shows a status follows a refusal too, which changes no grant.
    ui::Published<OnboardingPermissionStatus> microphoneStatus { owner_, OnboardingPermissionStatus::notDetermined };
    ui::Published<OnboardingPermissionStatus> speechRecognitionStatus { owner_,
        OnboardingPermissionStatus::notDetermined };
};

} // namespace lumora
