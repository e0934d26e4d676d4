/*
 * Keeps the process-wide state of the hub client: the offline switch and one HTTP client with the
 * configuration it is built from. The client is built under the lock when first asked for, with
 * the registry's proxies applied, and dropped when the configuration changes, so the next caller
 * builds a new one.
 */
#include "engine/foundation/download/ModelHub.hpp"

#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/download/DownloadUtils.hpp"
#include "engine/foundation/download/detail/HubPaths.hpp"

#include <atomic>
#include <mutex>
#include <system_error>

namespace velquor {

namespace {

std::atomic<bool> offline { false };

struct SessionState {
    std::mutex mutex; // guards: configuration, client
    lumora::net::HttpClientConfiguration configuration;
    std::optional<lumora::net::HttpClient> client;

    static SessionState& shared()
    {
        static SessionState state;
        return state;
    }
};

lumora::net::HttpClientConfiguration withProxies(lumora::net::HttpClientConfiguration configuration)
{
    // Proxies come from the registry, written as host:port, and replace a configured proxy only
    // for the scheme that has an entry.
    configuration.useEnvironmentProxies = false;
    if (auto proxies = ModelRegistry::proxyDictionary()) {
        if (proxies->https) {
            configuration.httpsProxy = proxies->https->host + ":" + std::to_string(proxies->https->port);
        }
        if (proxies->http) {
            configuration.httpProxy = proxies->http->host + ":" + std::to_string(proxies->http->port);
        }
    }
    return configuration;
}

} // namespace

lumora::net::HttpClient ModelHub::session()
{
    auto& state = SessionState::shared();
    std::lock_guard lock(state.mutex);
    if (!state.client) {
        state.client = lumora::net::HttpClient::create(withProxies(state.configuration));
    }
    // Returned by value while the lock is held, so a later reset of `state.client` does not touch
    // the caller's object.
    return *state.client;
}

void ModelHub::setSessionConfiguration(lumora::net::HttpClientConfiguration configuration)
{
    auto& state = SessionState::shared();
    std::lock_guard lock(state.mutex);
    state.configuration = std::move(configuration);
    state.client.reset();
}

lumora::net::HttpClientConfiguration ModelHub::sessionConfiguration() { return session().configuration(); }

bool ModelHub::offlineMode() { return offline.load(); }

void ModelHub::setOfflineMode(bool value) { offline.store(value); }

void ModelHub::ensureDirectory(std::filesystem::path const& at, std::filesystem::path const& modelsFolder)
{
    // `symlink_status` does not follow links, so a link to a folder does not take this shortcut
    // and goes on to the helper.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(at))) {
        return;
    }
    detail::createFoldersWithoutLinks(at, modelsFolder, [](std::filesystem::path const& blocking) {
        DownloadUtils::logger().warning("Removing file blocking directory creation: " + blocking.string());
    });
}

} // namespace velquor
