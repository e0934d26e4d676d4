/*
 * Runs whole-repository and subdirectory downloads against a test hub and checks the stored files,
 * the requests, the log and the progress reports. A test first registers files or a listing with
 * the hub, then blocks on the download, then compares. The progress handler appends to a list
 * under a mutex, and tests read that list through a copy. The expected ranges differ: a repository
 * download stops at 0.5, a subdirectory download at 1.0.
 */
#include "HubFixture.hpp"
#include "engine/foundation/ModelNames.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::test::HubFile;

using test::thrownBy;

// Fixture that fills the hub with a repository's required files, runs the download and counts what
// came of it. The handler from recorder() keeps a pointer to the fixture, which holds because
// syncWait returns only when the download has ended.
class RepositoryDownload : public test::HubTest {
protected:
    // Every required name of `repo`: a compiled model gets three files (one of them empty), a plain name one file.
    std::vector<std::string> serveRequired(Repo repo, std::string const& prefix = {})
    {
        std::vector<std::string> served;
        // The result is dereferenced unchecked, so this helper may only be used with a repository
        // that has a list of required names.
        for (auto const& name : *ModelNames::requiredModels(repo)) {
            if (name.ends_with(".mlmodelc") || name.ends_with(".mlpackage")) {
                for (auto const& file : { "coremldata.bin", "weights/weight.bin", "metadata.json" }) {
                    served.push_back(prefix + name + "/" + file);
                    // The empty metadata.json in each model exercises the case of a file that has
                    // to exist on disk although it has no bytes to transfer.
                    hub.addFile(remotePath(repo), served.back(), std::string(file).ends_with(".json") ? "" : "data");
                }
            } else {
                served.push_back(prefix + name);
                hub.addFile(remotePath(repo), served.back(), "{}");
            }
        }
        return served;
    }

    // The empty fourth argument means no extra required names; the test for missing names calls
    // ModelHub::download directly to pass some.
    void download(Repo repo) { lumora::syncWait(ModelHub::download(repo, models, std::nullopt, {}, recorder())); }

    DownloadProgressHandler recorder()
    {
        return [this](DownloadProgress const& progress) {
            std::lock_guard lock(mutex);
            reports.push_back(progress);
        };
    }

    std::vector<DownloadProgress> progress()
    {
        // Returns a copy, so assertions can walk the reports without holding the lock.
        std::lock_guard lock(mutex);
        return reports;
    }

    std::size_t fileRequests() const
    {
        auto const all = hub.requests();
        // Only paths with /resolve/main/ fetch file contents; listing requests go to /api/models/
        // and are left out of the count.
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(),
            [](auto const& request) { return request.path.find("/resolve/main/") != std::string::npos; }));
    }

    std::size_t linesStartingWith(std::string const& prefix) const
    {
        auto const lines = logLines();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](auto const& line) { return line.starts_with(prefix); }));
    }

    // Only the path is set here, the folder is not created, so the offline test can check that a
    // refused download leaves nothing on disk.
    fs::path models = folder / "Models";
    std::mutex mutex; // guards: reports
    std::vector<DownloadProgress> reports;
};

TEST_F(RepositoryDownload, OfflineRefusesBothOperationsBeforeMakingAnyFolder)
{
    ModelHub::setOfflineMode(true);
    auto const repository = thrownBy<DownloadError>([&] { download(Repo::parakeetV2); });
    EXPECT_EQ(repository.operation(), "download(" + folderName(Repo::parakeetV2) + ")");
    auto const subdirectory = thrownBy<DownloadError>(
        [&] { lumora::syncWait(ModelHub::downloadSubdirectory(Repo::kokoro, "voices", models)); });
    EXPECT_EQ(subdirectory.operation(), "download(" + folderName(Repo::kokoro) + "/voices)");
    EXPECT_FALSE(fs::exists(models));
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(RepositoryDownload, FetchesRequiredFoldersAndRootJsonAndTextOnly)
{
    auto const repo = Repo::parakeetV2;
    auto const served = serveRequired(repo);
    // Neither this file nor readme.txt is a required name; they are fetched because they are .json
    // and .txt files at the root. The Markdown file and the model that is not required must be
    // left out.
    hub.addFile(remotePath(repo), "config.json", "{}");
    hub.addFile(remotePath(repo), "readme.txt", "text");
    hub.addFile(remotePath(repo), "notes.md", "skipped");
    hub.addFile(remotePath(repo), "Other.mlmodelc/model.bin", "skipped");
    download(repo);

    auto const repoFolder = models / folderName(repo);
    for (auto const& path : served) {
        EXPECT_TRUE(fs::exists(repoFolder / path)) << path;
    }
    EXPECT_TRUE(fs::exists(repoFolder / "config.json"));
    EXPECT_TRUE(fs::exists(repoFolder / "readme.txt"));
    EXPECT_FALSE(fs::exists(repoFolder / "notes.md"));
    // A folder that is not required must not even be listed, which saves its request, so checking
    // for absent files alone would not be enough.
    EXPECT_TRUE(hub.requestsFor("/api/models/" + remotePath(repo) + "/tree/main/Other.mlmodelc").empty());

    // 12 files are transferred (the 4 empty ones are only created): count lines after the 10th and the last.
    auto const total = served.size() + 2;
    // The total includes the two extra root files and the empty ones. With 12 transferred and 4
    // created it is 16, so the count lines read 10/16 and 16/16.
    EXPECT_EQ(linesStartingWith("Found " + std::to_string(total) + " files to download"), 1u);
    EXPECT_EQ(linesStartingWith("Downloaded 10/" + std::to_string(total) + " files"), 1u);
    EXPECT_EQ(linesStartingWith("Downloaded " + std::to_string(total) + "/" + std::to_string(total) + " files"), 1u);
    EXPECT_EQ(logLines().back(), "Downloaded all required models for " + folderName(repo));

    auto const reports = progress();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (DownloadProgress { 0.0, DownloadPhase::listing() }));
    // The download covers only the first half of the range; when models are loaded afterwards, the
    // load reports run from 0.5 to 1.0.
    EXPECT_DOUBLE_EQ(reports.back().fractionCompleted, 0.5);
    EXPECT_EQ(reports.back().phase, DownloadPhase::downloading(static_cast<int>(total), static_cast<int>(total)));
    // Neighbouring reports may be equal but must not go backwards, and none may pass the half
    // reserved for the download.
    for (std::size_t index = 1; index < reports.size(); ++index) {
        EXPECT_GE(reports[index].fractionCompleted, reports[index - 1].fractionCompleted);
        EXPECT_LE(reports[index].fractionCompleted, 0.5);
    }
}

TEST_F(RepositoryDownload, SecondRunFindsEverythingPresentAndFetchesNothing)
{
    auto const repo = Repo::parakeetV2;
    serveRequired(repo);
    download(repo);
    // Taken after the first run as a baseline: the second run may still ask for listings, but this
    // count of file requests must not grow.
    auto const fetched = fileRequests();
    // The log and the reports of the first run are dropped, so the checks below see the second run
    // alone.
    sink->clear();
    {
        std::lock_guard lock(mutex);
        reports.clear();
    }
    download(repo);
    EXPECT_EQ(fileRequests(), fetched);
    // This prefix would match count lines such as "Downloaded 10/16" but not the closing
    // "Downloaded all required models" line.
    EXPECT_EQ(linesStartingWith("Downloaded 1"), 0u);
    EXPECT_EQ(logLines().back(), "Downloaded all required models for " + folderName(repo));
    // With nothing to fetch only the listing report is sent; there is no closing report at 0.5.
    EXPECT_EQ(progress(), (std::vector<DownloadProgress> { { 0.0, DownloadPhase::listing() } }));
}

TEST_F(RepositoryDownload, SubFolderFilesLoseTheirPrefixAndMissingPlainFilesComeFromTheRoot)
{
    auto const repo = Repo::parakeetEou160;
    auto const sub = std::string(*subPath(repo));
    auto const required = *ModelNames::requiredModels(repo);
    std::vector<std::string> plain;
    for (auto const& name : required) {
        if (name.ends_with(".mlmodelc")) {
            // Compiled models are served below the sub-folder and plain files only at the root, so
            // each kind of name has to be found in a different place.
            hub.addFile(remotePath(repo), sub + "/" + name + "/weights/weight.bin", "data");
        } else {
            plain.push_back(name);
            hub.addFile(remotePath(repo), name, "{}"); // only at the root
        }
    }
    // Without a plain name in the required list, the fallback to the root would go untested and
    // the test would still pass.
    ASSERT_FALSE(plain.empty());
    hub.addFile(remotePath(repo), sub + "/notes.md", "skipped");
    download(repo);

    auto const repoFolder = models / folderName(repo);
    for (auto const& name : required) {
        auto const stored
            = name.ends_with(".mlmodelc") ? repoFolder / name / "weights" / "weight.bin" : repoFolder / name;
        EXPECT_TRUE(fs::exists(stored)) << stored;
    }
    // The sub-folder's name must be stripped from stored paths, so a model lies directly in the
    // repository folder.
    EXPECT_FALSE(fs::exists(repoFolder / sub));
    EXPECT_FALSE(fs::exists(repoFolder / "notes.md"));
}

TEST_F(RepositoryDownload, RequiredNameStillMissingFailsWithTheFirstInSortedOrder)
{
    auto const repo = Repo::parakeetV2;
    serveRequired(repo);
    // Neither name is on the hub. The set sorts them whatever the order written here, so the error
    // has to name alpha.json and not zeta.json.
    std::set<std::string> const extra { "zeta.json", "alpha.json" };
    auto const error
        = thrownBy<DownloadError>([&] { lumora::syncWait(ModelHub::download(repo, models, std::nullopt, extra)); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::modelNotFound);
    EXPECT_EQ(error.path(), "alpha.json");
    // The missing name is reported after the transfer, and what was already fetched stays on disk.
    EXPECT_TRUE(fs::exists(models / folderName(repo) / *ModelNames::requiredModels(repo)->begin()));
}

TEST_F(RepositoryDownload, UnknownSizesReportProgressPerFile)
{
    auto const repo = Repo::vad;
    auto const name = *ModelNames::requiredModels(repo)->begin();
    for (auto const& file : { "a.bin", "b.bin", "c.bin" }) {
        HubFile unsized;
        unsized.content = "data";
        // With a listed size of -1 there are no byte totals to measure by, so each finished file
        // counts the same: three files share the 0.5 and give 1/6, 1/3 and 1/2.
        unsized.listedSize = -1;
        hub.addFile(remotePath(repo), name + "/" + file, unsized);
    }
    download(repo);
    EXPECT_EQ(progress(),
        (std::vector<DownloadProgress> { { 0.0, DownloadPhase::listing() },
            { 0.5 / 3, DownloadPhase::downloading(1, 3) }, { 0.5 * 2 / 3, DownloadPhase::downloading(2, 3) },
            { 0.5, DownloadPhase::downloading(3, 3) } }));
}

TEST_F(RepositoryDownload, ListedPathLeavingTheRepositoryFailsTheDownload)
{
    auto const repo = Repo::vad;
    // Replaces the root listing with one entry that climbs two levels, from the repository folder
    // through Models to the test folder, which is where the check below looks for it.
    hub.setListing(remotePath(repo), "", R"([{"type":"file","path":"../../escaped.json","size":2}])");
    EXPECT_EQ(thrownBy<DownloadError>([&] { download(repo); }).kind(), DownloadError::Kind::invalidResponse);
    EXPECT_FALSE(fs::exists(folder / "escaped.json"));
    // The path is refused from the listing alone, before its contents are asked for.
    EXPECT_EQ(fileRequests(), 0u);
}

TEST_F(RepositoryDownload, SubdirectoryDownloadKeepsListedPathsAndSkipsWholeFolders)
{
    auto const repo = Repo::kokoro;
    hub.addFile(remotePath(repo), "voices/en/af.bin", "data");
    hub.addFile(remotePath(repo), "voices/en/am.bin", "data");
    hub.addFile(remotePath(repo), "voices/ja/jf.bin", "data");
    // The listed path is kept in full below the destination, so af.bin ends up in
    // Voices/voices/en/, with the subdirectory's own name included.
    auto const destination = folder / "Voices";
    std::vector<std::string> asked;
    // The callback is also asked about folders. Returning true for voices/ja drops everything
    // below it without listing it, as the request check confirms.
    auto skip = [&](std::string const& path) {
        asked.push_back(path);
        return path == "voices/ja";
    };
    lumora::syncWait(ModelHub::downloadSubdirectory(repo, "voices", destination, recorder(), skip));

    EXPECT_TRUE(fs::exists(destination / "voices/en/af.bin"));
    EXPECT_TRUE(fs::exists(destination / "voices/en/am.bin"));
    EXPECT_FALSE(fs::exists(destination / "voices/ja"));
    EXPECT_NE(std::find(asked.begin(), asked.end(), "voices/ja"), asked.end());
    EXPECT_TRUE(hub.requestsFor("/api/models/" + remotePath(repo) + "/tree/main/voices/ja").empty());
    // Skipped files are not part of the total, so this is 2 of 2 and not 2 of 3; a subdirectory
    // download has no loading step after it and therefore ends at 1.0.
    EXPECT_EQ(progress().back(), (DownloadProgress { 1.0, DownloadPhase::downloading(2, 2) }));
    EXPECT_EQ(logLines().back(), "Downloaded voices from " + folderName(repo));
}

TEST_F(RepositoryDownload, EmptySubdirectoryReportsCompletionAtOnce)
{
    auto const repo = Repo::kokoro;
    // A listing without files gives a total of 0, so no fraction can be worked out per file;
    // completion is reported directly as 0 of 0 files.
    hub.setListing(remotePath(repo), "voices", "[]");
    lumora::syncWait(ModelHub::downloadSubdirectory(repo, "voices", folder / "Voices", recorder()));
    EXPECT_EQ(progress(),
        (std::vector<DownloadProgress> {
            { 0.0, DownloadPhase::listing() }, { 1.0, DownloadPhase::downloading(0, 0) } }));
    EXPECT_EQ(logLines().back(), "Downloaded voices from " + folderName(repo));
}

} // namespace
} // namespace velquor
