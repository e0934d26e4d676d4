/*
 * Checks the export of the processing log and the clearing of local data, including clears that
 * only partly succeed. Each test builds a model over a temporary folder, and the clearing tests
 * put something into each kind of data, call clearLocalData, and then compare memory, files and
 * the message shown. Failures are provoked by putting a folder with content where a file is
 * expected, so it can be neither read, replaced nor simply removed. In those cases the rest must
 * still be cleared and the message must name what was kept.
 */
#include <gtest/gtest.h>

#include "insertion/InsertionState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "meetings/MeetingStore.hpp"
#include "platform/defaults/FileUserDefaults.hpp"
#include "platform/json/JsonDocument.hpp"
#include "runtime/SyncWait.hpp"

#include <fstream>

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char const* clearedText = "Historique, brouillon, réunions, diagnostics et mesures locales supprimés.";

class PrivacyOperationsTest : public LibraryModelFixture {
protected:
    std::unique_ptr<LumoraModel> model() { return model(defaults_); }
    // Takes the defaults as an argument so that one test can use a file-backed store whose writes
    // can fail. The other tests use the fixture's own through the overload above.
    std::unique_ptr<LumoraModel> model(UserDefaults& defaults)
    {
        // The library and the meetings share one folder, as the meeting store below is made on the
        // same path. The panels are scripted, so an export never waits for a person.
        auto made
            = std::make_unique<LumoraModel>(LumoraModel::Services { defaults, executor_, trustProvider_,
                                                AudioPlatform::standard(), &appkit::Pasteboard::general(), &panels },
                std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder_ / "Lumora")), meetings,
                LocalUsageStore(defaults), nullptr);
        made->library().loadLibrary();
        return made;
    }

    // Puts at least one item in every place that clearing must empty, so that an empty result
    // afterwards means something. Tests that change the files on disk do so after this call or,
    // for a locked library, before it.
    void fill(LumoraModel& model)
    {
        Transcript entry;
        entry.id = UUID::random();
        entry.date = clock_.now();
        entry.text = "dictée";
        model.library().history = std::vector { entry };
        model.library().createScratchpadNote();
        model.library().setScratchpadText("brouillon");
        model.insertion().insertionDiagnostics
            = std::vector { InsertionDiagnostic { UUID::random(), {}, clock_.now(), {} } };
        model.insertion().applyTransformResult("a", "b", Section::home);
        model.usageStore.append(LocalUsageEvent::make(LocalUsageEvent::Kind::insertion, clock_.now()));
        // The folder has to exist first, because opening an output stream does not create one.
        // Each stream below is a temporary, closed at the end of its statement, so the files are
        // on disk before clearing begins.
        fs::create_directories(meetings->audioDirectory());
        std::ofstream(meetings->fileURL()) << "{}";
        std::ofstream(meetings->audioDirectory() / "A.wav") << "RIFF";
    }

    void expectCleared(LumoraModel& model, std::string const& name)
    {
        EXPECT_TRUE(model.library().history->empty()) << name;
        EXPECT_TRUE(model.library().scratchpad->empty()) << name;
        EXPECT_TRUE(model.library().scratchpadNotes->empty()) << name;
        EXPECT_FALSE(model.library().selectedScratchpadNoteID->has_value()) << name;
        EXPECT_TRUE(model.insertion().insertionDiagnostics->empty()) << name;
        EXPECT_FALSE(model.insertion().transformationPreview->has_value()) << name;
        // Looks in the fixture's defaults, so this helper fits only models made on them. The test
        // with file-backed defaults makes its own checks instead.
        EXPECT_FALSE(defaults_.isPresent(LocalUsageStore::defaultKey)) << name;
    }

    appkit::ScriptedFilePanels panels;
    std::shared_ptr<MeetingStore> meetings = std::make_shared<MeetingStore>(folder_ / "Lumora");
};

TEST_F(PrivacyOperationsTest, ExportWritesTheEventsWhereThePanelPoints)
{
    auto subject = model();
    auto const file = folder_ / "journal.json";

    panels.answerSave(file);
    // Runs the executor until the export has finished, so the file and the message can be read
    // straight after.
    syncWait(executor_, subject->insertion().exportProcessingLog());
    EXPECT_EQ(panels.saveRequests().back().nameFieldValue, "lumora-processing-log.json");
    auto bytes = files::readFile(file);
    // A log without events is still exported, as an empty array rather than an empty file.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "[]");
    EXPECT_EQ(*subject->operationMessage, std::optional<std::string>("Journal de traitement exporté."));

    auto event = LocalUsageEvent::make(LocalUsageEvent::Kind::commandPreview, clock_.now(), "ready");
    subject->usageStore.append(event);
    panels.answerSave(file);
    syncWait(executor_, subject->insertion().exportProcessingLog());
    bytes = files::readFile(file);
    auto const written = json::parseJson(std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["kind"], "commandPreview");
    // 2025-06-01 09:00 UTC is 770 461 200 s after 2001-01-01.
    EXPECT_EQ(written[0]["date"], 770461200.0);
    EXPECT_EQ(written[0]["outcome"], "ready");

    // Emptied first, so that a message left by the earlier export cannot hide one set by the
    // cancelled export.
    subject->operationMessage = std::nullopt;
    syncWait(executor_, subject->insertion().exportProcessingLog()); // nothing queued: cancelled
    EXPECT_FALSE(subject->operationMessage->has_value());

    // The parent folder does not exist, so the write fails. The test asks only for some message
    // other than the success text, not for its wording.
    panels.answerSave(folder_ / "absent" / "journal.json");
    syncWait(executor_, subject->insertion().exportProcessingLog());
    EXPECT_TRUE(subject->operationMessage->has_value());
    EXPECT_NE(*subject->operationMessage, std::optional<std::string>("Journal de traitement exporté."));
}

TEST_F(PrivacyOperationsTest, ClearingRemovesLocalDataAndMeetingsAndSaves)
{
    auto subject = model();
    fill(*subject);
    subject->library().writingSamples = std::vector<WritingSample> { { UUID::random(), "Titre", "texte" } };
    subject->insertion().clearLocalData();
    expectCleared(*subject, "cleared");
    EXPECT_FALSE(fs::exists(meetings->fileURL()));
    EXPECT_FALSE(fs::exists(meetings->audioDirectory()));
    EXPECT_EQ(*subject->operationMessage, std::optional<std::string>(clearedText));
    // Reads the document back from disk, which shows that the cleared library was saved and not
    // only emptied in memory.
    auto const saved = json::parseJson(readDocument());
    EXPECT_TRUE(saved["history"].empty());
    // A missing key also reads as an empty string here, so both ways of storing no draft pass.
    EXPECT_EQ(saved.value("scratchpad", std::string()), "");
    EXPECT_EQ(subject->library().writingSamples->size(), 1u) << "samples are not local history";
}

TEST_F(PrivacyOperationsTest, FailedMeetingDeletionIsReported)
{
    auto subject = model();
    fill(*subject);
    fs::remove(meetings->fileURL());
    // A folder with content now has the name of the meetings file, and such a folder cannot be
    // removed as a single file. Deleting the meetings therefore fails while the rest can go on.
    fs::create_directories(meetings->fileURL() / "inside");
    subject->insertion().clearLocalData();
    expectCleared(*subject, "meetings kept");
    EXPECT_EQ(*subject->operationMessage,
        std::optional<std::string>("Historique, brouillon, diagnostics et mesures locales supprimés, mais les "
                                   "réunions n’ont pas pu être supprimées."));
}

TEST_F(PrivacyOperationsTest, LocalMeasuresThatCannotBeRemovedAreReported)
{
    auto const defaultsFile = folder_ / "Config" / "defaults.json";
    fs::create_directories(defaultsFile.parent_path());
    // File-backed, unlike the fixture's defaults, so that removing a key can fail on disk.
    auto const defaults = FileUserDefaults::load(defaultsFile, {}, clock_);
    auto subject = model(*defaults);
    fill(*subject);
    // The defaults file can no longer be replaced: a folder with content stands in its place.
    fs::remove(defaultsFile);
    // This must come after fill, whose usage event has to be stored while the file can still be
    // written.
    fs::create_directories(defaultsFile / "inside");

    subject->insertion().clearLocalData();
    EXPECT_TRUE(subject->library().history->empty());
    // The events still read back through the model's own store: a removal that fails on disk does
    // not pretend to have worked in memory.
    EXPECT_FALSE(subject->usageStore.loadEvents().empty()) << "the measures are still there";
    EXPECT_EQ(*subject->operationMessage,
        std::optional<std::string>("Historique, brouillon, réunions et diagnostics supprimés, mais les mesures "
                                   "locales n’ont pas pu être supprimées."));
}

TEST_F(PrivacyOperationsTest, LockedLibraryIsReplacedOnlyWhenItsDocumentIsKeptAside)
{
    // Written before the model is made, because the lock is decided while the library loads.
    // Version 27 stands for a format newer than this program knows.
    writeDocument(R"({"version":27,"history":[],"dictionaryWords":[],"snippets":[]})");
    auto copied = model();
    ASSERT_TRUE(copied->library().libraryWriteLocked) << "a newer document is set aside and kept";
    copied->insertion().clearLocalData();
    // Clearing lifts the lock only because the newer document was kept elsewhere, so replacing it
    // loses nothing.
    EXPECT_FALSE(copied->library().libraryWriteLocked);
    EXPECT_NE(json::parseJson(readDocument())["version"], 27) << "a fresh library is written";
    EXPECT_EQ(*copied->operationMessage, std::optional<std::string>(clearedText));
    copied.reset();

    // A document that cannot even be read: nothing could be set aside.
    fs::remove(documentPath());
    // A folder in the document's place makes reading fail outright. No copy can be made, so the
    // lock has to survive the clearing.
    fs::create_directories(documentPath() / "unreadable");
    auto uncopied = model();
    ASSERT_TRUE(uncopied->library().libraryWriteLocked);
    fill(*uncopied);
    uncopied->insertion().clearLocalData();
    // Memory is emptied although the document on disk may not be replaced.
    expectCleared(*uncopied, "in memory");
    EXPECT_TRUE(uncopied->library().libraryWriteLocked);
    EXPECT_TRUE(fs::is_directory(documentPath() / "unreadable")) << "the locked document is untouched";
    // Only this part of the message is checked, and a missing message counts as empty text, so it
    // fails the check without an access error.
    EXPECT_NE(uncopied->operationMessage->value_or("").find("La bibliothèque reste protégée"), std::string::npos);
}

} // namespace
} // namespace lumora::test
