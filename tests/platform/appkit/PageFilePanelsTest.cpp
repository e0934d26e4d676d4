/*
 * Runs the save and open panels that are drawn on a page, using real files in a temporary folder.
 * A test spawns a panel task, works the panel's window through an inspector, then runs the main
 * executor so that the task can resume and leave its answer in a shared slot. The rules for
 * accepting a path are also tested directly, with tables, through the two check functions. The
 * remaining tests cover how a panel ends without a choice: cancel, a closed window, a cancelled
 * task, or the panels object being destroyed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "platform/appkit/PageFilePanels.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/SceneHost.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora::appkit {
namespace {

namespace fs = std::filesystem;

// Both arguments are taken by value, so they live in the coroutine and no caller has to outlast
// it. The slot is filled only if the awaited task returns; when it throws, the exception goes on
// to the handle and the slot stays empty.
template <class T>
Task<void> storeInto(Task<T> task, std::shared_ptr<std::optional<T>> slot)
{
    slot->emplace(co_await std::move(task));
}

// A running panel task and, once it has ended, its answer.
template <class T>
struct PanelRun {
    // Shared with the running coroutine. The outer optional says whether an answer has come; for a
    // save panel the answer is itself an optional path, empty on cancel. Hence the double
    // dereference in the tests: first the pointer, then the outer optional.
    std::shared_ptr<std::optional<T>> answer = std::make_shared<std::optional<T>>();
    TaskHandle handle;
};

// The panels object is declared last because it is given the host, registry and executor above it,
// and so is destroyed before them. It is held by pointer so that a test can destroy it early.
struct PageFilePanelsTest : ::testing::Test {
    test::TemporaryFolder home;
    ManualClock clock;
    MainExecutor main { clock };
    WindowRegistry windows;
    ui::SceneHost host { windows, main };
    std::unique_ptr<PageFilePanels> panels = std::make_unique<PageFilePanels>(host, windows, main, home.path());

    PageFilePanelsTest()
    {
        // A folder whose name looks like an allowed file, to show that an extension match is not
        // enough.
        fs::create_directories(home / "Documents" / "notes.csv");
        std::ofstream(home / "Documents" / "mots.csv") << "term\n";
        // The extension is in capitals to check that matching ignores case.
        std::ofstream(home / "Documents" / "Autres.CSV") << "term\n";
        std::ofstream(home / "Documents" / "lisez-moi.txt") << "texte\n";
    }

    PanelRun<std::optional<fs::path>> save(SavePanelRequest request)
    {
        PanelRun<std::optional<fs::path>> run;
        run.handle = spawn(main, storeInto(panels->runSavePanel(std::move(request)), run.answer));
        // Lets the task run until it waits for the user, so the window is already open when this
        // returns, unless the panel was refused.
        main.runUntilIdle();
        return run;
    }

    PanelRun<std::vector<fs::path>> open(OpenPanelRequest request)
    {
        PanelRun<std::vector<fs::path>> run;
        run.handle = spawn(main, storeInto(panels->runOpenPanel(std::move(request)), run.answer));
        main.runUntilIdle();
        return run;
    }

    // Throws when no panel is open, because the optional window is read with value().
    ui::Inspector panel() { return ui::Inspector(host.graph(panels->panelWindow().value())); }
};

TEST_F(PageFilePanelsTest, SavePanelProposesTheRequestAndAnswersTheCheckedPath)
{
    // The request names no folder, so the panel starts in the one given to its constructor.
    auto run = save({ "Exporter le dictionnaire", { ContentType::commaSeparatedText }, "dictionnaire", std::nullopt });
    ASSERT_TRUE(panels->panelWindow());
    EXPECT_EQ(windows.keyWindow(), panels->panelWindow());
    {
        auto ui = panel();
        EXPECT_TRUE(ui.hasText("Exporter le dictionnaire"));
        EXPECT_EQ(ui.byId("folder").value(), home.path().string());
        EXPECT_EQ(ui.byId("name").value(), "dictionnaire");
        EXPECT_EQ(ui.byId("types").text(), "Types : .csv");
        ui.byId("folder").type((home / "Documents").string());
        ui.byText("Enregistrer").press();
    }
    // The window goes as soon as the button is pressed, before the waiting task has run again.
    EXPECT_FALSE(panels->panelWindow());
    EXPECT_FALSE(run.answer->has_value()) << "the task resumes at the next turn of the main executor";
    main.runUntilIdle();
    ASSERT_TRUE(run.answer->has_value());
    // The typed name had no extension; the single allowed type supplies ".csv".
    EXPECT_EQ(**run.answer, home / "Documents" / "dictionnaire.csv");
    EXPECT_TRUE(windows.windows().empty());
}

TEST_F(PageFilePanelsTest, SavePanelKeepsABadChoiceOpenUntilCancelled)
{
    auto run = save({ {}, { ContentType::json }, "sauvegarde.json", home / "absent" });
    auto ui = panel();
    ui.byText("Enregistrer").press();
    main.runUntilIdle();
    EXPECT_EQ(ui.byId("problem").text(), "Le dossier « " + (home / "absent").string() + " » n'existe pas.");
    // A refused choice leaves both the window and the task waiting, so the user can correct it or
    // cancel.
    EXPECT_TRUE(panels->panelWindow());
    EXPECT_FALSE(run.answer->has_value());

    ui.byText("Annuler").press();
    main.runUntilIdle();
    ASSERT_TRUE(run.answer->has_value());
    // The outer optional is filled and the inner one is empty: the task ended normally, without a
    // path.
    EXPECT_EQ(**run.answer, std::nullopt);
    EXPECT_FALSE(panels->panelWindow());
}

TEST_F(PageFilePanelsTest, SaveChoicesAreChecked)
{
    // Either the path is set and the problem is empty, or the path is empty and the problem holds
    // the message.
    struct Case {
        std::string name;
        std::string folder;
        std::string fileName;
        std::vector<ContentType> types;
        std::optional<fs::path> path;
        std::string problem;
    };
    auto const docs = (home / "Documents").string();
    // Blanks around the name are trimmed before the extension is looked at: " mots " becomes
    // "mots", then "mots.csv". A wrong extension is kept and the allowed one added after it, as in
    // "a.txt.json". The folder clash is judged on the finished name, which is why "notes" is
    // refused because of "notes.csv".
    std::vector<Case> const cases {
        { "extension added", docs, " mots ", { ContentType::commaSeparatedText }, home / "Documents" / "mots.csv", "" },
        { "extension kept in any case", docs, "a.CSV", { ContentType::commaSeparatedText },
            home / "Documents" / "a.CSV", "" },
        { "other extension gets the allowed one", docs, "a.txt", { ContentType::json },
            home / "Documents" / "a.txt.json", "" },
        { "any type keeps the name", docs, "a", {}, home / "Documents" / "a", "" },
        { "existing file is replaced", docs, "mots.csv", { ContentType::commaSeparatedText },
            home / "Documents" / "mots.csv", "" },
        { "relative folder", "Documents", "a", {}, std::nullopt, "Le dossier doit être un chemin absolu." },
        { "empty folder", "", "a", {}, std::nullopt, "Le dossier doit être un chemin absolu." },
        { "folder is a file", docs + "/mots.csv", "a", {}, std::nullopt,
            "Le dossier « " + docs + "/mots.csv » n'existe pas." },
        { "blank name", docs, "  ", {}, std::nullopt, "Indiquez un nom de fichier." },
        { "name with a slash", docs, "../a", {}, std::nullopt, "Le nom du fichier ne peut pas contenir « / »." },
        { "parent name", docs, "..", {}, std::nullopt, "Ce nom de fichier n'est pas permis." },
        { "name of a folder", docs, "notes", { ContentType::commaSeparatedText }, std::nullopt,
            "Un dossier porte déjà le nom « notes.csv »." },
    };
    for (auto const& c : cases) {
        auto const check = checkSaveChoice(c.folder, c.fileName, c.types);
        EXPECT_EQ(check.path, c.path) << c.name;
        EXPECT_EQ(check.problem, c.problem) << c.name;
    }
}

TEST_F(PageFilePanelsTest, OpenPanelOffersTheFolderMatchingFiles)
{
    auto run = open({ "Importer", { ContentType::commaSeparatedText }, false, home / "Documents", {} });
    auto ui = panel();
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.id == "file:mots.csv"; }));
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.id == "file:Autres.CSV"; }));
    EXPECT_FALSE(ui.hasText("lisez-moi.txt"));
    EXPECT_FALSE(ui.hasText("notes.csv")) << "a folder is no file to open";

    // Pressing a listed file only fills in its full path; the confirm button is what ends the
    // panel.
    ui.byText("mots.csv").press();
    EXPECT_EQ(ui.byId("path").value(), (home / "Documents" / "mots.csv").string());
    ui.byText("Ouvrir").press();
    main.runUntilIdle();
    ASSERT_TRUE(run.answer->has_value());
    EXPECT_EQ(**run.answer, std::vector<fs::path> { home / "Documents" / "mots.csv" });
}

TEST_F(PageFilePanelsTest, OpenPanelConfirmsWithItsOwnTitleWhenItHasOne)
{
    // The last field of the request replaces the usual "Ouvrir" on the confirm button, and the
    // flag before the folder allows several files.
    auto run = open({ {}, { ContentType::commaSeparatedText }, true, home / "Documents", "Ajouter à la file" });
    auto ui = panel();
    EXPECT_FALSE(ui.hasText("Ouvrir"));
    EXPECT_EQ(ui.byId("path").node().accessibility.label, "Chemins des fichiers, un par ligne")
        << "the field of several paths has no visible title";
    ui.byText("mots.csv").press();
    ui.byText("Ajouter à la file").press();
    main.runUntilIdle();
    EXPECT_EQ(**run.answer, std::vector<fs::path> { home / "Documents" / "mots.csv" });
}

TEST_F(PageFilePanelsTest, OpenPanelRefusesABadPath)
{
    auto run = open({ {}, { ContentType::commaSeparatedText }, false, std::nullopt, {} });
    auto ui = panel();
    ui.byId("path").type((home / "Documents" / "lisez-moi.txt").string());
    ui.byText("Ouvrir").press();
    main.runUntilIdle();
    EXPECT_EQ(ui.byId("problem").text(),
        "« " + (home / "Documents" / "lisez-moi.txt").string() + " » n'est pas d'un type autorisé (Types : .csv).");
    EXPECT_FALSE(run.answer->has_value());

    // The same panel is still open after the refusal and accepts the corrected path.
    ui.byId("path").type((home / "Documents" / "mots.csv").string());
    ui.byText("Ouvrir").press();
    main.runUntilIdle();
    EXPECT_EQ(**run.answer, std::vector<fs::path> { home / "Documents" / "mots.csv" });
}

TEST_F(PageFilePanelsTest, OpenChoicesAreChecked)
{
    auto const docs = (home / "Documents").string();
    struct Case {
        std::string name;
        std::vector<std::string> paths;
        bool multiple;
        // The number of paths that come back; a refused choice returns none of them, even if some
        // were good.
        std::size_t accepted;
        std::string problem;
    };
    // Blank lines are dropped before counting, so one path among two blank lines still passes when
    // a single file is allowed, and a lone blank counts as nothing chosen.
    std::vector<Case> const cases {
        { "one file", { docs + "/mots.csv" }, false, 1, "" },
        { "extension in capitals", { docs + "/Autres.CSV" }, false, 1, "" },
        { "blank lines ignored", { "", docs + "/mots.csv", "  " }, false, 1, "" },
        { "several when allowed", { docs + "/mots.csv", docs + "/Autres.CSV" }, true, 2, "" },
        { "nothing chosen", { " " }, false, 0, "Choisissez un fichier." },
        { "several when one is allowed", { docs + "/mots.csv", docs + "/Autres.CSV" }, false, 0,
            "Choisissez un seul fichier." },
        { "relative path", { "Documents/mots.csv" }, false, 0, "Le chemin « Documents/mots.csv » doit être absolu." },
        { "missing file", { docs + "/absent.csv" }, false, 0, "Le fichier « " + docs + "/absent.csv » n'existe pas." },
        { "a folder", { docs + "/notes.csv" }, false, 0, "« " + docs + "/notes.csv » n'est pas un fichier." },
    };
    for (auto const& c : cases) {
        auto const check = checkOpenChoice(c.paths, { ContentType::commaSeparatedText }, c.multiple);
        EXPECT_EQ(check.paths.size(), c.accepted) << c.name;
        EXPECT_EQ(check.problem, c.problem) << c.name;
    }
}

TEST_F(PageFilePanelsTest, ASecondPanelIsRefusedWhileOneIsOpen)
{
    auto first = save({ {}, { ContentType::json }, "a.json", std::nullopt });
    auto const shown = panels->panelWindow();
    auto second = open({ {}, { ContentType::json }, false, std::nullopt, {} });
    // The refusal is an ordinary answer, an empty list, not an exception, and it is there without
    // any user action.
    ASSERT_TRUE(second.answer->has_value());
    EXPECT_TRUE((*second.answer)->empty()) << "refused as a cancel";
    EXPECT_EQ(panels->panelWindow(), shown);
    EXPECT_EQ(panel().byId("name").value(), "a.json") << "the first panel is untouched";
    EXPECT_FALSE(first.answer->has_value());
}

TEST_F(PageFilePanelsTest, CancellingTheTaskOrClosingTheWindowEndsThePanel)
{
    auto cancelled = save({ {}, {}, "a", std::nullopt });
    cancelled.handle.cancel();
    main.runUntilIdle();
    EXPECT_TRUE(cancelled.handle.isDone());
    // Cancelling the task ends it with an exception, unlike the Cancel button, which gives an
    // empty answer.
    EXPECT_THROW(std::rethrow_exception(cancelled.handle.error()), CancelledError);
    EXPECT_FALSE(panels->panelWindow());
    EXPECT_TRUE(windows.windows().empty());

    auto closed = open({ {}, {}, false, std::nullopt, {} });
    windows.close(panels->panelWindow().value());
    main.runUntilIdle();
    ASSERT_TRUE(closed.answer->has_value());
    EXPECT_TRUE((*closed.answer)->empty()) << "closing the window cancels";

    auto orphaned = save({ {}, {}, "a", std::nullopt });
    // Destroying the panels must not leave the task waiting for ever: it ends, but without an
    // answer, and its window leaves the registry.
    panels.reset();
    main.runUntilIdle();
    EXPECT_TRUE(orphaned.handle.isDone());
    EXPECT_FALSE(orphaned.answer->has_value());
    EXPECT_TRUE(windows.windows().empty());
}

} // namespace
} // namespace lumora::appkit
