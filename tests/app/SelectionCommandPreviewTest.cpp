/*
 * Drives the path of a text command from a captured field to its confirmed result, on a simulated
 * desktop and a loopback backend. A command takes its text from the selection, the dictated text
 * or the whole field, sends it to the service, and holds the answer as a preview; a separate
 * confirmation then writes it back, or copies it when the field no longer fits. The order matters
 * in each test: focus a field, capture it, run the command, let the request finish, then confirm
 * or dismiss. Model, field, pasteboard and usage events are checked between those steps.
 */
#include "account/AccountModelFixture.hpp"

#include "account/AccountState.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/ExternalTextCommand.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/events/SimulatedSyntheticKeyboard.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "platform/text/DateFormats.hpp"
#include "support/TemporaryFolder.hpp"
#include "system/FocusedTextTarget.hpp"

#include <fstream>

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using Phase = DictationStatus::Phase;
using accessibility::Range;
using accessibility::SimulatedElementSpec;

// The notice shown when a preview is ready. It is compared as a whole, so the accents and the
// typographic apostrophe count.
constexpr char const* previewReadyText = "Aperçu prêt. Vérifiez-le puis confirmez l’insertion.";

// A signed-in model on a simulated desktop whose editor, in front, has the field the test shapes; the AI service is
// the loopback backend.
class SelectionCommandPreviewTest : public AccountModelTest {
protected:
    // The simulated desktop members are already built when this body runs, since members are
    // initialised before it, so the model can be given them here. Tests start with a stored
    // session, a known polished answer and an empty pasteboard.
    SelectionCommandPreviewTest()
    {
        storeSession({ "access-backend-secret", "refresh-backend-secret", "ana@orvalin.test" });
        // Must be the same access token as in the stored session, so that the backend takes the
        // model's requests.
        peers.backend.acceptToken("access-backend-secret");
        peers.backend.setPolishedText("Résultat.");
        model->account().accountEmail = std::string("ana@orvalin.test");
        model->insertion().desktop.emplace(workspace, fields, keyboard);
        model->pasteboard().clearContents();
    }

    // C++ runs this body first, then destroys the fixture's own members, and only then the base
    // class with the model. Clearing the model's links here is therefore the last moment at which
    // the simulated desktop still exists.
    ~SelectionCommandPreviewTest() override
    {
        // The targets and the desktop refer to this fixture's simulated desktop, which goes before the model.
        model->insertion().focusedTextTarget = nullptr;
        // Still set when a test ends with a preview that was neither confirmed nor dismissed.
        model->insertion().pendingSelectionCommandTarget = nullptr;
        model->insertion().desktop.reset();
        model->insertion().insertionDesktop = nullptr;
    }

    // Adds a new element to the editor, gives it the focus and brings the editor to the front.
    // Each call makes another element, so a test can focus a fresh field for each row; the
    // returned handle reads that field's state later, even after the focus has moved on.
    accessibility::Element focusField(SimulatedElementSpec spec)
    {
        auto const element = fields.addElement(editor->processIdentifier(), std::move(spec));
        fields.focus(editor->processIdentifier(), element);
        workspace.activate(editor);
        // Runs what the activation queued, so the editor is settled in front before anything is
        // captured.
        executor.runUntilIdle();
        return element;
    }

    // What the start of a dictation captures.
    void captureField()
    {
        auto target = FocusedTextTarget::captureFocusedField(*model->insertion().desktop);
        // A failed ASSERT leaves only this helper, not the calling test; it also requires the
        // helper to return void.
        ASSERT_TRUE(target);
        model->dictation().focusedTextContext = target->context;
        model->dictation().targetApplication = target->context.application;
        // Comes last because the two lines above still read the context through `target`, which is
        // empty after the move.
        model->insertion().focusedTextTarget = std::move(target);
    }

    // A preview of `command` on a field holding `text` with `selection`, ready to confirm.
    accessibility::Element previewOn(
        std::string text, Range selection, ExternalTextCommand command, bool valueSettable = true)
    {
        // Takes the full route in one call: focus, capture, run, wait. It sets no dictated text,
        // so the command works on the selection, or on the whole field when the selection is only
        // a caret. It does not check that a preview came out, which lets the failure test use it
        // too.
        auto spec = SimulatedElementSpec::textField(std::move(text), selection);
        spec.valueSettable = valueSettable;
        auto const element = focusField(std::move(spec));
        captureField();
        model->insertion().runExternalTextCommand(std::move(command));
        finish();
        return element;
    }

    // Runs the executor until the model's transform tasks have ended. Before this call a command
    // has only begun, and there is no preview to look at.
    void finish() { syncWait(executor, model->insertion().transformTasksIdle()); }
    // Returns the polish requests of the whole test so far, oldest first, so index 0 is the first
    // one sent and a count includes those of earlier rows.
    std::vector<RecordedRequest> polishRequests() { return requestsTo(peers.backend, "/api/polish"); }
    // A field without a value reads as empty text, so the two cases look alike here.
    std::string fieldText(accessibility::Element element) { return fields.state(element).value.value_or(""); }

    // Flattens the stored usage events to "kind:outcome" in stored order, so that one comparison
    // checks kinds, outcomes, order and number. An event without an outcome ends in a bare colon.
    std::vector<std::string> eventNames()
    {
        std::vector<std::string> names;
        for (auto const& event : model->usageStore.loadEvents()) {
            names.push_back(std::string(rawValue(event.kind)) + ":" + event.outcome.value_or(""));
        }
        return names;
    }

    static ExternalTextCommand customCommand(std::string instruction)
    {
        return { ExternalTextCommand::Custom { std::move(instruction) } };
    }

    // The order of these members is needed: the keyboard takes the workspace and the fields, and
    // the editor is launched through the workspace, so each must be declared after what it uses.
    // They are destroyed in reverse order.
    appkit::SimulatedWorkspace workspace { executor };
    accessibility::SimulatedAccessibility fields;
    events::SimulatedSyntheticKeyboard keyboard { workspace, fields };
    events::SimulatedKeyboardLayouts layouts;
    NotificationCenter notifications;
    // Launched during member initialisation, so its process identifier is ready for the first
    // focusField.
    std::shared_ptr<appkit::SimulatedApplication> editor
        = workspace.launch({ "com.example.editor", "Editor", appkit::ApplicationActivationPolicy::regular });
};

// Checks the order in which content is looked for: a selection first, then dictated text that is
// not blank, then the whole field, and otherwise nothing. The hint is checked on the same rows, so
// what the user is told must match what the command would take.
TEST_F(SelectionCommandPreviewTest, ContentAndHintFollowTheFirstThatApplies)
{
    struct ScopeRow {
        char const* name;
        std::optional<std::string> field; // none: nothing captured
        Range selection;
        std::string dictated;
        std::optional<CommandScope> scope;
        std::string text;
        std::string hint;
    };
    // Longer than what a capture keeps of a field. An incomplete text must not count as the
    // field's content, because writing the result back would replace the part that was left out.
    std::string const longText(600, 'a');
    // The first row offers all three sources: { 3, 4 } means offset 3, length 4, so "deux" wins
    // over "dicté" and over the field. In the third row the dictated text is a single space, which
    // counts as none, and the field is taken with its outer spaces kept.
    ScopeRow const rows[] {
        { "selection wins over dictated text", "un deux trois", { 3, 4 }, "dicté", CommandScope::selection, "deux",
            "Commande sur la sélection : un aperçu sera demandé avant toute écriture." },
        { "dictated text, trimmed", "un deux", { 2, 0 }, "  dicté \n", CommandScope::dictation, "dicté",
            "Commande sur le texte dicté : un aperçu sera demandé avant toute écriture." },
        { "whole field, untrimmed", " un deux ", { 3, 0 }, " ", CommandScope::field, " un deux ",
            "Commande sur le contenu du champ : un aperçu sera demandé avant toute écriture." },
        { "field not fully captured", longText, { 600, 0 }, "", std::nullopt, "",
            "Instruction libre détectée : le texte sera généré dans un aperçu local." },
        { "blank field", " \n ", { 1, 0 }, "", std::nullopt, "",
            "Instruction libre détectée : le texte sera généré dans un aperçu local." },
        { "nothing captured", std::nullopt, {}, "", std::nullopt, "",
            "Instruction libre détectée : le texte sera généré dans un aperçu local." },
    };
    for (auto const& row : rows) {
        // Without this the last row, which captures nothing, would still find the field of the row
        // before it.
        model->insertion().clearInsertionTarget();
        if (row.field) {
            focusField(SimulatedElementSpec::textField(*row.field, row.selection));
            captureField();
        }
        // Set after clearInsertionTarget, which empties the pending content as well.
        model->dictation().pendingCommandContent = row.dictated;
        auto const content = model->insertion().resolveCommandContent();
        EXPECT_EQ(content ? std::optional(content->scope) : std::nullopt, row.scope) << row.name;
        if (content) {
            EXPECT_EQ(content->text, row.text) << row.name;
            // Selection and field content carry the target they were read from; dictated text has
            // none of its own.
            EXPECT_EQ(content->target == nullptr, row.scope == CommandScope::dictation) << row.name;
        }
        // The hint gets the dictated text as an argument and must be right also for rows without
        // content, where it announces a free instruction instead.
        EXPECT_EQ(model->insertion().commandScopeHint(row.dictated), row.hint) << row.name;
    }
}

// Follows one command from start to end and checks the state at three moments: while the request
// is pending, with the preview ready, and after the confirmation. Dictated text is pending too, so
// the request also shows that the selection wins.
TEST_F(SelectionCommandPreviewTest, SelectionPreviewIsWrittenOnlyWhenConfirmed)
{
    auto const field = focusField(SimulatedElementSpec::textField("Bonjour le monde.", { 8, 8 }));
    captureField();
    model->dictation().pendingCommandContent = "dicté aussi";
    model->insertion().runExternalTextCommand({ ExternalTextCommand::Concise {} });
    // Read before the executor runs again: the busy flag and the finalizing phase are set by the
    // call itself, not by the answer.
    EXPECT_TRUE(*model->insertion().isTransforming);
    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::phase(Phase::finalizing));
    finish();

    auto const body = nlohmann::json::parse(polishRequests().at(0).body);
    EXPECT_EQ(body["text"], "le monde");
    EXPECT_EQ(body["action"], "concise");
    // A built-in command is named by its action alone; only a custom one sends an instruction
    // text.
    EXPECT_FALSE(body.contains("instruction"));
    ASSERT_TRUE(model->insertion().selectionCommandPreview->has_value());
    auto const preview = **model->insertion().selectionCommandPreview;
    EXPECT_EQ(preview.original, "le monde");
    EXPECT_EQ(preview.result, "Résultat.");
    // For a built-in command the preview holds the action's name as its instruction; for a custom
    // one it holds the user's text, "corrige" in the field test.
    EXPECT_EQ(preview.instruction, "concise");
    EXPECT_EQ(preview.scope, CommandScope::selection);
    // The test clock has not been advanced since the answer, so the expiry can be compared
    // exactly.
    EXPECT_EQ(preview.expiresAt, clock.now() + 10min);
    EXPECT_EQ(*model->dictation().transcript, "Résultat.");
    EXPECT_EQ(*model->authorizationMessage, std::optional<std::string>(previewReadyText));
    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::phase(Phase::idle));
    EXPECT_FALSE(*model->insertion().isTransforming);
    EXPECT_EQ(fieldText(field), "Bonjour le monde.") << "nothing is written before the confirmation";
    EXPECT_EQ(eventNames(), std::vector<std::string> { "commandPreview:ready" });

    model->insertion().confirmSelectionCommandPreview();
    // Offset 8, length 8 covers "le monde", so "Bonjour " and the final full stop stay. The result
    // brings its own full stop, hence two at the end.
    EXPECT_EQ(fieldText(field), "Bonjour Résultat..");
    EXPECT_EQ(model->insertion().insertionStatus->outcome, DictationInsertionOutcome::inserted);
    EXPECT_EQ(*model->authorizationMessage, std::optional<std::string>("Transcription insérée dans Editor"));
    ASSERT_FALSE(model->library().history->empty());
    EXPECT_EQ(model->library().history->front().text, "Résultat.");
    EXPECT_EQ(
        model->library().history->front().insertionResult, std::optional<std::string>("insertedViaAccessibility"));
    // Confirming adds two events after the preview's own: one for the applied command and one for
    // the insertion, both with the same outcome.
    EXPECT_EQ(eventNames(),
        (std::vector<std::string> {
            "commandPreview:ready", "commandApplied:insertedViaAccessibility", "insertion:insertedViaAccessibility" }));
    EXPECT_EQ(model->usageStore.loadEvents().back().applicationBundleIdentifier,
        std::optional<std::string>("com.example.editor"));
    // A confirmation uses up the preview, both targets and the pending dictated text, so a second
    // one would find nothing left to write.
    EXPECT_FALSE(model->insertion().selectionCommandPreview->has_value());
    EXPECT_FALSE(model->insertion().pendingSelectionCommandTarget);
    EXPECT_FALSE(model->insertion().focusedTextTarget);
    EXPECT_EQ(model->dictation().pendingCommandContent, "");
}

// Pins the limit of the preview's life to the second. At exactly ten minutes the confirmation
// still writes "un Résultat."; one second later it leaves "un deux" and shows the expiry message.
// Either way the preview and its target are gone, so an expired preview cannot be tried again.
TEST_F(SelectionCommandPreviewTest, ConfirmationIsRefusedOnceThePreviewExpired)
{
    struct ExpiryRow {
        char const* name;
        std::chrono::seconds after;
        bool written;
    };
    ExpiryRow const rows[] {
        { "exactly at expiresAt", 10min, true },
        { "one second late", 10min + 1s, false },
    };
    for (auto const& row : rows) {
        // The rows share one model, so a message left by an earlier row could otherwise be taken
        // for this row's.
        model->authorizationMessage = std::nullopt;
        auto const field = previewOn("un deux", { 3, 4 }, { ExternalTextCommand::Email {} });
        ASSERT_TRUE(model->insertion().selectionCommandPreview->has_value()) << row.name;
        clock.advance(row.after);
        model->insertion().confirmSelectionCommandPreview();
        EXPECT_EQ(fieldText(field), row.written ? "un Résultat." : "un deux") << row.name;
        if (!row.written) {
            EXPECT_EQ(
                *model->authorizationMessage, std::optional<std::string>("Cet aperçu a expiré. Relancez la commande."))
                << row.name;
        }
        EXPECT_FALSE(model->insertion().selectionCommandPreview->has_value()) << row.name;
        EXPECT_FALSE(model->insertion().pendingSelectionCommandTarget) << row.name;
    }
}

// A result may go into the field only if the editor is still in front and the selection is still
// the captured one. If either has changed, the text goes to the pasteboard for the user to paste,
// and the field stays as it was.
TEST_F(SelectionCommandPreviewTest, MovedSelectionOrFocusOnlyCopiesTheResult)
{
    auto const other = workspace.launch({ "com.example.other", "Other", appkit::ApplicationActivationPolicy::regular });
    struct MovedRow {
        char const* name;
        std::function<void(accessibility::Element)> move;
    };
    // The first row changes only the selection and the second only the front application, so each
    // condition is tested by itself. previewOn brings the editor back to the front at the start of
    // each row.
    MovedRow const rows[] {
        { "caret moved in the same field",
            [&](auto field) {
                fields.state(field).selection = { 0, 0 };
            } },
        { "another application in front", [&](auto) { workspace.activate(other); } },
    };
    for (auto const& row : rows) {
        auto const field = previewOn("un deux", { 3, 4 }, { ExternalTextCommand::Summarize {} });
        // The previous row left "Résultat." on the pasteboard; cleared here, the text found below
        // can only come from this confirmation.
        model->pasteboard().clearContents();
        row.move(field);
        executor.runUntilIdle();
        model->insertion().confirmSelectionCommandPreview();

        EXPECT_EQ(fieldText(field), "un deux") << row.name;
        EXPECT_EQ(model->pasteboard().string(), std::optional<std::string>("Résultat.")) << row.name;
        EXPECT_EQ(model->insertion().insertionStatus->outcome, DictationInsertionOutcome::copiedForManualPaste)
            << row.name;
        // The user sees the recovery message of the insertion status itself, so the two cannot say
        // different things.
        EXPECT_EQ(*model->authorizationMessage, model->insertion().insertionStatus->recoveryMessage) << row.name;
        EXPECT_FALSE(model->insertion().selectionCommandPreview->has_value()) << row.name;
    }
}

// When the field refuses a direct write of its selection, the result is put on the pasteboard and
// pasted with simulated keys, and the user's own pasteboard content comes back after a delay. This
// is the test that sets up a real inserter; the others leave insertionDesktop alone.
TEST_F(SelectionCommandPreviewTest, RefusedSelectionWriteIsPastedAndThePasteboardPutBack)
{
    auto& pasteboard = model->pasteboard();
    // Links the simulated keyboard to the same pasteboard the inserter writes to, so that a paste
    // keystroke puts that text into the focused field.
    keyboard.attachPasteboard(pasteboard, layouts);
    model->insertion().insertionDesktop = std::make_shared<InsertionDesktop>(InsertionDesktop {
        *model->insertion().desktop,
        UniversalTextInserter::create({ pasteboard, workspace, fields, keyboard, layouts, executor, notifications }) });

    auto spec = SimulatedElementSpec::textField("un deux", { 3, 4 });
    // The selection can still be read, so the command runs as usual; only writing it through
    // accessibility is refused.
    spec.selectedTextSettable = false;
    auto const field = focusField(std::move(spec));
    captureField();
    model->insertion().runExternalTextCommand({ ExternalTextCommand::Concise {} });
    finish();
    pasteboard.clearContents();
    // Stands for something the user copied while reading the preview. It must be there before the
    // confirmation, as the inserter restores what it finds at that moment.
    pasteboard.setString("avant");
    model->insertion().confirmSelectionCommandPreview();

    EXPECT_EQ(fieldText(field), "un Résultat.");
    EXPECT_EQ(model->library().history->front().insertionResult, std::optional<std::string>("pasted"));
    EXPECT_EQ(pasteboard.string(), std::optional<std::string>("Résultat.")) << "the result goes by the pasteboard";
    // The restore waits on the executor, so the result is still on the pasteboard until the test's
    // time has moved on by this delay.
    executor.advance(UniversalTextInserter::restoreDelay);
    EXPECT_EQ(pasteboard.string(), std::optional<std::string>("avant"));
}

// With a bare caret and no dictated text, the command covers the whole field. The confirmation
// then replaces the entire value and does not insert at the caret; if the value cannot be set, the
// text is copied and the field is left alone.
TEST_F(SelectionCommandPreviewTest, FieldScopeReplacesTheWholeValueOrCopiesWhenRefused)
{
    struct FieldRow {
        char const* name;
        bool valueSettable;
        std::string fieldAfter;
        std::string resultName;
        std::optional<std::string> pasteboard;
    };
    // The caret at offset 6 stands between the two words, yet the first row ends with "Résultat."
    // alone. That row expects an empty pasteboard, since a direct write does not pass through it.
    FieldRow const rows[] {
        { "value settable", true, "Résultat.", "insertedViaAccessibility", std::nullopt },
        { "value not settable", false, "avant après", "copiedStaleTarget", "Résultat." },
    };
    for (auto const& row : rows) {
        model->pasteboard().clearContents();
        model->library().history = std::vector<Transcript> {}; // the history skips a text equal to its newest entry
        auto const field = previewOn("avant après", { 6, 0 }, customCommand("corrige"), row.valueSettable);
        ASSERT_EQ((*model->insertion().selectionCommandPreview)->scope, CommandScope::field) << row.name;
        EXPECT_EQ((*model->insertion().selectionCommandPreview)->instruction, "corrige") << row.name;
        model->insertion().confirmSelectionCommandPreview();

        EXPECT_EQ(fieldText(field), row.fieldAfter) << row.name;
        EXPECT_EQ(model->pasteboard().string(), row.pasteboard) << row.name;
        EXPECT_EQ(model->library().history->front().insertionResult, std::optional(row.resultName)) << row.name;
        // On failure the two records differ: the history keeps "copiedStaleTarget", while the last
        // usage event has the outcome "insertion".
        EXPECT_EQ(model->usageStore.loadEvents().back().outcome,
            row.valueSettable ? std::optional<std::string>("insertedViaAccessibility")
                              : std::optional<std::string>("insertion"))
            << row.name << ": a text that did not go in records an insertion error";
    }
}

// Dictated text can supply the content but not a place to write the result. Without a captured
// field the command fails before any request is sent; with one, the result goes in at the caret.
TEST_F(SelectionCommandPreviewTest, DictatedTextNeedsACapturedFieldToGoBackTo)
{
    model->dictation().pendingCommandContent = "texte dicté";
    model->insertion().runExternalTextCommand({ ExternalTextCommand::Summarize {} });
    finish();
    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::failed("La sélection n’est plus disponible."));
    EXPECT_EQ(model->dictation().pendingCommandContent, "") << "the captured state is forgotten";
    EXPECT_TRUE(polishRequests().empty());

    // "Note : " has seven characters, so the caret at 7 is at the end and the result follows the
    // existing text.
    auto const field = focusField(SimulatedElementSpec::textField("Note : ", { 7, 0 }));
    captureField();
    model->dictation().pendingCommandContent = " texte dicté ";
    model->insertion().runExternalTextCommand({ ExternalTextCommand::Email {} });
    finish();
    // Index 0 is the second command's request, because the first sent none. The text arrives
    // without its outer spaces.
    EXPECT_EQ(nlohmann::json::parse(polishRequests().at(0).body)["text"], "texte dicté");
    EXPECT_EQ((*model->insertion().selectionCommandPreview)->scope, CommandScope::dictation);
    model->insertion().confirmSelectionCommandPreview();
    EXPECT_EQ(fieldText(field), "Note : Résultat.");
}

// Both ways of failing, an error from the service and a refusal by the organisation's policy, must
// end alike: the message in the status and in the notice, no busy flag, no captured field, no
// preview and an unchanged field.
TEST_F(SelectionCommandPreviewTest, FailedRequestForgetsTheCapturedField)
{
    TeamPolicy forbidding;
    // The policy flag speaks of transcription, but it also stops text commands from sending the
    // selection to the service.
    forbidding.disableCloudTranscription = true;
    struct FailureRow {
        char const* name;
        TeamPolicy policy;
        std::string message;
        std::size_t requestsSent;
    };
    FailureRow const rows[] {
        { "service error", {}, "Service saturé.", 1 },
        { "policy forbids sending text", forbidding,
            "La politique de votre organisation interdit d’envoyer du texte hors de cet appareil.", 0 },
    };
    peers.backend.respondWith("/api/polish", 500, R"({"error":"Service saturé."})");
    for (auto const& row : rows) {
        // Requests add up over the rows. The second row starts with one already recorded and must
        // still have one at the end, a difference of 0.
        auto const before = polishRequests().size();
        model->account().teamPolicy = row.policy;
        auto const field = previewOn("un deux", { 3, 4 }, { ExternalTextCommand::Concise {} });
        EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::failed(row.message)) << row.name;
        EXPECT_EQ(*model->authorizationMessage, std::optional(row.message)) << row.name;
        EXPECT_FALSE(*model->insertion().isTransforming) << row.name;
        EXPECT_FALSE(model->insertion().focusedTextTarget) << row.name;
        EXPECT_FALSE(model->insertion().selectionCommandPreview->has_value()) << row.name;
        EXPECT_EQ(polishRequests().size() - before, row.requestsSent) << row.name;
        EXPECT_EQ(fieldText(field), "un deux") << row.name;
    }
}

// An answer that arrives after the user has moved on to another dictation must not touch the new
// one. The request still has to end, or the model would stay busy.
TEST_F(SelectionCommandPreviewTest, LatePreviewOfAnEarlierDictationOnlyEndsTheRequest)
{
    peers.backend.answerLate("/api/polish");
    focusField(SimulatedElementSpec::textField("un deux", { 3, 4 }));
    captureField();
    model->insertion().runExternalTextCommand({ ExternalTextCommand::Concise {} });
    executor.runUntilIdle();
    // Makes sure the request has reached the backend before the generation changes; otherwise the
    // command might be dropped before sending, and no late answer would be tested.
    waitForRequests(peers.backend, "/api/polish");

    // The user cancels and starts a new dictation meanwhile.
    model->dictation().dictationGeneration += 1;
    model->dictation().dictationStatus = DictationStatus::phase(Phase::recording);
    // A preview that was accepted would put "Résultat." here and set the phase back to idle, so
    // these two values show whether the late answer was ignored.
    model->dictation().transcript = std::string("nouvelle dictée");
    peers.backend.server().releaseStalls();
    finish();

    EXPECT_FALSE(*model->insertion().isTransforming);
    EXPECT_EQ(*model->dictation().transcript, "nouvelle dictée");
    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::phase(Phase::recording));
    EXPECT_FALSE(model->insertion().selectionCommandPreview->has_value());
    EXPECT_FALSE(model->insertion().pendingSelectionCommandTarget);
    // A discarded answer does not count as a ready preview, so no event is stored for it.
    EXPECT_TRUE(model->usageStore.loadEvents().empty());
}

// The shortcut needs no dictation before it: it captures the front application's selection itself,
// then takes the same preview route with the transform's instruction. The second half shows that
// it wants a real selection and does not fall back to the whole field.
TEST_F(SelectionCommandPreviewTest, CustomTransformShortcutPreviewsTheOtherApplicationsSelection)
{
    model->library().customTransforms
        = std::vector<CustomTransform> { { UUID::random(), "Poli", "rends poli at main.ts", std::nullopt } };
    auto const id = model->library().customTransforms->front().id;
    // A fresh developer-context snapshot: references in the instruction resolve and the context goes along.
    TemporaryFolder folder;
    model->dictation().developerContextFile = folder / "current.json";
    model->library().developerMode = true;
    model->dictation().developerContextEnabled = true;
    model->dictation().developerCloudContextConsent = true;
    // The creation time comes from the test clock, which makes the snapshot fresh for the model.
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the shortcut reads it. The empty lists need array(), as empty braces would give null.
    std::ofstream(*model->dictation().developerContextFile) << nlohmann::json { { "openFiles", { "src/main.ts" } },
        { "symbols", nlohmann::json::array() }, { "diagnostics", nlohmann::json::array() },
        { "createdAt", text::formatISO8601(clock.now()) } }.dump();

    focusField(SimulatedElementSpec::textField("salut toi", { 0, 5 }));
    model->insertion().runCustomTransformShortcut(id);
    // Set by the shortcut call itself, before the request ends: { 0, 5 } of "salut toi" is
    // "salut".
    EXPECT_EQ(*model->dictation().transcript, "salut");
    EXPECT_EQ(
        *model->dictation().targetApplication, std::optional<FocusedApplication>({ "Editor", "com.example.editor" }));
    EXPECT_TRUE(model->insertion().focusedTextTarget);
    finish();
    auto const body = nlohmann::json::parse(polishRequests().at(0).body);
    EXPECT_EQ(body["text"], "salut");
    EXPECT_EQ(body["action"], "custom");
    // "at main.ts" becomes a reference because the snapshot lists an open file of that name; the
    // full path from the list replaces the short name.
    EXPECT_EQ(body["instruction"], "rends poli @src/main.ts");
    // With braces around one string, nlohmann::json builds an array of one element and not a
    // string.
    EXPECT_EQ(body["developerContext"]["openFiles"], nlohmann::json { "src/main.ts" });
    EXPECT_EQ((*model->insertion().selectionCommandPreview)->scope, CommandScope::selection);
    // Dismissing releases the captured field as a confirmation does, but writes nothing.
    model->insertion().dismissSelectionCommandPreview();
    EXPECT_FALSE(model->insertion().focusedTextTarget);

    // Offset 2, length 0 is only a caret. The shortcut asks for a selection, naming the transform,
    // and keeps no target.
    focusField(SimulatedElementSpec::textField("salut toi", { 2, 0 }));
    model->operationMessage = std::nullopt;
    model->insertion().runCustomTransformShortcut(id);
    EXPECT_EQ(*model->operationMessage,
        std::optional<std::string>("Sélectionnez du texte dans l’application, puis relancez le raccourci Poli."));
    EXPECT_FALSE(model->insertion().focusedTextTarget);
    finish();
    // Still the one request from the first half.
    EXPECT_EQ(polishRequests().size(), 1u);
}

// Every value is first moved away from its resting state, so each check after the call proves a
// reset. State left over here would leak into the next dictation, such as a pending Return key or
// an armed command mode.
TEST_F(SelectionCommandPreviewTest, ClearingTheTargetResetsEveryPerDictationInsertionState)
{
    focusField(SimulatedElementSpec::textField("un", { 2, 0 }));
    captureField();
    model->insertion().liveInsertedText = "déjà";
    model->insertion().pendingPressReturn = true;
    model->insertion().liveInsertionUnavailable = true;
    // Differs from the value expected after the reset, which is accessibility.
    model->insertion().liveInsertionMethod = LiveInsertionMethod::keyboard;
    model->dictation().pendingExternalCommand = ExternalTextCommand { ExternalTextCommand::Email {} };
    model->dictation().pendingCommandContent = "dicté";
    model->dictation().commandModeArmed = true;

    model->insertion().clearInsertionTarget();
    EXPECT_FALSE(model->insertion().focusedTextTarget);
    EXPECT_FALSE(model->dictation().focusedTextContext->has_value());
    EXPECT_EQ(model->insertion().liveInsertedText, "");
    EXPECT_FALSE(*model->insertion().pendingPressReturn);
    EXPECT_FALSE(model->insertion().liveInsertionUnavailable);
    EXPECT_EQ(model->insertion().liveInsertionMethod, LiveInsertionMethod::accessibility);
    EXPECT_FALSE(model->dictation().pendingExternalCommand);
    EXPECT_EQ(model->dictation().pendingCommandContent, "");
    EXPECT_FALSE(*model->dictation().commandModeArmed);
}

} // namespace
} // namespace lumora::test
