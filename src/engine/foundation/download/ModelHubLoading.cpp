/*
 * Decides whether the models on disk are usable, downloads when they are not, and loads them one
 * by one. `loadModels` wraps `loadModelsOnce` with a single recovery: after a failure that is
 * neither offline, a cancellation nor the hub's, the repository folder is renamed aside and the
 * attempt repeated, which then finds nothing local and downloads afresh. The renamed copy is
 * deleted when the retry succeeds and moved back when it fails. The wholeness check relies on name
 * suffixes for partial files and running downloads, so those suffixes must match what the download
 * code leaves on disk.
 */
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/ModelNames.hpp"
#include "engine/foundation/SystemInfo.hpp"
#include "engine/foundation/download/CocoaError.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/DownloadUtils.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/net/HttpError.hpp"
#include "runtime/Errors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>

namespace velquor {

namespace fs = std::filesystem;

namespace {

// Two names give ["a", "b"], and an empty list gives [].
std::string bracketedNames(std::vector<std::string> const& names)
{
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? ", \"" : "\"") + names[i] + "\"";
    return text + "]";
}

// Reports of the loading half: 0.5 + 0.5 × k / n while compiling model k of n.
void report(DownloadProgressHandler const& handler, double fraction, DownloadPhase phase)
{
    if (handler)
        handler({ fraction, std::move(phase) });
}

// A failure of the hub or of the way to it, rather than of the files on disk.
bool isHubFailure(std::exception_ptr const& failure)
{
    // The type behind an `exception_ptr` can only be found by rethrowing and catching it.
    try {
        std::rethrow_exception(failure);
    } catch (DownloadError const&) {
        return true;
    } catch (lumora::net::HttpError const&) {
        return true;
    } catch (...) {
        return false;
    }
}

constexpr std::string_view partialSuffix = ".partial";

bool isPartialName(fs::path const& at) { return at.filename().string().ends_with(partialSuffix); }

// The repository folder renamed to "<folder>.damaged" (an older one there replaced), or none when there is no
// folder or it cannot be moved.
std::optional<fs::path> setAside(fs::path const& repoFolder)
{
    std::error_code error;
    // The link itself is examined, so even a dangling link in the folder's place counts as
    // something to move.
    if (!fs::exists(fs::symlink_status(repoFolder, error))) {
        return std::nullopt;
    }
    auto aside = repoFolder;
    aside += ".damaged";
    // A rename cannot replace a folder that has content, so the older copy goes first. Its error
    // is not checked, because the rename overwrites `error` and fails itself if the old copy is in
    // the way.
    fs::remove_all(aside, error);
    fs::rename(repoFolder, aside, error);
    if (error) {
        DownloadUtils::logger().warning("Failed to set the cache aside: " + error.message());
        // Without a set-aside copy, the retry works on the folder where it stands and there is
        // nothing to restore.
        return std::nullopt;
    }
    return aside;
}

// After a retry that failed: what it left goes, and the set-aside copy takes its place again.
void restoreSetAside(fs::path const& aside, fs::path const& repoFolder)
{
    auto const& logger = DownloadUtils::logger();
    std::error_code error;
    // Whatever the failed retry downloaded must go first, or the rename back would meet a folder
    // with content.
    fs::remove_all(repoFolder, error);
    fs::rename(aside, repoFolder, error);
    if (error) {
        // The copy is still at the ".damaged" path in this case, and the message names it so that
        // it can be recovered by hand.
        logger.error("Failed to restore the cache set aside at " + aside.string() + ": " + error.message());
        return;
    }
    logger.info("Re-download failed; the cache set aside is back at " + repoFolder.string());
}

} // namespace

fs::path ModelHub::downloadMarker(fs::path const& folder)
{
    auto marker = folder;
    // `+=` appends to the name without a separator, so "Enc.mlmodelc" gives
    // "Enc.mlmodelc.downloading" beside the folder and not a file inside it.
    marker += ".downloading";
    return marker;
}

bool ModelHub::isWholeModel(fs::path const& at)
{
    std::error_code error;
    auto const status = fs::symlink_status(at, error);
    if (error || !fs::exists(status) || isPartialName(at)) {
        return false;
    }
    auto partial = at;
    partial += partialSuffix;
    // Either sibling is enough to reject: for "vocab.json", a "vocab.json.partial" or a
    // "vocab.json.downloading" next to it.
    if (fs::exists(fs::symlink_status(partial, error)) || fs::exists(fs::symlink_status(downloadMarker(at), error))) {
        return false;
    }
    if (!fs::is_directory(status)) {
        return true;
    }
    // An error while walking ends the loop, and the return below then reports the model as not
    // whole rather than trusting a half-read folder.
    for (auto it = fs::recursive_directory_iterator(at, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (isPartialName(it->path())) {
            return false;
        }
    }
    return !error;
}

lumora::Task<ModelHub::LoadedModels> ModelHub::loadModels(Repo repo, std::vector<std::string> modelNames,
    fs::path directory, lumora::coreml::MLComputeUnits computeUnits, std::optional<std::string> variant,
    DownloadProgressHandler progressHandler)
{
    auto const& logger = DownloadUtils::logger();
    // A coroutine cannot await inside a catch handler, so the exception is kept here and the
    // recovery runs after the handler has ended.
    std::exception_ptr failure;
    try {
        // The names are passed by copy because the retry needs them again; only the second call
        // may move them.
        auto first = loadModelsOnce(repo, modelNames, directory, computeUnits, variant, progressHandler);
        co_return co_await std::move(first);
    } catch (...) {
        failure = std::current_exception();
    }
    auto const description = describeError(failure);
    // These three checks must precede `setAside`: with no network, a cancelled load or a failing
    // hub, moving the folder away would not lead to a better copy.
    if (offlineMode()) {
        logger.warning("Offline mode: load failed and re-download blocked. " + description);
        std::rethrow_exception(failure);
    }
    if (isCancellationError(failure)) {
        logger.info("Load cancelled; preserving model cache. " + description);
        std::rethrow_exception(failure);
    }
    if (isHubFailure(failure)) {
        // Nothing on disk failed: fetching everything again would meet the same hub.
        logger.warning("Download failed; keeping the model cache. " + description);
        std::rethrow_exception(failure);
    }
    logger.warning("First load failed: " + description);
    auto const repoFolder = directory / folderName(repo);
    auto const aside = setAside(repoFolder);
    logger.info("Setting the cache aside and re-downloading\u2026");
    std::exception_ptr secondFailure;
    try {
        auto second = loadModelsOnce(repo, std::move(modelNames), directory, computeUnits, variant, progressHandler);
        auto models = co_await std::move(second);
        // The old copy is deleted only once all models of the retry have loaded; until then it is
        // the fallback.
        if (aside) {
            deleteCorruptedCache(*aside);
        }
        co_return models;
    } catch (...) {
        secondFailure = std::current_exception();
    }
    if (aside) {
        restoreSetAside(*aside, repoFolder);
    }
    std::rethrow_exception(secondFailure);
}

lumora::Task<ModelHub::LoadedModels> ModelHub::loadModelsOnce(Repo repo, std::vector<std::string> modelNames,
    fs::path directory, lumora::coreml::MLComputeUnits computeUnits, std::optional<std::string> variant,
    DownloadProgressHandler progressHandler)
{
    auto const& logger = DownloadUtils::logger();
    SystemInfo::logOnce(logger);
    fs::create_directories(directory);

    auto const repoFolder = directory / folderName(repo);
    auto const required = ModelNames::requiredModels(repo, variant);
    std::set<std::string> extra;
    for (auto const& name : modelNames)
        if (!required->contains(name))
            extra.insert(name);
    // Everything the repository requires must be whole, not just the models asked for. A required
    // model absent from `modelNames` can therefore trigger a download, although it is not loaded
    // below.
    std::set<std::string> expected(extra);
    expected.insert(required->begin(), required->end());

    std::vector<std::string> missing;
    for (auto const& name : expected)
        if (!isWholeModel(repoFolder / name))
            missing.push_back(name);

    if (missing.empty()) {
        logger.info("Found " + folderName(repo) + " locally, no download needed");
        // The download half of the progress is reported as finished at once, so the caller sees
        // the same 0.5 starting point for loading.
        report(progressHandler, 0.5, DownloadPhase::downloading(0, 0));
    } else if (offlineMode()) {
        logger.error(
            "Offline mode: required models missing at " + repoFolder.string() + ": " + bracketedNames(missing));
        throw DownloadError::modelMissing(folderName(repo), missing);
    } else {
        logger.info("Models not found in cache at " + repoFolder.string());
        // Only the extra names are passed, because `download` looks up the required ones itself
        // from the same repository and variant.
        auto fetch = download(repo, directory, variant, extra, progressHandler);
        co_await std::move(fetch);
    }

    auto const configuration = MLModelConfigurationUtils::defaultConfiguration(computeUnits);
    LoadedModels models;
    auto const count = modelNames.size();
    for (std::size_t k = 0; k < count; ++k) {
        auto const& name = modelNames[k];
        auto const modelFolder = repoFolder / name;
        // The wholeness check does not look for "coremldata.bin", so a folder can pass it and
        // still fail here. The resulting CocoaError is not a hub failure, which lets `loadModels`
        // try a fresh download.
        validateCompiledModel(modelFolder, name);
        // Reported before the model is loaded: the second of four models (k = 1) gives 0.5 + 0.5 ×
        // 1 / 4 = 0.625.
        report(progressHandler, 0.5 + 0.5 * static_cast<double>(k) / static_cast<double>(count),
            DownloadPhase::compiling(name));
        // The load below is a plain call without a stop token, so cancellation is noticed between
        // models and not during one.
        co_await lumora::checkCancellation();
        auto const start = std::chrono::steady_clock::now();
        auto model = lumora::coreml::MLModel::load(modelFolder, configuration);
        std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
        models[name] = std::move(model);
        logger.info("Compiled model " + name + " in " + fmt::format("{:.2f}", elapsed.count() * 1000)
            + " ms :: " + SystemInfo::summary());
    }
    // Also sent when `modelNames` is empty, in which case the loop reported nothing.
    report(progressHandler, 1.0, DownloadPhase::compiling(""));
    co_return models;
}

void ModelHub::validateCompiledModel(fs::path const& at, std::string const& name)
{
    std::error_code error;
    // Links are followed here, so a link to a compiled model folder is accepted.
    auto const status = fs::status(at, error);
    if (!fs::exists(status))
        throw CocoaError(CocoaError::Code::fileNoSuchFile, at, "Model file not found: " + name);
    if (!fs::is_directory(status))
        throw CocoaError(CocoaError::Code::fileReadCorruptFile, at, "Model path is not a directory: " + name);
    auto const description = at / "coremldata.bin";
    if (!fs::exists(description, error)) {
        DownloadUtils::logger().error("Missing coremldata.bin in " + name);
        throw CocoaError(
            CocoaError::Code::fileReadCorruptFile, description, "Missing coremldata.bin in model: " + name);
    }
}

void ModelHub::deleteCorruptedCache(fs::path const& at)
{
    auto const& logger = DownloadUtils::logger();
    std::error_code error;
    // Examined without following links, so a dangling link is still removed.
    if (!fs::exists(fs::symlink_status(at, error)))
        return; // nothing there: silent
    fs::remove_all(at, error);
    if (!error) {
        logger.info("Successfully deleted corrupted cache at " + at.string());
        return;
    }
    logger.warning("Failed to delete cache: " + error.message());
    logger.info("Will attempt to overwrite during re-download");
}

bool ModelHub::isCancellationError(std::exception_ptr const& error)
{
    // Remembers the errors already seen, so a chain that leads back to itself ends the loop with
    // false instead of running forever.
    std::vector<std::exception_ptr> visited;
    auto current = error;
    while (current && std::find(visited.begin(), visited.end(), current) == visited.end()) {
        visited.push_back(current);
        try {
            std::rethrow_exception(current);
        } catch (lumora::CancelledError const&) {
            return true;
        } catch (lumora::net::HttpError const& failure) {
            return failure.kind() == lumora::net::HttpError::Kind::cancelled;
        } catch (CocoaError const& failure) {
            return failure.code() == CocoaError::Code::userCancelled;
        } catch (DownloadError const& failure) {
            // Only a DownloadError leads further down the chain; a null underlying error ends the
            // loop. A cancelled request wrapped in one is thus still recognised.
            current = failure.underlying();
        } catch (...) {
            return false;
        }
    }
    return false;
}

void ModelHub::clearCache(Repo repo, fs::path const& directory)
{
    std::error_code ignored;
    fs::remove_all(directory / folderName(repo), ignored);
}

void ModelHub::clearAllCaches()
{
    std::error_code ignored;
    try {
        fs::remove_all(MLModelConfigurationUtils::defaultModelsDirectory(), ignored);
    } catch (...) {
        // no application support folder: skipped
    }
    // An unset or empty HOME is skipped, since an empty one would make the path relative to the
    // working directory.
    if (auto const* home = std::getenv("HOME"); home && *home)
        fs::remove_all(fs::path(home) / ".cache" / "velquor", ignored);
    DownloadUtils::logger().info("All model caches cleared");
}

} // namespace velquor
