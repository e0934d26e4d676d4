#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/DictationStatus.hpp"
#include "app/ModelTopic.hpp"
#include "app/WritingStyle.hpp"
#include "audio/ModelPrewarmPolicy.hpp"
#include "audio/SpeechRecognitionProvider.hpp"
#include "diagnostics/ASRRoutingDecision.hpp"
#include "dictation/DictationRecoveryAction.hpp"
#include "dictation/VoiceCommandStabilityGate.hpp"
#include "insertion/ExternalTextCommand.hpp"
#include "insertion/TextInsertionResult.hpp"
#include "library/DictationModeRule.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"
#include "platform/ui/Observable.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/Task.hpp"
#include "system/DictationGestureRecognizer.hpp"
#include "system/FocusedApplication.hpp"
#include "system/FocusedTextContext.hpp"
#include "text/DictationDestination.hpp"
#include "text/DictionaryCorrectionObservation.hpp"
#include "text/DictionaryLearningCandidate.hpp"
#include "text/DictionaryLearningEntry.hpp"

namespace lumora {

class LumoraModel;
class ActivationWait;
class MainExecutor;
class RepeatingTimer;
class CommandModeEscapeMonitor;
namespace events {
class EventMonitors;
}
namespace calendar {
class EventKitMeetingCalendar;
}
struct DeveloperCloudContext;
struct PolishRequest;
class FocusedTextTarget;
class DictationRecoveryNotifier;
class DictationProviderRelay;
class DictationTakeoverAudio;
struct VoiceCommand;

// The current dictation from its trigger to its end: start checks, recognition, partial results, stop,
// finalisation, take-over, destinations and the polishing after it. The model's dictation topic; main actor only.
class DictationState : public ModelTopic {
public:
    explicit DictationState(LumoraModel& model);
    ~DictationState();

    // --- The current dictation --------------------------------------------------------------------
    ui::Published<bool> isRecording { owner_, false };
    ui::Published<std::optional<std::string>> inputSignalWarning { owner_, std::nullopt };
    bool warnedWeakSignalThisDictation = false;
    std::set<std::uint32_t> warnedLowVolumeDevices;
    ui::Published<std::string> transcript { owner_, {} };
    ui::Published<std::int64_t> elapsed { owner_, 0 }; // seconds
    DictationGestureRecognizer voiceCommandGesture;
    DictationGestureRecognizer dictationGesture;
    std::optional<Date> lastModelPrewarm;
    ui::Published<DictationStatus> dictationStatus { owner_, DictationStatus {} };
    ui::Published<std::optional<std::string>> commandMessage { owner_, std::nullopt };
    ui::Published<std::optional<FocusedApplication>> targetApplication { owner_, std::nullopt };
    ui::Published<std::optional<FocusedTextContext>> focusedTextContext { owner_, std::nullopt };
    std::vector<std::string> activeSpeechHints;
    ui::Published<bool> commandModeArmed { owner_, false };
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
    // `done` gets the outcome once the text is in place (none when it was not to be inserted).
    void insertFinalTranscript(std::function<void(std::optional<TextInsertionResult>)> done);
    bool shouldInsertAutomatically() const;
    // Reconciles what live insertion wrote with the final text, once the target application is back in front. When
    // the field can be neither corrected nor completed, the final text is copied rather than inserted a second time
    // beside the live text.
    void completeLiveInsertion(std::function<void(std::optional<TextInsertionResult>)> done);
    // How long a quit waits for the dictation under way to reach the history.
    static constexpr std::chrono::seconds quitFinalizationLimit { 3 };
    // Quit: a dictation recording or finalising is stopped and its text goes to the history without being
    // inserted, its recogniser cancelled at the limit; one without text leaves its recording for the next start.
    // `done` runs once on the main actor when the dictation is settled or the limit passed, at once when none runs.
    void finishForQuit(std::function<void()> done);
    // Whether the final text of the last dictation is still on its way into its application.
    bool isWritingFinalText() const noexcept { return writingFinalText_; }
    // The dictation-mode rule for the application and the captured field, if one matches.
    std::optional<DictationModeRule> dictationModeRule(std::optional<FocusedApplication> const& application) const;

private:
    // What the end of a dictation keeps across the wait for its insertion.
    struct FinishedText {
        std::shared_ptr<FocusedTextTarget> target;
        std::optional<FocusedApplication> application;
        std::string transcript;
        bool pressReturn = false;
    };
    // After the insertion: the pending Return, history, usage event, idle status and the polishing when it applies.
    void recordFinishedDictation(FinishedText const& kept, std::optional<TextInsertionResult> result);
    TextInsertionResult reconcileLiveInsertion(FocusedTextTarget const& target);
    void recordFailedRecognition(std::string const& description);
    void recordTranslatedDictation(std::optional<TextInsertionResult> result);
    bool writingFinalText_ = false;
    // A start asked for while the last text was written (the value is its command mode): it begins once the text
    // is in, unless the dictation is cancelled.
    std::optional<bool> queuedStart_;
    // Once the last text is written and its dictation recorded: a queued start begins.
    void startQueuedDictation();
    void recordDictationAtQuit();
    void settleQuit();
    static Task<void> runQuitLimit(std::weak_ptr<LumoraModel*> self, MainExecutor& executor);
    std::function<void()> quitDone_; // set while a quit waits for the dictation
    std::optional<TaskHandle> quitLimit_;
    static Task<void> runFinalizationWatchdog(std::weak_ptr<LumoraModel*> self, MainExecutor& executor);
    // Late ends and the watchdog reach the model only through this weak self.
    std::shared_ptr<LumoraModel*> dictationEndSelf_ = std::make_shared<LumoraModel*>(&model_);
    std::vector<TaskHandle> dictationEndTasks_;

public:
    // --- Dictation triggers, start checks, beginning and cloud take-over (src/dictation/LumoraModel+Dictation.cpp,
    // +DictationStart.cpp, +Takeover.cpp) ---------------------------------------------------------
    using GestureOutcome = std::optional<DictationGestureRecognizer::Outcome>; // nothing: no outcome
    // Release of the dictation shortcut, the Fn key or the mouse button.
    void handleDictationTriggerRelease();
    // The Fn key's press, which remembers whether it began a dictation, and its turning out to be part of a key
    // combination, which takes back what that press began.
    void handleFunctionKeyPress();
    void handleFunctionKeyChord();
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
    // A release, stop or cancel before the delayed start: the start is dropped. Whether one was pending.
    bool withdrawDelayedStart();
    // A start while the last dictation is still finalising: finish it with its text, or cancel it.
    void settleStuckFinalization();
    // Each is true to go on; false ends the start with a message or a pending system prompt.
    bool ensureMicrophoneAccess(bool commandMode);
    bool ensureSpeechRecognitionAccess(bool commandMode);
    bool ensureCloudConsent();
    // A refused start is told where the user looks: the menu-bar page's message and the overlay's failure state.
    void refuseStart(std::string const& message);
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
    // "Cloud, then local": the cloud session of an automatic dictation that ends in failure before any text leaves
    // the dictation to the take-over engine with the audio kept so far. False when it cannot: the failure stands.
    bool continueLocallyAfterCloudFailure(RecognitionOutcome const& outcome);
    // The cloud session of a dictation that may still be taken over lets go of the microphone: it stays open until
    // the session's end is handled, then closes unless a local engine `continued` the recording with it.
    void holdCloudCapture() { cloudCaptureHeld_ = true; }
    void releaseHeldCloudCapture(bool continued);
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
    std::shared_ptr<LumoraModel*> dictationSelf_ = std::make_shared<LumoraModel*>(&model_);
    // The wait for the tracked application before a start; created at first use.
    std::unique_ptr<ActivationWait> refocusWait_;
    // The timer of the start 0.2 s after the refocus (a TimerId of the main executor); none when not pending.
    std::optional<std::uint64_t> refocusTimer_;
    // The Fn press under way began a dictation (or its delayed start).
    bool functionKeyPressStarted_ = false;
    // The last refusal told on the menu-bar page, which a start that succeeds takes back.
    std::optional<std::string> refusedStartMessage_;
    // The take-over engine chosen at the start of this dictation.
    ASRRoutingDecision::Provider takeoverFallback_ = ASRRoutingDecision::Provider::unavailable;
    bool cloudCaptureHeld_ = false;

public:
    // --- Voice commands, destinations and dictionary learning ------------------------------------
    std::optional<DictationDestination> pendingDictationDestination;
    ui::Published<bool> developerContextEnabled { owner_, false };
    ui::Published<bool> developerCloudContextConsent { owner_, false };
    ui::Published<std::optional<DictionaryLearningCandidate>> dictionarySuggestion { owner_, std::nullopt };
    ui::Published<bool> dictionarySuggestionsDisabledForSession { owner_, false };
    ui::Published<std::vector<DictionaryCorrectionObservation>> dictionaryCorrectionObservations { owner_, {} };
    ui::Published<std::vector<DictionaryLearningEntry>> dictionaryLearningHistory { owner_, {} };
    ui::Published<std::vector<std::string>> commandTriggerWords { owner_, {} };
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
    // Brings the main window forward, where the account is signed into. A start refused for want of an account calls
    // it: the person pressing the shortcut in another application sees there why nothing records and what to do.
    std::function<void()> showSignIn;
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
    static std::string successMessage(DictationDestination destination);
    // Each gives the failure's message, or none when the dictation went through.
    Task<std::optional<std::string>> deliverToSlack(std::string text);
    std::optional<std::string> deliverToEmail(std::string const& text);
    Task<std::optional<std::string>> deliverToCalendar(std::string text);

public:
    // The end of a dictation: counts the correction between the recogniser's and the final text as a learning
    // pair, makes it the session's suggestion and learns it at once when automatic learning is on.
    void observeDictationCorrection(std::string const& rawTranscript, std::string const& finalTranscript);

public:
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
    // The longest beginning of `text` that the field of `in` holds at its captured location, read back from it.
    static std::string heldBeginning(std::string const& text, FocusedTextTarget const& in);
    // In `detect` mode, the language the local Whisper recogniser settled on becomes `detectedLanguage`.
    void adoptPinnedRecognitionLanguage();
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
    std::shared_ptr<DictationTakeoverAudio> takeoverBuffer;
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
    std::shared_ptr<LumoraModel*> notificationSelf_ = std::make_shared<LumoraModel*>(&model_);

public:
    // The dictation trigger as a press (dictation topic).
    void handleDictationTrigger(bool fromShortcut);
};

} // namespace lumora
