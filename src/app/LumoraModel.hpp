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
    std::unique_ptr<AccountState> const account_;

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

    // --- The current dictation --------------------------------------------------------------------
    ui::Published<bool> isRecording { *this, false };
    ui::Published<std::optional<std::string>> inputSignalWarning { *this, std::nullopt };
    bool warnedWeakSignalThisDictation = false;
    std::set<std::uint32_t> warnedLowVolumeDevices;
    ui::Published<std::string> transcript { *this, {} };
    ui::Published<std::int64_t> elapsed { *this, 0 }; // seconds
    DictationGestureRecognizer voiceCommandGesture;
    DictationGestureRecognizer dictationGesture;
    std::optional<Date> lastModelPrewarm;
    ui::Published<DictationStatus> dictationStatus { *this, DictationStatus {} };
    ui::Published<std::optional<std::string>> commandMessage { *this, std::nullopt };
    ui::Published<std::optional<FocusedApplication>> targetApplication { *this, std::nullopt };
    ui::Published<std::optional<FocusedTextContext>> focusedTextContext { *this, std::nullopt };
    std::vector<std::string> activeSpeechHints;
    ui::Published<bool> commandModeArmed { *this, false };
    std::string rawTranscript;
    std::optional<Date> recognitionStartedAt;
    std::optional<Date> firstRecognitionResultAt;
    std::optional<std::string> recognitionProviderIdentifier;
    std::string activeLocaleIdentifier;
    std::vector<std::string> activeContextualStrings;
    bool isRestoringExternalFocus = false;
    std::int64_t dictationGeneration = 0;
    // The recogniser of the running dictation: one of the model's own (or a test's); none outside a dictation.
    SpeechRecognitionProvider* activeRecognizer = nullptr;
    // The one-second clock of a recording; none outside one.
    std::unique_ptr<RepeatingTimer> ticker;
    // The wait for the final result after a stop, and the cloud take-over watch; none when not running.
    std::optional<TaskHandle> finalizationWatchdog;
    std::optional<TaskHandle> takeoverWatchdog;
    // Escape during a command-mode dictation; none until the first command-mode dictation.
    std::unique_ptr<CommandModeEscapeMonitor> commandModeEscapeMonitor;

    // --- Stopping, end of recognition, finalisation and cancel (src/dictation/LumoraModel+DictationStop.cpp,
    // +Finalization.cpp, +CancelDictation.cpp) -------------------------------------------------------------------
    // Warms the installed local engines, at most every 300 s and never while recording; logs "prewarm:" + reason.
    void prewarmLocalEngines(ModelPrewarmPolicy::PrewarmTrigger reason);
    // Ends a recording: stop cue, the recogniser asked to finish (then the 30 s watchdog waits for its end), or
    // straight to the finalisation when it will not deliver an end.
    void stopDictation();
    void startFinalizationWatchdog();
    // The end handler of a recogniser session; any thread. Runs on the main actor later, only for the current
    // session.
    void receiveRecognitionEnd(RecognitionOutcome outcome, std::int64_t generation);
    // Tears the session down, then finalises the text or records the failure. Nothing unless recording or
    // finalising.
    void finishRecognition(RecognitionOutcome outcome);
    // Every tick of `ticker`: elapsed time, the input signal, the warning before the time limit and the stop at it.
    void tickDictationClock(std::int64_t warnAt, std::int64_t stopAt); // seconds
    // A microphone change, or at most once per dictation a weak signal, becomes `inputSignalWarning`.
    void checkInputSignal();
    // Abandons a recording or finalising dictation: nothing is inserted and nothing recorded.
    void cancelDictation();
    // The last step of a dictation: a pending text command, a destination, a translation or the insertion, then
    // the pending Return, history, usage event and idle status, and the polishing when it applies.
    void finalizeDictation();
    void applyTrailingPressReturnCommand();
    std::optional<TextInsertionResult> insertFinalTranscript();
    bool shouldInsertAutomatically() const;
    // Reconciles what live insertion wrote with the final text. When the field can be neither corrected nor
    // completed, the final text is copied rather than inserted a second time beside the live text.
    TextInsertionResult completeLiveInsertion();
    // The dictation-mode rule for the application and the captured field, if one matches.
    std::optional<DictationModeRule> dictationModeRule(std::optional<FocusedApplication> const& application) const;

private:
    static Task<void> runFinalizationWatchdog(std::weak_ptr<LumoraModel*> self, MainExecutor& executor);
    // Late ends and the watchdog reach the model only through this weak self.
    std::shared_ptr<LumoraModel*> dictationEndSelf_ = std::make_shared<LumoraModel*>(this);
    std::vector<TaskHandle> dictationEndTasks_;

public:
    // --- Dictation triggers, start checks, beginning and cloud take-over (src/dictation/LumoraModel+Dictation.cpp,
    // +DictationStart.cpp, +Takeover.cpp) ---------------------------------------------------------
    using GestureOutcome = std::optional<DictationGestureRecognizer::Outcome>; // nothing: no outcome
    // Release of the dictation shortcut, the Fn key or the mouse button.
    void handleDictationTriggerRelease();
    void applyDictationGestureOutcome(GestureOutcome outcome);
    void applyVoiceCommandGestureOutcome(GestureOutcome outcome);
    void applyGestureOutcome(GestureOutcome outcome, bool commandMode);
    // The voice-command shortcut's press and release, read through `voiceCommandGesture` at the current uptime.
    void handleVoiceCommandTrigger(bool pressed);
    // The overlay's buttons while recording.
    void overlayStopAction();
    void overlayCancelAction();
    void handleCommandModeEscape();
    // Starts at once, or brings the tracked application back to the front and starts 0.2 s later.
    void beginDictationGate(bool commandMode);
    void continueDictationAfterRefocus(bool commandMode);
    // A start while the last dictation is still finalising: finish it with its text, or cancel it.
    void settleStuckFinalization();
    // Each is true to go on; false ends the start with a message or a pending system prompt.
    bool ensureMicrophoneAccess(bool commandMode);
    bool ensureSpeechRecognitionAccess(bool commandMode);
    bool ensureCloudConsent();
    // Captures the field, applies the deny lists, resets the session and starts recognition; throws what the start
    // throws, after the capture it opened has been closed again.
    void beginDictation(bool commandMode);
    void resetDictationSession();
    void checkInputVolume();
    void prepareLiveInsertion();
    void startRecognition(bool commandMode);
    void didStartRecording(bool commandMode);
    // The local engine a cloud dictation may hand over to; unavailable when none.
    ASRRoutingDecision::Provider takeoverEngine();
    void armTakeoverWatch(ASRRoutingDecision::Provider fallback);
    void performLocalTakeover(ASRRoutingDecision::Provider to);
    // The model's recogniser of an engine; none for unavailable.
    SpeechRecognitionProvider* recognizerFor(ASRRoutingDecision::Provider provider);
    // Test seam: the recogniser every start uses instead of the route's; none: the route decides.
    SpeechRecognitionProvider* recognizerOverride = nullptr;
    // Test seam: the local recogniser a take-over uses instead of the model's; none: the engine's.
    SpeechRecognitionProvider* takeoverRecognizerOverride = nullptr;
    // The desktop's key monitors for the Escape monitor of command mode; none: no Escape monitor.
    events::EventMonitors* eventMonitors = nullptr;
    // Start-up: the dictation and voice-command shortcuts, the Fn key and the mouse button reach the triggers.
    void installDictationTriggers();

private:
    void handleStartFailure(std::exception_ptr error);
    // Closes what a failed start opened: the capture, the relay, the pending recording and the take-over buffer.
    void releaseFailedStart(SpeechRecognitionProvider* started);
    double systemUptimeSeconds() const;
    // The handlers of a recogniser session of this dictation: they reach the model weakly, with the session's
    // generation.
    SpeechRecognitionProvider::TextHandler sessionTextHandler(std::int64_t generation);
    SpeechRecognitionProvider::EndHandler sessionEndHandler(std::int64_t generation);
    // Delayed continuations, permission answers, recogniser handlers and overlay actions hold this weakly.
    std::shared_ptr<LumoraModel*> dictationSelf_ = std::make_shared<LumoraModel*>(this);

public:
    // --- Speech engines and recognition choices ---------------------------------------------------
    ui::Published<ASRProviderPreference> asrProviderPreference { *this, ASRProviderPreference::automatic };
    ui::Published<VoiceProfile> voiceProfile { *this, VoiceProfile::speech };
    ui::Published<LocalWhisperModelVariant> localWhisperModelVariant { *this, LocalWhisperModelVariant::balanced };
    ui::Published<bool> cloudTranscriptionConsent { *this, true };
    ui::Published<bool> cloudConsentPromptPresented { *this, false };
    ui::Published<bool> localWhisperAvailable { *this, false };
    ui::Published<bool> localParakeetAvailable { *this, false };
    ui::Published<bool> modernSpeechAssetsReady { *this, false };
    ui::Published<bool> isInstallingParakeet { *this, false };
    ui::Published<std::optional<std::string>> parakeetMessage { *this, std::nullopt };
    ui::Published<bool> isInstallingLocalWhisper { *this, false };
    ui::Published<std::optional<std::string>> localWhisperMessage { *this, std::nullopt };
    ui::Published<bool> appleSpeechVerifiedInCurrentSession { *this, false };

    // Asks, in a main-actor task, whether the newer system speech interface has the assets of the language mode's
    // locale, and publishes the answer in `modernSpeechAssetsReady` (false at once without that interface). Several
    // may run at once; the last to finish decides.
    void refreshModernSpeechAssets();

    // --- Voice commands, destinations and dictionary learning ------------------------------------
    std::optional<DictationDestination> pendingDictationDestination;
    ui::Published<bool> developerContextEnabled { *this, false };
    ui::Published<bool> developerCloudContextConsent { *this, false };
    ui::Published<std::optional<DictionaryLearningCandidate>> dictionarySuggestion { *this, std::nullopt };
    ui::Published<bool> dictionarySuggestionsDisabledForSession { *this, false };
    ui::Published<std::vector<DictionaryCorrectionObservation>> dictionaryCorrectionObservations { *this, {} };
    ui::Published<std::vector<DictionaryLearningEntry>> dictionaryLearningHistory { *this, {} };
    ui::Published<std::vector<std::string>> commandTriggerWords { *this, {} };
    std::vector<std::string> commandUndoStack;
    VoiceCommandStabilityGate commandGate;
    std::optional<ExternalTextCommand> pendingExternalCommand;
    std::string pendingCommandContent;

    // --- Voice commands, developer context, destinations and dictionary learning ------------------------
    // Destinations in src/dictation/LumoraModel+Destinations.cpp, developer context in
    // src/text/LumoraModel+DeveloperContext.cpp, learning with the other library actions.

    // The ordinary start of a dictation with its checks; a failed check sets `authorizationMessage` or a failed
    // `dictationStatus` and nothing records.
    void startDictation(bool commandMode);
    // Starts a dictation whose transcript goes to `to` instead of the focused application: not while signed out or
    // with the destination unavailable; a dictation already under way keeps its own end.
    void startDictation(DictationDestination to);
    // The desktop's opening of an address ("mailto:" drafts); whether a handler took it. None: nothing opens.
    std::function<bool(std::string const& url)> openURL;
    // The meetings' calendar service through which destination events are created; none: no calendar.
    std::shared_ptr<calendar::EventKitMeetingCalendar> destinationCalendarSource;
    // Slack with a valid stored webhook; e-mail always; the calendar unless access is denied or restricted.
    bool isAvailable(DictationDestination destination) const;
    // The settings page's description of a destination.
    std::string detail(DictationDestination destination) const;
    // Sends a finished transcript to its destination, then records it in the history (with the failure's message
    // when it did not go through) and as a usage event. A blank transcript does nothing.
    Task<void> deliverDictation(std::string text, DictationDestination to);
    // The instruction with its spoken file and symbol references resolved against a fresh developer-context
    // snapshot; an ambiguity is told in `commandMessage`. Unchanged when a switch is off or no fresh snapshot exists.
    std::string resolveDeveloperReferences(std::string const& in);
    // The editor's developer-context file ("Lumora/DeveloperContext/current.json" in the data root); none: no
    // developer context is ever read.
    std::optional<std::filesystem::path> developerContextFile;
    // The trimmed copy for a backend text-processing request: only with developer mode, developer context and the
    // cloud consent on, and a fresh snapshot.
    std::optional<DeveloperCloudContext> developerCloudContext() const;
    // The fresh snapshot's speech hints for a starting dictation (developer mode and context on), else none.
    std::vector<std::string> developerSpeechHints() const;

private:
    std::optional<std::string> storedSlackWebhookURL() const;
    static std::string_view successMessage(DictationDestination destination);
    // Each gives the failure's message, or none when the dictation went through.
    Task<std::optional<std::string>> deliverToSlack(std::string text);
    std::optional<std::string> deliverToEmail(std::string const& text);
    Task<std::optional<std::string>> deliverToCalendar(std::string text);

public:
    // The end of a dictation: counts the correction between the recogniser's and the final text as a learning
    // pair, makes it the session's suggestion and learns it at once when automatic learning is on.
    void observeDictationCorrection(std::string const& rawTranscript, std::string const& finalTranscript);

    // --- Insertion, live insertion and transformations --------------------------------------------
    ui::Published<bool> autoFormat { *this, true };
    ui::Published<bool> pressEnterEnabled { *this, false };
    ui::Published<bool> pendingPressReturn { *this, false };
    ui::Published<std::int64_t> commandPreviewLifetimeMinutes { *this, 10 };
    ui::Published<bool> isPolishing { *this, false };
    ui::Published<bool> autoInsert { *this, true };
    ui::Published<bool> liveInsertionEnabled { *this, true };
    bool liveInsertionUserDisabled = false;
    ui::Published<bool> translationEnabled { *this, false };
    ui::Published<LanguageMode> translationTargetLanguage { *this, LanguageMode::english };
    ui::Published<bool> isTranslating { *this, false };
    ui::Published<bool> restoreClipboard { *this, true };
    ui::Published<DictationInsertionStatus> insertionStatus { *this, DictationInsertionStatus {} };
    ui::Published<std::vector<InsertionDiagnostic>> insertionDiagnostics { *this, {} };
    ui::Published<bool> isTransforming { *this, false };
    ui::Published<std::optional<std::string>> activeTransformIdentity { *this, std::nullopt };
    ui::Published<std::optional<TransformationPreview>> transformationPreview { *this, std::nullopt };
    ui::Published<std::optional<SelectionCommandPreview>> selectionCommandPreview { *this, std::nullopt };
    std::string liveInsertedText;
    bool liveInsertionUnavailable = false;
    LiveInsertionMethod liveInsertionMethod = LiveInsertionMethod::accessibility;

    // --- Partial results, voice commands and live insertion while recording
    // (src/dictation/LumoraModel+PartialResults.cpp, +LiveInsertion.cpp) ---------------------------
    // The recogniser's text so far, for the session of `generation`; a result of an older session does nothing.
    void receivePartialTranscript(std::string const& text, std::int64_t generation);
    // Whether the text was taken as a command (command mode, a text command on the selection, a trigger word, or a
    // spoken command, confirmed or not) rather than as dictated text.
    bool handleVoiceCommand(std::string const& in);
    // The text becomes `transcript` (aliases, snippets, formatting, corrections) and goes into the field live.
    void applyRecognizedText(std::string const& text);
    // Writes `transcript` over what live insertion wrote so far; the first failure ends live insertion for the
    // dictation and says so in `commandMessage`.
    void syncLiveInsertion();
    // Removes what live insertion wrote; false when the field no longer allows it.
    bool retractLiveInsertion();
    // Replaces `replacing`, written from the captured location of `in`, by `with`: through Accessibility, or by
    // keyboard once Accessibility has proved unable to write into the field.
    bool replaceLiveInsertedText(std::string const& with, std::string const& replacing, FocusedTextTarget const& in);
    // In `detect` mode, the language the local Whisper recogniser settled on becomes `detectedLanguage`.
    void adoptPinnedRecognitionLanguage();

    // Puts the current transcript on the pasteboard (insertion topic).
    void copyTranscriptToPasteboard();
    // Sets `appearanceMode` and stores its raw value under "orvalin.appearance".
    void setAppearanceMode(AppearanceMode mode);

    // --- Engine routing, insertion diagnostics and last-dictation actions ------------------------
    // Routing: src/dictation/LumoraModel+Routing.cpp.
    // The local and cloud recognisers beside the system ones; each is made once with the model.
    ParakeetSpeechRecognizer parakeetRecognizer;
    LocalWhisperRecognizer localWhisperRecognizer;
    CloudSpeechRecognizer cloudRecognizer;

    // The engine for the next dictation, recomputed from the published state at every call (the newer system
    // recogniser counts when `audioPlatform` has the newer speech interface). Asks the system recogniser, through
    // its per-locale cache, only when no local engine is present.
    ASRRoutingDecision asrRoutingDecision();
    // The recogniser of the decision; throws LocalWhisperError(notInstalled) when it is `unavailable`.
    SpeechRecognitionProvider& recognizerForCurrentRoute();
    // The newer system recogniser when its interface and assets are there, else the older one.
    SpeechRecognitionProvider& appleSpeechRecognizer();
    // The detected language in `detect` mode once one is known, else the language mode's locale identifier.
    std::string recognitionLanguageIdentifier() const;
    // Writes both engine flags, announcing each even when unchanged.
    void refreshLocalEngineAvailability();
    // Ready engine, else the version 3 int8 models in the engine's default models folder.
    void refreshParakeetAvailability();

    // Insertion diagnostics and last-dictation actions: src/insertion. Entries are found by id; an unknown id
    // changes nothing.
    // Empties the per-application insertion results, saves, and says so in `operationMessage`.
    void clearInsertionTests();
    void copyHistoryEntry(UUID id);
    // Only for an entry whose dictation failed: its target, a new scratchpad note and the pasteboard get its text.
    void recoverFailedDictation(UUID id);
    void openHistoryEntryInScratchpad(UUID id);
    // A new selected note with the entry's text, titled by its first non-empty line (60 characters at most).
    void openInScratchpad(Transcript const& entry);
    void toggleHistoryEntryFlag(UUID id);
    // Records the rating and its edit outcome (within 30 s of the entry's date, or late) as usage events.
    void rateHistoryEntry(UUID id, QualityRating rating);
    void deleteHistoryEntry(UUID id);
    // Brings the application to the front, ignoring other applications; connected by the application (nothing
    // happens without it).
    std::function<void()> activateApplication;

    // --- Inserting into the target application (src/insertion/LumoraModel+Insertion.cpp) -----------------
    // The desktop the insertion reaches (workspace, fields, keys) and the process's inserter, set by the application
    // once its desktop exists; none: nothing can be inserted (every insertion fails, copies still work).
    std::shared_ptr<InsertionDesktop> insertionDesktop;
    // The field captured when the dictation began; forgotten after every insertion.
    std::shared_ptr<FocusedTextTarget> focusedTextTarget;

    // Puts `transcript` into the target application: an Accessibility write into the captured field, typing, the
    // inserter's paste, else a copy; never into a third application. Every outcome sets `insertionStatus`, records a
    // usage event and the diagnostic, and forgets the field. None only for an empty transcript (nothing changes).
    std::optional<TextInsertionResult> insertTranscriptIntoTarget(bool reportSuccess);
    std::optional<FocusedApplication> resolvedTargetApplication() const;
    // By process identifier.
    bool isOwnApplicationFrontmost() const;
    // Asks the application's running instance to come to the front and waits up to 0.45 s for it, running the main
    // loop meanwhile; whether it is in front at the end.
    bool reactivateApplication(std::optional<FocusedApplication> const& application);
    TargetApplicationCheck pasteVerdict(std::optional<std::string> const& target, std::string const& own) const;
    TextInsertionResult copyTranscriptForStaleTarget(std::optional<FocusedApplication> const& application);
    void finishInsertion(
        TextInsertionResult result, std::optional<FocusedApplication> const& application, bool reportSuccess);
    void recordInsertionEvent(TextInsertionResult result, std::optional<FocusedApplication> const& application);
    void announceInsertionOutcome(TextInsertionResult result, bool reportSuccess);
    void clearInsertionTarget();
    // The corrected text of the newest snippet expansion among `appliedCorrections`.
    std::optional<std::string> lastSnippetMarkup() const;

    // The text with separating spaces against the field's surroundings and, with context awareness, the tail rules.
    std::string fitTextToFocusedField(std::string text, FocusedTextContext const& context,
        std::optional<FocusedApplication> const& application) const;
    // Dictionary words, alias written forms and team vocabulary terms.
    std::set<std::string> knownTerms() const;
    // A spoken Return waiting for the insertion: pressed after an insertion, or when there was no text; never after
    // text was only copied. The flag is cleared in every case.
    void pressReturnIfPending(std::optional<TextInsertionResult> result);
    // The newest history entry into the target application through the inserter (no usage event, no diagnostic).
    void repasteLastDictation();

private:
    void finishWithDiagnostic(TextInsertionResult result, std::optional<FocusedApplication> const& application,
        std::optional<InsertionDiagnosticResult> diagnostic, bool reportSuccess);
    std::string insertionOwnBundleIdentifier() const;

public:
    // --- Library and dictation audio --------------------------------------------------------------
    ui::Published<std::string> scratchpad { *this, {} };
    ui::Published<std::vector<ScratchpadNote>> scratchpadNotes { *this, {} };
    ui::Published<std::optional<UUID>> selectedScratchpadNoteID { *this, std::nullopt };
    ui::Published<std::vector<Transcript>> history { *this, {} };
    ui::Published<std::vector<std::string>> dictionaryWords { *this, {} };
    ui::Published<std::set<std::string>> starredDictionaryWords { *this, {} };
    ui::Published<bool> autoLearnDictionary { *this, false };
    ui::Published<std::vector<CustomTransform>> customTransforms { *this, {} };
    ui::Published<std::vector<WritingSample>> writingSamples { *this, {} };
    ui::Published<bool> contextAwarenessEnabled { *this, true };
    ui::Published<std::optional<UUID>> playingDictationAudioID { *this, std::nullopt };
    ui::Published<std::set<UUID>> rawTextRevealedTranscriptIDs { *this, {} };
    ui::Published<std::string> newDictionaryWord { *this, {} };
    ui::Published<std::string> newDictionaryAlias { *this, {} };
    ui::Published<std::map<std::string, std::string>> dictionaryAliases { *this, {} };
    ui::Published<std::vector<Snippet>> snippets { *this, {} };
    ui::Published<std::string> newSnippetTrigger { *this, {} };
    ui::Published<std::string> newSnippetContent { *this, {} };
    ui::Published<WritingStyle> activeStyle { *this, WritingStyle::clear };
    ui::Published<std::vector<ApplicationStyleProfile>> applicationStyleProfiles { *this, {} };
    ui::Published<std::vector<CategoryStyleProfile>> categoryStyleProfiles { *this, {} };
    ui::Published<bool> autoToneEnabled { *this, true };
    ui::Published<LanguageMode> languageMode { *this, LanguageMode::automatic };
    ui::Published<std::optional<std::string>> detectedLanguage { *this, std::nullopt };
    ui::Published<bool> developerMode { *this, true };
    ui::Published<std::optional<UUID>> selectedDictationModeRuleID { *this, std::nullopt };
    std::shared_ptr<LocalLibraryStore> const libraryStore;
    bool libraryWriteLocked = false;
    std::shared_ptr<DictationAudioStore> const dictationAudioStore;

    // Stores the spoken language; a different one refreshes the speech assets for it.
    void setLanguageMode(LanguageMode mode);

    // --- Library store (src/library/LumoraModel+Library.cpp) --------------------------------------
    using LibraryPayload = lumora::LibraryPayload;
    ui::Published<std::vector<DictationModeRule>> dictationModeRules { *this, {} };
    ui::Published<DictationAudioRetention> dictationAudioRetention { *this, DictationAudioRetention::never };
    // True once `history` holds a loaded or newly created document's entries: only then may a save
    // delete retained audio that no entry names (after a failed load the history is merely empty).
    bool libraryHistoryTrusted = false;
    // Retained recordings whose entry a set-aside copy of the library still names: that copy may yet be
    // restored, so its audio is never treated as orphaned.
    std::set<UUID> audioNamedBySetAsideCopies;
    // Set by loadLibrary: until the document has been looked at, no save may replace it.
    bool libraryLoadAttempted = false;
    // Set by loadLibrary when the write lock guards a document of which no copy could be set aside: the
    // lock may only be lifted once such a copy exists.
    bool libraryDocumentUncopied = false;

    // The document of the current library; "selectedScratchpadNoteID" only when a note is selected.
    LibraryPayload makeLibraryPayload() const;
    // Rewrites the document (nothing while write-locked); a failure goes to `authorizationMessage`.
    void saveLibrary();
    // Start-up: applies the document, or migrates the legacy keys, or sets a bad document aside.
    void loadLibrary();
    // The four insertion and translation settings of a payload, by the insertion rule.
    void applyInsertionPreferences(LibraryPayload const& payload);

    // Offers the dictation that just ended to the history. `insertionResult` is the outcome's case
    // name or a text such as "recognition_failed". The entry added, or nothing.
    std::optional<Transcript> appendHistory(
        std::optional<std::string> insertionResult, std::optional<std::string> failureMessage);
    void recordInsertionDiagnostic(FocusedApplication const& application, InsertionDiagnosticResult result);

    // Arguments are taken by value: views pass elements of the very lists these operations replace.
    void addDictionaryWord();
    void addDictionaryAlias();
    void toggleStarredDictionaryWord(std::string term);
    void removeDictionaryWord(std::string term);
    void removeDictionaryAlias(std::string spoken);
    void acceptDictionarySuggestion();
    void learnDictionaryAlias(std::string spoken, std::string term, DictionaryLearningEntry::Source source);
    void confirmDictionaryLearning();
    void declineDictionaryLearning();
    void undoDictionaryLearning(DictionaryLearningEntry entry);

    void addSnippet();
    void updateSnippet(UUID id, std::string trigger, std::string content);
    void deleteSnippet(UUID id);

    void seedDeveloperPacks();
    DeveloperPackCounts addDeveloperPacks();

    // File import and export, with the file the user chose (nothing: the panel was cancelled).
    void importDictionaryCSV(std::optional<std::filesystem::path> const& file);
    void importSnippetsJSON(std::optional<std::filesystem::path> const& file);
    void exportDictionaryCSV(std::optional<std::filesystem::path> const& file);
    void exportSnippetsJSON(std::optional<std::filesystem::path> const& file);
    void applyImportedDictionaryRecords(std::vector<DictionaryImportRecord> const& records);
    void applyImportedSnippetRecords(std::vector<SnippetImportRecord> const& records);

    // --- Library features: scratchpad, styles, translation, backup, link titles (src/library) ----------
    void reconcileScratchpadNotes();
    void createScratchpadNote();
    void selectScratchpadNote(UUID id);
    void renameSelectedScratchpadNote(std::string const& title);
    void setScratchpadText(std::string const& text);
    void saveScratchpadVersion();
    void restoreScratchpadVersion(UUID id);
    void deleteSelectedScratchpadNote();

    WritingStyle writingStyleForApplication(std::optional<FocusedApplication> const& application) const;
    std::optional<WritingStyle> categoryStyle(ApplicationCategory category) const;
    void setCategoryStyle(WritingStyle style, ApplicationCategory category);
    void removeCategoryStyle(ApplicationCategory category);
    std::optional<WritingStyle> applicationStyle(std::optional<FocusedApplication> const& application) const;
    void setApplicationStyle(WritingStyle style, FocusedApplication const& application);
    void removeApplicationStyle(FocusedApplication const& application);

    void setTranslationEnabled(bool on);
    void setTranslationTargetLanguage(LanguageMode mode);

    // The four display and trigger preferences a backup carries.
    std::map<std::string, std::string> backupPreferences() const;
    // With the file the user chose (nothing: the panel was cancelled).
    void exportBackup(std::optional<std::filesystem::path> const& file);
    void importBackup(std::optional<std::filesystem::path> const& file);

    // --- Library files through the panels (src/library/LumoraModel+LibraryPanels.cpp) -----------------
    // Each runs `filePanels()` with its file type (and proposed name), then the path-taking operation of the same
    // name; a cancelled panel changes nothing. Without panels the operation's message says no file can be chosen.
    // A page keeps the running one in `libraryFileTask`, so that it ends with the model.
    Task<void> importDictionaryCSV();
    Task<void> importSnippetsJSON();
    Task<void> exportDictionaryCSV();
    Task<void> exportSnippetsJSON();
    Task<void> exportBackup();
    Task<void> importBackup();
    std::optional<TaskHandle> libraryFileTask;

    // Rewrites the links of a history entry as their page titles; `load` fetches one request.
    Task<void> fetchLinkTitles(UUID transcriptID, LinkLoad load);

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
    void refreshAccessibilityGrant();
    void watchMicrophoneGrant();
    // The first pending prompt wins.
    void presentPermissionPrompt(
        MacPermission permission, std::optional<std::string> blockedAction, std::optional<std::string> detail);
    void openSettingsForPermissionPrompt();
    void setLiveInsertionEnabled(bool on);

    // --- Onboarding state (src/library/LumoraModel+Onboarding.cpp) --------------------------------
    // Each stores its value under its user-defaults key.
    void setOnboardingStep(OnboardingStep step);
    // A blank text changes nothing; the text is kept trimmed.
    void setOnboardingTrialTranscript(std::string const& text);
    void completeOnboarding();
    OnboardingFacts onboardingFacts() const;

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

    // --- Local retention (src/insertion/LumoraModel+Retention.cpp) --------------------------------
    // Applies `localRetentionMode` to what this machine keeps, at once: never clears the history, scratchpad, notes,
    // insertion diagnostics and usage events; twentyFourHours drops history entries and usage events older than
    // 86400 s; forever keeps everything. Does not save the library.
    void enforceLocalRetention();

    // --- Polishing, transforms, previews and privacy operations (src/insertion/LumoraModel+Polish.cpp,
    // +Transforms.cpp, +CustomTransforms.cpp, +Privacy.cpp; src/account/LumoraModel+HostedConfiguration.cpp) -----
    // The correction steps of the last dictation; emptied when the transcript is rewritten as a whole.
    ui::Published<std::vector<AppliedDictationCorrection>> appliedCorrections { *this, {} };
    // The one door to the AI service, for every caller: refused with PolishPolicyError before anything is sent while
    // the workspace policy forbids sending text off the device; otherwise the polishing client, with the backend
    // address "lumora.backend-url" holds now. Ends on the main actor. Throws what the client throws.
    Task<std::string> requestPolish(PolishRequest request);
    // A request with the target application's writing style and every writing sample's text, in order.
    PolishRequest polishRequest(std::string text, PolishAction action, std::optional<std::string> instruction) const;
    // The identifier sent with every polishing request; read or made on first use.
    InstallationIdentity const& installationIdentity();
    // Waits for the polishing, transform and preview tasks started so far (tests, shutdown).
    Task<void> transformTasksIdle();

    // Polishes `transcript` in a task (nothing for a blank one); the answer replaces it with an undo preview.
    void polishTranscript();
    Task<void> runTranscriptPolish(std::string text);

    struct AIProcessingReadiness {
        bool signedIn = false;
        bool backendUsable = false;
    };
    AIProcessingReadiness aiProcessingReadiness() const;
    void applyTextCommand(TextCommand command);
    // Sends the transcript (the scratchpad while its section is shown) in a task; the answer replaces it.
    void runAITransform(PolishAction action, std::optional<std::string> instruction);
    // The global shortcut of a custom transform: the readiness, consent and policy checks, then the selected text of
    // the application in front as a command preview.
    void runCustomTransformShortcut(UUID id);
    void acceptCloudConsent();

    // The transform's undo preview, valid until `expiresAt` included.
    void applyTransformResult(std::string original, std::string result, Section destination);
    void cancelTransformationPreview();
    void copyTransformationResult();
    std::vector<TextDiffSegment> transformationPreviewSegments() const;
    // Words inserted, words removed.
    std::pair<std::int64_t, std::int64_t> transformationPreviewChangeCounts() const;
    void pasteTransformSource();
    void clearTransformSource();
    // The correction undo of voice commands: the replaced transcript is pushed (the 20 newest kept), the undo pops.
    static constexpr std::size_t commandUndoLimit = 20;
    void pushCommandUndo(std::string previousText);
    void undoLastCorrection();
    // A voice command recognised while dictating: stop, the correction undo, or the command applied to the
    // transcript with its message in `commandMessage`.
    void applyVoiceCommand(VoiceCommand command);

    // Each reports in `operationMessage`; a shortcut is kept only when its hot key registered.
    void addCustomTransform(std::string name, std::string instruction, std::optional<GlobalShortcut> shortcut);
    void updateCustomTransform(
        UUID id, std::string name, std::string instruction, std::optional<GlobalShortcut> shortcut);
    void deleteCustomTransform(UUID id);
    // Brings the hot keys in line with `customTransforms` (start-up, backup import); failures are dropped.
    void syncCustomTransformHotKeys();
    void addWritingSample(std::string title, std::string text);

    // Spoken commands on existing text (src/insertion/LumoraModel+CommandPreviews.cpp).
    // The desktop whose focused fields are captured and written; none: no field of another application is reached.
    std::optional<DesktopAccess> desktop;
    // The field a command preview of the selection will be written into (`focusedTextTarget` is the one captured
    // when the dictation or the transform began).
    std::shared_ptr<FocusedTextTarget> pendingSelectionCommandTarget;
    // What a command acts on: the captured selection, the dictated text or the captured field's whole text.
    struct CommandContent {
        CommandScope scope = CommandScope::selection;
        std::string text;
        std::shared_ptr<FocusedTextTarget> target; // none for the dictated text
    };
    bool hasSelectionCommandContext() const;
    std::string commandScopeHint(std::string const& dictatedText) const;
    // Comma-separated words, trimmed and lower-cased, of 1 to 32 characters each; saved.
    void setCommandTriggerWords(std::string const& text);
    // Nothing when there is nothing to act on.
    std::optional<CommandContent> resolveCommandContent() const;
    // Asks the AI service, in a task, for the command's result on the resolved content and shows it as
    // `selectionCommandPreview`; without content, runCommandWithoutContent.
    void runExternalTextCommand(ExternalTextCommand command);
    // A built-in command fails; a free instruction generates text in a task, as an undo preview of the transcript.
    void runCommandWithoutContent(ExternalTextCommand command);
    // Both started under `generation` (`dictationGeneration`); once that has moved on, their end only clears
    // `isTransforming`.
    Task<void> previewExternalTextCommand(std::string text, CommandScope scope, ExternalTextCommand command,
        std::shared_ptr<FocusedTextTarget> target, std::int64_t generation);
    Task<void> generateTextPreview(std::string instruction, std::int64_t generation);
    // Writes an unexpired preview into its field when the selection there is unchanged; otherwise only copies it.
    // Nothing without a preview or a target.
    void confirmSelectionCommandPreview();
    void dismissSelectionCommandPreview();
    TextInsertionResult writePreviewResult(std::string const& text, CommandScope scope, FocusedTextTarget const& into);

    // Writes the usage events where the save panel points ("lumora-processing-log.json" proposed).
    Task<void> exportProcessingLog();
    // History, scratchpad and notes, insertion diagnostics, the preview, usage events and meetings. A library locked
    // without a set-aside copy of its document stays locked (cleared in memory only).
    void clearLocalData();

private:
    // Starts a polishing, transform or preview task, which transformTasksIdle() waits for.
    void startTransformTask(Task<void> task);
    std::shared_ptr<InstallationIdentity> installationIdentity_;
    std::shared_ptr<AccountTasks> transformTasks_;

public:
    // --- Polishing and translation after a dictation (src/dictation/LumoraModel+Polish.cpp) -------------
    // Signed in with a usable backend, automatic tone on, not local-only, cloud consent, and a team policy that
    // allows automatic tone.
    bool shouldPolishAfterDictation() const;
    // Starts the polishing of a finished, inserted and recorded dictation: the answer must come within 2.5 s; the
    // field is corrected where that is safe, then the history entry (and, under the same generation, the
    // transcript) take the improved text. Fails silently.
    void polishAfterDictation(std::optional<UUID> transcriptID, std::string text, std::string untrimmedText,
        std::shared_ptr<FocusedTextTarget> target, std::optional<TextInsertionResult> insertionResult,
        std::int64_t generation, std::optional<std::string> instruction, WritingStyle style);
    // The entry with this id takes the text; the transcript too while `dictationGeneration` is `generation`.
    void replaceHistoryText(std::optional<UUID> transcriptID, std::string const& text, std::int64_t generation);
    // In place of the insertion: translates the transcript into `translationTargetLanguage` in a task, then inserts
    // (with automatic insertion) and records the translation. A blank transcript ends the dictation at once.
    void beginTranslationAfterDictation();
    // The translation task, started under `generation`: once that has moved on (the dictation was cancelled), its
    // end only clears `isTranslating`.
    Task<void> translateDictation(std::string text, std::int64_t generation);
    static constexpr double dictationPolishTimeLimitSeconds = 2.5;

private:
    Task<void> runPolishAfterDictation(std::optional<UUID> transcriptID, std::string text, std::string untrimmedText,
        std::shared_ptr<FocusedTextTarget> target, std::optional<TextInsertionResult> insertionResult,
        std::int64_t generation, PolishRequest request);

public:
    // --- Finished-dictation usage event and local engines (src/insertion/LumoraModel+UsageEvent.cpp,
    // +LocalEngines.cpp) -------------------------------------------------------------------------------------
    // One `dictationFinished` event from the dictation's timing fields with this outcome word, then the timing
    // fields are cleared so that the next dictation starts without them.
    void recordUsageEvent(std::string const& outcome);
    // The route of the next dictation recognises on this device (Parakeet, Whisper or the system recogniser).
    bool isOnDeviceRecognition();
    // Installation and removal never start while recording; a second press during an installation does nothing.
    // Each reports in `parakeetMessage` or `localWhisperMessage`.
    void installParakeetEngine();
    void installLocalWhisper();
    void removeLocalWhisper();
    // After `localWhisperModelVariant` changed: the recogniser looks its installation up again for the new size.
    void applyLocalWhisperModelVariant();
    // The Parakeet preparation (none: the engine's own) and the Whisper installer (none: one over the application
    // folder's "LocalWhisper"); both fail with a clear error until the local engines land.
    std::function<Task<void>()> parakeetEnginePreparation;
    std::shared_ptr<LocalWhisperModelManager> localWhisperManager;

    // --- Retained dictation audio and history-entry AI actions (src/dictation/LumoraModel+DictationAudio.cpp) ---
    // Where dictation playback sounds; none: silent, the position still follows the clock.
    std::shared_ptr<audio::AudioOutput> dictationAudioOutput;
    // The player of the audio being played; kept after a stop until replaced.
    std::shared_ptr<audio::AudioPlayer> dictationAudioPlayer;
    // Where the page shows what plays (the recording's file name); none: not shown.
    std::shared_ptr<audio::NowPlaying> dictationNowPlaying;
    // Not with the choice `never`, nor under a team policy that keeps no local history or data.
    bool retainsDictationAudio() const;
    // After the settings changed the choice: the retention step, a save, and the notice of what is kept.
    void dictationAudioRetentionDidChange();
    bool hasDictationAudio(UUID id) const;
    // Stops the entry that plays, else plays this one (replacing any other); the mark clears 0.2 s after its end.
    void toggleDictationAudioPlayback(UUID id);
    void stopDictationAudioPlayback();
    // Asks where to write the entry's audio ("dictee-" and the first 8 characters of the id, ".wav") and writes it
    // there; an existing file is replaced only once the copy is complete.
    Task<void> exportDictationAudio(UUID id);
    void toggleRawTextReveal(UUID id);
    // Puts back the recognised text of an entry the AI edited.
    void restoreRawText(UUID id);
    // Polishes the entry's recognised text again in a task; the answer becomes the entry's text.
    void reapplyAI(UUID id);

private:
    LocalWhisperModelManager& whisperManager();
    Task<void> runParakeetInstallation();
    Task<void> runLocalWhisperInstallation(std::string localeIdentifier, LocalWhisperModelVariant variant);
    Task<void> runReapplyAI(UUID id, PolishRequest request);
    std::vector<TaskHandle> dictationAudioPlaybackEnds_;

public:
    // --- Permissions and first run ----------------------------------------------------------------
    ui::Published<bool> globalShortcutAvailable { *this, false };
    ui::Published<bool> functionKeyAvailable { *this, false };
    ui::Published<bool> accessibilityGranted { *this, false };
    ui::Published<bool> hasCompletedOnboarding { *this, false };
    ui::Published<OnboardingStep> onboardingStep { *this, OnboardingStep::promise };
    ui::Published<std::optional<std::string>> onboardingTrialTranscript { *this, std::nullopt };
    ui::Published<bool> microphoneGranted { *this, false };
    ui::Published<bool> speechGranted { *this, false };
    std::function<bool()> const accessibilityTrustProvider;

    // --- Microphones ------------------------------------------------------------------------------
    ui::Published<std::vector<AudioInputDevice>> microphoneDevices { *this, {} };
    ui::Published<std::vector<std::string>> microphoneOrder { *this, {} };
    ui::Published<std::optional<std::string>> activeMicrophoneName { *this, std::nullopt };

    // Lists the devices, drops unplugged ones from the saved priority order, and shows the saved order followed by
    // the default input and the other devices; names the microphone the next dictation will use.
    void refreshMicrophones();
    // Exchanges the device with the one `by` places away (clamped to the list), stores the whole order and refreshes.
    void moveMicrophone(std::string uid, std::int64_t by);

    // --- Shared capture and system recogniser (src/app/LumoraModel+Audio.cpp) ---------------------
    // Declared in this order so the capture stops before the recogniser it feeds is destroyed.
    AudioPlatform const audioPlatform;
    DictationLevelMeter levelMeter;
    DictationSignalWatch signalWatch;
    // The system recogniser (PocketSphinx here); releasing it stops the shared capture.
    SpeechRecognizer recognizer;
    // The recogniser on the newer system speech interface, with a backend per locale over
    // `audioPlatform.modernSpeechFramework` (none without it); releasing it also stops the shared capture.
    ModernAppleSpeechRecognizer modernRecognizer;
    // The process-wide microphone capture shared by dictation and meetings.
    DictationAudioSession dictationAudioSession;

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

    // Modern speech assets: refreshes under way, which reach the model only through this weak self.
    std::vector<TaskHandle> modernSpeechAssetsRefreshes_;
    std::shared_ptr<LumoraModel*> modernSpeechSelf_ = std::make_shared<LumoraModel*>(this);

public:
    // Links handed to the application: command links are performed; other kinds belong to the account work.
    void handleIncomingURL(std::string_view url);

    // --- Dictation services (src/dictation/LumoraModel+DictationServices.cpp) ---------------------
    // The dictation's notifications; connected by the application (none: nothing is posted, no click arrives).
    std::shared_ptr<DictationRecoveryNotifier> recoveryNotifier;
    // Start-up: the notifier's clicks come to handleNotificationAction, and its category is registered.
    void installNotificationActions();
    // A click on a notification: a new ordinary dictation, the failed entry's recovery, or the home section.
    void handleNotificationAction(DictationRecoveryAction action, std::optional<UUID> transcriptID);
    // Speech hints of a starting dictation: the dictionary (starred first, then alphabetical), the workspace terms of
    // the spoken language, words of the focused field for the system recogniser only, then fresh developer terms.
    std::vector<std::string> speechHints(ASRRoutingDecision decision) const;
    // Whether `first` goes before `second` among the dictionary hints.
    bool dictionaryHintOrder(std::string const& first, std::string const& second) const;
    // The capture thread's way to the recogniser; shared with the capture's consumer, which may outlive the model.
    static std::shared_ptr<DictationProviderRelay> makeDictationRelay();
    std::shared_ptr<DictationProviderRelay> const dictationRelay = makeDictationRelay();
    // The 16 kHz audio of a cloud dictation kept for a take-over; none outside one.
    std::shared_ptr<LocalAudioBufferStore> takeoverBuffer;
    // Opens the pending recording (when audio is retained), attaches the recogniser and starts the shared capture.
    // A capture that fails to start discards the pending recording and throws the recogniser's audio-unavailable
    // error instead of its own.
    void startAudioCapture(
        SpeechRecognitionProvider& recognizer, std::vector<std::string> const& preferredInputDeviceUIDs);
    // Opens the pending dictation recording when audio is retained and a store exists.
    void beginDictationAudioCapture();
    // Start-up retention of kept dictation audio: files older than the chosen window go; with audio not retained,
    // every kept file goes. Nothing without a store.
    void enforceDictationAudioRetention(Date now);

private:
    // Notification clicks reach the model only through this weak self.
    std::shared_ptr<LumoraModel*> notificationSelf_ = std::make_shared<LumoraModel*>(this);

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
    // The dictation trigger as a press (dictation topic).
    void handleDictationTrigger(bool fromShortcut);

private:
    UserDefaults& defaults_;
    MainExecutor& mainExecutor_;
    appkit::Pasteboard* pasteboard_;
    appkit::FilePanels* filePanels_;
    GlobalShortcutManager* shortcutManager_;
    ui::Connection sectionObserver_;
};

} // namespace lumora
