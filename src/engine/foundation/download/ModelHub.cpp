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
    namespace fs = std::filesystem;
    if (fs::is_directory(at)) {
        return;
    }
    auto const target = fs::absolute(at).lexically_normal();
    fs::path current = "/";
    for (auto const& component : target.relative_path()) {
        current /= component;
        auto const status = fs::symlink_status(current);
        if (!fs::exists(status)) {
            fs::create_directories(target);
            return;
        }
        if (fs::is_directory(fs::status(current))) {
            continue;
        }
        if (!detail::isAtOrBelow(current, modelsFolder)) {
            throw fs::filesystem_error("a file outside the models folder blocks the folder", current,
                std::make_error_code(std::errc::not_a_directory));
        }
        DownloadUtils::logger().warning("Removing file blocking directory creation: " + current.string());
        fs::remove(current);
        fs::create_directory(current);
    }
}

} // namespace velquor
