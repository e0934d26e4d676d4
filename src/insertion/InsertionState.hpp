#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/LanguageMode.hpp"
#include "app/LiveInsertionMethod.hpp"
#include "app/ModelTopic.hpp"
#include "app/SelectionCommandPreview.hpp"
#include "app/Transcript.hpp"
#include "app/TransformationPreview.hpp"
#include "dictation/DictationInsertionStatus.hpp"
#include "insertion/ExternalTextCommand.hpp"
#include "insertion/InsertionDiagnostic.hpp"
#include "insertion/TextInsertionResult.hpp"
#include "platform/text/UUID.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/Signal.hpp"
#include "runtime/Task.hpp"
#include "system/DesktopAccess.hpp"
#include "system/FocusedApplication.hpp"
#include "system/FocusedTextContext.hpp"
#include "system/GlobalShortcut.hpp"
#include "text/AppliedDictationCorrection.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

class LumoraModel;
class ActivationWait;
class InstallationIdentity;
class AccountTasks;
struct InsertionDesktop;
class FocusedTextTarget;
enum class TargetApplicationCheck;
struct PolishRequest;
enum class PolishAction;
enum class TextCommand;
struct TextDiffSegment;
struct VoiceCommand;

// Insertion into the target application, live insertion, polishing, transforms, command previews and the privacy
// operations: the model's insertion topic. Main actor only, like the model that owns it.
class InsertionState : public ModelTopic {
public:
    explicit InsertionState(LumoraModel& model);
    ~InsertionState();

    // --- Insertion, live insertion and transformations --------------------------------------------
    ui::Published<bool> autoFormat { owner_, true };
    ui::Published<bool> pressEnterEnabled { owner_, false };
    ui::Published<bool> pendingPressReturn { owner_, false };
    ui::Published<std::int64_t> commandPreviewLifetimeMinutes { owner_, 10 };
    ui::Published<bool> isPolishing { owner_, false };
    ui::Published<bool> autoInsert { owner_, true };
    ui::Published<bool> liveInsertionEnabled { owner_, true };
    bool liveInsertionUserDisabled = false;
    ui::Published<bool> translationEnabled { owner_, false };
    ui::Published<LanguageMode> translationTargetLanguage { owner_, LanguageMode::english };
    ui::Published<bool> isTranslating { owner_, false };
    ui::Published<bool> restoreClipboard { owner_, true };
    ui::Published<DictationInsertionStatus> insertionStatus { owner_, DictationInsertionStatus {} };
    ui::Published<std::vector<InsertionDiagnostic>> insertionDiagnostics { owner_, {} };
    ui::Published<bool> isTransforming { owner_, false };
    ui::Published<std::optional<std::string>> activeTransformIdentity { owner_, std::nullopt };
    ui::Published<std::optional<TransformationPreview>> transformationPreview { owner_, std::nullopt };
    ui::Published<std::optional<SelectionCommandPreview>> selectionCommandPreview { owner_, std::nullopt };
    std::string liveInsertedText;
    bool liveInsertionUnavailable = false;
    LiveInsertionMethod liveInsertionMethod = LiveInsertionMethod::accessibility;

    // Puts the current transcript on the pasteboard (insertion topic).
    void copyTranscriptToPasteboard();
    // --- Local retention (src/insertion/LumoraModel+Retention.cpp) --------------------------------
    // Applies `localRetentionMode` to what this machine keeps, at once: never clears the history, scratchpad, notes,
    // insertion diagnostics and usage events; twentyFourHours drops history entries and usage events older than
    // 86400 s; forever keeps everything. Does not save the library.
    void enforceLocalRetention();

    // --- Polishing, transforms, previews and privacy operations (src/insertion/LumoraModel+Polish.cpp,
    // +Transforms.cpp, +CustomTransforms.cpp, +Privacy.cpp; src/account/LumoraModel+HostedConfiguration.cpp) -----
    // The correction steps of the last dictation; emptied when the transcript is rewritten as a whole.
    ui::Published<std::vector<AppliedDictationCorrection>> appliedCorrections { owner_, {} };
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
        bool transformsOffered = true; // the backend answers AI transforms at all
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
    // Removes every sample with this id, keeping the others' order; saves.
    void removeWritingSample(UUID id);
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

public:
    // Starts a polishing, transform or preview task, which transformTasksIdle() waits for.
    void startTransformTask(Task<void> task);

private:
    std::shared_ptr<InstallationIdentity> installationIdentity_;
    std::shared_ptr<AccountTasks> transformTasks_;

public:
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
    // usage event and the diagnostic, and forgets the field. `done` gets the outcome, none only for an empty
    // transcript (nothing changes): at once, or from the main loop when an application first has to come forward.
    using InsertionDone = std::function<void(std::optional<TextInsertionResult>)>;
    void insertTranscriptIntoTarget(bool reportSuccess, InsertionDone done);
    std::optional<FocusedApplication> resolvedTargetApplication() const;
    // By process identifier.
    bool isOwnApplicationFrontmost() const;
    // Asks the application's running instance to come to the front; `then` gets whether it is in front, at once when
    // it already is (or cannot be found), else through `wait` once it is or after 0.45 s.
    void reactivateApplication(
        std::optional<FocusedApplication> const& application, ActivationWait& wait, std::function<void(bool)> then);
    // The wait of the insertion in progress: withdrawing it drops that insertion (its `done` never runs).
    ActivationWait& insertionWait();
    void withdrawInsertion();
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

public:
    // The bundle identifier of this application, as the insertion and the triggers compare it.
    std::string insertionOwnBundleIdentifier() const;

private:
    void writeTranscriptIntoTarget(
        std::string text, std::optional<FocusedApplication> const& target, bool reportSuccess, InsertionDone done);
    void pasteTranscriptIntoTarget(std::string const& text, std::optional<FocusedApplication> const& target,
        bool reportSuccess, InsertionDone done);
    void finishWithDiagnostic(TextInsertionResult result, std::optional<FocusedApplication> const& application,
        std::optional<InsertionDiagnosticResult> diagnostic, bool reportSuccess);
    // The target had not read the pasted text when the pasteboard came back or changed.
    void reportUnreadPaste();

    // Created at first use.
    std::unique_ptr<ActivationWait> insertionWait_;
    std::unique_ptr<ActivationWait> repasteWait_;
    ui::Connection unreadPasteWatch_;
};

} // namespace lumora
