#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "account/Announcement.hpp"
#include "account/SupabaseSession.hpp"
#include "account/SyncEngine.hpp"
#include "account/WorkspaceMembership.hpp"
#include "app/AppearanceMode.hpp"
#include "app/ApplicationStyleProfile.hpp"
#include "app/AudioPlatform.hpp"
#include "app/CategoryStyleProfile.hpp"
#include "app/CustomTransform.hpp"
#include "app/DictationStatus.hpp"
#include "app/LanguageMode.hpp"
#include "app/LiveInsertionMethod.hpp"
#include "app/OrvalinCommand.hpp"
#include "app/ScratchpadNote.hpp"
#include "app/SelectionCommandPreview.hpp"
#include "app/ShortcutMode.hpp"
#include "app/Snippet.hpp"
#include "app/Transcript.hpp"
#include "app/TransformationPreview.hpp"
#include "app/WritingSample.hpp"
#include "app/WritingStyle.hpp"
#include "audio/AudioInputDevice.hpp"
#include "audio/DictationAudioSession.hpp"
#include "audio/DictationLevelMeter.hpp"
#include "audio/DictationSignalWatch.hpp"
#include "audio/ModelPrewarmPolicy.hpp"
#include "audio/ModernAppleSpeechRecognizer.hpp"
#include "audio/SpeechRecognizer.hpp"
#include "diagnostics/ASRProviderPreference.hpp"
#include "diagnostics/ASRRoutingDecision.hpp"
#include "diagnostics/LocalRetentionMode.hpp"
#include "diagnostics/LocalUsageErrorCategory.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "diagnostics/LocalWhisperModelVariant.hpp"
#include "dictation/DictationInsertionStatus.hpp"
#include "dictation/DictationRecoveryAction.hpp"
#include "dictation/NotificationCategory.hpp"
#include "dictation/VoiceCommandStabilityGate.hpp"
#include "insertion/ExternalTextCommand.hpp"
#include "insertion/InsertionDiagnostic.hpp"
#include "insertion/TextInsertionResult.hpp"
#include "library/DeveloperPacks.hpp"
#include "library/DictationModeRule.hpp"
#include "library/DictionaryImportRecord.hpp"
#include "library/LibraryPayload.hpp"
#include "library/LinkTitleFetcher.hpp"
#include "library/OnboardingFacts.hpp"
#include "library/OnboardingPermissionStatus.hpp"
#include "library/SnippetImportRecord.hpp"
#include "overlay/DictationOverlayStyle.hpp"
#include "platform/appkit/FilePanels.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/permissions/PrivacySettingsOpener.hpp"
#include "platform/permissions/SystemPermissions.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"
#include "platform/ui/Observable.hpp"
#include "recognizers/cloud/CloudSpeechRecognizer.hpp"
#include "recognizers/local/LocalWhisperRecognizer.hpp"
#include "recognizers/local/ParakeetSpeechRecognizer.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/Task.hpp"
#include "sync/PersonalSyncStateStore.hpp"
#include "system/DesktopAccess.hpp"
#include "system/DictationGestureRecognizer.hpp"
#include "system/FocusedApplication.hpp"
#include "system/FocusedTextContext.hpp"
#include "teams/TeamAuditEvent.hpp"
#include "teams/TeamDictionaryEntry.hpp"
#include "teams/TeamInvitation.hpp"
#include "teams/TeamMember.hpp"
#include "teams/TeamPolicy.hpp"
#include "teams/TeamSnippet.hpp"
#include "teams/TeamUsageSummary.hpp"
#include "text/AppliedDictationCorrection.hpp"
#include "text/DictationDestination.hpp"
#include "text/DictionaryCorrectionObservation.hpp"
#include "text/DictionaryLearningCandidate.hpp"
#include "text/DictionaryLearningEntry.hpp"
#include "text/VoiceProfile.hpp"
#include "ui/pages/OnboardingStep.hpp"
#include "ui/pages/PermissionPrompt.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

class CaptureState;
class OnboardingState;
class EngineState;
class DictationState;
class InsertionState;
class LibraryState;
class AccountState;
class MainExecutor;
class UserDefaults;
class GlobalShortcutManager;
class DictationOverlayController;
class ExternalApplicationTracker;
class FocusedTextTarget;
struct InsertionDesktop;
enum class TargetApplicationCheck;
class FunctionKeyDictationTrigger;
class MouseDictationTrigger;
class DefaultsError;
class DictationRecoveryNotifier;
class DictationProviderRelay;
class LocalAudioBufferStore;
class LocalWhisperModelManager;
// Voice commands, developer context and destinations.
struct DeveloperCloudContext;
namespace calendar {
class EventKitMeetingCalendar;
}
namespace audio {
class AudioOutput;
class AudioPlayer;
class NowPlaying;
} // namespace audio
// Stores of other areas, held as given (absent when they could not be set up).
class LocalLibraryStore;
class DictationAudioStore;
class MeetingStore;
class MeetingRecorder;
class CommandModeEscapeMonitor;
class RepeatingTimer;
namespace events {
class EventMonitors;
}
class MeetingsLibrary;
// Account work (src/account).
struct AccountServices;
class AccountTasks;
// Polishing and transforms.
class InstallationIdentity;
struct PolishRequest;
enum class PolishAction;
enum class TextCommand;
struct TextDiffSegment;
struct VoiceCommand;
class FocusedTextTarget;

// The one model object of the application: every published piece of interface state, every setting
// and the working state of the current dictation. Main actor only: built on the main executor's thread
// and read and written there; mutators assert it. Published properties notify their own signal and
// `objectChanged()` after each change; construction itself announces nothing but the Accessibility state.
//
// Members are grouped by topic; each topic's operations live in its subsystem's LumoraModel+Topic.cpp.
class LumoraModel : public ui::Observable {
    // Each topic's state, declared before the model's own members so that it outlives them.
    // --- Topic state ---
    std::unique_ptr<EngineState> const engines_;
    std::unique_ptr<DictationState> const dictation_;
    std::unique_ptr<InsertionState> const insertion_;
    std::unique_ptr<LibraryState> const library_;
    std::unique_ptr<AccountState> const account_;
    std::unique_ptr<OnboardingState> const onboarding_;
    // Declared last of the topics: the capture stops before the recognisers it feeds are destroyed.
    std::unique_ptr<CaptureState> const capture_;

public:
    using Transcript = lumora::Transcript;
    using Snippet = lumora::Snippet;
    using ScratchpadNote = lumora::ScratchpadNote;
    using ScratchpadVersion = lumora::ScratchpadVersion;
    using CustomTransform = lumora::CustomTransform;
    using WritingSample = lumora::WritingSample;
    using WritingStyle = lumora::WritingStyle;
    using ApplicationStyleProfile = lumora::ApplicationStyleProfile;
    using CategoryStyleProfile = lumora::CategoryStyleProfile;
    using ShortcutMode = lumora::ShortcutMode;
    using AppearanceMode = lumora::AppearanceMode;
    using QualityRating = lumora::QualityRating;
    using CommandScope = lumora::CommandScope;
    using LiveInsertionMethod = lumora::LiveInsertionMethod;
    using SelectionCommandPreview = lumora::SelectionCommandPreview;
    using TransformationPreview = lumora::TransformationPreview;
    using LanguageMode = lumora::LanguageMode;
    using Section = lumora::Section;
    using DictationDestination = lumora::DictationDestination;

    // What construction needs from the process. Every user-defaults read goes through `defaults`.
    struct Services {
        UserDefaults& defaults;
        MainExecutor& mainExecutor;
        // Whether the process is trusted for Accessibility, asked without prompting.
        std::function<bool()> accessibilityTrustProvider;
        // Devices, capture engine and speech framework of the dictation capture and system recogniser.
        AudioPlatform audio = AudioPlatform::standard();
        // The pasteboard copies go to, and the open and save panels (none: choosing a file is not possible).
        appkit::Pasteboard* pasteboard = &appkit::Pasteboard::general();
        appkit::FilePanels* filePanels = nullptr;
        // The system-wide hot keys of the saved shortcut lists (none: global shortcuts are unavailable).
        GlobalShortcutManager* shortcutManager = nullptr;
    };

    // Keeps the stores as given and reads the saved settings; reads no file and asks nothing.
    LumoraModel(Services services, std::shared_ptr<LocalLibraryStore> libraryStore,
        std::shared_ptr<MeetingStore> meetingStore, LocalUsageStore usageStore,
        std::shared_ptr<DictationAudioStore> dictationAudioStore);
    ~LumoraModel() override;

    UserDefaults& defaults() const { return defaults_; }
    MainExecutor& mainExecutor() const { return mainExecutor_; }
    appkit::Pasteboard& pasteboard() const { return *pasteboard_; }
    appkit::FilePanels* filePanels() const { return filePanels_; }
    // The page's panels exist only once the scenes do, after the model. Main actor.
    void setFilePanels(appkit::FilePanels* panels) { filePanels_ = panels; }
    GlobalShortcutManager* shortcutManager() const { return shortcutManager_; }

    // --- Topics ---
    CaptureState& capture() { return *capture_; }
    CaptureState const& capture() const { return *capture_; }
    OnboardingState& onboarding() { return *onboarding_; }
    OnboardingState const& onboarding() const { return *onboarding_; }
    EngineState& engines() { return *engines_; }
    EngineState const& engines() const { return *engines_; }
    DictationState& dictation() { return *dictation_; }
    DictationState const& dictation() const { return *dictation_; }
    InsertionState& insertion() { return *insertion_; }
    InsertionState const& insertion() const { return *insertion_; }
    LibraryState& library() { return *library_; }
    LibraryState const& library() const { return *library_; }
    AccountState& account() { return *account_; }
    AccountState const& account() const { return *account_; }

    // --- Window, navigation and general messages -------------------------------------------------
    ui::Published<Section> selectedSection { *this, Section::home };
    ui::Published<std::int64_t> settingsOpenRequests { *this, 0 };
    ui::Published<std::optional<std::string>> authorizationMessage { *this, std::nullopt };
    ui::Published<bool> commandPaletteVisible { *this, false };
    ui::Published<std::optional<PermissionPrompt>> permissionPrompt { *this, std::nullopt };
    ui::Published<std::string> librarySearch { *this, {} };
    ui::Published<std::optional<std::string>> operationMessage { *this, std::nullopt };

    // Sets `appearanceMode` and stores its raw value under "orvalin.appearance".
    void setAppearanceMode(AppearanceMode mode);

public:
    // --- Start-up sequence (src/app/LumoraModel+Startup.cpp) --------------------------------------
    // Run each time the main window's content appears. The first run loads and repairs the stored data;
    // later runs only refresh permissions, session and engines, so they never touch work in progress.
    void prepare();
    // The administrator's "orvalin.managed.*" keys; idempotent. Run again after changing a governed setting.
    void applyManagedConfiguration();
    void migrateEnginePreferenceIfNeeded();
    // A setting the defaults file could not keep: logged each time, told to the user once.
    void reportSettingsNotSaved(DefaultsError const& error);
    bool settingsNotSavedReported = false;
    bool startupDataLoaded = false;
    std::optional<TaskHandle> startupRefreshTask;
    // 2 s after the first run: warms the system speech framework, so that the first dictation does not load its
    // model.
    std::optional<TaskHandle> launchPrewarmTask;

    // --- Appearance, triggers, feedback and privacy settings --------------------------------------
    ui::Published<std::map<NotificationCategory, bool>> notificationCategoriesEnabled { *this, {} };
    ui::Published<LocalRetentionMode> localRetentionMode { *this, LocalRetentionMode::forever };
    ui::Published<bool> productMetricsEnabled { *this, false };
    ui::Published<AppearanceMode> appearanceMode { *this, AppearanceMode::dark };
    ui::Published<DictationOverlayStyle> dictationOverlayStyle { *this, DictationOverlayStyle::classic };
    ui::Published<bool> aggregatedTelemetryEnabled { *this, false };
    ui::Published<bool> personalSyncEnabled { *this, false };
    ui::Published<ShortcutMode> shortcutMode { *this, ShortcutMode::toggle };
    ui::Published<bool> dictationSoundsEnabled { *this, true };
    ui::Published<bool> mouseTriggerEnabled { *this, false };
    ui::Published<std::int64_t> mouseTriggerButton { *this, 2 };

    // Clamps the mouse button to 2…31, stores both mouse settings and configures the mouse trigger.
    void applyMouseTriggerSettings();

    // --- Desktop: application tracking, Fn and mouse triggers (src/system/LumoraModel+Desktop.cpp) -----
    // The application's own, kept for the life of the process; none in a model without a desktop.
    ExternalApplicationTracker* applicationTracker = nullptr;
    FunctionKeyDictationTrigger* functionKeyTrigger = nullptr;
    MouseDictationTrigger* mouseTrigger = nullptr;
    // The first step of prepare(): tracking the application dictated text goes to.
    void startApplicationTracking();
    // Part of the permission refresh: the Fn trigger is stopped, then started again only with Accessibility
    // granted; its answer becomes `functionKeyAvailable`.
    void restartFunctionKeyTrigger();

public:
public:
    // --- Finished-dictation usage event and local engines (src/insertion/LumoraModel+UsageEvent.cpp,
    // +LocalEngines.cpp) -------------------------------------------------------------------------------------
    // One `dictationFinished` event from the dictation's timing fields with this outcome word, then the timing
    // fields are cleared so that the next dictation starts without them.
    void recordUsageEvent(std::string const& outcome);

public:
    std::function<bool()> const accessibilityTrustProvider;

    // --- Dictation overlay and floating scratchpad panel (src/overlay/LumoraModel+Overlay.cpp) --------
    // The application attaches them once its desktop exists and detaches them before it goes; the overlay then
    // follows `dictationOverlayStyle`. Main actor.
    void attachOverlays(DictationOverlayController* overlay, std::function<void()> openScratchpadPanel);
    void detachOverlays();
    // Absent while detached.
    DictationOverlayController* overlayController() const { return overlayController_; }
    // Shows the scratchpad in its floating panel; nothing while detached.
    void showScratchpadPanel();
    // The open-scratchpad shortcut: when signed in, the notes are reconciled and the panel shows.
    void openScratchpadFromShortcut();

private:
    DictationOverlayController* overlayController_ = nullptr;
    std::function<void()> openScratchpadPanel_;
    ui::Connection overlayStyleObserver_;
    // The shortcut handler holds this weakly: the manager may outlive the model.
    std::shared_ptr<LumoraModel*> overlaySelf_ = std::make_shared<LumoraModel*>(this);

public:
    // Links handed to the application: command links are performed; other kinds belong to the account work.
    void handleIncomingURL(std::string_view url);

public:
    // --- Meetings ---------------------------------------------------------------------------------
    std::shared_ptr<MeetingStore> const meetingStore;

    // Meeting recorder wiring (src/app/LumoraModel+Meetings.cpp). Both are built on first read and kept; without a
    // meeting store the recorder is nothing, for good. Main actor.
    std::shared_ptr<MeetingRecorder> const& meetingRecorder();
    MeetingsLibrary& meetingsLibrary();

    // --- File transcription -----------------------------------------------------------------------
    std::optional<TaskHandle> transcribeFileTask;

private:
    std::optional<std::shared_ptr<MeetingRecorder>> meetingRecorder_; // nothing: not computed yet
    std::unique_ptr<MeetingsLibrary> meetingsLibrary_;
    // The recorder's functions hold this weakly, so they never keep or reach a model that is gone.
    std::shared_ptr<LumoraModel*> meetingWiringSelf_ = std::make_shared<LumoraModel*>(this);

public:
    // --- Usage events, metrics and personal-sync state --------------------------------------------
    LocalUsageStore const usageStore;
    PersonalSyncStateStore const personalSyncStateStore;
    std::optional<Date> lastMetricsUploadAt;

    // Usage events and product-metrics uploads (src/library/LumoraModel+Metrics.cpp, +ErrorEvents.cpp).
    using ErrorEventCategory = LocalUsageErrorCategory;
    // Sends the events with the active workspace; throws when a request was made and failed.
    using ProductMetricsUpload = std::function<Task<void>(std::vector<LocalUsageEvent>, std::optional<UUID>)>;
    static constexpr std::chrono::seconds metricsUploadInterval { 300 };
    // The product-metrics client over the attached account services (nothing is sent without them).
    ProductMetricsUpload productMetricsUpload = defaultProductMetricsUpload();
    // Appends the event under the log's cap, then asks for an upload without forcing it.
    void recordUsageEvent(LocalUsageEvent event);
    // Starts an upload in a task of its own when both metric settings are on and an account is signed
    // in; unless forced, at most once per interval. A failed upload reopens the interval.
    void scheduleProductMetricsUpload(bool force);
    // The settings page's follow-up of the aggregated-telemetry switch.
    void aggregatedTelemetryChanged();
    // Appends one `error` event with the category's outcome, every time.
    void recordErrorEvent(ErrorEventCategory category);
    // Waits for the uploads started so far (tests, shutdown).
    Task<void> productMetricsUploadsIdle();

private:
    ProductMetricsUpload defaultProductMetricsUpload();
    std::vector<TaskHandle> productMetricsUploads_;
    // Uploads reach the model only through this weak self.
    std::shared_ptr<LumoraModel*> metricsSelf_ = std::make_shared<LumoraModel*>(this);

public:
    // --- Commands ---------------------------------------------------------------------------------
    // Runs a command of an intent or a command link.
    void perform(OrvalinCommand command);

private:
    UserDefaults& defaults_;
    MainExecutor& mainExecutor_;
    appkit::Pasteboard* pasteboard_;
    appkit::FilePanels* filePanels_;
    GlobalShortcutManager* shortcutManager_;
    ui::Connection sectionObserver_;
};

} // namespace lumora
