#pragma once

#include "engine/foundation/Repo.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/net/HttpClient.hpp"
#include "platform/net/HttpClientConfiguration.hpp"
#include "platform/net/HttpResponse.hpp"
#include "runtime/Task.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace velquor {

// The model hub client: its one session, the offline switch, and downloads of repositories into the models folder.
// Every member may be called from any thread.
class ModelHub {
public:
    // The one HTTP client of the hub, made on first use from the host's configuration (none in production) with the
    // proxies of "https_proxy" and "http_proxy" only.
    static lumora::net::HttpClient session();
    // Extra trusted CA, connect-to mapping...: set before first use. A later call replaces the session for the
    // operations that start afterwards.
    static void setSessionConfiguration(lumora::net::HttpClientConfiguration configuration);
    // The configuration `session()` was or will be made with, proxies included.
    static lumora::net::HttpClientConfiguration sessionConfiguration();

    // While on, every operation that would use the network fails with DownloadError::networkDisabled when it starts.
    static bool offlineMode();
    static void setOfflineMode(bool offline);

    // Makes the folder `at` exist, replacing a plain file that stands where one of its folders must be, but only at
    // or below `modelsFolder`: a file above it is left and fails the call. Throws std::filesystem::filesystem_error.
    static void ensureDirectory(std::filesystem::path const& at, std::filesystem::path const& modelsFolder);

    // Downloads what a complete copy of `repo` needs into `directory`/<its folder name>: the files of its required
    // model folders and its ".json" and ".txt" files (with a sub-folder: the sub-folder's files in required folders or
    // ending in ".json", ".model" or ".bin", and required plain files missing there, from the repository root). Files
    // already present are kept. Progress covers 0 to 0.5. Throws DownloadError (modelNotFound when a required name is
    // still missing at the end), the listing's or a file's error, or a file system error.
    static lumora::Task<void> download(Repo repo, std::filesystem::path directory,
        std::optional<std::string> variant = std::nullopt, std::set<std::string> additionalModelNames = {},
        DownloadProgressHandler progressHandler = {});

    // Downloads every file below `subdirectory` of `repo` that `shouldSkip` (called with folders too) does not skip,
    // to `destination`/<listed path>. Progress covers 0 to 1.
    static lumora::Task<void> downloadSubdirectory(Repo repo, std::string subdirectory,
        std::filesystem::path destination, DownloadProgressHandler progressHandler = {},
        std::function<bool(std::string const& path)> shouldSkip = {});

    // Whether a model (a folder or a file) stands whole at `at`: present, and neither it nor anything below it is
    // still the partial file of a download under way or cut, nor is it a folder whose download has not ended (the
    // marker below beside it). A path that cannot be examined counts as absent.
    static bool isWholeModel(std::filesystem::path const& at);
    // The marker beside a folder model while its files are being downloaded: "<folder>.downloading".
    static std::filesystem::path downloadMarker(std::filesystem::path const& folder);

    // Throws DownloadError::modelNotFound with the first (in sorted order) of `requiredNames` absent from `folder`.
    static void verifyRequiredFiles(std::filesystem::path const& folder, std::set<std::string> const& requiredNames);

    // Loading the compiled models of a repository from the models folder.
    using LoadedModels = std::map<std::string, std::shared_ptr<lumora::coreml::MLModel>>;

    // Loads each of `modelNames` (compiled-model folders) from `directory`/<folder name>, downloading what is missing
    // or not whole first. A failed load (not a failed download) is retried once, unless offline or cancelled, over a
    // fresh download with the repository folder set aside as "<folder>.damaged": removed once the retry loads, put
    // back when it fails, so a bundle that cannot be fetched again is never lost.
    // Progress: 0 to 0.5 for the download (0.5 at once when nothing is missing), then 0.5 to 1 per model.
    static lumora::Task<LoadedModels> loadModels(Repo repo, std::vector<std::string> modelNames,
        std::filesystem::path directory, lumora::coreml::MLComputeUnits computeUnits,
        std::optional<std::string> variant = std::nullopt, DownloadProgressHandler progressHandler = {});
    // One attempt of loadModels, without recovery.
    static lumora::Task<LoadedModels> loadModelsOnce(Repo repo, std::vector<std::string> modelNames,
        std::filesystem::path directory, lumora::coreml::MLComputeUnits computeUnits,
        std::optional<std::string> variant = std::nullopt, DownloadProgressHandler progressHandler = {});
    // Throws CocoaError when `at` is missing, not a folder, or lacks "coremldata.bin".
    static void validateCompiledModel(std::filesystem::path const& at, std::string const& name);
    // Removes the folder recursively, logging the outcome; never throws.
    static void deleteCorruptedCache(std::filesystem::path const& at);
    // A cancellation, or an error whose chain of underlying errors holds one.
    static bool isCancellationError(std::exception_ptr const& error);
    // Single files fetched into memory, with the hub's token on the hub's own origin. Both fail with
    // DownloadError::networkDisabled before any request while offline.
    // The body of `url`, retried like a file download (at most `maxAttempts`, waits from `minBackoff` seconds); an
    // error status, an HTML page or an empty body fails the attempt. `description` names the file in messages and log
    // lines.
    static lumora::Task<std::string> fetchFile(
        std::string url, std::string description, int maxAttempts, double minBackoff);
    // One request, its response (body included) returned whatever its status; only transport errors are thrown.
    static lumora::Task<lumora::net::HttpResponse> fetchWithAuth(std::string url);

    // Remove `directory`/<folder name>, or the engine's default models folder and "~/.cache/velquor"; never throw.
    static void clearCache(Repo repo, std::filesystem::path const& directory);
    static void clearAllCaches();
};

} // namespace velquor
