// The start-up sequence and the administrator's managed configuration. Main actor only.
//
// Steps whose subsystems this platform does not have yet (the external application tracker,
// local Whisper and Parakeet engines,
// usage records, device and wake observers, trigger handlers, the recovery
// notifier and the local engines' launch prewarm) are not run here; they join the sequence with their subsystems.
// The launch prewarm warms the system speech framework only.
#include "app/LumoraModel.hpp"

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/AccountTasks.hpp"
#include "account/BackendURL.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/StartupLog.hpp"
#include "audio/CaptureState.hpp"
#include "audio/DictationAudioStore.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/defaults/DefaultsError.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/log/Logger.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SleepFor.hpp"

namespace lumora {
namespace {

constexpr char const* engineMigrationKey = "lumora.asr-automatic-default-migrated-v1";
constexpr char const* supabaseURLKey = "lumora.supabase-url";
constexpr char const* supabaseAnonKeyKey = "lumora.supabase-anon-key";

// The bundle the account work was given, else the installed one; nothing when neither is there.
std::optional<BundleInfo> bundleFor(LumoraModel const& model)
{
    if (auto const* services = model.account().accountServices()) {
        return services->bundle;
    }
    try {
        return BundleInfo::loadDefault();
    } catch (std::exception const&) {
        return std::nullopt;
    }
}

std::optional<std::string> validated(std::optional<std::string> const& text, std::optional<BundleInfo> const& bundle)
{
    if (!bundle) {
        return std::nullopt;
    }
    return validatedBackendURL(text ? std::optional<std::string_view>(*text) : std::nullopt, *bundle);
}

// Runs one step of the sequence; its failure is logged (a defaults file that cannot be written is also
// told to the user) and the next step runs, so that no step can stop the start on every launch.
template <class Step>
void runStep(LumoraModel& model, std::string_view name, Step&& step)
{
    try {
        step();
    } catch (DefaultsError const& error) {
        model.reportSettingsNotSaved(error);
    } catch (std::exception const& error) {
        startupLogger().error("prepare:" + std::string(name) + " a échoué : " + error.what());
    }
}

// Waits first, so that loading a model does not compete with the start-up; a model that goes cancels it.
Task<void> prewarmingAfterLaunch(MainExecutor& main, std::shared_ptr<speech::SpeechFramework> framework)
{
    co_await sleepFor(main, std::chrono::seconds(2));
    framework->prewarm();
}

Task<void> refreshingSession(LumoraModel& model)
{
    try {
        co_await model.account().refreshSession();
    } catch (std::exception const& error) {
        startupLogger().error(error.what());
    }
}

} // namespace

void LumoraModel::applyManagedConfiguration()
{
    mainExecutor().assertCurrent();
    auto const isSet = [&](char const* key) { return defaults().boolForKey(key).value_or(false); };
    if (auto managed = defaults().stringForKey("orvalin.managed.backend-url")) {
        if (auto address = validated(managed, bundleFor(*this))) {
            account().backendURL = *address;
        }
    }
    if (isSet("orvalin.managed.disable-personal-sync")) {
        personalSyncEnabled = false;
    }
    if (isSet("orvalin.managed.disable-cloud-transcription")) {
        engines().cloudTranscriptionConsent = false;
        if (*engines().asrProviderPreference == ASRProviderPreference::cloudOnly) {
            engines().asrProviderPreference = ASRProviderPreference::localOnly;
        }
    }
    if (isSet("orvalin.managed.disable-context-awareness")) {
        library().contextAwarenessEnabled = false;
        dictation().developerContextEnabled = false;
        dictation().developerCloudContextConsent = false;
    }
    if (isSet("orvalin.managed.zero-data-retention")) {
        localRetentionMode = LocalRetentionMode::never;
        personalSyncEnabled = false;
        insertion().enforceLocalRetention(); // the administrator's choice clears the kept history at once
    }
    if (isSet("orvalin.managed.disable-auto-tone")) {
        library().autoToneEnabled = false;
    }
}

void LumoraModel::reportSettingsNotSaved(DefaultsError const& error)
{
    mainExecutor().assertCurrent();
    startupLogger().error(std::string("settings not saved: ") + error.what());
    if (error.kind() != DefaultsError::Kind::writeFailed || settingsNotSavedReported) {
        return;
    }
    settingsNotSavedReported = true;
    auto const text = LocalizedCatalog::text(
        "settings.error.notSaved", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
    // Added to what is already shown, such as the library's own message, rather than hiding it.
    auto const shown = authorizationMessage->value_or("");
    authorizationMessage = shown.empty() ? text : shown + " " + text;
}

void LumoraModel::migrateEnginePreferenceIfNeeded()
{
    mainExecutor().assertCurrent();
    if (defaults().boolForKey(engineMigrationKey).value_or(false)) {
        return;
    }
    if (*engines().asrProviderPreference == ASRProviderPreference::localOnly && !*engines().localWhisperAvailable
        && !*engines().localParakeetAvailable) {
        engines().asrProviderPreference = ASRProviderPreference::automatic;
        library().saveLibrary();
    }
    defaults().set(engineMigrationKey, true);
}

void LumoraModel::prepare()
{
    mainExecutor().assertCurrent();
    runStep(*this, "application tracking", [&] { startApplicationTracking(); });
    startupLogger().notice("prepare:début");
    if (startupDataLoaded) {
        // The window came back: the stored data is already in the model, possibly with unsaved
        // work of a running capture or dictation, so only what the system may have changed is read.
        runStep(*this, "speech assets", [&] { engines().refreshModernSpeechAssets(); });
        runStep(*this, "local engines", [&] { engines().refreshLocalEngineAvailability(); });
        runStep(*this, "authorizations", [&] { onboarding().refreshSystemAuthorizations(); });
        runStep(*this, "permissions", [&] { onboarding().refreshPermissionStatus(); });
        runStep(*this, "microphones", [&] { capture().refreshMicrophones(); });
        startupRefreshTask = spawn(mainExecutor(), refreshingSession(*this));
        return;
    }
    startupDataLoaded = true;
    runStep(*this, "notification actions", [&] { dictation().installNotificationActions(); });
    runStep(*this, "library", [&] { library().loadLibrary(); });
    if (!*onboarding().hasCompletedOnboarding) {
        runStep(*this, "onboarding milestone", [&] {
            onboarding().recordOnboardingProgress(*onboarding().onboardingStep, OnboardingProgressIssue::reached);
        });
    }
    runStep(*this, "custom transform hot keys", [&] { insertion().syncCustomTransformHotKeys(); });
    // Announcements: the read identifiers, then the feed in a task once the addresses are resolved.
    runStep(*this, "announcements", [&] {
        account().loadReadAnnouncements();
        account().accountTasks().start(account().refreshAnnouncements());
    });
    runStep(*this, "developer packs", [&] { library().seedDeveloperPacks(); });
    runStep(*this, "speech assets", [&] { engines().refreshModernSpeechAssets(); });
    runStep(*this, "local engines", [&] { engines().refreshLocalEngineAvailability(); });
    runStep(*this, "engine preference", [&] { migrateEnginePreferenceIfNeeded(); });
    runStep(*this, "local retention", [&] { insertion().enforceLocalRetention(); });
    // A library that did not load holds construction values, whose retention `never` would delete
    // every recording its real history still names.
    if (library().dictationAudioStore && library().libraryHistoryTrusted && !library().libraryWriteLocked) {
        runStep(*this, "leftover recording", [&] { library().recoverLeftoverDictationAudio(); });
        runStep(*this, "audio retention",
            [&] { dictation().enforceDictationAudioRetention(mainExecutor().clock().now()); });
    }
    maintainMeetingLibrary();

    runStep(*this, "backend address", [&] {
        auto const bundle = bundleFor(*this);
        auto const stored = defaults().stringForKey(backendURLDefaultsKey);
        account().backendURL = validated(stored, bundle).value_or(defaultBackendURL());
        applyManagedConfiguration();
        defaults().set(backendURLDefaultsKey, std::string(*account().backendURL));
    });
    runStep(*this, "authentication settings", [&] {
        account().supabaseURL = defaults().stringForKey(supabaseURLKey).value_or("");
        account().supabaseAnonKey = defaults().stringForKey(supabaseAnonKeyKey).value_or("");
    });
    // Not awaited: its answer, when it comes, replaces the stored values just read; a failure keeps them.
    runStep(
        *this, "hosted configuration", [&] { account().accountTasks().start(account().fetchHostedConfiguration()); });

    startupLogger().notice("prepare:avant restoreSession");
    // Restores the session as a task after this returns, then refreshes it every 2700 s.
    runStep(*this, "session", [&] { account().startSessionMaintenance(); });

    runStep(*this, "authorizations", [&] { onboarding().refreshSystemAuthorizations(); });
    runStep(*this, "permissions", [&] { onboarding().refreshPermissionStatus(); });
    runStep(*this, "microphones", [&] { capture().refreshMicrophones(); });
    runStep(*this, "permissions", [&] { onboarding().refreshPermissionStatus(); });
    if (capture().audioPlatform.speechFramework) {
        launchPrewarmTask
            = spawn(mainExecutor(), prewarmingAfterLaunch(mainExecutor(), capture().audioPlatform.speechFramework));
    }
}

} // namespace lumora
