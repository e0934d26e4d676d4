/*
 * Runs whole insertions against a simulated desktop and checks what lands in the field, what stays
 * on the pasteboard, and what is recorded and told to the user. Rows of outcomeCases first arrange
 * the desktop, then a shared test resolves the target, inserts "Bonjour" and compares the status,
 * usage events, diagnostics and messages. Time comes from a manually advanced executor, so
 * activation waits and pasteboard restores happen only as the tests let it pass. The remaining
 * tests cover reactivating the target, falling back from typing to pasting, late failure of a
 * paste, and resetting the insertion state.
 */
#include <gtest/gtest.h>

#include <functional>

#include "diagnostics/LocalUsageErrorCategory.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionModelFixture.hpp"
#include "insertion/InsertionState.hpp"
#include "text/InsertionStatusMessages.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Result = TextInsertionResult;

class InsertTranscript : public test::InsertionModelFixture {
protected:
    // Brings the third application to the front after `delay`, while an insertion waits.
    void switchToThirdApplicationAfter(std::chrono::milliseconds delay)
    {
        // The application is launched right away and only its activation is queued, so the switch
        // happens in the middle of an insertion once the executor's time reaches the delay.
        auto third = desk.launch("com.example.third");
        executor_.postAfter(delay, [this, third] { desk.workspace.activate(third); });
    }
    void ownWindowInFront() { switchTo(desk.own()); }
};

// The one way the user hears of an outcome: the status text, the recovery text, the permission
// prompt, or silence.
enum class Told { statusMessage, recoveryMessage, accessibilityOffer, nothing };

// Needed because of a cycle: the row holds a function taking this fixture, and the fixture derives
// from a template over the row.
class InsertTranscriptOutcomes;

// One scenario with its expected traces. An empty errorEvent means that the insertion event stands
// alone; an empty diagnostic means that the diagnostics list must stay empty.
struct OutcomeCase {
    char const* name;
    std::function<void(InsertTranscriptOutcomes&)> arrange;
    Result result;
    std::optional<char const*> errorEvent;
    std::optional<InsertionDiagnosticResult> diagnostic;
    Told told;
    std::string fieldText;
    std::string pasteboardText; // right after the insertion
    bool reportSuccess = true;
};

// The arrange functions are lambdas outside the class, so the protected fixture members they call
// are made public here.
class InsertTranscriptOutcomes : public InsertTranscript, public ::testing::WithParamInterface<OutcomeCase> {
public:
    using InsertTranscript::captureField;
    using InsertTranscript::desk;
    using InsertTranscript::model;
    using InsertTranscript::ownWindowInFront;
    using InsertTranscript::switchToThirdApplicationAfter;
    void thirdApplicationInFront() { switchTo(desk.launch("com.example.third")); }
};

// In the pasteboard column "avant" is the user's earlier content. "Bonjour" there means the text
// went through the pasteboard, either for a paste whose restore is still to come or as a copy left
// for the user.
OutcomeCase const outcomeCases[] = {
    { "AccessibilityWrite", [](auto& f) { f.captureField(); }, Result::insertedViaAccessibility, std::nullopt,
        InsertionDiagnosticResult::confirmedInserted, Told::statusMessage, "Bonjour", "avant" },
    { "Typing",
        [](auto& f) {
            f.captureField();
            // With a captured field but live insertion ruled out, the text is typed. The result is
            // still pasted; only the untouched "avant" on the pasteboard tells this row from a
            // real paste.
            f.model->insertion().liveInsertionUnavailable = true;
        },
        Result::pasted, std::nullopt, InsertionDiagnosticResult::unknown, Told::statusMessage, "Bonjour", "avant" },
    { "Paste",
        [](auto& f) {
            // Only the application is named and no field is captured, so there is nothing to write
            // into directly and the text goes by paste.
            f.model->dictation().targetApplication = FocusedApplication { "Éditeur", "com.example.editor" };
        },
        Result::pasted, std::nullopt, InsertionDiagnosticResult::unknown, Told::statusMessage, "Bonjour", "Bonjour" },
    { "QuietPaste", [](auto&) {}, Result::pasted, std::nullopt, InsertionDiagnosticResult::unknown, Told::nothing,
        "Bonjour", "Bonjour", false },
    { "OwnWindowInFrontReactivatesTheTarget",
        [](auto& f) {
            f.captureField();
            f.ownWindowInFront();
        },
        Result::insertedViaAccessibility, std::nullopt, InsertionDiagnosticResult::confirmedInserted,
        Told::statusMessage, "Bonjour", "avant" },
    { "CopiedWithoutAccessibility", [](auto& f) { f.desk.fields.setTrusted(false); }, Result::copiedNeedsAccessibility,
        "permission_accessibility", InsertionDiagnosticResult::notInserted, Told::accessibilityOffer, "", "Bonjour" },
    { "InserterFailed", [](auto& f) { f.desk.keyboard.failCreationAfter(0); }, Result::failed, "insertion",
        InsertionDiagnosticResult::notInserted, Told::recoveryMessage, "", "avant" },
    { "StaleTargetBeforeWriting",
        [](auto& f) {
            f.captureField("Salut");
            // The field was captured in the editor, but another application is now in front. The
            // text must not reach either one, so the field keeps "Salut" and the transcript is
            // only copied.
            f.thirdApplicationInFront();
        },
        Result::copiedStaleTarget, "insertion", std::nullopt, Told::recoveryMessage, "Salut", "Bonjour" },
    { "StaleTargetAtThePasteCheck",
        [](auto& f) {
            f.model->dictation().targetApplication = FocusedApplication { "Éditeur", "com.example.editor" };
            f.ownWindowInFront();
            f.desk.workspace.setActivationDelay(std::nullopt);
            // The editor never comes forward here, and a wait for activation gives up after 450
            // ms, as the reactivation rows show. At 200 ms the third application arrives inside
            // that wait.
            f.switchToThirdApplicationAfter(200ms);
        },
        Result::copiedStaleTarget, "insertion", std::nullopt, Told::recoveryMessage, "", "Bonjour" },
    { "StaleTargetAtTheSecondPasteCheck",
        [](auto& f) {
            f.model->dictation().targetApplication = FocusedApplication { "Éditeur", "com.example.editor" };
            f.ownWindowInFront();
            f.desk.workspace.setActivationDelay(std::nullopt);
            // At 700 ms the third application arrives after the 450 ms wait has run out, so a
            // single check at the end of the wait would miss it.
            f.switchToThirdApplicationAfter(700ms);
        },
        Result::copiedStaleTarget, "insertion", std::nullopt, Told::recoveryMessage, "", "Bonjour" },
};

TEST_P(InsertTranscriptOutcomes, RecordsAndTellsItsOutcome)
{
    auto const& row = GetParam();
    row.arrange(*this);
    // Resolved before inserting, because the insertion forgets the captured field and may change
    // which application is in front.
    auto const target = model->insertion().resolvedTargetApplication();
    model->dictation().transcript = std::string("Bonjour");

    EXPECT_EQ(insertTranscript(row.reportSuccess), row.result);

    // The expected status comes from the same function the application uses, so the test pins
    // which message is chosen and not its wording.
    auto const status = makeDictationInsertionStatus(row.result, target);
    EXPECT_EQ(*model->insertion().insertionStatus, status);
    auto const stored = events();
    // Stops the test before the first element is read from an empty list.
    ASSERT_GE(stored.size(), 1U);
    EXPECT_EQ(stored[0].kind, LocalUsageEvent::Kind::insertion);
    EXPECT_EQ(stored[0].outcome, std::string(rawValue(row.result)));
    EXPECT_EQ(stored[0].applicationBundleIdentifier, target ? target->bundleIdentifier : std::nullopt);
    // The insertion event comes first and the error event second, so the position in the list
    // matters as well as the count.
    if (row.errorEvent) {
        ASSERT_EQ(stored.size(), 2U);
        EXPECT_EQ(stored[1].kind, LocalUsageEvent::Kind::error);
        EXPECT_EQ(stored[1].outcome, *row.errorEvent);
    } else {
        EXPECT_EQ(stored.size(), 1U);
    }
    if (row.diagnostic) {
        ASSERT_EQ(model->insertion().insertionDiagnostics->size(), 1U);
        EXPECT_EQ(model->insertion().insertionDiagnostics->front().result, *row.diagnostic);
        EXPECT_EQ(model->insertion().insertionDiagnostics->front().application, target);
    } else {
        EXPECT_TRUE(model->insertion().insertionDiagnostics->empty());
    }
    switch (row.told) {
    case Told::statusMessage:
        EXPECT_EQ(*model->authorizationMessage, status.message);
        break;
    case Told::recoveryMessage:
        EXPECT_EQ(*model->authorizationMessage, status.recoveryMessage);
        break;
    case Told::accessibilityOffer:
        // The permission prompt takes the place of the message, so both must not appear together.
        EXPECT_EQ(*model->authorizationMessage, std::nullopt);
        ASSERT_TRUE(model->permissionPrompt->has_value());
        EXPECT_EQ((*model->permissionPrompt)->permission, MacPermission::accessibility);
        break;
    case Told::nothing:
        EXPECT_EQ(*model->authorizationMessage, std::nullopt);
        break;
    }
    EXPECT_EQ(desk.fieldText(), row.fieldText);
    // Read before any more time passes: a later restore would replace a pasted "Bonjour" with
    // "avant".
    EXPECT_EQ(desk.copied(), row.pasteboardText);
    EXPECT_EQ(model->insertion().focusedTextTarget, nullptr) << "the captured field is forgotten";
}

INSTANTIATE_TEST_SUITE_P(Insertion, InsertTranscriptOutcomes, ::testing::ValuesIn(outcomeCases),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(InsertTranscript, AnEmptyTranscriptChangesNothing)
{
    captureField();
    auto const status = *model->insertion().insertionStatus;
    EXPECT_EQ(insertTranscript(true), std::nullopt);
    // Unlike a completed insertion, an empty transcript keeps the captured field, so the target is
    // still there for a later attempt.
    EXPECT_NE(model->insertion().focusedTextTarget, nullptr);
    EXPECT_EQ(*model->insertion().insertionStatus, status);
    EXPECT_TRUE(events().empty());
}

// An empty activationDelay means that the application never comes to the front. The waited value
// is simulated time, so it can be compared exactly.
struct ReactivationCase {
    char const* name;
    std::optional<std::chrono::milliseconds> activationDelay;
    bool inFront;
    std::chrono::milliseconds waited;
};

class InsertTranscriptReactivation : public InsertTranscript,
                                     public ::testing::WithParamInterface<ReactivationCase> { };

TEST_P(InsertTranscriptReactivation, WaitsForTheActivationWithinItsBound)
{
    auto const& row = GetParam();
    ownWindowInFront();
    desk.workspace.setActivationDelay(row.activationDelay);
    auto const start = clock_.uptime();

    ActivationWait wait { executor_ };
    std::optional<bool> inFront;
    model->insertion().reactivateApplication(editorApplication(), wait, [&inFront](bool front) { inFront = front; });
    // Steps of 1 ms make the measured wait exact to the millisecond. The loop also ends when
    // nothing is pending any more, so a wait that drops its callback fails the test instead of
    // hanging it.
    while (!inFront && wait.isPending()) {
        executor_.advance(1ms);
    }
    // An unanswered wait leaves inFront empty, which is not equal to false. The row that never
    // activates therefore needs an explicit negative answer.
    EXPECT_EQ(inFront, row.inFront);
    EXPECT_EQ(clock_.uptime() - start, row.waited);
    // One request is enough for the whole wait, even when the activation never comes.
    EXPECT_EQ(desk.editor->activateRequests(), 1);
}

// A success is reported as soon as it happens, at 0 or 300 ms; without one the answer comes at 450
// ms.
INSTANTIATE_TEST_SUITE_P(Insertion, InsertTranscriptReactivation,
    ::testing::Values(ReactivationCase { "AtOnce", 0ms, true, 0ms },
        ReactivationCase { "After300ms", 300ms, true, 300ms },
        ReactivationCase { "Never", std::nullopt, false, 450ms }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(InsertTranscript, TheAccessibilityOfferIsMadeOnce)
{
    desk.fields.setTrusted(false);
    model->dictation().transcript = std::string("Bonjour");
    EXPECT_EQ(insertTranscript(false), Result::copiedNeedsAccessibility);
    EXPECT_TRUE(model->permissionPrompt->has_value());
    // The offer is remembered in the stored defaults, not in the prompt, so dismissing the prompt
    // below does not bring it back.
    EXPECT_EQ(defaults_.boolForKey("orvalin.accessibility-offered"), true);

    model->permissionPrompt = std::nullopt;
    EXPECT_EQ(insertTranscript(false), Result::copiedNeedsAccessibility);
    EXPECT_FALSE(model->permissionPrompt->has_value());
    // The second time the user still learns what to do, through the recovery message instead of
    // the prompt.
    EXPECT_EQ(*model->authorizationMessage, model->insertion().insertionStatus->recoveryMessage);
}

TEST_F(InsertTranscript, TypingThatStopsPartWayPastesOnlyTheRest)
{
    captureField("Note");
    model->insertion().liveInsertionUnavailable = true;
    // The first chunk's two events are made, the second chunk's key-down is not; the paste's events are.
    desk.keyboard.failCreationAfter(2, 1);
    // After "Note" the fitted text gains a leading space and is 31 characters long. The first
    // chunk types 20 of them, the space and "a" to "s", which leaves the 11 characters
    // "tuvwxyz0123" for the paste. Pasting the whole text again would double the typed part.
    model->dictation().transcript = std::string("abcdefghijklmnopqrstuvwxyz0123");

    EXPECT_EQ(insertTranscript(false), Result::pasted);
    EXPECT_EQ(desk.fieldText(), "Note abcdefghijklmnopqrstuvwxyz0123");
    EXPECT_EQ(desk.copied(), "tuvwxyz0123") << "the paste carried the untyped rest";
    // The restore is delayed, so the pasteboard holds the rest of the text until time passes and
    // only then the user's own content.
    executor_.advance(1s);
    EXPECT_EQ(desk.copied(), "avant");
}

TEST_F(InsertTranscript, ThePasteIntoACapturedFieldCarriesTheFittedText)
{
    captureField("Salut");
    model->insertion().liveInsertionUnavailable = true;
    desk.keyboard.failCreationAfter(0, 2); // typing's first chunk cannot be made
    model->dictation().transcript = std::string("Bonjour");

    EXPECT_EQ(insertTranscript(false), Result::pasted);
    // Nothing was typed before the paste took over, so the space after "Salut" can only come from
    // the pasted text. Pasting the raw transcript would give "SalutBonjour".
    EXPECT_EQ(desk.fieldText(), "Salut Bonjour");
}

TEST_F(InsertTranscript, AnInserterCopyForAStaleTargetRecordsNotInserted)
{
    // Called directly with a stale-target result. The stale rows of outcomeCases leave no
    // diagnostic, whereas an outcome that arrives this way must record one.
    model->insertion().finishInsertion(Result::copiedStaleTarget, editorApplication(), false);
    ASSERT_EQ(model->insertion().insertionDiagnostics->size(), 1U);
    EXPECT_EQ(model->insertion().insertionDiagnostics->front().result, InsertionDiagnosticResult::notInserted);
    EXPECT_EQ(events().back().outcome, "insertion");
    EXPECT_EQ(*model->authorizationMessage, model->insertion().insertionStatus->recoveryMessage);
}

TEST_F(InsertTranscript, APasteTheTargetNeverReadIsRecordedAsNotInsertedOnceTheUserContentIsBack)
{
    desk.keyboard.detachPasteboard(); // the editor does not read what the keystroke offers
    auto const fetches = desk.pasteboard.reportFetches();
    model->dictation().targetApplication = editorApplication();
    model->dictation().transcript = std::string("Bonjour");
    // The first answer is pasted, because the keystroke was posted and nothing yet shows that the
    // editor ignored it.
    ASSERT_EQ(insertTranscript(false), Result::pasted);
    // The history entry has to exist before time advances, since the late verdict rewrites its
    // result from "pasted" to "failed".
    ASSERT_TRUE(model->library().appendHistory(std::string("pasted"), std::nullopt));

    // The limit passes without the content being fetched. That ends the wait, brings back the
    // user's content and turns the insertion into a failure.
    executor_.advance(UniversalTextInserter::unfetchedRestoreLimit);
    EXPECT_EQ(desk.copied(), "avant");
    auto const& entry = model->library().history->front();
    EXPECT_EQ(entry.insertionResult, "failed");
    EXPECT_TRUE(entry.isFailure()) << "offered for recovery";
    EXPECT_EQ(*model->authorizationMessage, entry.failureMessage);
}

TEST_F(InsertTranscript, The2001stUsageEventDropsTheOldest)
{
    std::vector<LocalUsageEvent> full;
    // Fills the store to its limit of 2000. The events share their kind and date, so only the ids
    // can show which one was dropped.
    for (int i = 0; i < 2000; ++i) {
        full.push_back(LocalUsageEvent::make(LocalUsageEvent::Kind::dictationStarted, startDate()));
    }
    model->usageStore.saveEvents(full);

    model->insertion().recordInsertionEvent(Result::pasted, editorApplication());

    auto const stored = events();
    ASSERT_EQ(stored.size(), 2000U);
    // Of 2001 events the first, full[0], is gone, so full[1] now leads and the new insertion event
    // closes the list.
    EXPECT_EQ(stored.front().id, full[1].id);
    EXPECT_EQ(stored.back().kind, LocalUsageEvent::Kind::insertion);
}

TEST_F(InsertTranscript, TheSnippetMarkupIsTheNewestExpansion)
{
    EXPECT_EQ(model->insertion().lastSnippetMarkup(), std::nullopt);
    // The newest correction is a hesitation, so the search must skip it and return the later of
    // the two expansions, not the first one.
    model->insertion().appliedCorrections = std::vector<AppliedDictationCorrection> {
        { DictationCorrectionKind::snippetExpansion, "sig", "**Anne**", 1 },
        { DictationCorrectionKind::snippetExpansion, "adr", "*Paris*", 1 },
        { DictationCorrectionKind::hesitation, "euh", "", 1 },
    };
    EXPECT_EQ(model->insertion().lastSnippetMarkup(), "*Paris*");
}

TEST_F(InsertTranscript, ClearingTheTargetResetsTheDictationInsertionState)
{
    captureField();
    // The context is read through the captured target, so the capture above has to come first.
    model->dictation().focusedTextContext = model->insertion().focusedTextTarget->context;
    model->insertion().liveInsertedText = "déjà";
    model->insertion().pendingPressReturn = true;
    model->insertion().liveInsertionUnavailable = true;
    // Set to keyboard because the reset value is accessibility; starting from accessibility would
    // prove nothing. The other fields likewise start from values that differ from their cleared
    // state.
    model->insertion().liveInsertionMethod = LiveInsertionMethod::keyboard;
    model->dictation().pendingCommandContent = "contenu";
    model->dictation().commandModeArmed = true;

    model->insertion().clearInsertionTarget();

    EXPECT_EQ(model->insertion().focusedTextTarget, nullptr);
    EXPECT_EQ(*model->dictation().focusedTextContext, std::nullopt);
    EXPECT_EQ(model->insertion().liveInsertedText, "");
    EXPECT_FALSE(*model->insertion().pendingPressReturn);
    EXPECT_FALSE(model->insertion().liveInsertionUnavailable);
    EXPECT_EQ(model->insertion().liveInsertionMethod, LiveInsertionMethod::accessibility);
    // Clearing reaches beyond the insertion state: a pending command and its armed mode are
    // dropped as well, so neither carries over into the next dictation.
    EXPECT_EQ(model->dictation().pendingCommandContent, "");
    EXPECT_FALSE(*model->dictation().commandModeArmed);
}

// One row for choosing the target while the own window is in front; targetApplication is what the
// dictation had noted, if anything.
struct TargetCase {
    char const* name;
    std::optional<FocusedApplication> targetApplication;
    bool editorTracked; // the tracker saw the editor in front before the own window
    std::optional<FocusedApplication> resolved;
};

class InsertTranscriptTarget : public InsertTranscript, public ::testing::WithParamInterface<TargetCase> { };

TEST_P(InsertTranscriptTarget, ResolvesTheApplicationAnInsertionGoesTo)
{
    auto const& row = GetParam();
    if (!row.editorTracked) {
        // Dropped before the own window comes forward, so nothing remembers that the editor was in
        // front.
        model->applicationTracker = nullptr;
    }
    ownWindowInFront();
    model->dictation().targetApplication = row.targetApplication;
    EXPECT_EQ(model->insertion().resolvedTargetApplication(), row.resolved);
}

FocusedApplication const notesApplication { "Notes", "com.example.notes" };
FocusedApplication const editorApp { "Éditeur", "com.example.editor" };
// Must match the name and bundle identifier of the simulated own application, because the last row
// expects it as the front application.
FocusedApplication const ownApp { "Orvalin", "com.orvalin.desktop" };

// A noted external application wins. The own application as target counts the same as no target,
// and both fall back to the tracked editor. Only without a tracker does the front application
// remain, even though it is the own one.
INSTANTIATE_TEST_SUITE_P(Insertion, InsertTranscriptTarget,
    ::testing::Values(TargetCase { "TheCapturedTarget", notesApplication, true, notesApplication },
        TargetCase { "OwnTargetGoesToTheLastExternalApplication", ownApp, true, editorApp },
        TargetCase { "NoTargetGoesToTheLastExternalApplication", std::nullopt, true, editorApp },
        TargetCase { "NothingTrackedKeepsTheFrontApplication", std::nullopt, false, ownApp }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
