// The permission helpers of the model: reading, requesting and watching the three permissions
// dictation needs, and the one pending permission prompt. Main actor only.
#include "app/LumoraModel.hpp"

#include <chrono>

#include "app/LocalizedCatalogStore.hpp"
#include "diagnostics/LocalUsageEvent.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/GlobalShortcutManager.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using permissions::AuthorizationStatus;

constexpr auto pollInterval = 500ms;
// 40 polls at 500 ms watch for about 20 seconds in all.
constexpr int maximumPolls = 40;

std::string_view paneAnchor(MacPermission permission)
{
    switch (permission) {
    case MacPermission::accessibility:
        return "Privacy_Accessibility";
    case MacPermission::microphone:
        return "Privacy_Microphone";
    case MacPermission::speechRecognition:
        // Leaves the switch for the return below it, so the function has a result on every path.
        break;
    }
    return "Privacy_SpeechRecognition";
}

void openPane(LumoraModel& model, MacPermission permission)
{
    if (model.onboarding().privacySettingsOpener) {
        permissions::openPrivacySettingsPane(*model.onboarding().privacySettingsOpener, paneAnchor(permission));
    }
}

// What a new Accessibility grant enables. Not saved here: the next save carries it.
void accessibilityFollowUp(LumoraModel& model)
{
    model.onboarding().refreshPermissionStatus();
    // A new grant turns live insertion on only if translation is off and the user has not switched
    // live insertion off; setLiveInsertionEnabled keeps that choice.
    if (!*model.insertion().translationEnabled && !model.insertion().liveInsertionUserDisabled) {
        model.insertion().liveInsertionEnabled = true;
    }
}

// Runs `poll` on the main actor every 0.5 s while it returns true, at most 40 times, and never
// after the model is gone.
void schedulePolls(LumoraModel& model, std::function<bool(int)> poll, int count = 0)
{
    // The model is captured by plain reference, so the token is tested before anything touches it.
    std::weak_ptr<int> alive = model.onboarding().permissionWatchToken;
    model.mainExecutor().postAfter(pollInterval, [&model, alive, poll = std::move(poll), count]() mutable {
        if (alive.expired()) {
            return;
        }
        // The poll runs before the limit is tested. Counts go from 0 to 39: at 39 the poll still
        // runs, then 39 + 1 < 40 fails and nothing more is scheduled.
        if (poll(count) && count + 1 < maximumPolls) {
            schedulePolls(model, std::move(poll), count + 1);
        }
    });
}

// A system request's answer comes on an arbitrary thread: hop to the main actor, if the model lives.
std::function<void()> onMainActor(LumoraModel& model)
{
    std::weak_ptr<int> alive = model.onboarding().permissionWatchToken;
    return [&model, alive] {
        model.mainExecutor().post([&model, alive] {
            if (!alive.expired()) {
                // The refresh comes first because recordGrantedPermissions reads the flags it
                // sets.
                model.onboarding().refreshSystemAuthorizations();
                model.onboarding().recordGrantedPermissions();
                model.onboarding().refreshPermissionStatus();
            }
        });
    };
}

} // namespace

// Accessibility is answered from the stored flag and is only ever granted or denied. The other two
// ask the system at each call and can also be undetermined.
OnboardingPermissionStatus OnboardingState::permissionStatus(MacPermission permission) const
{
    switch (permission) {
    case MacPermission::accessibility:
        return *accessibilityGranted ? OnboardingPermissionStatus::granted : OnboardingPermissionStatus::denied;
    case MacPermission::microphone:
        return onboardingPermissionStatus(systemPermissions->microphoneStatus());
    case MacPermission::speechRecognition:
        break;
    }
    return onboardingPermissionStatus(systemPermissions->speechRecognitionStatus());
}

// Accessibility has its own path. For the others, an undetermined permission triggers the system
// request; any other status, even granted, opens the settings pane instead.
void OnboardingState::requestPermission(MacPermission permission)
{
    model_.mainExecutor().assertCurrent();
    if (permission == MacPermission::accessibility) {
        requestAccessibilityAccess();
        return;
    }
    if (permissionStatus(permission) == OnboardingPermissionStatus::notDetermined) {
        // The answer passed to the callbacks is dropped: `done` makes the model read the statuses
        // again from the system.
        auto const done = onMainActor(model_);
        if (permission == MacPermission::microphone) {
            systemPermissions->requestMicrophoneAccess([done](bool) { done(); });
        } else {
            systemPermissions->requestSpeechRecognition([done](AuthorizationStatus) { done(); });
        }
        return;
    }
    openPane(model_, permission);
    if (permission == MacPermission::microphone) {
        // A change made in the settings pane brings no callback here, so the microphone is polled
        // for it.
        watchMicrophoneGrant();
    }
}

void OnboardingState::requestAccessibilityAccess()
{
    model_.mainExecutor().assertCurrent();
    accessibilityGranted = systemPermissions->isAccessibilityTrusted(true);
    openPane(model_, MacPermission::accessibility);
    // Returning true asks for another poll, so a missing provider counts as not granted until the
    // polls run out. The earlier flag is not compared, so the follow-up also runs when access
    // existed before the request.
    schedulePolls(model_, [this](int) {
        if (!model_.accessibilityTrustProvider || !model_.accessibilityTrustProvider()) {
            return true;
        }
        accessibilityGranted = true;
        accessibilityFollowUp(model_);
        return false;
    });
}

void OnboardingState::watchMicrophoneGrant()
{
    model_.mainExecutor().assertCurrent();
    schedulePolls(model_, [this](int) {
        // Read before the refresh overwrites it, so that only a change from not granted to granted
        // runs the follow-up.
        bool const wasTrusted = *accessibilityGranted;
        refreshSystemAuthorizations();
        if (*accessibilityGranted && !wasTrusted) {
            accessibilityFollowUp(model_);
        }
        // Only the microphone grant ends the watch; an accessibility grant noticed on the way does
        // not.
        return !*microphoneGranted;
    });
}

// Reads all three permissions again. The granted flags are true for authorized alone, while the
// two status fields keep the finer answer. Without a trust provider, accessibility counts as not
// granted.
void OnboardingState::refreshSystemAuthorizations()
{
    model_.mainExecutor().assertCurrent();
    microphoneGranted = systemPermissions->microphoneStatus() == AuthorizationStatus::authorized;
    speechGranted = systemPermissions->speechRecognitionStatus() == AuthorizationStatus::authorized;
    microphoneStatus = permissionStatus(MacPermission::microphone);
    speechRecognitionStatus = permissionStatus(MacPermission::speechRecognition);
    accessibilityGranted = model_.accessibilityTrustProvider ? model_.accessibilityTrustProvider() : false;
}

// Works from the stored flags, so callers refresh them first. Speech recognition is not recorded.
void OnboardingState::recordGrantedPermissions()
{
    model_.mainExecutor().assertCurrent();
    auto const now = model_.mainExecutor().clock().now();
    if (*microphoneGranted)
        model_.usageStore.recordOnce(LocalUsageEvent::Kind::permissionsGranted, "microphone", now);
    if (*accessibilityGranted)
        model_.usageStore.recordOnce(LocalUsageEvent::Kind::permissionsGranted, "accessibility", now);
}

void OnboardingState::refreshPermissionStatus()
{
    model_.mainExecutor().assertCurrent();
    accessibilityGranted = model_.accessibilityTrustProvider ? model_.accessibilityTrustProvider() : false;
    // Registering the shortcuts is a side effect of each refresh. Without a manager the test stops
    // early and the shortcut counts as unavailable.
    globalShortcutAvailable = model_.shortcutManager() && model_.shortcutManager()->registerSavedShortcuts();
    model_.restartFunctionKeyTrigger();
}

void OnboardingState::refreshAccessibilityGrant()
{
    model_.mainExecutor().assertCurrent();
    bool const wasTrusted = *accessibilityGranted;
    refreshSystemAuthorizations();
    if (*accessibilityGranted && !wasTrusted) {
        accessibilityFollowUp(model_);
    }
}

// Does what refreshAccessibilityGrant does and also records the grants, after the refresh that
// updates their flags.
void OnboardingState::refreshPermissionGrants()
{
    model_.mainExecutor().assertCurrent();
    bool const wasTrusted = *accessibilityGranted;
    refreshSystemAuthorizations();
    recordGrantedPermissions();
    if (*accessibilityGranted && !wasTrusted) {
        accessibilityFollowUp(model_);
    }
}

void OnboardingState::presentPermissionPrompt(
    MacPermission permission, std::optional<std::string> blockedAction, std::optional<std::string> detail)
{
    model_.mainExecutor().assertCurrent();
    // One prompt at a time: a second request is dropped and the pending one keeps its action and
    // detail.
    if (model_.permissionPrompt->has_value()) {
        return;
    }
    model_.permissionPrompt = PermissionPrompt { permission, std::move(blockedAction), std::move(detail) };
}

void OnboardingState::openSettingsForPermissionPrompt()
{
    model_.mainExecutor().assertCurrent();
    // A copy, because the pending prompt is cleared before its permission is used below.
    auto const prompt = *model_.permissionPrompt;
    if (!prompt) {
        return;
    }
    model_.permissionPrompt = std::nullopt;
    if (prompt->permission == MacPermission::accessibility) {
        requestAccessibilityAccess();
    } else {
        openPane(model_, prompt->permission);
    }
}

void OnboardingState::setLiveInsertionEnabled(bool on)
{
    model_.mainExecutor().assertCurrent();
    // Remembers an explicit choice: after a switch to off, a later accessibility grant leaves live
    // insertion off.
    model_.insertion().liveInsertionUserDisabled = !on;
    model_.insertion().liveInsertionEnabled = on;
    // With access, live insertion replaces translation and brings automatic insertion with it.
    // Without access the switch stays on, those two settings are left alone, and the user is asked
    // for the permission.
    if (on && *accessibilityGranted) {
        model_.insertion().translationEnabled = false;
        model_.insertion().autoInsert = true;
    } else if (on) {
        presentPermissionPrompt(MacPermission::accessibility,
            LocalizedCatalog::text(
                "permission.blockedAction.liveInsertion", uiLanguageCode(), LocalizedCatalogStore::shared().catalog()),
            std::nullopt);
    }
    // Saved last, so the changes made in the branches above are included.
    model_.library().saveLibrary();
}

} // namespace lumora
