// The permission helpers of the model: reading, requesting and watching the three permissions
// dictation needs, and the one pending permission prompt. Main actor only.
#include "app/LumoraModel.hpp"

#include <chrono>

#include "app/LocalizedCatalogStore.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/GlobalShortcutManager.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using permissions::AuthorizationStatus;

constexpr auto pollInterval = 500ms;
constexpr int maximumPolls = 40;

OnboardingPermissionStatus onboardingStatus(AuthorizationStatus status)
{
    switch (status) {
    case AuthorizationStatus::authorized:
        return OnboardingPermissionStatus::granted;
    case AuthorizationStatus::denied:
        return OnboardingPermissionStatus::denied;
    case AuthorizationStatus::restricted:
        return OnboardingPermissionStatus::restricted;
    case AuthorizationStatus::notDetermined:
        break;
    }
    return OnboardingPermissionStatus::notDetermined;
}

std::string_view paneAnchor(MacPermission permission)
{
    switch (permission) {
    case MacPermission::accessibility:
        return "Privacy_Accessibility";
    case MacPermission::microphone:
        return "Privacy_Microphone";
    case MacPermission::speechRecognition:
        break;
    }
    return "Privacy_SpeechRecognition";
}

void openPane(LumoraModel& model, MacPermission permission)
{
    if (model.privacySettingsOpener) {
        permissions::openPrivacySettingsPane(*model.privacySettingsOpener, paneAnchor(permission));
    }
}

// What a new Accessibility grant enables. Not saved here: the next save carries it.
void accessibilityFollowUp(LumoraModel& model)
{
    model.refreshPermissionStatus();
    if (!*model.insertion().translationEnabled && !model.insertion().liveInsertionUserDisabled) {
        model.insertion().liveInsertionEnabled = true;
    }
}

// Runs `poll` on the main actor every 0.5 s while it returns true, at most 40 times, and never
// after the model is gone.
void schedulePolls(LumoraModel& model, std::function<bool(int)> poll, int count = 0)
{
    std::weak_ptr<int> alive = model.permissionWatchToken;
    model.mainExecutor().postAfter(pollInterval, [&model, alive, poll = std::move(poll), count]() mutable {
        if (alive.expired()) {
            return;
        }
        if (poll(count) && count + 1 < maximumPolls) {
            schedulePolls(model, std::move(poll), count + 1);
        }
    });
}

// A system request's answer comes on an arbitrary thread: hop to the main actor, if the model lives.
std::function<void()> onMainActor(LumoraModel& model)
{
    std::weak_ptr<int> alive = model.permissionWatchToken;
    return [&model, alive] {
        model.mainExecutor().post([&model, alive] {
            if (!alive.expired()) {
                model.refreshSystemAuthorizations();
                model.refreshPermissionStatus();
            }
        });
    };
}

} // namespace

OnboardingPermissionStatus LumoraModel::permissionStatus(MacPermission permission) const
{
    switch (permission) {
    case MacPermission::accessibility:
        return *accessibilityGranted ? OnboardingPermissionStatus::granted : OnboardingPermissionStatus::denied;
    case MacPermission::microphone:
        return onboardingStatus(systemPermissions->microphoneStatus());
    case MacPermission::speechRecognition:
        break;
    }
    return onboardingStatus(systemPermissions->speechRecognitionStatus());
}

void LumoraModel::requestPermission(MacPermission permission)
{
    mainExecutor().assertCurrent();
    if (permission == MacPermission::accessibility) {
        requestAccessibilityAccess();
        return;
    }
    if (permissionStatus(permission) == OnboardingPermissionStatus::notDetermined) {
        auto const done = onMainActor(*this);
        if (permission == MacPermission::microphone) {
            systemPermissions->requestMicrophoneAccess([done](bool) { done(); });
        } else {
            systemPermissions->requestSpeechRecognition([done](AuthorizationStatus) { done(); });
        }
        return;
    }
    openPane(*this, permission);
    if (permission == MacPermission::microphone) {
        watchMicrophoneGrant();
    }
}

void LumoraModel::requestAccessibilityAccess()
{
    mainExecutor().assertCurrent();
    accessibilityGranted = systemPermissions->isAccessibilityTrusted(true);
    openPane(*this, MacPermission::accessibility);
    schedulePolls(*this, [this](int) {
        if (!accessibilityTrustProvider || !accessibilityTrustProvider()) {
            return true;
        }
        accessibilityGranted = true;
        accessibilityFollowUp(*this);
        return false;
    });
}

void LumoraModel::watchMicrophoneGrant()
{
    mainExecutor().assertCurrent();
    schedulePolls(*this, [this](int) {
        bool const wasTrusted = *accessibilityGranted;
        refreshSystemAuthorizations();
        if (*accessibilityGranted && !wasTrusted) {
            accessibilityFollowUp(*this);
        }
        return !*microphoneGranted;
    });
}

void LumoraModel::refreshSystemAuthorizations()
{
    mainExecutor().assertCurrent();
    microphoneGranted = systemPermissions->microphoneStatus() == AuthorizationStatus::authorized;
    speechGranted = systemPermissions->speechRecognitionStatus() == AuthorizationStatus::authorized;
    accessibilityGranted = accessibilityTrustProvider ? accessibilityTrustProvider() : false;
}

void LumoraModel::refreshPermissionStatus()
{
    mainExecutor().assertCurrent();
    accessibilityGranted = accessibilityTrustProvider ? accessibilityTrustProvider() : false;
    globalShortcutAvailable = shortcutManager_ && shortcutManager_->registerSavedShortcuts();
    restartFunctionKeyTrigger();
}

void LumoraModel::refreshAccessibilityGrant()
{
    mainExecutor().assertCurrent();
    bool const wasTrusted = *accessibilityGranted;
    refreshSystemAuthorizations();
    if (*accessibilityGranted && !wasTrusted) {
        accessibilityFollowUp(*this);
    }
}

void LumoraModel::presentPermissionPrompt(
    MacPermission permission, std::optional<std::string> blockedAction, std::optional<std::string> detail)
{
    mainExecutor().assertCurrent();
    if (permissionPrompt->has_value()) {
        return;
    }
    permissionPrompt = PermissionPrompt { permission, std::move(blockedAction), std::move(detail) };
}

void LumoraModel::openSettingsForPermissionPrompt()
{
    mainExecutor().assertCurrent();
    auto const prompt = *permissionPrompt;
    if (!prompt) {
        return;
    }
    permissionPrompt = std::nullopt;
    if (prompt->permission == MacPermission::accessibility) {
        requestAccessibilityAccess();
    } else {
        openPane(*this, prompt->permission);
    }
}

void LumoraModel::setLiveInsertionEnabled(bool on)
{
    mainExecutor().assertCurrent();
    insertion().liveInsertionUserDisabled = !on;
    insertion().liveInsertionEnabled = on;
    if (on && *accessibilityGranted) {
        insertion().translationEnabled = false;
        insertion().autoInsert = true;
    } else if (on) {
        presentPermissionPrompt(MacPermission::accessibility,
            LocalizedCatalog::text(
                "permission.blockedAction.liveInsertion", uiLanguageCode(), LocalizedCatalogStore::shared().catalog()),
            std::nullopt);
    }
    library().saveLibrary();
}

} // namespace lumora
