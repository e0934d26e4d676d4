/*
 * Checks that an action in the page reaches the model and then the library file, and that its
 * outcome comes back to the page. The fixture builds the model, page server, scene host and file
 * panels around one executor, and starts it last. From then on the tests touch the model inside
 * onMain or served.eventually, and poll the page with waitFor, because browser and model advance
 * separately. Two tests follow a user through one section each; the third checks the layout of
 * both sections at a small and a large size, with and without a sheet.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "account/AccountModelFixture.hpp"
#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "audio/DictationAudioStore.hpp"
#include "dictation/DictationState.hpp"
#include "library/DictionaryImportRecord.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "library/OnboardingState.hpp"
#include "platform/appkit/PageFilePanels.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/files/Files.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/SceneHost.hpp"
#include "platform/ui/ServedPages.hpp"
#include "support/OnMain.hpp"
#include "ui/ServedFilePanel.hpp"
#include "ui/ServedPageActions.hpp"
#include "ui/shell/ContentView.hpp"
#include "ui/shell/Section.hpp"

// The served main window of a signed-in model whose library is on disk, its dictionary and snippets pages worked in
// headless Chromium with real keys and clicks, files chosen in the page's own file panel.

namespace lumora::test {
namespace {

// Declaration order matters: the server comes before the host that takes its address, the host and
// the windows before the panels, and the served pages last. They are destroyed in reverse, so
// nothing outlives what it refers to.
class DictionaryAndSnippetsServed : public AccountModelTest {
protected:
    DictionaryAndSnippetsServed()
    {
        // The library and the audio store share one "Lumora" folder inside this test's temporary
        // folder, which is where document() looks for the library file.
        model = std::make_unique<LumoraModel>(LumoraModel::Services { peers.defaults, executor, [] { return false; } },
            std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(library.path() / "Lumora")), nullptr,
            LocalUsageStore(peers.defaults), std::make_shared<DictationAudioStore>(library.path() / "Lumora"));
        // The last two services are stubs: the first answers true to every string, the second
        // returns no destination for an export.
        model->account().attachAccountServices(std::make_shared<AccountServices>(
            AccountServices { peers.bundle, keychain, *peers.http, peers.pool, [](std::string const&) { return true; },
                [](ExportSaveRequest) -> Task<std::optional<std::filesystem::path>> { co_return std::nullopt; } }));
        // The model is pointed at the test's own sign-in and backend peers, so the sign-in in
        // SetUp is answered by them.
        model->account().supabaseURL = peers.auth.baseURL();
        model->account().supabaseAnonKey = std::string(FakeAuthService::anonKey);
        model->account().backendURL = peers.backend.baseURL();
        // Does not own the model; the unique pointer does, and the views merely need a shared one.
        shared = std::shared_ptr<LumoraModel>(model.get(), [](LumoraModel*) {});
    }

    // All the model's state is set directly here, which works because the executor is not running
    // yet. The window is opened next, and the server and executor start only when everything they
    // serve is in place.
    void SetUp() override
    {
        // Checked before anything starts. A skip in SetUp still leads to TearDown, which therefore
        // has to cope with an executor that never ran.
        if (!served.chromium())
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        LanguageOverrideBox::shared().setStored("fr");
        model->library().loadLibrary();
        model->onboarding().systemPermissions = system;
        // Onboarding is marked done and no session restore is left pending, so the window opens on
        // a settled state.
        model->onboarding().hasCompletedOnboarding = true;
        model->account().isRestoringSession = false;
        signInThroughModel();
        // From here the model's imports and exports ask through the page's own panel, which
        // answerPanel fills in.
        model->setFilePanels(&panels);
        // Both sizes given here are those at which the layout test opens its pages.
        host.addWindowGroup({ "main", "Orvalin",
            ui::View(ContentView {})
                .environmentObject(shared)
                .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&peers.defaults)),
            { 1180, 900 }, ui::Size { 700, 560 } });
        window = host.openWindow("main");
        server.start();
        executor.start();
    }
    void TearDown() override
    {
        // Pages close while the server and executor still run, then the server stops, and the
        // executor goes last.
        served.closeAll();
        server.stop();
        // False when SetUp skipped the test before starting it.
        if (executor.isRunning())
            executor.stop();
        LanguageOverrideBox::shared().setStored(std::nullopt);
    }

    ui::testing::BrowserPage& open(int width, int height)
    {
        // A window's page is named after its group and number, so this follows the window opened
        // in SetUp.
        return served.open("main-" + std::to_string(window), width, height);
    }
    void show(Section section)
    {
        // The executor is running by now, so the model is changed there and not on the test's
        // thread.
        onMain(executor, [&] { model->selectSection(section); });
    }
    std::string document() const
    {
        // Read afresh at each call, so callers first wait for the model to show the change and
        // then look for it on disk.
        auto const bytes = files::readFile(library.path() / "Lumora" / "library.json");
        return { bytes.begin(), bytes.end() };
    }
    // The attribute holds more than the id, so the selector looks for "#" and the id anywhere in
    // it. An id that begins another one would match both.
    static std::string byId(std::string const& id) { return "[data-id*='#" + id + "']"; }
    // The confirmation dialog's destructive button.
    static void confirmDeletion(ui::testing::BrowserPage& page)
    {
        // The button is found by its visible text. The expression gives undefined until the dialog
        // is there, which is what the wait below tests.
        auto const find
            = std::string("[...lumora.nodes('[role=dialog] button')].find(b => b.innerText.trim() === 'Supprimer')");
        ASSERT_TRUE(page.waitFor(find + " !== undefined"));
        // It looks destructive: red, where the cancel button keeps the dialog's text colour.
        auto const ink = page.evaluate("getComputedStyle(" + find + ").color.match(/\\d+/g).map(Number)");
        // The computed colour is text such as "rgb(200, 40, 40)", from which the digits give [200,
        // 40, 40]: red enough, with green and blue low. A dark grey [60, 60, 60] fails on its
        // first number.
        EXPECT_TRUE(ink[0].get<int>() >= 180 && ink[1].get<int>() <= 90 && ink[2].get<int>() <= 90) << ink.dump();
        page.clickOn(find, "the dialog's Supprimer");
    }
    // Answers the page's file panel: its path or folder and name typed, then its confirm button.
    void answerPanel(std::vector<std::pair<std::string, std::string>> const& fields, std::string const& confirm)
    {
        answerServedFilePanel(served, executor, host, panels, {}, fields, confirm);
    }

    TemporaryFolder library { "lumora-dictionary-library" };
    // Kept apart from the library's folder. The panels are given it as well, and the imported and
    // exported files all live here.
    TemporaryFolder files_ { "lumora-dictionary-files" };
    std::shared_ptr<permissions::ScriptedSystemPermissions> system
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    std::shared_ptr<LumoraModel> shared;
    appkit::WindowRegistry windows;
    ui::PageServer server { executor, clock };
    ui::SceneHost host { windows, executor, {}, &server };
    appkit::PageFilePanels panels { host, windows, executor, files_.path() };
    appkit::WindowNumber window = 0;
    ui::testing::ServedPages served { executor, server, "lumora-dictionary-pages" };
};

TEST_F(DictionaryAndSnippetsServed, TheDictionaryIsWorkedWithRealKeysAndClicks)
{
    // One word is already known, and one observed correction gives the page a proposal to show.
    onMain(executor, [&] {
        model->library().dictionaryWords = { "Grafana" };
        model->dictation().dictionaryCorrectionObservations = { { "jay son", "JSON", 2, clock.now(), false } };
    });
    show(Section::dictionary);
    auto& page = open(1180, 900);
    ASSERT_TRUE(page.waitFor(shows("« jay son » → « JSON »")));

    // The sheet: a term typed key by key and Return, then Escape.
    click(page, byId("dictionary-add"));
    typeInto(page, byLabel("Terme à ajouter"), "Kubernetes");
    // Return is sent with its "\r" text so that the browser treats it as typed input; Escape below
    // carries no text.
    page.pressKey("Enter", 13, 0, "\r");
    // "Grafana" was there already, so two words mean the new one was accepted.
    ASSERT_TRUE(served.eventually([&] { return model->library().dictionaryWords->size() == 2; }));
    EXPECT_NE(document().find("\"Kubernetes\""), std::string::npos);
    EXPECT_TRUE(page.waitFor(shows("« Kubernetes » ajouté au dictionnaire.")));
    page.screenshot(served.shot("dictionary-sheet"));
    // Adding a term leaves the sheet open, so it is closed by hand, and the next step waits until
    // it is gone.
    page.pressKey("Escape", 27);
    ASSERT_TRUE(page.waitFor("lumora.node('[role=dialog]') === null"));

    // A pronunciation, in the sheet opened again.
    click(page, byId("dictionary-add"));
    typeInto(page, byLabel("Forme prononcée"), "cube r net");
    typeInto(page, byLabel("Forme écrite"), "Kubernetes");
    clickEnabled(page, byId("entry-save-pronunciation"));
    // Pronunciations are keyed by the spoken form, with the written form as their value.
    ASSERT_TRUE(served.eventually([&] { return model->library().dictionaryAliases->count("cube r net") == 1; }));
    EXPECT_NE(document().find("\"cube r net\""), std::string::npos);
    page.pressKey("Escape", 27);
    ASSERT_TRUE(page.waitFor("lumora.node('[role=dialog]') === null"));

    // The search finds it in another case; star it, clear, and delete another term.
    typeInto(page, byLabel("Rechercher un terme ou une prononciation"), "KUBE");
    // The absence of "Grafana" is part of the condition: the pronunciation could be on screen
    // before the filter applies, but the other word could not be gone.
    ASSERT_TRUE(page.waitFor(shows("Prononcé « cube r net »") + " && !" + shows("Grafana")));
    click(page, byLabel("Mettre Kubernetes en favori"));
    ASSERT_TRUE(served.eventually([&] { return model->library().starredDictionaryWords->count("Kubernetes") == 1; }));
    click(page, byLabel("Effacer la recherche"));
    ASSERT_TRUE(page.waitFor(shows("Grafana")));

    // The learning switch, then the proposal confirmed and undone.
    click(page, "input" + byId("auto-learn"));
    ASSERT_TRUE(served.eventually([&] { return *model->library().autoLearnDictionary; }));
    EXPECT_NE(document().find("\"autoLearnDictionary\":true"), std::string::npos);
    click(page, byLabel("Confirmer la proposition"));
    ASSERT_TRUE(served.eventually([&] { return model->library().dictionaryAliases->count("jay son") == 1; }));
    click(page, byLabel("Annuler l’apprentissage de « jay son »"));
    ASSERT_TRUE(served.eventually([&] { return model->library().dictionaryAliases->count("jay son") == 0; }));
    // Undoing takes the pronunciation out of the file as well as out of the model.
    EXPECT_EQ(document().find("jay son"), std::string::npos);

    // A CSV imported through the open panel, with its path typed, then the whole dictionary exported.
    auto const csv = files_.path() / "mots.csv";
    // The first field is quoted because it holds a comma, and each doubled quote stands for one:
    // the term is Dupont, "Jr" and its pronunciation is dupon.
    std::ofstream(csv, std::ios::binary) << "term,pronunciation\r\n\"Dupont, \"\"Jr\"\"\",dupon\r\n";
    click(page, byId("dictionary-import"));
    answerPanel({ { "path", csv.string() } }, "Ouvrir");
    ASSERT_TRUE(served.eventually([&] { return model->library().dictionaryAliases->count("dupon") == 1; }));
    click(page, byId("dictionary-export"));
    // The name is typed without an extension; the export is expected as export.csv.
    answerPanel({ { "folder", files_.path().string() }, { "name", "export" } }, "Enregistrer");
    auto const exported = files_.path() / "export.csv";
    ASSERT_TRUE(served.eventually([&] { return std::filesystem::exists(exported); }));
    auto const bytes = files::readFile(exported);
    // The expected text is built from the model's current words and pronunciations, on the
    // executor, so the file has to match it byte for byte.
    auto const expected = onMain(executor, [&] {
        return DictionaryImportRecord::csvData(*model->library().dictionaryWords, *model->library().dictionaryAliases);
    });
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

    // The confirmation closes under its own button, and the page goes on taking updates.
    click(page, byLabel("Supprimer Grafana"));
    confirmDeletion(page);
    // Three words were there: Grafana, Kubernetes and the imported Dupont, "Jr". Removing the
    // first leaves two.
    ASSERT_TRUE(served.eventually([&] { return model->library().dictionaryWords->size() == 2; }));
    EXPECT_EQ(document().find("Grafana"), std::string::npos);
    // Dumping the selector as JSON turns it into a quoted JavaScript string, so the quotes inside
    // it cannot end the expression early.
    EXPECT_TRUE(page.waitFor("lumora.node('[role=dialog]') === null && lumora.node("
        + nlohmann::json(byLabel("Supprimer Grafana")).dump() + ") === null"));
    // Changed from the model's side with the dialog gone, to show that the page still receives
    // updates.
    onMain(executor, [&] { model->library().dictionaryWords = { "Kubernetes", "Zabbix" }; });
    EXPECT_TRUE(page.waitFor(shows("Zabbix")));
}

TEST_F(DictionaryAndSnippetsServed, SnippetsAreImportedTestedEditedExportedAndADuplicateRefused)
{
    show(Section::snippets);
    auto& page = open(1180, 900);
    auto const imported = files_.path() / "import.json";
    // The content carries tags on purpose: the preview must show them as characters, not as bold
    // text.
    std::ofstream(imported, std::ios::binary) << R"([{"trigger":"ma signature","content":"Alix <b>Dumarest</b>"}])";
    click(page, byId("snippets-import"));
    answerPanel({ { "path", imported.string() } }, "Ouvrir");
    ASSERT_TRUE(served.eventually([&] { return model->library().snippets->size() == 1; }));

    click(page, byLabel("Tester le raccourci ma signature"));
    ASSERT_TRUE(page.waitFor(shows("Si vous dites « ma signature »") + " && " + shows("Alix <b>Dumarest</b>")))
        << "markup shows as text";

    click(page, byLabel("Modifier ma signature"));
    // The add sheet has a field with the same label, so the row's own is picked by its SnippetRow
    // part. Further down, the sheet's field is picked by excluding that part.
    auto const editor = byLabel("Texte du raccourci") + "[data-id*='SnippetRow']";
    click(page, editor);
    // Everything is selected first, so typing replaces the imported text instead of adding to it.
    page.chord("a", "KeyA", 65, 2, "selectAll");
    page.type("Bien à vous");
    // Saving waits until the field holds the whole text; an earlier click could store only part of
    // it.
    ASSERT_TRUE(page.waitFor("lumora.node(" + nlohmann::json(editor).dump() + ").value === 'Bien à vous'"));
    // Searched among the buttons inside snippet rows, by visible text, so another "Enregistrer"
    // elsewhere cannot be taken for it.
    auto const save = std::string("[...lumora.nodes('button[data-id*=\"SnippetRow\"]')]"
                                  ".find(b => b.innerText.trim() === 'Enregistrer')");
    ASSERT_TRUE(page.waitFor(save + " !== undefined"));
    page.clickOn(save, "the row's Enregistrer");
    ASSERT_TRUE(served.eventually([&] { return model->library().snippets->front().content == "Bien à vous"; }));
    EXPECT_NE(document().find("Bien à vous"), std::string::npos);

    click(page, byId("snippets-export"));
    // As with the dictionary, the extension is left out, and the file is expected as
    // raccourcis.json.
    answerPanel({ { "folder", files_.path().string() }, { "name", "raccourcis" } }, "Enregistrer");
    auto const exported = files_.path() / "raccourcis.json";
    ASSERT_TRUE(served.eventually([&] { return std::filesystem::exists(exported); }));
    auto const bytes = files::readFile(exported);
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("Bien à vous"), std::string::npos);

    // The sheet: Escape keeps the typed texts; a trigger differing only in case is refused, the sheet closed.
    click(page, byId("snippets-add"));
    typeInto(page, byLabel("Déclencheur du raccourci"), "Ma Signature");
    typeInto(page, byLabel("Texte du raccourci") + ":not([data-id*='SnippetRow'])", "Autre");
    page.pressKey("Escape", 27);
    // The sheet has to be gone before it is opened again, or the values read next would prove
    // nothing about keeping them.
    ASSERT_TRUE(page.waitFor("lumora.node('[role=dialog]') === null"));
    click(page, byId("snippets-add"));
    ASSERT_TRUE(page.waitFor(
        "lumora.node(" + nlohmann::json(byLabel("Déclencheur du raccourci")).dump() + ").value === 'Ma Signature'"));
    // The sheet closes under its own button, and the page goes on taking updates: the refusal shows.
    auto const exportedMessage = onMain(executor, [&] { return model->operationMessage->value_or(""); });
    clickEnabled(page, byId("snippet-sheet-create"));
    // The export before this left its own message behind. Only a message that is neither empty nor
    // that one shows that the creation has been answered.
    ASSERT_TRUE(served.eventually([&] {
        auto const message = model->operationMessage->value_or("");
        return !message.empty() && message != exportedMessage;
    }));
    EXPECT_EQ(onMain(executor, [&] { return model->library().snippets->size(); }), 1u);
    // The refused trigger stays in the draft, so the user can correct it without typing it again.
    EXPECT_EQ(onMain(executor, [&] { return *model->library().newSnippetTrigger; }), "Ma Signature");
    // The refusal is read from the model, so the page is checked against the very message it was
    // given.
    auto const refusal = onMain(executor, [&] { return model->operationMessage->value_or(""); });
    EXPECT_TRUE(page.waitFor("lumora.node('[role=dialog]') === null && " + shows(refusal))) << refusal;
}

TEST_F(DictionaryAndSnippetsServed, ToolbarsProposalAndSheetsHoldTheirLayout)
{
    // Both sections get content, so their rows are part of the layout. The draft trigger repeats
    // the existing "salut", which means the snippet sheet opens with a trigger already in use.
    onMain(executor, [&] {
        model->library().dictionaryWords = { "Grafana", "Kubernetes" };
        model->library().dictionaryAliases = { { "cube r net", "Kubernetes" } };
        model->dictation().dictionaryCorrectionObservations = { { "jay son", "JSON", 2, clock.now(), false } };
        model->library().newSnippetTrigger = "salut";
        model->library().snippets = { Snippet { UUID::random(), "salut", "Bonjour" } };
    });
    struct Case {
        char const* name;
        Section section;
        int width, height;
        char const* sheetButton; // opened before the probe, when given
        char const* sheetScroll = nullptr; // the sheet's scroll area and its tallest height
        double tallest = 0;
    };
    // Each section is opened small, then large, then small again with its sheet, where the space
    // is tightest.
    for (auto const& c :
        {
            Case { "dictionary_700x560", Section::dictionary, 700, 560, nullptr },
            Case { "dictionary_1180x900", Section::dictionary, 1180, 900, nullptr },
            Case { "dictionary_sheet_700x560", Section::dictionary, 700, 560, "dictionary-add", "entry-scroll", 400 },
            Case { "snippets_700x560", Section::snippets, 700, 560, nullptr },
            Case { "snippets_1180x900", Section::snippets, 1180, 900, nullptr },
            Case { "snippets_sheet_700x560", Section::snippets, 700, 560, "snippets-add", "snippet-sheet-scroll", 300 },
        }) {
        show(c.section);
        auto& page = open(c.width, c.height);
        // The window takes its size from the browser page, and that arrives later; measuring
        // sooner could catch the previous case's layout.
        ASSERT_TRUE(served.eventually([&] {
            return host.size(window) == ui::Size { static_cast<double>(c.width), static_cast<double>(c.height) };
        })) << c.name;
        ASSERT_TRUE(page.settle()) << c.name << ": the page is laid out for its size";
        // The section's own toolbar shows that the page has switched to it and is not still on the
        // one before.
        ASSERT_TRUE(page.waitFor("lumora.node("
            + nlohmann::json(byId(c.section == Section::dictionary ? "dictionary-toolbar" : "snippets-toolbar")).dump()
            + ") !== null"))
            << c.name;
        if (c.sheetButton) {
            click(page, byId(c.sheetButton));
            ASSERT_TRUE(page.waitFor("lumora.node('[role=dialog]') !== null")) << c.name;
        }
        // In the script below, the sheet's own ancestors are hidden too, as they are not inside
        // it. Visibility is inherited, so the sheet must then be made visible on its own element,
        // and its children follow.
        if (c.sheetScroll) {
            auto const height = page.evaluate("lumora.node("
                + nlohmann::json("[data-scroll$='#" + std::string(c.sheetScroll) + "']").dump()
                + ").getBoundingClientRect().height");
            // The scroll area has to stay between 100 and its limit. For the dictionary's limit of
            // 400, a height of 420 means it outgrew its share and 90 means the form collapsed.
            EXPECT_LE(height.get<double>(), c.tallest) << c.name;
            EXPECT_GT(height.get<double>(), 100) << c.name << ": the form shows";
            // Only the sheet is probed: the page behind it is covered on purpose.
            page.evaluate("(() => { const d = lumora.node('[role=dialog]');"
                          " for (const el of lumora.nodes('body *'))"
                          "   if (!d.contains(el)) el.style.visibility = 'hidden';"
                          " d.style.visibility = 'visible'; })()");
        }
        // Taken after the covered page is hidden, so a sheet case shows the sheet alone.
        page.screenshot(served.shot(c.name));
        EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {}) << c.name;
        // The next case opens its own page at its own size, so this one is closed first.
        served.closeAll();
    }
}

} // namespace
} // namespace lumora::test
