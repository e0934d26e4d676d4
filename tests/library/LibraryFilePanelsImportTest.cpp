/*
 * Drives the library's six file operations, three exports and three imports, through scripted file
 * panels that record each request and give back queued answers. A table describes each operation
 * by its starter, the panel it should show and the model field that gets its message, so two tests
 * can loop over it: one lets each panel be cancelled, the other gives the model no panels. The
 * last test queues real paths, exports from one model, deletes its library folder and imports into
 * a second model. An answer has to be queued before its operation runs, because a panel with
 * nothing queued counts as cancelled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "runtime/SyncWait.hpp"

namespace lumora::test {
namespace {

using appkit::ContentType;

// Spelled out here instead of being looked up by key, so a change of the wording shown to the user
// fails the test.
constexpr char const* noPanels = "Impossible de choisir un fichier : aucun panneau de fichiers n'est disponible.";

// One operation: how it is started, the panel it shows and where it reports.
struct Operation {
    std::string name;
    // Returns the task without waiting for it, so the model passed in has to outlive the task;
    // run() finishes it while the model is still in scope.
    std::function<Task<void>(LumoraModel&)> start;
    // Selects whether the save requests or the open requests are inspected for this operation.
    bool saves;
    ContentType type;
    std::string proposedName; // save panels
    // A pointer to member lets one loop set and read either field: the four dictionary and snippet
    // operations report in operationMessage, the two backup ones in authorizationMessage.
    ui::Published<std::optional<std::string>> LumoraModel::*message;
};

class LibraryFilePanelsTest : public LibraryModelFixture {
protected:
    // Models built in one test share the library under folder_ / "Lumora" unless that folder is
    // removed in between. Passing null for the panels gives a model that has none to show.
    std::unique_ptr<LumoraModel> modelWith(appkit::FilePanels* panels)
    {
        auto model = std::make_unique<LumoraModel>(LumoraModel::Services { .defaults = defaults_,
                                                       .mainExecutor = executor_,
                                                       .accessibilityTrustProvider = trustProvider_,
                                                       .pasteboard = &pasteboard_,
                                                       .filePanels = panels },
            std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder_ / "Lumora")), nullptr,
            LocalUsageStore(defaults_), audio_);
        model->library().loadLibrary();
        return model;
    }

    // Waits for the task to finish, so the checks on the next lines see its final state.
    void run(Task<void> task) { syncWait(executor_, std::move(task)); }
    static std::vector<Operation> operations();

    // Models hold pointers to these two members. They are locals of the test bodies, so they are
    // gone before the fixture is destroyed.
    appkit::Pasteboard pasteboard_;
    appkit::ScriptedFilePanels panels_;
};

std::vector<Operation> LibraryFilePanelsTest::operations()
{
    return {
        { "import dictionary", [](LumoraModel& m) { return m.library().importDictionaryCSV(); }, false,
            ContentType::commaSeparatedText, "", &LumoraModel::operationMessage },
        { "import snippets", [](LumoraModel& m) { return m.library().importSnippetsJSON(); }, false, ContentType::json,
            "", &LumoraModel::operationMessage },
        { "export dictionary", [](LumoraModel& m) { return m.library().exportDictionaryCSV(); }, true,
            ContentType::commaSeparatedText, message("dictionary.export.fileName"), &LumoraModel::operationMessage },
        { "export snippets", [](LumoraModel& m) { return m.library().exportSnippetsJSON(); }, true, ContentType::json,
            message("snippets.export.fileName"), &LumoraModel::operationMessage },
        { "export backup", [](LumoraModel& m) { return m.library().exportBackup(); }, true, ContentType::json,
            "orvalin-sauvegarde.json", &LumoraModel::authorizationMessage },
        { "import backup", [](LumoraModel& m) { return m.library().importBackup(); }, false, ContentType::json, "",
            &LumoraModel::authorizationMessage },
    };
}

TEST_F(LibraryFilePanelsTest, EachOperationShowsItsPanelAndACancelChangesNothing)
{
    auto model = modelWith(&panels_);
    model->library().dictionaryWords = std::vector<std::string> { "Gardé" };
    model->library().saveLibrary();
    auto const saved = readDocument();
    // Each message is set to "avant" first: a cancel has to leave that text alone, so both a
    // success message and a cleared field would fail.
    for (auto const& operation : operations()) {
        (*model).*operation.message = std::optional<std::string>("avant");
        run(operation.start(*model)); // nothing queued: the panel is cancelled
        // The outer parentheses are needed because a unary * binds tighter than the .* operator.
        EXPECT_EQ(*((*model).*operation.message), "avant") << operation.name;
        if (operation.saves) {
            ASSERT_FALSE(panels_.saveRequests().empty()) << operation.name;
            // Requests pile up over the loop, so the last one is taken as this operation's; the
            // total checked after the loop shows that no operation skipped its panel or showed a
            // second one.
            auto const& request = panels_.saveRequests().back();
            EXPECT_EQ(request.allowedContentTypes, std::vector<ContentType> { operation.type }) << operation.name;
            EXPECT_EQ(request.nameFieldValue, operation.proposedName) << operation.name;
        } else {
            ASSERT_FALSE(panels_.openRequests().empty()) << operation.name;
            auto const& request = panels_.openRequests().back();
            EXPECT_EQ(request.allowedContentTypes, std::vector<ContentType> { operation.type }) << operation.name;
            EXPECT_FALSE(request.allowsMultipleSelection) << operation.name;
        }
    }
    EXPECT_EQ(panels_.saveRequests().size() + panels_.openRequests().size(), operations().size());
    EXPECT_EQ(*model->library().dictionaryWords, std::vector<std::string> { "Gardé" });
    // Compares the raw text of the document, so a cancelled import that rewrote the file with
    // other content would be noticed even if the words in memory were intact.
    EXPECT_EQ(readDocument(), saved);
}

TEST_F(LibraryFilePanelsTest, WithoutPanelsEachOperationSaysSo)
{
    auto model = modelWith(nullptr);
    for (auto const& operation : operations()) {
        // Both fields are cleared for each operation, otherwise the text left by the previous one
        // would satisfy the check.
        model->operationMessage = std::nullopt;
        model->authorizationMessage = std::nullopt;
        run(operation.start(*model));
        EXPECT_EQ(*((*model).*operation.message), noPanels) << operation.name;
    }
}

TEST_F(LibraryFilePanelsTest, ChosenFilesCarryTheLibraryToAnotherInstallation)
{
    auto source = modelWith(&panels_);
    source->library().dictionaryWords = std::vector<std::string> { "Velquorion" };
    source->library().dictionaryAliases = std::map<std::string, std::string> { { "velk", "Velquorion" } };
    source->library().snippets = std::vector<Snippet> { { UUID::random(), "signature maison", "Cordialement" } };
    // The exports go directly in folder_, beside the library folder and not inside it, so they
    // survive its removal below.
    panels_.answerSave(folder_ / "dico.csv");
    run(source->library().exportDictionaryCSV());
    EXPECT_EQ(*source->operationMessage, message("dictionary.toast.exported"));
    panels_.answerSave(folder_ / "sauvegarde.json");
    run(source->library().exportBackup());
    EXPECT_EQ(*source->authorizationMessage, message("backup.toast.exported"));

    // With its document gone, the second model loads as a new installation and can get the words,
    // aliases and snippets from the imported files alone.
    std::filesystem::remove_all(folder_ / "Lumora");
    auto target = modelWith(&panels_);
    panels_.answerOpen({ folder_ / "dico.csv" });
    run(target->library().importDictionaryCSV());
    EXPECT_EQ(*target->operationMessage, message("dictionary.toast.imported", { { "count", "1" } }));
    // Checked before the backup is imported, so the alias can have come from the CSV file alone:
    // one row, Velquorion with the pronunciation velk, hence the count of 1.
    EXPECT_EQ(target->library().dictionaryAliases->at("velk"), "Velquorion");

    panels_.answerOpen({ folder_ / "sauvegarde.json" });
    run(target->library().importBackup());
    EXPECT_EQ(*target->authorizationMessage, message("backup.toast.imported"));
    // Looks for the snippet by content, which leaves its identifier and its position in the list
    // open.
    auto const& snippets = *target->library().snippets;
    EXPECT_TRUE(
        std::any_of(snippets.begin(), snippets.end(), [](auto const& s) { return s.content == "Cordialement"; }));
}

} // namespace
} // namespace lumora::test
