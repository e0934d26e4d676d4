/*
 * Turns a repository listing into files on disk, with progress along the way. A download first
 * derives path prefixes from the required names, lists the repository through a filter built on
 * them, then fetches the files one after another and finally checks that each required name
 * exists. Markers beside incomplete folder models are set before the first transfer and removed
 * only after that check, so an error in between leaves them standing. The subdirectory variant
 * shares the listing, byte counting and progress helpers, but keeps the listed paths unchanged and
 * uses no markers or final check.
 */
#include "engine/foundation/ModelNames.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/DownloadUtils.hpp"
#include "engine/foundation/download/FileDownload.hpp"
#include "engine/foundation/download/HFTreeLister.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "engine/foundation/download/detail/HubPaths.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace velquor {

namespace fs = std::filesystem;

namespace {

bool endsWith(std::string const& text, std::string_view suffix) { return text.ends_with(suffix); }

std::string lastComponent(std::string const& path)
{
    auto const slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the repository download lists: with a sub-folder, its files that lie in a required folder or end in ".json",
// ".model" or ".bin"; without, the files of the required folders and every ".json" and ".txt" file.
HFTreeLister::Include repositoryFilter(
    std::optional<std::string> const& subPath, std::vector<std::string> const& prefixes)
{
    // Captured by copy, because the filter is handed to a listing task that may run after the
    // caller's arguments are gone.
    return [subPath, prefixes](std::string const& path, bool isDirectory) {
        auto const startsWithPrefix
            = std::any_of(prefixes.begin(), prefixes.end(), [&](auto const& p) { return path.starts_with(p); });
        if (isDirectory) {
            // A folder must also be entered when a required one lies below it, or is the folder
            // itself. For the prefix "g2pw/g2pw.mlmodelc/", both "g2pw" and "g2pw/g2pw.mlmodelc"
            // pass here, although neither starts with the prefix.
            auto const leadsToPrefix = std::any_of(
                prefixes.begin(), prefixes.end(), [&](auto const& p) { return p.starts_with(path + "/"); });
            if (subPath) {
                // With a sub-folder, every folder below it is entered, so its ".json", ".model"
                // and ".bin" files are found at any depth.
                return path == *subPath || path.starts_with(*subPath + "/") || startsWithPrefix || leadsToPrefix;
            }
            return prefixes.empty() || startsWithPrefix || leadsToPrefix;
        }
        if (subPath) {
            // The added "/" keeps siblings out: for the sub-folder "v3", "v3/a.json" matches and
            // "v30/a.json" does not.
            return path.starts_with(*subPath + "/")
                && (endsWith(path, ".json") || endsWith(path, ".model") || endsWith(path, ".bin") || prefixes.empty()
                    || startsWithPrefix);
        }
        return prefixes.empty() || startsWithPrefix || endsWith(path, ".json") || endsWith(path, ".txt");
    };
}

bool isFolderModel(std::string const& name) { return endsWith(name, ".mlmodelc") || endsWith(name, ".mlpackage"); }

// A folder model's files arrive one by one, so a download cut between two of them leaves a folder that looks whole.
// Until every file is in, a marker beside the folder says it is not.
std::vector<fs::path> markFoldersUnderway(fs::path const& repoFolder, std::set<std::string> const& required)
{
    std::vector<fs::path> markers;
    for (auto const& name : required) {
        // Plain files get no marker, and neither does a folder model that is already whole, so a
        // failed download does not make a good copy look incomplete.
        if (!isFolderModel(name) || ModelHub::isWholeModel(repoFolder / name)) {
            continue;
        }
        auto const marker = ModelHub::downloadMarker(repoFolder / name);
        // A folder model may lie in a sub-folder ("g2pw/g2pw.mlmodelc", "v3/fp16/…") that no file has made yet.
        ModelHub::ensureDirectory(marker.parent_path(), repoFolder);
        std::error_code ignored;
        // A link in the marker's place is removed first. O_NOFOLLOW then makes the open fail,
        // instead of writing through the link, if one is still there.
        if (fs::is_symlink(fs::symlink_status(marker, ignored))) {
            fs::remove(marker, ignored);
        }
        // Without O_EXCL, a marker left by an earlier interrupted download is simply reused.
        int const created = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (created < 0) {
            throw DownloadError::downloadFailed(name,
                std::make_exception_ptr(fs::filesystem_error(
                    "cannot mark the download", marker, std::error_code(errno, std::generic_category()))));
        }
        ::close(created);
        markers.push_back(marker);
    }
    return markers;
}

HFTreeLister::PageFetcher hubPages()
{
    auto session = ModelHub::session();
    // The session is captured by copy, so all pages of one listing go through the same client even
    // if the configuration is replaced meanwhile.
    return [session](std::string url) { return HFTreeLister::listTree(std::move(url), session); };
}

// An unknown size of -1 counts as 0, so it cannot lower a sum.
std::int64_t countedBytes(std::int64_t size) { return std::max<std::int64_t>(size, 0); }

std::int64_t totalBytesOf(std::vector<RemoteFile> const& files)
{
    std::int64_t total = 0;
    for (auto const& file : files) {
        // Sizes come from the hub: a sum past the 64-bit range stops growing instead of wrapping.
        total = countedBytes(file.size) > INT64_MAX - total ? INT64_MAX : total + countedBytes(file.size);
    }
    return total;
}

// Per-byte progress of one file within the whole download, scaled into the caller's share of the fraction.
DownloadUtils::ByteProgress fileProgress(DownloadProgressHandler const& handler, double scale, std::int64_t bytesBefore,
    std::int64_t totalBytes, int filesBefore, int fileCount)
{
    // With scale 0.5, 100 bytes before this file, 50 written and 400 in total, the fraction is 0.5
    // × 150 / 400 = 0.1875. The cap at 1.0 covers files that turn out larger than listed.
    return [=](std::int64_t written, std::int64_t) {
        if (totalBytes <= 0) {
            return;
        }
        auto const done = static_cast<double>(bytesBefore) + static_cast<double>(written);
        handler({ scale * std::min(1.0, done / static_cast<double>(totalBytes)),
            DownloadPhase::downloading(filesBefore, fileCount) });
    };
}

double completedFraction(std::int64_t bytesDone, std::int64_t totalBytes, std::size_t filesDone, std::size_t fileCount)
{
    // When the listing gave no sizes, files are counted instead: 1 of 4 gives 0.25. `fileCount`
    // must not be 0, which holds because the callers are inside a loop over the files.
    if (totalBytes == 0) {
        return std::min(1.0, static_cast<double>(filesDone) / static_cast<double>(fileCount));
    }
    return std::min(1.0, static_cast<double>(bytesDone) / static_cast<double>(totalBytes));
}

} // namespace

void ModelHub::verifyRequiredFiles(fs::path const& folder, std::set<std::string> const& requiredNames)
{
    // A std::set is already in ascending order.
    for (auto const& name : requiredNames) {
        // Only presence is checked, and links are followed, so a dangling link counts as absent.
        if (!fs::exists(folder / name)) {
            throw DownloadError::modelNotFound(name);
        }
    }
}

lumora::Task<void> ModelHub::download(Repo repo, fs::path directory, std::optional<std::string> variant,
    std::set<std::string> additionalModelNames, DownloadProgressHandler progressHandler)
{
    auto const folder = folderName(repo);
    if (offlineMode()) {
        throw DownloadError::networkDisabled("download(" + folder + ")");
    }
    auto const& logger = DownloadUtils::logger();
    logger.info("Downloading " + folder + " from HuggingFace...");
    auto const repoFolder = directory / folder;
    fs::create_directories(directory);
    detail::createFoldersWithoutLinks(repoFolder, directory);

    std::set<std::string> required;
    if (auto const table = ModelNames::requiredModels(repo, variant)) {
        required.insert(table->begin(), table->end());
    }
    required.insert(additionalModelNames.begin(), additionalModelNames.end());
    auto const listedSubPath = subPath(repo);
    auto const sub = listedSubPath ? std::optional<std::string>(*listedSubPath) : std::nullopt;
    std::vector<std::string> prefixes;
    // For the sub-folder "v3", the name "Enc.mlmodelc" becomes "v3/Enc.mlmodelc/". The closing "/"
    // stops "v3/Enc.mlmodelc2/x" from matching. Names of plain files get a prefix too, but the
    // file itself never matches it, which is why the filter also goes by file endings.
    for (auto const& name : required) {
        prefixes.push_back(sub ? *sub + "/" + name + "/" : name + "/");
    }
    if (progressHandler) {
        progressHandler({ 0.0, DownloadPhase::listing() });
    }
    auto const remote = remotePath(repo);
    auto listing = HFTreeLister::listFiles(remote, sub.value_or(""), repositoryFilter(sub, prefixes), hubPages());
    auto files = co_await std::move(listing);

    // Required plain files may sit at the repository root rather than in the sub-folder. They are
    // compared by last component only, and folder models are left out because the root listing
    // enters no folders.
    if (sub) {
        std::set<std::string> listedNames;
        for (auto const& file : files) {
            listedNames.insert(lastComponent(file.path));
        }
        std::set<std::string> missing;
        for (auto const& name : required) {
            if (!isFolderModel(name) && !listedNames.contains(lastComponent(name))) {
                missing.insert(name);
            }
        }
        if (!missing.empty()) {
            HFTreeLister::Include rootFilter = [missing](std::string const& path, bool isDirectory) {
                return !isDirectory && missing.contains(lastComponent(path));
            };
            auto rootListing = HFTreeLister::listFiles(remote, "", rootFilter, hubPages());
            auto rootFiles = co_await std::move(rootListing);
            files.insert(files.end(), rootFiles.begin(), rootFiles.end());
        }
    }

    logger.info("Found " + std::to_string(files.size()) + " files to download");
    // This must come before the first transfer: a folder holding only some of its files would
    // otherwise pass for a whole model after an interruption.
    auto const markers = markFoldersUnderway(repoFolder, required);
    auto const totalBytes = totalBytesOf(files);
    std::int64_t bytesDone = 0;
    auto const count = static_cast<int>(files.size());
    for (int index = 0; index < count; ++index) {
        auto const& file = files[static_cast<std::size_t>(index)];
        auto relative = file.path;
        // The sub-folder is dropped from the local path: for "v3", "v3/a/b.bin" lands at "a/b.bin"
        // in the repository folder. Files from the root listing keep their path.
        if (sub && relative.starts_with(*sub + "/")) {
            relative.erase(0, sub->size() + 1);
        }
        DownloadUtils::ByteProgress progress;
        if (progressHandler) {
            progress = fileProgress(progressHandler, 0.5, bytesDone, totalBytes, index, count);
        }
        auto fetch = DownloadUtils::downloadFile(
            file.path, file.size, remote, repoFolder / relative, true, std::nullopt, progress, repoFolder, file.sha256);
        auto const outcome = co_await std::move(fetch);
        // Counted whatever the outcome, so files already present still move the fraction forward
        // at the next report.
        bytesDone += countedBytes(file.size);
        // A file that was not downloaded sends no completion event, so the last event may stay
        // below 0.5 when the final files were already there.
        if (outcome != FileDownloadOutcome::downloaded) {
            continue;
        }
        if ((index + 1) % 10 == 0 || index == count - 1) {
            logger.info("Downloaded " + std::to_string(index + 1) + "/" + std::to_string(count) + " files");
        }
        if (progressHandler) {
            progressHandler({ 0.5 * completedFraction(bytesDone, totalBytes, index + 1, files.size()),
                DownloadPhase::downloading(index + 1, count) });
        }
    }

    // Throws before the markers are removed, so an incomplete folder stays marked and the next
    // load downloads again.
    verifyRequiredFiles(repoFolder, required);
    for (auto const& marker : markers) {
        // A marker that cannot be removed does no harm beyond making its folder count as not
        // whole.
        std::error_code ignored;
        fs::remove(marker, ignored);
    }
    logger.info("Downloaded all required models for " + folder);
}

lumora::Task<void> ModelHub::downloadSubdirectory(Repo repo, std::string subdirectory, fs::path destination,
    DownloadProgressHandler progressHandler, std::function<bool(std::string const&)> shouldSkip)
{
    auto const folder = folderName(repo);
    if (offlineMode()) {
        throw DownloadError::networkDisabled("download(" + folder + "/" + subdirectory + ")");
    }
    if (progressHandler) {
        progressHandler({ 0.0, DownloadPhase::listing() });
    }
    // The predicate sees folders as well, so skipping a folder leaves out everything below it. An
    // empty predicate keeps everything.
    HFTreeLister::Include filter
        = [shouldSkip](std::string const& path, bool) { return !shouldSkip || !shouldSkip(path); };
    auto const remote = remotePath(repo);
    auto listing = HFTreeLister::listFiles(remote, subdirectory, filter, hubPages());
    auto const files = co_await std::move(listing);

    auto const& logger = DownloadUtils::logger();
    logger.info("Found " + std::to_string(files.size()) + " files in " + subdirectory);
    auto const totalBytes = totalBytesOf(files);
    std::int64_t bytesDone = 0;
    auto const count = static_cast<int>(files.size());
    if (progressHandler) {
        // An empty listing reports 1.0 here, since the loop below would send nothing.
        progressHandler({ count == 0 ? 1.0 : 0.0, DownloadPhase::downloading(0, count) });
    }
    for (int index = 0; index < count; ++index) {
        auto const& file = files[static_cast<std::size_t>(index)];
        DownloadUtils::ByteProgress progress;
        // A file of unknown or zero size gets no per-byte progress; it only shows in the report
        // after it ends.
        if (progressHandler && file.size > 0) {
            progress = fileProgress(progressHandler, 1.0, bytesDone, totalBytes, index, count);
        }
        // The full listed path is kept below `destination`, including the subdirectory itself:
        // "voices/a.bin" becomes `destination`/voices/a.bin.
        auto fetch = DownloadUtils::downloadFile(file.path, file.size, remote, destination / file.path, false,
            std::nullopt, progress, destination, file.sha256);
        auto const outcome = co_await std::move(fetch);
        bytesDone += countedBytes(file.size);
        // Unlike `download`, this reports files that were already present too, so the last report
        // carries the full file count.
        if (progressHandler) {
            progressHandler({ completedFraction(bytesDone, totalBytes, index + 1, files.size()),
                DownloadPhase::downloading(index + 1, count) });
        }
        if (outcome != FileDownloadOutcome::alreadyPresent && ((index + 1) % 5 == 0 || index == count - 1)) {
            logger.info("Downloaded " + std::to_string(index + 1) + "/" + std::to_string(count) + " " + subdirectory
                + " files");
        }
    }
    logger.info("Downloaded " + subdirectory + " from " + folder);
}

} // namespace velquor
