// Putting the finished text into the target application, and the pasteboard actions. Main actor only.
#include <ranges>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "app/Transcript.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/ActivationWait.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "insertion/InsertionState.hpp"
#include "insertion/UniversalTextInserter.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/Workspace.hpp"
#include "platform/defaults/DefaultsError.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/ExternalApplicationTracker.hpp"
#include "system/FocusedTextTarget.hpp"
#include "text/InsertionStatusMessages.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// The time limit reactivateApplication gives the wait for the target application to come to the
// front.
constexpr auto reactivationWait = 450ms;
// Remembers that the accessibility prompt was already offered; announceInsertionOutcome then shows
// a message instead.
constexpr char const* accessibilityOfferedKey = "orvalin.accessibility-offered";
std::string unreadPasteMessage() { return localizedText("insertion.paste.unread", uiLanguageCode()); }
std::string accessibilityOfferDetail() { return localizedText("insertion.accessibility.offer", uiLanguageCode()); }

// Empty both without an application and for one that has no bundle identifier.
std::optional<std::string> targetIdentifier(std::optional<FocusedApplication> const& application)
{
    return application ? application->bundleIdentifier : std::nullopt;
}

// Only an accessibility write is confirmed. A paste is merely sent, and nothing tells at this
// point whether the application took the text, so it counts as unknown.
InsertionDiagnosticResult diagnosticFor(TextInsertionResult result)
{
    switch (result) {
    case TextInsertionResult::insertedViaAccessibility:
        return InsertionDiagnosticResult::confirmedInserted;
    case TextInsertionResult::pasted:
        return InsertionDiagnosticResult::unknown;
    case TextInsertionResult::copiedNeedsAccessibility:
    case TextInsertionResult::copiedStaleTarget:
    case TextInsertionResult::failed:
        break;
    }
    return InsertionDiagnosticResult::notInserted;
}

} // namespace

void InsertionState::copyTranscriptToPasteboard()
{
    model_.mainExecutor().assertCurrent();
    auto& board = model_.pasteboard();
    board.clearContents();
    board.setString(*model_.dictation().transcript, appkit::plainTextType);
    model_.authorizationMessage = localizedText("file.message.copied", uiLanguageCode());
}

// The emptied list is saved at once, so that the cleared results do not come back from the stored
// library.
void InsertionState::clearInsertionTests()
{
    model_.mainExecutor().assertCurrent();
    insertionDiagnostics = std::vector<InsertionDiagnostic> {};
    model_.library().saveLibrary();
    model_.operationMessage = LocalizedCatalog::text(
        "diagnostics.toast.insertionTestsCleared", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

// Decides whether the target must first be brought to the front, then hands over to
// writeTranscriptIntoTarget. When a third application is in front, the text is only copied. The
// caller learns the result through done, possibly after this function has returned; an empty
// transcript gives it no result.
void InsertionState::insertTranscriptIntoTarget(bool reportSuccess, InsertionDone done)
{
    model_.mainExecutor().assertCurrent();
    auto text = *model_.dictation().transcript;
    if (text.empty()) {
        done(std::nullopt);
        return;
    }
    auto const own = insertionOwnBundleIdentifier();
    auto const target = resolvedTargetApplication();
    auto const targetID = targetIdentifier(target);
    auto const front = insertionDesktop ? insertionDesktop->access.workspace.frontmostApplication() : nullptr;
    auto const frontID = front ? front->bundleIdentifier() : std::nullopt;
    bool const ownFront = isOwnApplicationFrontmost();

    // The qualified name selects the free function; unqualified, the member of the same name would
    // hide it.
    bool const ownCountsAsFront = lumora::isOwnApplicationFrontmost(frontID, own, ownFront);
    bool reactivate = false;
    // Without a target identifier, or with ourselves as target, there is no other application to
    // compare with the one in front. Only our own presence in front then calls for a reactivation.
    if (!targetID || isSameApplication(targetID, own)) {
        reactivate = ownCountsAsFront;
    } else if (ownFront || !isSameApplication(frontID, targetID)) {
        // The user has gone on to a third application, where the text does not belong.
        if (!ownCountsAsFront) {
            done(copyTranscriptForStaleTarget(target));
            return;
        }
        reactivate = true;
    }
    if (!reactivate) {
        writeTranscriptIntoTarget(std::move(text), target, reportSuccess, std::move(done));
        return;
    }
    // The continuation ignores whether the target came forward, because the front application is
    // checked again before a paste. It is mutable so that text and done can be moved on.
    reactivateApplication(target, insertionWait(),
        [this, text = std::move(text), target, reportSuccess, done = std::move(done)](
            bool) mutable { writeTranscriptIntoTarget(std::move(text), target, reportSuccess, std::move(done)); });
}

// Tries up to three ways in turn: an accessibility write, typing, and a paste. The first two need
// a captured field; without one the text goes to the paste unfitted. Each way that succeeds ends
// here, so the text does not arrive twice.
void InsertionState::writeTranscriptIntoTarget(
    std::string text, std::optional<FocusedApplication> const& target, bool reportSuccess, InsertionDone done)
{
    model_.mainExecutor().assertCurrent();
    auto pasteText = std::move(text);
    if (focusedTextTarget) {
        auto const& context = focusedTextTarget->context;
        auto const fitted = fitTextToFocusedField(pasteText, context, context.application);
        if (!liveInsertionUnavailable && focusedTextTarget->writeSelectedText(fitted)) {
            // This clears focusedTextTarget, so context, a reference into it, must not be used
            // afterwards.
            finishWithDiagnostic(TextInsertionResult::insertedViaAccessibility, target,
                InsertionDiagnosticResult::confirmedInserted, reportSuccess);
            done(TextInsertionResult::insertedViaAccessibility);
            return;
        }
        // Counts bytes, since it serves as an offset into fitted: if typing "hello" stops after 2,
        // the paste carries "llo". It stays 0 when typing was not tried, and the whole fitted text
        // is pasted.
        std::size_t typedBytes = 0;
        if (!isOwnApplicationFrontmost() && focusedTextTarget->typeText(fitted, &typedBytes)) {
            finishWithDiagnostic(
                TextInsertionResult::pasted, target, InsertionDiagnosticResult::unknown, reportSuccess);
            done(TextInsertionResult::pasted);
            return;
        }
        // What typing already put into the field must not arrive twice: the paste carries only the rest.
        pasteText = fitted.substr(typedBytes);
    }

    auto const targetID = targetIdentifier(target);
    auto const own = insertionOwnBundleIdentifier();
    // Asked anew, because the front application may have changed during the reactivation or the
    // attempts above.
    auto const verdict = pasteVerdict(targetID, own);
    if (verdict == TargetApplicationCheck::otherApplicationFrontmost) {
        done(copyTranscriptForStaleTarget(target));
        return;
    }
    if (verdict != TargetApplicationCheck::needsReactivation) {
        pasteTranscriptIntoTarget(std::move(pasteText), target, reportSuccess, std::move(done));
        return;
    }
    // The continuation may run after this function has returned, so it holds its own copy of
    // target instead of the reference.
    reactivateApplication(target, insertionWait(),
        [this, pasteText = std::move(pasteText), target, reportSuccess, done = std::move(done)](
            bool) mutable { pasteTranscriptIntoTarget(std::move(pasteText), target, reportSuccess, std::move(done)); });
}

// The last way to deliver the text. It checks the front application once more, as the wait before
// it may have ended without the target in front, but it starts no further wait.
void InsertionState::pasteTranscriptIntoTarget(
    std::string const& text, std::optional<FocusedApplication> const& target, bool reportSuccess, InsertionDone done)
{
    model_.mainExecutor().assertCurrent();
    auto const targetID = targetIdentifier(target);
    if (pasteVerdict(targetID, insertionOwnBundleIdentifier()) == TargetApplicationCheck::otherApplicationFrontmost) {
        done(copyTranscriptForStaleTarget(target));
        return;
    }
    // Without a desktop or an inserter the insertion ends as failed and still runs through the
    // usual reporting.
    auto const inserter = insertionDesktop ? insertionDesktop->inserter : nullptr;
    auto const result = inserter ? inserter->insert(text, *restoreClipboard, targetID, lastSnippetMarkup())
                                 : TextInsertionResult::failed;
    if (result == TextInsertionResult::pasted) {
        // Reached only with an inserter, since no other path gives pasted. The new connection
        // takes the place of the one for the previous paste.
        unreadPasteWatch_ = inserter->restoredBeforeTargetRead().connect([this] { reportUnreadPaste(); });
    }
    finishInsertion(result, target, reportSuccess);
    done(result);
}

// The newest entry that says "pasted" is that paste's: each insertion ends the pending restore of the one before.
void InsertionState::reportUnreadPaste()
{
    model_.mainExecutor().assertCurrent();
    // Changed on a copy and assigned back, so the history is left alone when no entry matches.
    auto entries = *model_.library().history;
    auto const pasted = std::ranges::find(
        entries, std::optional(std::string(rawValue(TextInsertionResult::pasted))), &Transcript::insertionResult);
    // The message is shown even when no such entry exists; only the correction of the history is
    // skipped.
    if (pasted != entries.end()) {
        pasted->insertionResult = std::string(rawValue(TextInsertionResult::failed));
        pasted->failureMessage = unreadPasteMessage();
        model_.library().history = std::move(entries);
        model_.library().saveLibrary();
    }
    model_.authorizationMessage = unreadPasteMessage();
}

// Prefers the application recorded with the dictation, then the one in front. If that one is not
// external, the last tracked application takes its place, provided it still runs and has an
// identifier. Failing that, the first candidate is returned as it is, so the result may be our own
// application or nothing.
std::optional<FocusedApplication> InsertionState::resolvedTargetApplication() const
{
    auto candidate = *model_.dictation().targetApplication;
    if (!candidate && insertionDesktop) {
        candidate = FocusedApplication::frontmost(insertionDesktop->access.workspace);
    }
    if (candidate && InsertionDiagnostic::isExternalApplication(candidate->name, candidate->bundleIdentifier)) {
        return candidate;
    }
    if (model_.applicationTracker) {
        auto const& last = model_.applicationTracker->lastApplication();
        if (last && !last->isTerminated() && last->bundleIdentifier()) {
            FocusedApplication application { last->localizedName().value_or("Application"), last->bundleIdentifier() };
            if (InsertionDiagnostic::isExternalApplication(application.name, application.bundleIdentifier)) {
                return application;
            }
        }
    }
    return candidate;
}

// Compares process identifiers, so the answer does not depend on bundle identifiers, which may be
// missing. Without a desktop, or when either application is unknown, it is false.
bool InsertionState::isOwnApplicationFrontmost() const
{
    if (!insertionDesktop) {
        return false;
    }
    auto const& workspace = insertionDesktop->access.workspace;
    auto const front = workspace.frontmostApplication();
    auto const own = workspace.currentApplication();
    return front && own && front->processIdentifier() == own->processIdentifier();
}

// Activates the application and leaves the rest to then, which receives whether it worked. Without
// a running instance then is called with false before this function returns; otherwise it is
// handed to the wait.
void InsertionState::reactivateApplication(
    std::optional<FocusedApplication> const& application, ActivationWait& wait, std::function<void(bool)> then)
{
    model_.mainExecutor().assertCurrent();
    auto const running = insertionDesktop && model_.applicationTracker
        ? model_.applicationTracker->runningApplication(targetIdentifier(application))
        : nullptr;
    if (!running) {
        // An earlier wait must not go on to deliver its own text after this attempt.
        wait.withdraw();
        then(false);
        return;
    }
    running->activate();
    // The condition is evaluated after this function has returned, so it keeps its own copies of
    // the desktop and the application.
    wait.start(
        [desktop = insertionDesktop, running] {
            auto const front = desktop->access.workspace.frontmostApplication();
            return front && front->processIdentifier() == running->processIdentifier();
        },
        reactivationWait, std::move(then));
}

// Made on first use and then shared by both reactivations of an insertion, so that
// withdrawInsertion has a single wait to withdraw.
ActivationWait& InsertionState::insertionWait()
{
    if (!insertionWait_) {
        insertionWait_ = std::make_unique<ActivationWait>(model_.mainExecutor());
    }
    return *insertionWait_;
}

// Does not go through insertionWait, which would create a wait just to withdraw it.
void InsertionState::withdrawInsertion()
{
    if (insertionWait_) {
        insertionWait_->withdraw();
    }
}

// Reads the front application anew at each call, since the answer holds only for that moment.
// Without a desktop the front identifier is passed on as missing.
TargetApplicationCheck InsertionState::pasteVerdict(
    std::optional<std::string> const& target, std::string const& own) const
{
    auto const front = insertionDesktop ? insertionDesktop->access.workspace.frontmostApplication() : nullptr;
    return targetApplicationCheck(
        front ? front->bundleIdentifier() : std::nullopt, target, own, isOwnApplicationFrontmost());
}

// Keeps the text within reach when the target is no longer in front. It copies the transcript as
// dictated, without the spaces and letter changes meant for the captured field, and returns its
// result so that callers can pass it straight to done.
TextInsertionResult InsertionState::copyTranscriptForStaleTarget(std::optional<FocusedApplication> const& application)
{
    model_.mainExecutor().assertCurrent();
    if (insertionDesktop && insertionDesktop->inserter) {
        insertionDesktop->inserter->copy(*model_.dictation().transcript);
    } else if (!model_.dictation().transcript->empty()) {
        model_.pasteboard().clearContents();
        model_.pasteboard().setString(*model_.dictation().transcript, appkit::plainTextType);
    }
    auto const status = makeDictationInsertionStatus(TextInsertionResult::copiedStaleTarget, application);
    insertionStatus = status;
    recordInsertionEvent(TextInsertionResult::copiedStaleTarget, application);
    clearInsertionTarget();
    model_.authorizationMessage = status.recoveryMessage;
    return TextInsertionResult::copiedStaleTarget;
}

// Derives the diagnostic from the result, for callers that have none of their own to state.
void InsertionState::finishInsertion(
    TextInsertionResult result, std::optional<FocusedApplication> const& application, bool reportSuccess)
{
    finishWithDiagnostic(result, application, diagnosticFor(result), reportSuccess);
}

// The common end of an insertion. The status must be set before the outcome is announced, because
// announceInsertionOutcome reads it without checking. A diagnostic is recorded only for a known
// application.
void InsertionState::finishWithDiagnostic(TextInsertionResult result,
    std::optional<FocusedApplication> const& application, std::optional<InsertionDiagnosticResult> diagnostic,
    bool reportSuccess)
{
    model_.mainExecutor().assertCurrent();
    insertionStatus = makeDictationInsertionStatus(result, application);
    recordInsertionEvent(result, application);
    if (application && diagnostic) {
        model_.library().recordInsertionDiagnostic(*application, *diagnostic);
    }
    clearInsertionTarget();
    announceInsertionOutcome(result, reportSuccess);
}

// Each result is logged as a usage event, and those that left the text out of the field also as an
// error. Missing permission has its own category, while a stale target and a failure share one.
void InsertionState::recordInsertionEvent(
    TextInsertionResult result, std::optional<FocusedApplication> const& application)
{
    model_.mainExecutor().assertCurrent();
    auto event = LocalUsageEvent::make(
        LocalUsageEvent::Kind::insertion, model_.mainExecutor().clock().now(), std::string(rawValue(result)));
    event.applicationBundleIdentifier = targetIdentifier(application);
    model_.usageStore.append(std::move(event));
    switch (result) {
    case TextInsertionResult::copiedNeedsAccessibility:
        model_.recordErrorEvent(LocalUsageErrorCategory::permissionAccessibility);
        break;
    case TextInsertionResult::copiedStaleTarget:
    case TextInsertionResult::failed:
        model_.recordErrorEvent(LocalUsageErrorCategory::insertion);
        break;
    case TextInsertionResult::insertedViaAccessibility:
    case TextInsertionResult::pasted:
        break;
    }
}

void InsertionState::announceInsertionOutcome(TextInsertionResult result, bool reportSuccess)
{
    model_.mainExecutor().assertCurrent();
    switch (result) {
    case TextInsertionResult::copiedNeedsAccessibility:
        // A missing entry counts as not yet offered, so the first result of this kind brings the
        // prompt and later ones only the message.
        if (!model_.defaults().boolForKey(accessibilityOfferedKey).value_or(false)) {
            try {
                // Stored before the prompt is shown. If that fails, the error is reported and the
                // prompt still appears.
                model_.defaults().set(accessibilityOfferedKey, true);
            } catch (DefaultsError const& error) {
                model_.reportSettingsNotSaved(error);
            }
            model_.onboarding().presentPermissionPrompt(
                MacPermission::accessibility, std::nullopt, accessibilityOfferDetail());
        } else {
            model_.authorizationMessage = insertionStatus->recoveryMessage;
        }
        break;
    case TextInsertionResult::insertedViaAccessibility:
    case TextInsertionResult::pasted:
        // Success stays quiet unless the caller asked for a report, while a stale target or a
        // failure is shown in any case.
        if (reportSuccess) {
            model_.authorizationMessage = insertionStatus->message;
        }
        break;
    case TextInsertionResult::copiedStaleTarget:
    case TextInsertionResult::failed:
        model_.authorizationMessage = insertionStatus->recoveryMessage;
        break;
    }
}

// Returns everything tied to the captured field and the pending command to its starting value. The
// target application stays, so it can still be named in a status made afterwards. Code that needs
// the captured field beyond this call must hold its own shared pointer, as
// confirmSelectionCommandPreview does.
void InsertionState::clearInsertionTarget()
{
    model_.mainExecutor().assertCurrent();
    focusedTextTarget.reset();
    model_.dictation().focusedTextContext = std::nullopt;
    liveInsertedText.clear();
    pendingPressReturn = false;
    liveInsertionUnavailable = false;
    liveInsertionMethod = LiveInsertionMethod::accessibility;
    model_.dictation().pendingExternalCommand.reset();
    model_.dictation().pendingCommandContent.clear();
    model_.dictation().commandModeArmed = false;
}

// Searched from the end, so that of several snippet expansions the last one applied counts. The
// paste gets its text as markup, or nothing when no snippet was expanded.
std::optional<std::string> InsertionState::lastSnippetMarkup() const
{
    for (auto const& correction : *appliedCorrections | std::views::reverse) {
        if (correction.kind == DictationCorrectionKind::snippetExpansion) {
            return correction.correctedText;
        }
    }
    return std::nullopt;
}

// The inserter's own identifier takes precedence; the built-in one serves when there is no desktop
// or no inserter.
std::string InsertionState::insertionOwnBundleIdentifier() const
{
    if (insertionDesktop && insertionDesktop->inserter) {
        return insertionDesktop->inserter->ownBundleIdentifier();
    }
    return builtInBundleIdentifier;
}

} // namespace lumora
