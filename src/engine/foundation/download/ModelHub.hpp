#pragma once

#include "platform/net/HttpClient.hpp"
#include "platform/net/HttpClientConfiguration.hpp"

#include <filesystem>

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
};

} // namespace velquor
