/*
 * Tests the page in two layers. The first calls its static functions with hand-made facts and
 * checks rows, states and permission actions, without a graph. The second renders the page over a
 * model with scripted permissions, a loopback backend and a simulated desktop, then presses nodes
 * found by id. Two kinds of time are involved: the insertion countdown moves only when a test
 * advances the executor, while health answers arrive in real time and are polled for. Rendering
 * and running the executor go together in one helper, which most steps use before they read the
 * page.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/AccountModelFixture.hpp"
#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "library/OnboardingState.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "support/TemporaryFolder.hpp"
#include "ui/diagnostics/EditorDesktop.hpp"
#include "ui/pages/diagnostics/DiagnosticsPage.hpp"

// The diagnostics page over a signed-in model whose backend is the loopback peer and whose desktop is the simulated
// one with an editor: its rows as plain functions, then the page driven as a person would, the countdown on the
// manual clock.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using Provider = ASRRoutingDecision::Provider;
using Action = DiagnosticsPage::PermissionAction;
using LoginItem = DiagnosticsView::LoginItemStatus;
using permissions::AuthorizationStatus;

// The starting point of the row tests: everything is in order and a local engine is in use. A case
// then changes just the facts it is about, so a different row value can be traced to that change.
DiagnosticsPage::Facts grantedFacts()
{
    DiagnosticsPage::Facts facts;
    facts.provider = Provider::localParakeet;
    facts.microphoneGranted = true;
    facts.speechGranted = true;
    facts.accessibilityGranted = true;
    facts.functionKeyAvailable = true;
    facts.globalShortcutAvailable = true;
    facts.accountEmail = "ana@orvalin.test";
    facts.versionText = "1.0 (1)";
    facts.loginItem = LoginItem::enabled;
    return facts;
}

class DiagnosticsRowsTest : public ::testing::Test {
protected:
    DiagnosticsRowsTest() { LanguageOverrideBox::shared().setStored("fr"); }
    ~DiagnosticsRowsTest() override { LanguageOverrideBox::shared().setStored(std::nullopt); }
};

TEST_F(DiagnosticsRowsTest, ApplicationRowsReadTheirConditions)
{
    // The row field is the position in the returned list: 0 version, 1 microphone, 2 speech
    // recognition, 3 accessibility, 4 Fn key, 5 shortcut, 6 login item, 7 account. Only that row
    // is compared, so a case says nothing about side effects on the others.
    struct Case {
        char const* name;
        std::function<void(DiagnosticsPage::Facts&)> change;
        std::size_t row;
        std::string value;
        DiagnosticState state;
    };
    std::vector<Case> const cases {
        { "version without its keys", [](auto& f) { f.versionText = "— (—)"; }, 0, "— (—)", DiagnosticState::healthy },
        { "microphone refused", [](auto& f) { f.microphoneGranted = false; }, 1, "Non autorisé",
            DiagnosticState::attention },
        { "cloud with speech refused",
            [](auto& f) {
                // A refused speech permission counts only for an engine that uses it: with the
                // cloud the row stays healthy and says the permission is not required.
                f.provider = Provider::cloudStreaming;
                f.speechGranted = false;
            },
            2, "Non requise avec Cloud", DiagnosticState::healthy },
        { "system recogniser granted", [](auto& f) { f.provider = Provider::appleSpeech; }, 2, "Autorisée",
            DiagnosticState::healthy },
        { "system recogniser verified in this run",
            [](auto& f) {
                f.provider = Provider::appleSpeech;
                f.speechGranted = false;
                // Recognition that has worked in this session outweighs the refused flag, so the
                // row is healthy.
                f.appleSpeechVerifiedInCurrentSession = true;
            },
            2, "Vérifiée pendant cette session", DiagnosticState::healthy },
        { "system recogniser refused",
            [](auto& f) {
                f.provider = Provider::appleSpeech;
                f.speechGranted = false;
            },
            2, "Refusée", DiagnosticState::attention },
        { "accessibility to allow", [](auto& f) { f.accessibilityGranted = false; }, 3, "Accessibilité à autoriser",
            DiagnosticState::attention },
        { "Fn key without accessibility",
            [](auto& f) {
                // Both facts are changed because missing accessibility is the more useful
                // explanation and takes precedence; the next case, with accessibility granted,
                // gets the general message instead.
                f.functionKeyAvailable = false;
                f.accessibilityGranted = false;
            },
            4, "Nécessite l’accessibilité", DiagnosticState::attention },
        { "Fn key unavailable", [](auto& f) { f.functionKeyAvailable = false; }, 4, "Indisponible sur ce bureau",
            DiagnosticState::attention },
        { "shortcut in conflict", [](auto& f) { f.globalShortcutAvailable = false; }, 5, "En conflit ou non enregistré",
            DiagnosticState::attention },
        { "login item awaiting approval", [](auto& f) { f.loginItem = LoginItem::requiresApproval; }, 6,
            "En attente d’approbation dans les réglages du système", DiagnosticState::attention },
        { "login item off", [](auto& f) { f.loginItem = LoginItem::disabled; }, 6, "Désactivée",
            DiagnosticState::attention },
        { "signed out", [](auto& f) { f.accountEmail = std::nullopt; }, 7, "Non connecté", DiagnosticState::attention },
        { "signed in", [](auto&) {}, 7, "ana@orvalin.test", DiagnosticState::healthy },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto facts = grantedFacts();
        c.change(facts);
        auto const rows = DiagnosticsPage::applicationRows(facts);
        // Stops the test on a wrong row count, since the lines below index the list directly.
        ASSERT_EQ(rows.size(), 8u);
        EXPECT_EQ(rows[c.row].value, c.value);
        EXPECT_EQ(rows[c.row].state, c.state);
    }
}

TEST_F(DiagnosticsRowsTest, PermissionActionsAppearEachUnderItsOwnCondition)
{
    struct Case {
        char const* name;
        std::function<void(DiagnosticsPage::Facts&)> change;
        std::vector<Action> actions;
    };
    // The speech action needs three conditions together: the system recogniser is the provider,
    // its permission is missing, and it has not been verified in this run. Microphone and
    // accessibility depend on their own flags alone. The list is compared in order, so microphone
    // comes before speech, and speech before accessibility.
    std::vector<Case> const cases {
        { "everything granted", [](auto&) {}, {} },
        { "everything granted, system recogniser", [](auto& f) { f.provider = Provider::appleSpeech; }, {} },
        { "speech refused but not needed", [](auto& f) { f.speechGranted = false; }, {} },
        { "system recogniser verified in this run",
            [](auto& f) {
                f.provider = Provider::appleSpeech;
                f.speechGranted = false;
                f.appleSpeechVerifiedInCurrentSession = true;
            },
            {} },
        { "all three missing",
            [](auto& f) {
                f.provider = Provider::appleSpeech;
                f.microphoneGranted = false;
                f.speechGranted = false;
                f.accessibilityGranted = false;
            },
            { Action::allowMicrophone, Action::allowAppleSpeech, Action::allowAccessibility } },
        { "accessibility only", [](auto& f) { f.accessibilityGranted = false; }, { Action::allowAccessibility } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto facts = grantedFacts();
        c.change(facts);
        EXPECT_EQ(DiagnosticsPage::permissionActions(facts), c.actions);
    }
}

TEST_F(DiagnosticsRowsTest, CapabilityRowsNameTheEngineLanguageAndLastTest)
{
    // The empty end of the range: no engine and no recorded test. The missing test is neutral
    // rather than a warning, while the missing engine asks for attention.
    CapabilityMatrix::Sources none;
    none.provider = Provider::unavailable;
    none.effectiveLocaleIdentifier = "auto";
    auto const empty = DiagnosticsPage::capabilityRows(CapabilityMatrix::make(none), LanguageMode::detect);
    ASSERT_EQ(empty.size(), 4u);
    EXPECT_EQ(empty[0],
        (DiagnosticRow { "Moteur de dictée", "Aucun moteur disponible (indisponible)", DiagnosticState::attention }));
    EXPECT_EQ(empty[1].value, "Détection automatique (auto)");
    EXPECT_EQ(empty[2], (DiagnosticRow { "Traitement", "Cloud requis", DiagnosticState::attention }));
    EXPECT_EQ(
        empty[3], (DiagnosticRow { "Dernier test d’insertion", "Aucun test enregistré", DiagnosticState::neutral }));

    CapabilityMatrix::Sources tested;
    tested.provider = Provider::localWhisper;
    tested.effectiveLocaleIdentifier = "fr-FR";
    // The application name contains markup on purpose and must come out unchanged in the sentence.
    // A failed insertion turns the row to attention.
    tested.insertionDiagnostics = { { UUID::random(), { "<b>Éditeur</b>", "com.example.editor" }, Date {} + 10h,
        InsertionDiagnosticResult::notInserted } };
    auto const rows = DiagnosticsPage::capabilityRows(CapabilityMatrix::make(tested), LanguageMode::automatic);
    EXPECT_EQ(rows[1].value, "Langue du système (fr-FR)");
    EXPECT_EQ(rows[2], (DiagnosticRow { "Traitement", "Local (sur l’appareil) possible", DiagnosticState::healthy }));
    EXPECT_EQ(rows[3].value, "Non insérée dans <b>Éditeur</b>") << "names stay text";
    EXPECT_EQ(rows[3].state, DiagnosticState::attention);
}

TEST_F(DiagnosticsRowsTest, InEnglishTheCapabilityRowsAreEnglishAndNameThisDesktopsRecogniser)
{
    // Replaces the French set by the fixture; the fixture's destructor clears the override
    // whatever its value, so nothing needs restoring here.
    LanguageOverrideBox::shared().setStored("en");
    CapabilityMatrix::Sources system;
    system.provider = Provider::appleSpeech;
    system.effectiveLocaleIdentifier = "en-US";
    system.speechGranted = true;
    system.appleSpeechVerifiedInCurrentSession = true;
    system.insertionDiagnostics
        = { { UUID::random(), { "Editor", "com.example.editor" }, Date {} + 10h, InsertionDiagnosticResult::unknown } };
    auto const rows = DiagnosticsPage::capabilityRows(CapabilityMatrix::make(system), LanguageMode::automatic);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].value, "System recogniser, local");
    EXPECT_EQ(rows[1].value, "System language (en-US)");
    EXPECT_EQ(rows[2].value, "Local (on the device) possible");
    // Only the beginning is compared, so the rest of the sentence may vary.
    EXPECT_EQ(rows[3].value.find("To be confirmed"), 0u) << rows[3].value;
}

TEST_F(DiagnosticsRowsTest, AHugeTextIsCutToWholeCharacters)
{
    std::string const family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    std::string huge;
    // The text repeats one pair, a joined character of several code points followed by "é", until
    // it holds at least a million bytes.
    while (huge.size() < 1'000'000) {
        huge += family + "é";
    }
    auto const shown = DiagnosticsPage::shownText(huge);
    EXPECT_LT(shown.size(), 20'000u);
    EXPECT_TRUE(shown.ends_with("…"));
    // Removes the ellipsis by its size in bytes, since it takes more than one, so that what
    // remains can be compared with the source.
    auto const kept = shown.substr(0, shown.size() - std::string("…").size());
    EXPECT_TRUE(huge.starts_with(kept));
    // The remainder must begin with a complete joined character. A cut inside one, or between it
    // and the "é" that follows, would fail, so the kept part consists of whole pairs.
    EXPECT_TRUE(huge.substr(kept.size()).starts_with(family)) << "cut between two characters";
    EXPECT_EQ(DiagnosticsPage::shownText("Service injoignable"), "Service injoignable");
}

// The page itself, over a real model, the loopback backend and the simulated desktop.
class DiagnosticsPageTest : public AccountModelTest {
protected:
    DiagnosticsPageTest()
    {
        // The members below are initialised before this body runs, so the pasteboard's address and
        // the folder's path can be handed to the services. The library lives in a temporary folder
        // that belongs to the fixture.
        makeModel(LumoraModel::Services { peers.defaults, executor, [] { return true; }, AudioPlatform::standard(),
                      &pasteboard },
            std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder.path() / "Lumora")));
        model->library().loadLibrary();
        // From here on the model is put into the state the tests take as normal: microphone
        // authorised, an account signed in, a local engine preferred and available. Tests for
        // problems undo single parts of it.
        model->onboarding().systemPermissions = system;
        system->setMicrophoneStatus(AuthorizationStatus::authorized);
        model->account().accountEmail = std::string("ana@orvalin.test");
        model->engines().asrProviderPreference = ASRProviderPreference::localOnly;
        model->engines().localParakeetAvailable = true;
        editorDesktop.attach(*model);
        // A shared pointer that does not own: the environment requires this type, but the
        // fixture's model pointer stays responsible for deletion.
        shared = std::shared_ptr<LumoraModel>(model.get(), [](LumoraModel*) {});
        showPage();
    }
    ~DiagnosticsPageTest() override
    {
        // The order is deliberate. The graph goes first because the page reads the model through a
        // pointer that does not keep it alive; the desktop is then detached while the model still
        // exists; the model goes last.
        graph.reset();
        editorDesktop.detach(*model);
        model.reset();
    }

    void showPage()
    {
        DiagnosticsPage page;
        // A fixed locale and time zone keep formatted dates independent of the machine running the
        // test.
        page.calendar = { "fr_FR", "UTC" };
        // A new graph replaces the former one, so the page starts with fresh view state while the
        // model keeps its own.
        graph = std::make_unique<ui::ViewGraph>(ui::View(page).environmentObject(shared));
    }
    ui::Inspector inspect()
    {
        // Rendering may start tasks, such as the health check or the countdown, and the executor
        // then runs them as far as they can go without time passing. The inspector returned
        // afterwards sees the result. Tests call this again after an action instead of keeping an
        // old inspector.
        graph->update({ 900, 3000 });
        executor.runUntilIdle();
        return ui::Inspector(*graph, { 900, 3000 });
    }
    bool has(std::string const& id)
    {
        return inspect().exists([&](ui::Node const& n) { return n.id == id; });
    }
    std::optional<std::string> status()
    {
        // No status line is reported as an empty optional, which differs from a line with an empty
        // text.
        return has("insertion-status") ? std::optional(text("insertion-status")) : std::nullopt;
    }
    std::string text(std::string const& id) { return inspect().byId(id).text(); }
    // Runs the main actor until the page's health check has answered.
    void untilChecked()
    {
        // The backend answers over a real connection, so the manual clock cannot bring the answer
        // closer; each round runs the executor and sleeps for a millisecond. After 4000 rounds the
        // loop ends without reporting anything, and the checks that follow in the test fail
        // instead.
        for (int round = 0; round < 4000 && text("panel-services").find("Vérification") != std::string::npos; ++round) {
            executor.runUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
    }
    std::string fieldText() { return editorDesktop.fieldText(); }
    void bringEditorForward() { ASSERT_TRUE(editorDesktop.bringEditorForward()); }
    void confirmStart()
    {
        // Starting takes two presses: the first opens the alert, the second accepts it. The caller
        // can then bring another application forward and advance the clock by three seconds to
        // reach the moment of sending.
        inspect().byId("insertion-start").press();
        inspect().byId("insertion-confirm").press();
        inspect(); // the page's countdown starts with the render that shows it
    }
    static InsertionDiagnostic stored(std::string name, std::optional<std::string> bundle, Date date,
        InsertionDiagnosticResult result = InsertionDiagnosticResult::confirmedInserted)
    {
        return { UUID::random(), { std::move(name), std::move(bundle) }, date, result };
    }

    TemporaryFolder folder { "lumora-diagnostics-page" };
    appkit::Pasteboard pasteboard;
    std::shared_ptr<permissions::ScriptedSystemPermissions> system
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    // Declared after the pasteboard it uses and before the reference below, which points into it.
    // The model receives the same pasteboard through its services, so both sides of a paste meet
    // there.
    EditorDesktop editorDesktop { executor, pasteboard };
    appkit::SimulatedDesktop& desktop = editorDesktop.desktop;
    std::shared_ptr<LumoraModel> shared;
    std::unique_ptr<ui::ViewGraph> graph;
};

TEST_F(DiagnosticsPageTest, MicrophoneRefusedAndNoEngineShowTwoIssuesOnTheNormalCard)
{
    // Two independent problems: the microphone is refused, and no engine can be used because the
    // local one is absent and the cloud, though preferred, lacks consent. Both must appear in a
    // single sentence.
    system->setMicrophoneStatus(AuthorizationStatus::denied);
    model->engines().localParakeetAvailable = false;
    model->engines().asrProviderPreference = ASRProviderPreference::cloudOnly;
    model->engines().cloudTranscriptionConsent = false;
    EXPECT_EQ(text("readiness-title"), "Une action est nécessaire");
    EXPECT_EQ(text("readiness-detail"),
        "À régler : autorisez le micro ; installez un moteur de transcription ou autorisez le cloud.");
    auto ui = inspect();
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.symbol == "exclamationmark.triangle.fill"; }));
    EXPECT_FALSE(ui.exists([](ui::Node const& n) { return n.symbol == "checkmark.circle.fill"; }));
    EXPECT_EQ(inspect().byId("application-row-1").text().find("Non autorisé") != std::string::npos, true);
    EXPECT_TRUE(has("permission-microphone"));
    EXPECT_FALSE(has("permission-accessibility"));

    system->setMicrophoneStatus(AuthorizationStatus::authorized);
    model->engines().asrProviderPreference = ASRProviderPreference::localOnly;
    model->engines().localParakeetAvailable = true;
    // Everything has been put right by now; the refresh button makes the page take a new look
    // before it is read again.
    inspect().byId("diagnostics-refresh").press();
    EXPECT_EQ(text("readiness-title"), "La dictée est prête");
    EXPECT_TRUE(inspect().exists([](ui::Node const& n) { return n.symbol == "checkmark.circle.fill"; }));
    EXPECT_FALSE(has("permission-actions")) << "everything granted: no action row";
}

TEST_F(DiagnosticsPageTest, EachRowReadsAsItsValueAndState)
{
    system->setMicrophoneStatus(AuthorizationStatus::denied);
    inspect().byId("diagnostics-refresh").press();
    std::vector<std::string> read;
    auto ui = inspect();
    // Collects the accessibility labels of the whole page, because the rows are checked by what
    // they announce: the value followed by its state in words. The four labels below cover
    // attention, healthy twice, and neutral.
    for (auto const& node : ui.all([](ui::Node const& n) { return n.accessibility.label.has_value(); })) {
        read.push_back(*node.accessibility().label);
    }
    for (auto const* label : { "Non autorisé, à vérifier", "ana@orvalin.test, en ordre", "1.0 (1), en ordre",
             "Aucun test enregistré, inconnu" }) {
        EXPECT_NE(std::find(read.begin(), read.end(), label), read.end()) << label;
    }
    EXPECT_FALSE(has("tested-applications")) << "no test recorded";
}

TEST_F(DiagnosticsPageTest, APanelDrawsOneLineBetweenItsHeaderAndItsFirstRow)
{
    for (auto const* panel : { "panel-application", "panel-capability" }) {
        SCOPED_TRACE(panel);
        auto ui = inspect();
        auto const box = ui.byId(panel).frame();
        auto const firstRow
            = ui.byId(std::string(panel) == "panel-application" ? "application-row-0" : "capability-row-0").frame();
        // Counts wide, thin colour nodes from the top of the panel to 12 points below the top of
        // the first row. The extra 12 points include a line the row might draw at its own top
        // edge, so a header and a row that both drew one would give two.
        auto const lines = ui.all([&](ui::Node const& n) {
            return n.kind == ui::NodeKind::color && n.frame.height <= 1 && n.frame.width > 100 && n.frame.y >= box.y
                && n.frame.y < firstRow.y + 12;
        });
        EXPECT_EQ(lines.size(), 1u);
    }
}

TEST_F(DiagnosticsPageTest, TheServicesPanelChecksThenShowsTheAnswerOrTheFailure)
{
    // An error status with a readable body: the page must show the details of the answer rather
    // than a general failure. The values mix true, false and null to reach different wordings.
    peers.backend.setHealth(503,
        R"({"status":"degraded","services":{"openai":true,"supabase":true,"database_schema":false,)"
        R"("durable_rate_limit":false,"asr_model_manifest":null}})");
    // Renders without the usual helper, because that one also runs the executor and might let the
    // answer in before the pending text is read.
    graph->update({ 900, 3000 });
    EXPECT_NE(ui::Inspector(*graph, { 900, 3000 }).byId("services-pending").text().find("Vérification en cours"),
        std::string::npos)
        << "before the first answer";
    untilChecked();
    auto const services = text("panel-services");
    for (auto const* shown : { "API Orvalin", "Dégradée", "Incomplet", "Limitation de débit", "Dégradé",
             "Modèle de transcription signé", "Non configuré" }) {
        EXPECT_NE(services.find(shown), std::string::npos) << shown << " in " << services;
    }
    EXPECT_FALSE(has("services-degraded-note")) << "the core services do not hold";

    peers.backend.setHealth(404, "");
    inspect().byId("diagnostics-refresh").press();
    // The failure text uses the same id as the pending text. The loop waits for that node to
    // replace the earlier answer, with the same bounded polling as above.
    for (int round = 0; round < 4000 && !has("services-pending"); ++round) {
        executor.runUntilIdle();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(text("services-pending"), "Service Orvalin injoignable : réponse inattendue du serveur (HTTP 404).");
}

TEST_F(DiagnosticsPageTest, TheInsertionTestWalksItsStates)
{
    // One stage of a single continuous scenario: the action starts from whatever the previous step
    // left behind, so the steps cannot be reordered or run alone. The remaining fields are what
    // the page must show afterwards.
    struct Step {
        char const* name;
        std::function<void()> act;
        std::optional<std::string> status;
        bool question;
        bool startEnabled;
    };
    std::vector<Step> const steps {
        { "idle", [] {}, std::nullopt, false, true },
        { "confirming: cancel closes the alert",
            [&] {
                inspect().byId("insertion-start").press();
                ASSERT_TRUE(inspect().hasText("Lancer le test d’insertion ?"));
                inspect().byText("Annuler").press();
                ASSERT_FALSE(inspect().hasText("Lancer le test d’insertion ?"));
            },
            std::nullopt, false, true },
        { "counting down", [&] { confirmStart(); },
            "Placez le curseur dans un champ de texte de l’application à tester : le texte part dans 3 secondes.",
            false, false },
        { "the user stayed in the window",
            [&] {
                // The countdown ends with no other application in front, so nothing is sent and
                // the test can be started again at once.
                executor.advance(3s);
                executor.runUntilIdle();
            },
            "Aucune autre application n’était au premier plan : rien n’a été envoyé.", false, true },
        { "the editor in front: the phrase is pasted",
            [&] {
                confirmStart();
                // The editor comes forward during the countdown, since the target is whatever is
                // in front when the three seconds are over. Start then stays disabled until the
                // question has been answered.
                bringEditorForward();
                executor.advance(3s);
                executor.runUntilIdle();
            },
            "Le texte de test a été envoyé.", true, false },
        { "answered unknown", [&] { inspect().byId("insertion-answer-unknown").press(); }, "Résultat enregistré.",
            false, true },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(status(), step.status);
        EXPECT_EQ(has("insertion-question"), step.question);
        EXPECT_EQ(inspect().byId("insertion-start").enabled(), step.startEnabled);
    }
    // The field holds the phrase exactly once: the earlier countdown, which found no other
    // application in front, added nothing.
    EXPECT_EQ(fieldText(), "Test d’insertion Orvalin");
    auto const& results = *model->insertion().insertionDiagnostics;
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front().application, (FocusedApplication { "Éditeur", "com.example.editor" }));
    EXPECT_EQ(results.front().result, InsertionDiagnosticResult::unknown);
    auto const row = text("result-" + results.front().id.uuidString());
    EXPECT_NE(row.find("À confirmer"), std::string::npos) << row;

    // A second test of the same application replaces the first.
    confirmStart();
    // The editor is still in front from the earlier step, so it is not brought forward again and
    // the same application is tested.
    executor.advance(3s);
    executor.runUntilIdle();
    inspect().byId("insertion-answer-yes").press();
    ASSERT_EQ(model->insertion().insertionDiagnostics->size(), 1u);
    EXPECT_EQ(model->insertion().insertionDiagnostics->front().result, InsertionDiagnosticResult::confirmedInserted);

    inspect().byId("insertion-clear").press();
    EXPECT_TRUE(model->insertion().insertionDiagnostics->empty());
    EXPECT_EQ(text("insertion-empty"), "Aucun test d’insertion enregistré.");
    EXPECT_EQ(*model->operationMessage, std::optional<std::string>("Tests d’insertion effacés."));
}

TEST_F(DiagnosticsPageTest, LeavingThePageCancelsTheCountdownAndTouchesNothing)
{
    confirmStart();
    bringEditorForward();
    // Swaps the page for another view in the same graph, as navigating away would, while the
    // countdown is running and the editor is ready to receive text.
    graph->setRoot(ui::View(ui::text("ailleurs")).environmentObject(shared));
    // Needed before the clock moves: this rendering removes the page and so ends its countdown.
    // Advancing first would let the three seconds run out with the page still in place.
    inspect();
    executor.advance(3s);
    executor.runUntilIdle();
    EXPECT_EQ(fieldText(), "") << "nothing typed";
    EXPECT_TRUE(model->insertion().insertionDiagnostics->empty());

    showPage();
    EXPECT_EQ(status(), std::nullopt) << "the page state starts empty when it comes back";
    EXPECT_FALSE(has("insertion-question"));
    EXPECT_TRUE(inspect().byId("insertion-start").enabled());
}

TEST_F(DiagnosticsPageTest, AFrontmostApplicationWithoutANameIsTestedAsUnknown)
{
    // An application with an identifier but no name. It gets a text field of its own so that a
    // click can bring it to the front with somewhere to type.
    auto const nameless = desktop.workspace().launch({ "org.example.nameless", std::nullopt });
    auto const box = desktop.accessibility().addElement(
        nameless->processIdentifier(), accessibility::SimulatedElementSpec::textField("", { 0, 0 }));
    confirmStart();
    // Clicked after the countdown has begun, because pressing the page's buttons comes first and
    // the front application counts only at the end.
    ASSERT_TRUE(desktop.clickInto(box));
    executor.advance(3s);
    executor.runUntilIdle();
    EXPECT_EQ(text("insertion-question"), "Le texte est-il arrivé dans Application inconnue ?");
    inspect().byId("insertion-answer-no").press();
    ASSERT_EQ(model->insertion().insertionDiagnostics->size(), 1u);
    // The substitute name is stored with the result, while the real identifier is kept and still
    // tells this application from others without a name.
    EXPECT_EQ(model->insertion().insertionDiagnostics->front().application,
        (FocusedApplication { "Application inconnue", "org.example.nameless" }));
}

TEST_F(DiagnosticsPageTest, AThousandResultsAndNamesWithMarkupAreListedAsText)
{
    std::vector<InsertionDiagnostic> results;
    for (int index = 0; index < 1000; ++index) {
        // Each entry has its own identifier, so none stands for the same application as another.
        // The dates go back one minute per index, which makes entry 0 the latest and entry 999 the
        // oldest.
        results.push_back(stored("<i>App " + std::to_string(index) + "</i>", "com.example.app" + std::to_string(index),
            Date {} + std::chrono::hours(24 * 20000) - std::chrono::minutes(index)));
    }
    model->insertion().insertionDiagnostics = results;
    auto ui = inspect();
    // Counts nodes by their identifier prefix. The exact number depends on the layout, so the test
    // asks only for some rows and fewer than a thousand, even on a page 3000 points high.
    auto const built = ui.all([](ui::Node const& n) {
                             return n.accessibility.identifier && n.accessibility.identifier->starts_with("tested-");
                         }).size();
    EXPECT_GT(built, 0u);
    EXPECT_LT(built, 1000u) << "only the rows in view are built";
    auto const first = text("tested-bundle-com.example.app0");
    EXPECT_NE(first.find("<i>App 0</i>"), std::string::npos) << first;
    EXPECT_NE(first.find("Confirmée, "), std::string::npos) << first;
    EXPECT_TRUE(has("tested-applications"));
}

} // namespace
} // namespace lumora::test
