#pragma once

#include "engine/foundation/Repo.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "platform/net/HttpClient.hpp"
#include "platform/net/HttpClientConfiguration.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <functional>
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

    // Throws DownloadError::modelNotFound with the first (in sorted order) of `requiredNames` absent from `folder`.
    static void verifyRequiredFiles(std::filesystem::path const& folder, std::set<std::string> const& requiredNames);
};

} // namespace velquor
