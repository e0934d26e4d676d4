#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppearanceMode.hpp"
#include "app/AudioPlatform.hpp"
#include "app/DictationBlocker.hpp"
#include "app/OrvalinCommand.hpp"
#include "app/ShortcutMode.hpp"
#include "diagnostics/LocalRetentionMode.hpp"
#include "diagnostics/LocalUsageErrorCategory.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "dictation/NotificationCategory.hpp"
#include "overlay/DictationOverlayStyle.hpp"
#include "platform/appkit/FilePanels.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/text/UUID.hpp"
#include "platform/ui/Observable.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/Task.hpp"
#include "sync/PersonalSyncStateStore.hpp"
#include "ui/pages/PermissionPrompt.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

// The topics: each declares its state and operations in its own folder.
class AccountState;
class AutomationSettingsModel;
class CaptureState;
class DictationState;
class EngineState;
class FileTranscriptionState;
class InsertionState;
class LibraryState;
class OnboardingState;
class PersonalSyncState;

class DefaultsError;
class DictationAudioStore;
class DictationOverlayController;
class ExternalApplicationTracker;
class FunctionKeyDictationTrigger;
class GlobalShortcutManager;
class LocalLibraryStore;
class MainExecutor;
class MeetingRecorder;
class MeetingStore;
class MeetingsLibrary;
class MouseDictationTrigger;
class UserDefaults;

// The one model object of the application: every published piece of interface state, every setting
// and the working state of the current dictation. Main actor only: built on the main executor's thread
// and read and written there; mutators assert it. Published properties notify their own signal and
// `objectChanged()` after each change; construction itself announces nothing but the Accessibility state.
//
// Each topic keeps its state and operations in a class of its own folder (`DictationState` in src/dictation,
// reached through `dictation()`, and so on), a `ModelTopic` constructed with the model, which it shares. New state
// goes into its topic's class, or into a new topic class declared here with its accessor; this header only declares
// the topics and names what the model itself holds, so that a change to one topic rebuilds only the files that use it.
class LumoraModel : public ui::Observable {
    // Each topic's state, declared before the model's own members so that it outlives them.
    // --- Topic state ---
    std::unique_ptr<EngineState> const engines_;
    std::unique_ptr<DictationState> const dictation_;
    std::unique_ptr<InsertionState> const insertion_;
    std::unique_ptr<LibraryState> const library_;
    // Before the account: the pass runs among the account's tasks, which end first.
    std::unique_ptr<PersonalSyncState> const personalSync_;
    std::unique_ptr<AccountState> const account_;
    std::unique_ptr<OnboardingState> const onboarding_;
    // Declared last of the topics: the capture stops before the recognisers it feeds are destroyed.
    std::unique_ptr<CaptureState> const capture_;
    // After the engines and the capture: a file transcription stops before the recognisers it uses go.
    std::unique_ptr<FileTranscriptionState> const fileTranscription_;

public:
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
    PersonalSyncState& personalSync() { return *personalSync_; }
    PersonalSyncState const& personalSync() const { return *personalSync_; }
    FileTranscriptionState& fileTranscription() { return *fileTranscription_; }
    FileTranscriptionState const& fileTranscription() const { return *fileTranscription_; }

    // --- Window, navigation and general messages -------------------------------------------------
    ui::Published<Section> selectedSection { *this, Section::home };
    ui::Published<std::int64_t> settingsOpenRequests { *this, 0 };
    ui::Published<std::optional<std::string>> authorizationMessage { *this, std::nullopt };
    ui::Published<bool> commandPaletteVisible { *this, false };
    ui::Published<std::optional<PermissionPrompt>> permissionPrompt { *this, std::nullopt };
    ui::Published<std::string> librarySearch { *this, {} };
    ui::Published<std::optional<std::string>> operationMessage { *this, std::nullopt };
    // How every view changes the section: a change clears `operationMessage`, and settings counts as a request to
    // open it each time, also when it is already shown.
    void selectSection(Section section);

    // Sets `appearanceMode` and stores its raw value under "orvalin.appearance".
    void setAppearanceMode(AppearanceMode mode);
    // Makes the automation object a settings view owns (shortcut lists and login item) over the process's hot-key
    // manager; none where the process has no shortcuts.
    std::function<std::shared_ptr<AutomationSettingsModel>()> makeAutomationSettings;

    // What keeps the user from dictating now, first found in this order: nothing while recording, a pending command
    // preview, the microphone, no usable engine, a failed dictation, Accessibility
    // (src/app/LumoraModel+DictationBlocker.cpp). Asks the routing, so it may consult the system recogniser's
    // per-locale cache.
    std::optional<DictationBlocker> dictationBlocker();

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
    // The launch's maintenance of the meeting library: meetings a crash cut short stored (in the recorder's task),
    // then the audio folder repaired and the document, when there is one, rewritten under its retention policy. A
    // failure ends it and is told in `operationMessage`.
    void maintainMeetingLibrary();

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
