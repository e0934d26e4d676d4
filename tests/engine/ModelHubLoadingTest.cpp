/*
 * Tests loading of models from the local folder and what happens when they are missing, damaged,
 * cut short or cancelled. A load uses what is on disk if it can and downloads what is absent; a
 * model that fails validation has its folder set aside as .damaged, fetched again, and then
 * deleted or put back depending on the outcome. Offline mode and cancellation both leave the
 * folder alone. Most tests arrange the disk and the hub first, call load(), then check files,
 * requests, log and progress. The last ones cover error classification, validation and cache
 * clearing.
 */
#include "HubFixture.hpp"
#include "engine/foundation/ModelNames.hpp"
#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/foundation/download/CocoaError.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "platform/coreml/GeneratedModels.hpp"
#include "platform/net/HttpError.hpp"
#include "runtime/Errors.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;
using test::thrownBy;

// The voice-activity repository needs one compiled model; the loopback hub serves a generated model under its name.
class ModelLoading : public test::HubTest {
protected:
    static constexpr Repo repo = Repo::vad;
    // One name is enough to stand for the repository here; it serves as folder name on disk, path
    // on the hub and key in the loaded result.
    std::string const name = std::string(*ModelNames::requiredModels(repo)->begin());
    fs::path const models = folder / "Models";
    fs::path const repoFolder = models / folderName(repo);

    void SetUp() override
    {
        HubTest::SetUp();
        // The same generated model is served by the hub and copied by installLocally, so both ways
        // lead to a model that really opens.
        auto const source = lumora::test::GeneratedModels::shared().model("Dynamic");
        for (auto const* file : { "coremldata.bin", "model.onnx" })
            hub.addFile(remotePath(repo), name + "/" + file, test::readFile(source / file));
    }

    void installLocally()
    {
        // The recursive copy creates the model's own folder but not its parents, so these have to
        // exist first.
        fs::create_directories(repoFolder);
        fs::copy(
            lumora::test::GeneratedModels::shared().model("Dynamic"), repoFolder / name, fs::copy_options::recursive);
    }

    ModelHub::LoadedModels load(std::vector<std::string> names)
    {
        auto task
            = ModelHub::loadModels(repo, std::move(names), models, MLComputeUnits::cpuOnly, std::nullopt, recorder());
        return lumora::syncWait(std::move(task));
    }

    DownloadProgressHandler recorder()
    {
        return [this](DownloadProgress const& progress) {
            std::lock_guard lock(mutex);
            reports.push_back(progress);
        };
    }

    std::vector<double> fractions()
    {
        // Extracts only the numbers, for tests where the phases do not matter.
        std::lock_guard lock(mutex);
        std::vector<double> values;
        for (auto const& report : reports)
            values.push_back(report.fractionCompleted);
        return values;
    }

    bool logged(std::string const& line) const
    {
        // Compares whole lines, so the expected text has to match exactly, with names and paths
        // filled in.
        auto const lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::mutex mutex; // guards: reports
    std::vector<DownloadProgress> reports;
};

TEST_F(ModelLoading, ModelsFoundLocallyLoadWithoutAnyRequest)
{
    installLocally();
    auto loaded = load({ name });
    ASSERT_EQ(loaded.size(), 1u);
    // Reading an input name shows that the model was actually opened and not merely found on disk.
    EXPECT_EQ(loaded.at(name)->modelDescription().inputs.at(0).name, "x");
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(logged("Found " + folderName(repo) + " locally, no download needed"));
    // The reports are read directly below, not through a copying helper, so the lock is taken
    // here.
    std::lock_guard lock(mutex);
    // With nothing to download, the reports begin at 0.5 with 0 of 0 files. The model is then
    // announced by name, and an empty name at 1.0 closes the load.
    EXPECT_EQ(reports,
        (std::vector<DownloadProgress> { { 0.5, DownloadPhase::downloading(0, 0) },
            { 0.5, DownloadPhase::compiling(name) }, { 1.0, DownloadPhase::compiling("") } }));
}

TEST_F(ModelLoading, ModelWithoutDescriptionIsDeletedFetchedAndLoadedAgain)
{
    installLocally();
    // Removing this one file makes validation fail while the rest of the folder remains, so the
    // load takes the path for damaged models and not the one for missing ones.
    fs::remove(repoFolder / name / "coremldata.bin");
    // A marker that belongs to no model: if it is gone afterwards, the whole folder was replaced
    // and not just repaired.
    test::writeFile(repoFolder / "stale.txt", "left over");

    auto loaded = load({ name });
    EXPECT_TRUE(loaded.at(name));
    EXPECT_TRUE(logged("Missing coremldata.bin in " + name));
    EXPECT_TRUE(logged("First load failed: Missing coremldata.bin in model: " + name));
    EXPECT_TRUE(logged("Setting the cache aside and re-downloading\u2026"));
    EXPECT_TRUE(logged("Successfully deleted corrupted cache at " + repoFolder.string() + ".damaged"));
    // The copy set aside is deleted only because the second load worked; when the download fails
    // it is moved back, as a later test checks.
    EXPECT_FALSE(fs::exists(repoFolder.string() + ".damaged"));
    EXPECT_FALSE(fs::exists(repoFolder / "stale.txt"));
    EXPECT_TRUE(fs::exists(repoFolder / name / "coremldata.bin"));
    // This file was intact on disk, yet it is fetched again, since the retry starts from an empty
    // folder.
    EXPECT_FALSE(hub.requestsFor("/" + remotePath(repo) + "/resolve/main/" + name + "/model.onnx").empty());
    auto const values = fractions();
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 1.0);
    // The second attempt reports afresh: its download ends at 0.5, then the model.
    EXPECT_NE(std::find(values.begin(), values.end(), 0.5), values.end());
}

// A model whose last file was cut mid-download is not whole: the load resumes that file alone, from where it stopped.
TEST_F(ModelLoading, ModelCutInItsLastFileIsNotWholeAndTheLoadResumesThatFileWithRange)
{
    installLocally();
    auto const weights = repoFolder / name / "model.onnx";
    // Kept in memory so that the joined file can be compared byte for byte with the original after
    // the resume.
    auto const bytes = test::readFile(weights);
    fs::remove(weights);
    // Recreates what an interrupted transfer leaves behind: the first half under .partial, and
    // beside it the tag of the version those bytes came from.
    test::writeFile(weights.string() + ".partial", bytes.substr(0, bytes.size() / 2));
    test::writeFile(weights.string() + ".partial.etag", "\"v1\"");
    EXPECT_FALSE(ModelHub::isWholeModel(repoFolder / name));

    auto loaded = load({ name });
    EXPECT_TRUE(loaded.at(name));
    EXPECT_TRUE(ModelHub::isWholeModel(repoFolder / name));
    EXPECT_EQ(test::readFile(weights), bytes);
    auto const resolve = "/" + remotePath(repo) + "/resolve/main/" + name;
    auto const fetched = hub.requestsFor(resolve + "/model.onnx");
    ASSERT_EQ(fetched.size(), 1u);
    // Offsets start at 0, so the number of bytes already held is also the offset of the first
    // missing one: with 50 of 100 bytes on disk, the request is bytes=50-.
    EXPECT_EQ(fetched[0].header("Range"), "bytes=" + std::to_string(bytes.size() / 2) + "-");
    EXPECT_TRUE(hub.requestsFor(resolve + "/coremldata.bin").empty()) << "the whole file is kept";
}

// A download cut between two files of a folder model leaves a folder that looks whole; it is not, and the next load
// fetches only the file that is missing.
TEST_F(ModelLoading, ModelCutBetweenItsFilesIsNotWholeAndTheNextLoadFetchesOnlyWhatIsMissing)
{
    auto const resolve = "/" + remotePath(repo) + "/resolve/main/" + name;
    // The reply is used up by the first load, so the second one finds the file on the hub without
    // any change to the setup.
    hub.queueReply(resolve + "/model.onnx", { 404, {}, "not there for a moment" });
    EXPECT_THROW(load({ name }), std::exception);
    // Confirms the state the test depends on, with one file stored and the other absent; otherwise
    // the second load would prove nothing.
    ASSERT_TRUE(fs::exists(repoFolder / name / "coremldata.bin"));
    ASSERT_FALSE(fs::exists(repoFolder / name / "model.onnx"));
    EXPECT_FALSE(ModelHub::isWholeModel(repoFolder / name));

    auto loaded = load({ name });
    EXPECT_TRUE(loaded.at(name));
    EXPECT_TRUE(ModelHub::isWholeModel(repoFolder / name));
    // One request across both loads means that the second did not fetch this file again.
    EXPECT_EQ(hub.requestsFor(resolve + "/coremldata.bin").size(), 1u) << "the file already in is kept";
    EXPECT_FALSE(logged("First load failed: " + name));
}

// The hub cannot be reached: the damaged bundle set aside for the retry is put back, never lost.
TEST_F(ModelLoading, DamagedModelWithTheHubUnreachableIsPutBackAndTheRetrysErrorThrown)
{
    installLocally();
    fs::remove(repoFolder / name / "coremldata.bin");
    test::writeFile(repoFolder / "keep.txt", "x");
    // The model is on disk, so the first load does not need the hub and fails on validation. Only
    // the download that follows meets the unreachable address.
    ModelRegistry::setBaseURL("https://127.0.0.1:9");
    EXPECT_THROW(load({ name }), std::exception);
    // Both the damaged model's remaining file and the unrelated one must be back in their old
    // place, with no .damaged folder left beside them.
    EXPECT_TRUE(fs::exists(repoFolder / name / "model.onnx"));
    EXPECT_TRUE(fs::exists(repoFolder / "keep.txt"));
    EXPECT_FALSE(fs::exists(repoFolder.string() + ".damaged"));
    EXPECT_TRUE(logged("Re-download failed; the cache set aside is back at " + repoFolder.string()));
}

TEST_F(ModelLoading, OfflineLoadFailureKeepsTheFolderAndThrowsTheValidationError)
{
    installLocally();
    fs::remove(repoFolder / name / "coremldata.bin");
    // Set only after the damage is done; without a hub to fetch from, the folder must not be set
    // aside, because nothing could replace it.
    ModelHub::setOfflineMode(true);
    auto const error = thrownBy<CocoaError>([&] { load({ name }); });
    EXPECT_EQ(error.code(), CocoaError::Code::fileReadCorruptFile);
    // The error names the missing file inside the model, not the model folder.
    EXPECT_EQ(error.filePath(), repoFolder / name / "coremldata.bin");
    EXPECT_TRUE(logged("Offline mode: load failed and re-download blocked. Missing coremldata.bin in model: " + name));
    EXPECT_TRUE(fs::exists(repoFolder / name / "model.onnx"));
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(ModelLoading, OfflineWithAModelMissingThrowsModelMissingAndDeletesNothing)
{
    // The repository folder exists but holds no model. That counts as missing, with its own error
    // kind, and not as a damaged file like in the test above.
    fs::create_directories(repoFolder);
    test::writeFile(repoFolder / "keep.txt", "x");
    ModelHub::setOfflineMode(true);
    auto const error = thrownBy<DownloadError>([&] { load({ name }); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::modelMissing);
    EXPECT_EQ(error.missing(), std::vector<std::string> { name });
    EXPECT_TRUE(logged("Offline mode: required models missing at " + repoFolder.string() + ": [\"" + name + "\"]"));
    EXPECT_TRUE(fs::exists(repoFolder / "keep.txt"));
}

TEST_F(ModelLoading, CancelledLoadKeepsTheFolder)
{
    installLocally();
    // The load runs on an executor driven by this thread, so the moment of cancellation is the
    // same in each run.
    lumora::ManualClock manual;
    lumora::MainExecutor main(manual);
    lumora::TaskHandle handle;
    // The caller cancels its task while the load runs, at its first progress report.
    DownloadProgressHandler const cancelling = [&handle](DownloadProgress const&) { handle.cancel(); };
    // A coroutine lambda reaches its captures through the lambda object, so start has to be a
    // named local that outlives the task; calling a temporary one would leave the references
    // dangling.
    auto const start = [&]() -> lumora::Task<void> {
        auto loading = ModelHub::loadModels(repo, { name }, models, MLComputeUnits::cpuOnly, std::nullopt, cancelling);
        co_await std::move(loading);
    };
    handle = lumora::spawn(main, start());
    main.runUntilIdle();
    // Stops the test here if the task is still pending, before its error is read.
    ASSERT_TRUE(handle.isDone());
    EXPECT_THROW(std::rethrow_exception(handle.error()), lumora::CancelledError);
    // A cancelled load says nothing about the state of the files, so it must not lead to the
    // folder being set aside or deleted.
    EXPECT_TRUE(fs::exists(repoFolder / name / "model.onnx"));
    auto const lines = logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
        [](auto const& line) { return line.starts_with("Load cancelled; preserving model cache. "); }));
}

TEST_F(ModelLoading, NoModelNamesEndsAtOneWithNothingLoaded)
{
    installLocally();
    EXPECT_TRUE(load({}).empty());
    // Without names there is no step per model, so only the opening 0.5 and the closing 1.0
    // remain.
    EXPECT_EQ(fractions(), (std::vector<double> { 0.5, 1.0 }));
}

TEST(ModelHubCancellation, IsFoundThroughUnderlyingErrors)
{
    // The table covers cancellation by a task, by the transport and by the user, and one wrapped
    // as the cause of a download error. The type or code decides, not the text: a runtime_error
    // that says "cancelled" does not count, and a download error with a null cause has to give
    // false.
    auto const cancelled = std::make_exception_ptr(lumora::CancelledError {});
    auto const transportCancelled
        = std::make_exception_ptr(lumora::net::HttpError(lumora::net::HttpError::Kind::cancelled, "https://x", ""));
    struct Row {
        char const* name;
        std::exception_ptr error;
        bool cancellation;
    };
    for (auto const& row : {
             Row { "task", cancelled, true },
             Row { "transport", transportCancelled, true },
             Row { "wrapped transport", std::make_exception_ptr(DownloadError::downloadFailed("a", transportCancelled)),
                 true },
             Row { "user", std::make_exception_ptr(CocoaError(CocoaError::Code::userCancelled, "/x", "cancelled")),
                 true },
             Row { "missing file", std::make_exception_ptr(CocoaError(CocoaError::Code::fileNoSuchFile, "/x", "gone")),
                 false },
             Row { "other", std::make_exception_ptr(std::runtime_error("cancelled")), false },
             Row { "no cause", std::make_exception_ptr(DownloadError::downloadFailed("a", nullptr)), false },
         })
        EXPECT_EQ(ModelHub::isCancellationError(row.error), row.cancellation) << row.name;
}

TEST_F(ModelLoading, ValidationNamesEachFault)
{
    // Each row's make function produces one faulty state at the given path; the other fields are
    // what the thrown error must report.
    struct Row {
        char const* name;
        std::function<void(fs::path const&)> make;
        CocoaError::Code code;
        std::string description;
        fs::path path;
    };
    // The path ends in .mlmodelc, but the messages use the separate name passed to
    // validateCompiledModel, hence "Check" without the suffix.
    auto const at = folder / "Check.mlmodelc";
    for (auto const& row : {
             Row { "nothing", [](auto const&) {}, CocoaError::Code::fileNoSuchFile, "Model file not found: Check", at },
             Row { "file", [](auto const& p) { test::writeFile(p, "x"); }, CocoaError::Code::fileReadCorruptFile,
                 "Model path is not a directory: Check", at },
             Row { "no description", [](auto const& p) { fs::create_directories(p); },
                 CocoaError::Code::fileReadCorruptFile, "Missing coremldata.bin in model: Check",
                 at / "coremldata.bin" },
         }) {
        // Each row starts from nothing. Otherwise the plain file written by the second row would
        // still occupy the path where the third creates a folder.
        fs::remove_all(at);
        row.make(at);
        auto const error = thrownBy<CocoaError>([&] { ModelHub::validateCompiledModel(at, "Check"); });
        EXPECT_EQ(error.code(), row.code) << row.name;
        EXPECT_EQ(error.localizedDescription(), row.description) << row.name;
        EXPECT_EQ(error.filePath(), row.path) << row.name;
    }
}

TEST_F(ModelLoading, CachesAreClearedSilently)
{
    // Deleting a folder that does not exist is neither an error nor worth a log line.
    ModelHub::deleteCorruptedCache(folder / "absent");
    EXPECT_TRUE(logLines().empty());

    installLocally();
    ModelHub::clearCache(repo, models);
    EXPECT_FALSE(fs::exists(repoFolder));
    ModelHub::clearCache(repo, models); // absent: ignored

    // Both variables must point into the test folder before clearAllCaches runs, since it deletes
    // the folders it derives from them; without this it would remove the real caches of whoever
    // runs the test.
    environment.set("XDG_DATA_HOME", (folder / "data").string());
    environment.set("HOME", (folder / "home").string());
    // One file goes into each of the two places, the data folder and the cache folder under home,
    // so that clearing only one of them would fail the test.
    test::writeFile(folder / "data" / "Velquor" / "Models" / "a" / "b.bin", "x");
    test::writeFile(folder / "home" / ".cache" / "velquor" / "c.bin", "x");
    ModelHub::clearAllCaches();
    EXPECT_FALSE(fs::exists(folder / "data" / "Velquor" / "Models"));
    EXPECT_FALSE(fs::exists(folder / "home" / ".cache" / "velquor"));
    EXPECT_EQ(logLines().back(), "All model caches cleared");
}

} // namespace
} // namespace velquor
