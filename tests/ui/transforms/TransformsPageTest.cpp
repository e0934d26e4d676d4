/*
 * Tests the page in process, by reading and pressing the nodes of its view graph. The fixture
 * builds the model and puts it in the page's environment; a test then writes model state or
 * presses a node, calls finish() when a transform was started, and looks again through inspect(),
 * which updates the graph first. Results are compared on the page, in the model and, where it
 * matters, in the backend's request log or the shortcut manager. State tables run several cases
 * through one fixture, so their loops set again whatever an earlier case may have changed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "account/AccountModelFixture.hpp"
#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "insertion/TextCommand.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/events/SystemBeep.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/UiError.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "system/GlobalShortcutManager.hpp"
#include "system/ShortcutRecorderView.hpp"
#include "ui/pages/transforms/CustomTransforms.hpp"
#include "ui/pages/transforms/TransformsPage.hpp"

// The Transforms page over a signed-in model whose AI requests reach the loopback backend, with the custom
// transforms' hot keys on the simulated desktop.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using M = ShortcutModifier;
using K = ShortcutKey;

// Stands in for the system sound, so that a refused key can be counted.
struct CountingBeep final : events::SystemBeep {
    void beep() override { ++count; }
    int count = 0;
};

class TransformsPageTest : public AccountModelTest {
protected:
    TransformsPageTest()
    {
        desktop.setApplicationActive(false);
        makeModel(LumoraModel::Services { peers.defaults, executor, [] { return false; }, AudioPlatform::standard(),
            &pasteboard, nullptr, &shortcuts });
        storeSession({ "access-backend-secret", "refresh-backend-secret", "ana@orvalin.test" });
        // The same token as in the stored session, so that the backend takes the model's requests
        // as signed in.
        peers.backend.acceptToken("access-backend-secret");
        model->account().accountEmail = std::string("ana@orvalin.test");
        // A successful run gives this text whichever transform was started, which is why the tests
        // below expect "Texte court." so often.
        peers.backend.setPolishedText("Texte court.");
        model->selectSection(Section::transforms);
        // The environment takes a shared pointer, but `model` remains the owner. The empty deleter
        // keeps the last shared copy from destroying the model a second time.
        shared = std::shared_ptr<LumoraModel>(model.get(), [](LumoraModel*) {});
        // The beep is cast to its interface so that the type of the value matches what the
        // environment key is given to hold.
        graph = std::make_unique<ui::ViewGraph>(
            ui::View(ProductPages::Transforms {})
                .environmentObject(shared)
                .environment(env::recorderBeep, static_cast<events::SystemBeep*>(&beep)));
        refs = std::make_unique<ui::Inspector>(*graph, ui::Size { 900, 2400 });
    }

    ~TransformsPageTest() override
    {
        // The model uses the hot keys and the pasteboard of this fixture: it goes first.
        refs.reset();
        // The inspector goes before the graph it was built on, and the graph before the model its
        // page reads. `shared` keeps the old address after this, but its deleter does nothing, so
        // destroying it later does not touch the model.
        graph.reset();
        model.reset();
    }

    // Model changes and presses show only after update(), so tests call this again after a change.
    // The default size is the one `refs` was built with.
    ui::Inspector inspect(ui::Size size = { 900, 2400 })
    {
        graph->update(size);
        return ui::Inspector(*graph, size);
    }
    bool has(std::string const& id)
    {
        return inspect().exists([&](ui::Node const& n) { return n.id == id; });
    }
    // Blocks until the insertion model has no transform task left; checks made earlier would race
    // with the backend's reply.
    void finish() { syncWait(executor, model->insertion().transformTasksIdle()); }
    std::optional<std::string> message() { return *model->operationMessage; }
    void addTransform(std::string name, std::optional<GlobalShortcut> shortcut = std::nullopt)
    {
        // The list is copied, extended and assigned back as a whole. It does not pass through
        // addCustomTransform(), so no message is set and the transforms stay in the order they
        // were added.
        auto list = *model->library().customTransforms;
        list.push_back({ UUID::random(), std::move(name), "Réécris poliment.", shortcut });
        model->library().customTransforms = list;
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> found;
        for (auto const& transform : *model->library().customTransforms)
            found.push_back(transform.name);
        return found;
    }
    // The card of the transform named `name`, as the inspector finds its controls: "<card>/<control>".
    ui::NodeRef control(std::string const& name, std::string const& id)
    {
        // Cards repeat the same control ids, such as "edit" or "run", so the id alone is not
        // enough: the name gives the transform's UUID, and the node's identity must contain
        // "custom-" followed by it.
        for (auto const& transform : *model->library().customTransforms)
            if (transform.name == name) {
                auto card = "custom-" + transform.id.uuidString();
                // Called only to update the graph. The search then goes through `refs`, because
                // the returned reference must not depend on an inspector that ends with this
                // function.
                inspect();
                auto found = refs->first(
                    [&](ui::Node const& n) { return n.id == id && n.identity.find(card) != std::string::npos; });
                if (found)
                    return *found;
            }
        // The failure is recorded here; the plain lookup by id only gives the function something
        // to return.
        ADD_FAILURE() << name << " / " << id;
        return inspect().byId(id);
    }
    // Records a combination in the recorder `id` with the pressed key's physical code.
    void record(std::string const& id, std::string const& key, std::uint16_t keyCode, ui::KeyModifiers held)
    {
        // The press comes first, then the focus, because sendKey() reaches the focused node. The
        // graph is updated between the steps so that each one acts on the result of the step
        // before.
        inspect().byId(id).press();
        inspect().byId(id).focus();
        // The modifiers are passed twice, with the key's character and with its physical code.
        inspect().sendKey(ui::KeyPress(key, held, ui::PhysicalKey { keyCode, held }));
    }

    appkit::Pasteboard pasteboard;
    events::SimulatedDesktopEvents desktop { executor };
    events::SimulatedKeyboardLayouts layouts { events::SimulatedKeyboardLayouts::Layout::usANSI };
    // Takes references to the desktop and the layouts, so it has to stay declared after both.
    GlobalShortcutManager shortcuts { desktop, layouts, peers.defaults, executor };
    CountingBeep beep;
    std::shared_ptr<LumoraModel> shared;
    std::unique_ptr<ui::ViewGraph> graph;
    // Outlives the node references the card helper hands out.
    std::unique_ptr<ui::Inspector> refs;
};

TEST_F(TransformsPageTest, TheRunStateIsTheFirstBlockingReasonInOrder)
{
    struct Case {
        char const* name;
        std::string transcript;
        bool running;
        std::optional<std::string> account;
        bool backendUsable;
        std::optional<std::string> blocking;
    };
    // From one row to the next only the reason just reported is removed, while the later ones
    // stay. The first row has a blank text, a run, no account and no usable backend at once and
    // must report the text; the second has a text and must report the run, and so on down to no
    // reason.
    Case const cases[] {
        { "no source before anything", " \n\t", true, std::nullopt, false,
            "Ajoutez un texte source pour lancer une transformation." },
        { "running", "texte", true, std::nullopt, false, "Une transformation est en cours…" },
        { "signed out", "texte", false, std::nullopt, false, "Connectez-vous pour utiliser les transformations IA." },
        { "backend unusable", "texte", false, "ana@orvalin.test", false, "Configurez l’URL du backend dans Réglages." },
        { "ready", "texte", false, "ana@orvalin.test", true, std::nullopt },
    };
    for (auto const& c : cases) {
        model->dictation().transcript = c.transcript;
        model->insertion().isTransforming = c.running;
        model->account().accountEmail = c.account;
        // Both addresses are set; the http address of the outside host is expected to count as not
        // configured.
        model->account().backendURL
            = c.backendUsable ? peers.backend.baseURL() : std::string("http://api.orvalin.test");
        EXPECT_EQ(transformsBlockingMessage(*model), c.blocking) << c.name;
        auto ui = inspect();
        // The hint of the disabled row carries the same reason as the message; only a ready row
        // explains what the transform does.
        EXPECT_EQ(ui.byId("builtin-concise").enabled(), !c.blocking) << c.name;
        EXPECT_EQ(ui.byId("builtin-concise").accessibility().hint,
            c.blocking.value_or("Remplace le texte source par le résultat ; vous pourrez annuler."))
            << c.name;
        EXPECT_EQ(has("blocking-note"), c.blocking && !c.running) << c.name << ": no note while running";
    }
}

TEST_F(TransformsPageTest, AWhitespaceTranscriptIsEmptyAndTheCountIsOfCharactersAsSeen)
{
    model->dictation().transcript = std::string("  \n\n ");
    auto ui = inspect();
    EXPECT_TRUE(ui.hasText("Aucun texte pour l’instant"));
    EXPECT_TRUE(ui.hasText("Dictez, collez ou tapez le texte à transformer."));
    // 120 is the dividing line between the two editor heights: the empty source stays below it,
    // and a source with text must reach it.
    EXPECT_LT(ui.byId("transforms-source").frame().height, 120) << "the short editor of an empty source";
    EXPECT_FALSE(ui.byId("source-clear").enabled());
    for (char const* row : { "builtin-concise", "builtin-summarize", "builtin-email" })
        EXPECT_FALSE(ui.byId(row).enabled()) << row;

    struct Case {
        char const* name;
        std::string transcript;
        std::string subtitle;
    };
    // An e followed by a combining accent is two code points in three bytes but one visible
    // character, so 50,000 repeats make 100,000 code points and must be counted as 50,000.
    std::string decomposed;
    for (int i = 0; i < 50000; ++i)
        decomposed += "e\xCC\x81";
    // In the first row the space, the accented e, the t and the newline make 4: the count neither
    // trims the text nor counts the accent apart.
    Case const cases[] {
        { "untrimmed, an accent once", " e\xCC\x81t\n", "4 caractères prêts à transformer." },
        { "precomposed", "été", "3 caractères prêts à transformer." },
        { "100,000 code points", decomposed, "50000 caractères prêts à transformer." },
    };
    for (auto const& c : cases) {
        model->dictation().transcript = c.transcript;
        auto page = inspect();
        EXPECT_TRUE(page.hasText(c.subtitle)) << c.name;
        EXPECT_GE(page.byId("transforms-source").frame().height, 120) << c.name;
        EXPECT_TRUE(page.byId("source-clear").enabled()) << c.name;
    }
}

TEST_F(TransformsPageTest, ThePrerequisitesSayWhatIsMissingAndLeadToSettings)
{
    model->dictation().transcript = std::string("texte");
    model->account().accountEmail = std::nullopt;
    model->account().backendURL = std::string("http://api.orvalin.test");
    auto ui = inspect();
    // Two things are missing, but the note gives only the first in order, the sign-in; the
    // prerequisites below it list both.
    EXPECT_EQ(ui.byId("blocking-note").text(), "Connectez-vous pour utiliser les transformations IA.");
    EXPECT_TRUE(ui.hasText("Non connecté"));
    EXPECT_TRUE(ui.hasText("Service non configuré"));
    auto const signIn = ui.byId("prerequisite-signIn").frame();
    auto const settings = ui.byId("prerequisite-settings").frame();
    EXPECT_LT(signIn.x, settings.x) << "sign in first";
    // Taken before the press, because only the step of one matters and not the starting value.
    auto const before = *model->settingsOpenRequests;
    ui.byId("prerequisite-signIn").press();
    EXPECT_EQ(*model->selectedSection, Section::settings);
    EXPECT_EQ(*model->settingsOpenRequests, before + 1);

    // The press above moved the model to the settings, so the section is selected again before the
    // complete state is checked.
    model->selectSection(Section::transforms);
    model->account().accountEmail = std::string("ana@orvalin.test");
    model->account().backendURL = peers.backend.baseURL();
    // Updates the graph that `ui` already looks at, so the older inspector reads the new texts.
    inspect();
    EXPECT_TRUE(ui.hasText("Tout est prêt pour les transformations IA."));
    EXPECT_TRUE(ui.hasText("Compte connecté"));
    EXPECT_TRUE(ui.hasText("Service configuré"));
    EXPECT_FALSE(has("prerequisite-actions"));
}

TEST_F(TransformsPageTest, WhileATransformRunsOnlyItsRowShowsProgressAndNothingElseCanStart)
{
    model->dictation().transcript = std::string("texte");
    addTransform("Formel");
    // Set by hand with no task behind it, so the running state holds still for as long as the
    // checks need it.
    model->insertion().isTransforming = true;
    struct Case {
        char const* name;
        std::string identity;
        std::vector<std::string> progress;
    };
    // A custom transform is identified by "custom#" and its instruction, here the one
    // addTransform() gives. For it no node with a "progress-" id may appear, which also means that
    // no built-in row claims the run.
    Case const cases[] {
        { "summarize", "summarize", { "progress-summarize" } },
        { "a custom one", "custom#Réécris poliment.", {} },
    };
    for (auto const& c : cases) {
        model->insertion().activeTransformIdentity = c.identity;
        std::vector<std::string> found;
        auto ui = inspect();
        for (auto const& node : ui.all([](ui::Node const& n) { return n.id.starts_with("progress-"); }))
            found.push_back(node.node().id);
        EXPECT_EQ(found, c.progress) << c.name;
        EXPECT_FALSE(has("blocking-note")) << c.name;
        // The custom transform is blocked in both cases, also in the second, where it is the one
        // running.
        EXPECT_FALSE(control("Formel", "run").enabled()) << c.name;
        EXPECT_EQ(inspect().byId("builtin-email").accessibility().hint, "Une transformation est en cours…") << c.name;
    }
}

TEST_F(TransformsPageTest, AConciseRunShowsTheDiffAndUndoRestoresOnlyWhatItReplaced)
{
    model->dictation().transcript = std::string("Un texte bien trop long.");
    inspect().byId("builtin-concise").press();
    // Already true before finish(): the press marks the run as started without waiting for the
    // backend.
    EXPECT_TRUE(*model->insertion().isTransforming);
    finish();
    auto ui = inspect();
    EXPECT_EQ(*model->dictation().transcript, "Texte court.");
    EXPECT_EQ(ui.byId("transforms-source").value(), "Texte court.");
    EXPECT_TRUE(has("panel-result"));
    EXPECT_TRUE(ui.hasText("Texte remplacé. Vous pouvez encore annuler."));
    ui.byId("result-undo").press();
    EXPECT_EQ(*model->dictation().transcript, "Un texte bien trop long.");
    EXPECT_EQ(message(), "Transformation annulée.");
    EXPECT_FALSE(has("panel-result"));

    struct Case {
        char const* name;
        std::chrono::seconds wait;
        std::string typed;
        std::string transcript;
        std::string message;
    };
    // The preview lasts ten minutes, limit included: at exactly 10 min undo still restores the
    // source, one second later it leaves the result in place. In the last row time is left, but
    // the text is no longer the result, and restoring the source would lose what was typed.
    Case const cases[] {
        { "at expiresAt", 10min, "", "Un texte bien trop long.", "Transformation annulée." },
        { "after expiresAt", 10min + 1s, "", "Texte court.", "Cet aperçu a expiré." },
        { "typed over the result", 1min, "Texte court, puis tapé.", "Texte court, puis tapé.", "Cet aperçu a expiré." },
    };
    for (auto const& c : cases) {
        model->dictation().transcript = std::string("Un texte bien trop long.");
        inspect().byId("builtin-concise").press();
        finish();
        // Moves the test clock, so ten minutes pass without waiting.
        clock.advance(c.wait);
        // An empty string means that nothing is typed in this case. Typing replaces the editor's
        // whole text, as the expected transcript shows.
        if (!c.typed.empty())
            inspect().byId("transforms-source").type(c.typed);
        inspect().byId("result-undo").press();
        EXPECT_EQ(*model->dictation().transcript, c.transcript) << c.name;
        EXPECT_EQ(message(), c.message) << c.name;
        // The result panel goes away even when the undo is refused.
        EXPECT_FALSE(has("panel-result")) << c.name;
    }
}

// A backend known to answer no AI transform (the local account service) is said before any click, and nothing can be
// started; a run's outcome shows right under the transforms that ran it.
TEST_F(TransformsPageTest, ABackendWithoutTransformsIsSaidBeforeTheClickAndOutcomesShowBesideTheRows)
{
    model->dictation().transcript = std::string("texte");
    // The session and the address stay valid; only the service's lack of AI changes, so the
    // message cannot come from another missing prerequisite.
    accountServices->aiTransforms = false;
    auto ui = inspect();
    auto const unavailable = "Les transformations IA ne sont pas disponibles avec le service de comptes local.";
    EXPECT_FALSE(ui.hasText("Tout est prêt pour les transformations IA."));
    EXPECT_FALSE(ui.hasText("Service configuré"));
    EXPECT_TRUE(ui.hasText("Service sans IA"));
    EXPECT_EQ(ui.byId("blocking-note").text(), unavailable);
    // Pressing a disabled node throws, which proves that the row cannot start anything.
    EXPECT_THROW(ui.byId("builtin-summarize").press(), ui::UiError);
    // This way does not pass through the disabled row, so the model has to refuse by itself, with
    // the same message and without sending a request.
    model->insertion().applyTextCommand(TextCommand::summarize); // from the palette or a hot key
    finish();
    EXPECT_EQ(message(), std::optional<std::string>(unavailable));
    EXPECT_TRUE(requestsTo(peers.backend, "/api/polish").empty());

    accountServices->aiTransforms = true;
    peers.backend.respondWith("/api/polish", 500, R"({"error":"Quota dépassé."})");
    // Cleared so that the message found after the run belongs to that run and not to the refusal
    // above.
    model->operationMessage = std::nullopt;
    inspect().byId("builtin-summarize").press();
    finish();
    ASSERT_TRUE(message().has_value());
    auto shown = inspect();
    // Finds the lowest bottom edge among the rows, whatever order the page lays them out in.
    double lastRow = 0;
    for (auto const* id : { "builtin-summarize", "builtin-email", "builtin-concise" }) {
        auto const row = shown.byId(id).frame();
        lastRow = std::max(lastRow, row.y + row.height);
    }
    auto const feedback = shown.byId("transforms-feedback").frame();
    EXPECT_GE(feedback.y, lastRow);
    EXPECT_LT(feedback.y - lastRow, 48) << "the outcome shows under the rows, not below the fold";
}

TEST_F(TransformsPageTest, AFailedRequestLeavesTextAndPreviewWithItsMessage)
{
    model->dictation().transcript = std::string("Premier.");
    inspect().byId("builtin-email").press();
    finish();
    // The first run succeeds and leaves a preview; the failing runs below must leave exactly this
    // one in place.
    auto const preview = *model->insertion().transformationPreview;
    ASSERT_TRUE(preview.has_value());
    struct Case {
        char const* name;
        std::function<void()> script;
    };
    // The replies are wrapped in functions so that each is set just before its own run; set here
    // directly, they would all be applied before the first one.
    Case const cases[] {
        { "500", [&] { peers.backend.respondWith("/api/polish", 500, R"({"error":"Quota dépassé."})"); } },
        { "malformed body", [&] { peers.backend.respondWith("/api/polish", 200, "{pas du json"); } },
        { "stall", [&] { peers.backend.stall("/api/polish"); } },
    };
    for (auto const& c : cases) {
        c.script();
        model->operationMessage = std::nullopt;
        // Counted before the press, so that waiting for one more means this run's request and not
        // one from an earlier case.
        auto const sent = requestsTo(peers.backend, "/api/polish").size();
        inspect().byId("builtin-summarize").press();
        // The stalled reply hangs on the server's thread until released, once the request has reached it.
        std::thread releaser([&] {
            // finish() blocks the test's own thread, so the stalled reply has to be released from
            // another one. For the other cases the thread ends at once, which lets the join below
            // stay unconditional.
            if (std::string(c.name) == "stall") {
                waitForRequests(peers.backend, "/api/polish", sent + 1);
                peers.backend.server().releaseStalls();
            }
        });
        finish();
        releaser.join();
        // A successful second run would give the same text, so it is the unchanged preview and the
        // message that tell a failure from a success.
        EXPECT_EQ(*model->dictation().transcript, "Texte court.") << c.name;
        EXPECT_EQ(*model->insertion().transformationPreview, preview) << c.name;
        ASSERT_TRUE(message().has_value()) << c.name;
        // The wording differs from case to case; what is required is a message other than the one
        // for success, and that the page shows it.
        EXPECT_NE(*message(), "Texte remplacé. Vous pouvez encore annuler.") << c.name;
        EXPECT_TRUE(inspect().hasText(*message())) << c.name;
        EXPECT_FALSE(*model->insertion().isTransforming) << c.name;
    }
}

TEST_F(TransformsPageTest, TheSourceActionsStackWhenTheirLineDoesNotFitAndTipsNameTheFirstTransform)
{
    model->dictation().transcript = std::string("texte");
    EXPECT_TRUE(has("source-actions-row"));
    // At 220 wide the actions no longer fit on one line and are expected in the column instead of
    // the row.
    inspect({ 220, 2400 });
    EXPECT_TRUE(inspect({ 220, 2400 }).exists([](ui::Node const& n) { return n.id == "source-actions-column"; }));

    inspect().byId("tips").press();
    // Without custom transforms the tip falls back to a sample name.
    EXPECT_EQ(inspect().byId("tip-custom").text(),
        "Dites « applique ton formel » sur une sélection pour lancer une transformation personnalisée.");
    // Poli is added before Aimable, so a tip that took the alphabetical first would fail here.
    addTransform("Poli");
    addTransform("Aimable");
    EXPECT_EQ(inspect().byId("tip-custom").text(),
        "Dites « applique Poli » sur une sélection pour lancer une transformation personnalisée.")
        << "the first in the model's order";
}

// --- Custom transforms ---------------------------------------------------------------------------------------

TEST_F(TransformsPageTest, TheSheetCreatesATransformWithItsRecordedShortcut)
{
    EXPECT_TRUE(has("custom-empty"));
    inspect().byId("custom-create").press();
    EXPECT_FALSE(inspect().byId("sheet-create").enabled());
    struct Blank {
        char const* name;
        std::string transformName;
        std::string instruction;
    };
    // Each row leaves one field blank and fills the other properly, so either blank has to be
    // enough to keep the button disabled.
    Blank const blanks[] { { "spaces", "   ", "Sois bref." }, { "newlines", "Bref", "\n\n" } };
    for (auto const& b : blanks) {
        inspect().byId("sheet-name").type(b.transformName);
        inspect().byId("sheet-instruction").type(b.instruction);
        EXPECT_FALSE(inspect().byId("sheet-create").enabled()) << b.name;
    }
    inspect().byId("sheet-name").type("Bref");
    inspect().byId("sheet-instruction").type("Sois bref.");
    // The third and fourth flags are option and control, as the chord expected below shows; the
    // first one, used in later tests, is command.
    record("sheet-recorder", "k", 40, { false, false, true, true });
    EXPECT_EQ(inspect().byId("sheet-recorder").text(), "Raccourci (facultatif)")
        << "the sheet's recorder keeps its hint";
    // The recorder's own text does not change here, so the remove button is the sign that a
    // shortcut was taken.
    EXPECT_TRUE(has("sheet-remove-shortcut"));
    inspect().byId("sheet-create").press();

    EXPECT_FALSE(has("transform-sheet"));
    EXPECT_EQ(names(), std::vector<std::string> { "Bref" });
    auto const created = model->library().customTransforms->front();
    GlobalShortcut const chord { { M::control, M::option }, K::k };
    EXPECT_EQ(created.shortcut, chord);
    // The shortcut has to be in two places: in the saved transform, and in the manager under that
    // transform's id, where its hot key is looked up.
    EXPECT_EQ(shortcuts.transformShortcut(created.id), chord);
    EXPECT_EQ(message(), "Transformation personnalisée ajoutée.");
    EXPECT_FALSE(has("custom-empty"));
    EXPECT_EQ(control("Bref", "shortcut-hint").text(), "Raccourci : ⌃⌥K");

    inspect().byId("custom-create").press();
    EXPECT_EQ(inspect().byId("sheet-name").value(), "") << "a creation empties the texts";
}

TEST_F(TransformsPageTest, ARefusedOrCancelledCreationKeepsTheTextsButNotTheShortcut)
{
    struct Case {
        char const* name;
        std::size_t nameLength;
        bool cancel;
        bool added;
        std::optional<std::string> message;
    };
    // The length limit includes 100: a name of 101 characters is refused and one of 100 is added.
    // The row that adds comes last, because the transforms accumulate and the rows before it
    // expect an empty list.
    Case const cases[] {
        { "cancelled", 12, true, false, std::nullopt },
        { "101 characters", 101, false, false, "Le nom ou l’instruction est trop long." },
        { "100 characters", 100, false, true, "Transformation personnalisée ajoutée." },
    };
    for (auto const& c : cases) {
        // The cancelled case expects no message, so one left by an earlier step has to be cleared.
        model->operationMessage = std::nullopt;
        std::string const name(c.nameLength, 'n');
        inspect().byId("custom-create").press();
        inspect().byId("sheet-name").type(name);
        inspect().byId("sheet-instruction").type("Sois bref.");
        record("sheet-recorder", "j", 38, { true, false, false, false });
        ASSERT_TRUE(has("sheet-remove-shortcut")) << c.name;
        inspect().byId(c.cancel ? "sheet-cancel" : "sheet-create").press();
        EXPECT_FALSE(has("transform-sheet")) << c.name;
        EXPECT_EQ(message(), c.message) << c.name;
        EXPECT_EQ(names().size(), c.added ? 1u : 0u) << c.name;

        // The sheet closed in all three cases; opening it again shows what it kept. After a
        // refusal or a cancel the texts are still there, after a creation they are empty.
        inspect().byId("custom-create").press();
        EXPECT_EQ(inspect().byId("sheet-name").value(), c.added ? "" : name) << c.name;
        EXPECT_EQ(inspect().byId("sheet-instruction").value(), c.added ? "" : "Sois bref.") << c.name;
        EXPECT_FALSE(has("sheet-remove-shortcut")) << c.name << ": the shortcut is forgotten";
        // Closes the sheet that was opened for checking, so the next case can open it with its own
        // press.
        inspect().byId("sheet-cancel").press();
    }
}

TEST_F(TransformsPageTest, AKeyWithoutModifierBeepsAndRecordsNothing)
{
    inspect().byId("custom-create").press();
    // No modifier is held, so the chord is refused: one beep, no shortcut, and a text that names
    // the modifiers to add.
    record("sheet-recorder", "k", 40, {});
    EXPECT_EQ(beep.count, 1);
    EXPECT_FALSE(has("sheet-remove-shortcut"));
    EXPECT_EQ(inspect().byId("sheet-recorder").text(), "Ajoutez ⌘, ⌥, ⌃ ou ⇧");
}

TEST_F(TransformsPageTest, NamesDifferingByCaseAreBothKeptSideBySide)
{
    // Added through the model this time, which sorts the list: "Autre" was second and must come
    // first.
    for (char const* name : { "ton", "Autre", "Ton" }) {
        model->insertion().addCustomTransform(name, "Réécris.", std::nullopt);
    }
    auto const list = names();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], "Autre");
    // Compared as a set because the two names are equal when case is ignored, so the order between
    // them is left open.
    EXPECT_EQ(std::set<std::string>(list.begin() + 1, list.end()), (std::set<std::string> { "ton", "Ton" }));
    EXPECT_FALSE(inspect().exists([](ui::Node const& n) { return n.id == "shortcut-hint"; })) << "no shortcut, no hint";
}

TEST_F(TransformsPageTest, EditingOneCardAtATimeAndSavingThroughTheModel)
{
    addTransform("Formel");
    addTransform("Poli");
    control("Formel", "edit").press();
    EXPECT_EQ(inspect().byId("edit-name").value(), "Formel");
    EXPECT_EQ(inspect().byId("edit-recorder").text(), "Raccourci (facultatif)");
    EXPECT_FALSE(has("edit-remove-shortcut"));
    // Typed but not saved: the label must already follow it, while the stored name stays "Formel".
    inspect().byId("edit-name").type("Formel modifié");
    EXPECT_EQ(inspect().byId("edit-recorder").accessibility().label, "Raccourci de Formel modifié")
        << "the label follows the name as it is typed";

    // Opening the second card's editor has to close the first one; two open editors would also
    // give two nodes with the id "edit-name".
    control("Poli", "edit").press();
    EXPECT_EQ(inspect().all([](ui::Node const& n) { return n.id == "edit-name"; }).size(), 1u);
    EXPECT_EQ(inspect().byId("edit-name").value(), "Poli");
    EXPECT_EQ(names(), (std::vector<std::string> { "Formel", "Poli" })) << "the first card's edits are dropped";

    // Command and option are held, shown as ⌥⌘P. Unlike the creation sheet's recorder, this one
    // replaces its hint with the recorded shortcut.
    record("edit-recorder", "p", 35, { true, false, true, false });
    EXPECT_EQ(inspect().byId("edit-recorder").text(), "⌥⌘P") << "a set shortcut shows its own label";
    EXPECT_TRUE(has("edit-remove-shortcut"));
    // A blank name does not disable saving here as it does in the creation sheet: the press goes
    // through, the model refuses it with a message, the editor closes and the stored names stay as
    // they were.
    inspect().byId("edit-name").type("  ");
    inspect().byId("edit-save").press();
    EXPECT_FALSE(has("edit-name"));
    EXPECT_EQ(names(), (std::vector<std::string> { "Formel", "Poli" }));
    EXPECT_EQ(message(), "Indiquez un nom et une instruction.");
}

TEST_F(TransformsPageTest, DeletionAsksFirstThenRemovesTheCard)
{
    addTransform("Formel");
    // The first press only opens the question, so the transform must still be in the list.
    control("Formel", "delete").press();
    EXPECT_EQ(names().size(), 1u) << "not on the first press";
    auto ui = inspect();
    // The confirming button is found by its visible text. `ui` is kept in a variable so that its
    // inspector outlives the node reference pressed below.
    auto confirm
        = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::text && n.plainText() == "Supprimer"; });
    ASSERT_TRUE(confirm);
    confirm->press();
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(message(), "Transformation personnalisée supprimée.");
    EXPECT_TRUE(has("custom-empty"));
}

} // namespace
} // namespace lumora::test
