#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "account/SyncEngine.hpp"
#include "account/WorkspaceMembership.hpp"
#include "app/AppearanceMode.hpp"
#include "app/ApplicationStyleProfile.hpp"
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
#include "diagnostics/ASRProviderPreference.hpp"
#include "diagnostics/LocalRetentionMode.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "diagnostics/LocalWhisperModelVariant.hpp"
#include "dictation/DictationInsertionStatus.hpp"
#include "dictation/NotificationCategory.hpp"
#include "dictation/VoiceCommandStabilityGate.hpp"
#include "insertion/ExternalTextCommand.hpp"
#include "insertion/InsertionDiagnostic.hpp"
#include "overlay/DictationOverlayStyle.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"
#include "platform/ui/Observable.hpp"
#include "sync/PersonalSyncStateStore.hpp"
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
#include "text/DictationDestination.hpp"
#include "text/DictionaryCorrectionObservation.hpp"
#include "text/DictionaryLearningCandidate.hpp"
#include "text/DictionaryLearningEntry.hpp"
#include "text/VoiceProfile.hpp"
#include "ui/pages/OnboardingStep.hpp"
#include "ui/pages/PermissionPrompt.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

class MainExecutor;
class UserDefaults;
// Stores of other areas, held as given (absent when they could not be set up).
class LocalLibraryStore;
class DictationAudioStore;
class MeetingStore;

// The one model object of the application: every published piece of interface state, every setting
// and the working state of the current dictation. Main actor only: built on the main executor's thread
// and read and written there; mutators assert it. Published properties notify their own signal and
// `objectChanged()` after each change; construction itself announces nothing but the Accessibility state.
//
// Members are grouped by topic; each topic's operations live in its subsystem's LumoraModel+Topic.cpp.
class LumoraModel : public ui::Observable {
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
    };

    // Keeps the stores as given and reads the saved settings; reads no file and asks nothing.
    LumoraModel(Services services, std::shared_ptr<LocalLibraryStore> libraryStore,
        std::shared_ptr<MeetingStore> meetingStore, LocalUsageStore usageStore,
        std::shared_ptr<DictationAudioStore> dictationAudioStore);
    ~LumoraModel() override;

    UserDefaults& defaults() const { return defaults_; }
    MainExecutor& mainExecutor() const { return mainExecutor_; }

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

    // On this platform there is no newer system speech interface, so its assets are never ready.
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

    // Puts the current transcript on the pasteboard (insertion topic).
    void copyTranscriptToPasteboard();
    // Sets `appearanceMode` and stores its raw value under "orvalin.appearance".
    void setAppearanceMode(AppearanceMode mode);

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

    // Clamps the mouse button to 2…31 and stores both mouse settings.
    void applyMouseTriggerSettings();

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
    ui::Published<std::vector<std::string>> microphoneOrder { *this, {} };
    ui::Published<std::optional<std::string>> activeMicrophoneName { *this, std::nullopt };

    // --- Account, session, workspaces and announcements -------------------------------------------
    ui::Published<std::optional<std::string>> accountRefreshFailure { *this, std::nullopt };
    ui::Published<std::string> backendURL { *this, {} };
    ui::Published<std::string> supabaseURL { *this, {} };
    ui::Published<std::string> supabaseAnonKey { *this, {} };
    ui::Published<std::string> signInEmail { *this, {} };
    ui::Published<std::string> accountPassword { *this, {} };
    ui::Published<bool> requiresPasswordUpdate { *this, false };
    ui::Published<std::string> replacementPassword { *this, {} };
    ui::Published<std::optional<std::string>> accountEmail { *this, std::nullopt };
    ui::Published<std::optional<std::string>> authMessage { *this, std::nullopt };
    ui::Published<bool> awaitingEmailConfirmation { *this, false };
    ui::Published<bool> isAuthenticating { *this, false };
    ui::Published<bool> isRestoringSession { *this, true };
    ui::Published<std::vector<WorkspaceMembership>> memberships { *this, {} };
    ui::Published<std::optional<UUID>> selectedWorkspaceID { *this, std::nullopt };
    ui::Published<std::string> accountDeletionConfirmation { *this, {} };
    ui::Published<bool> isManagingAccountData { *this, false };
    ui::Published<std::optional<std::string>> accountDataMessage { *this, std::nullopt };
    ui::Published<std::set<std::string>> readAnnouncementIDs { *this, {} };
    SyncEngine syncEngine;
    std::optional<std::string> pkceVerifier;
    std::int64_t sessionGeneration = 0;
    std::optional<UUID> activeSessionRefreshID;

    // Links handed to the application: command links are performed; other kinds belong to the account work.
    void handleIncomingURL(std::string_view url);

    // --- Team administration ----------------------------------------------------------------------
    ui::Published<std::vector<TeamInvitation>> invitations { *this, {} };
    ui::Published<std::vector<TeamMember>> teamMembers { *this, {} };
    ui::Published<std::optional<TeamUsageSummary>> teamUsage { *this, std::nullopt };
    ui::Published<std::vector<TeamAuditEvent>> teamAuditEvents { *this, {} };
    ui::Published<TeamPolicy> teamPolicy { *this, TeamPolicy {} };
    ui::Published<std::string> enterpriseAutoInviteDomain { *this, {} };
    ui::Published<std::string> enterpriseApplicationDenylist { *this, {} };
    ui::Published<std::string> enterpriseBrowserURLDenylist { *this, {} };
    ui::Published<std::string> enterpriseIPAllowlist { *this, {} };
    ui::Published<std::vector<TeamDictionaryEntry>> teamDictionaryEntries { *this, {} };
    ui::Published<std::vector<TeamSnippet>> teamSnippets { *this, {} };
    ui::Published<std::string> newTeamDictionaryTerm { *this, {} };
    ui::Published<std::string> newTeamDictionaryPronunciation { *this, {} };
    ui::Published<std::string> newTeamSnippetTrigger { *this, {} };
    ui::Published<std::string> newTeamSnippetContent { *this, {} };
    ui::Published<std::string> invitationAcceptanceToken { *this, {} };
    ui::Published<bool> pendingTeamInvitationConfirmation { *this, false };
    ui::Published<std::optional<std::string>> pendingInvitationWorkspaceName { *this, std::nullopt };
    ui::Published<std::optional<std::string>> pendingInvitationIssuer { *this, std::nullopt };
    ui::Published<std::optional<std::string>> latestInvitationLink { *this, std::nullopt };
    ui::Published<std::optional<std::string>> latestSCIMToken { *this, std::nullopt };
    ui::Published<std::string> scimBaseURL { *this, std::string(productWebsite) + "/api/scim/v2" };
    ui::Published<std::optional<std::string>> teamMessage { *this, std::nullopt };
    ui::Published<std::string> invitationRole { *this, "member" };
    ui::Published<std::string> invitationEmail { *this, {} };

    // --- Meetings ---------------------------------------------------------------------------------
    std::shared_ptr<MeetingStore> const meetingStore;

    // --- Usage events, metrics and personal-sync state --------------------------------------------
    LocalUsageStore const usageStore;
    PersonalSyncStateStore const personalSyncStateStore;
    std::optional<Date> lastMetricsUploadAt;

    // --- Commands ---------------------------------------------------------------------------------
    // Runs a command of an intent or a command link.
    void perform(OrvalinCommand command);
    // The dictation trigger as a press (dictation topic).
    void handleDictationTrigger(bool fromShortcut);

    // The product's web service, base of the SCIM address shown to administrators.
    static constexpr char const* productWebsite = "https://orvalin.app";

private:
    UserDefaults& defaults_;
    MainExecutor& mainExecutor_;
    ui::Connection sectionObserver_;
};

} // namespace lumora
