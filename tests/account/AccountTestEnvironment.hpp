#pragma once

#include "account/BackendEnvironment.hpp"
#include "account/KeychainValueStore.hpp"
#include "account/SupabaseConfiguration.hpp"
#include "account/SupabaseSession.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/net/HttpClient.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/FakeAuthService.hpp"
#include "support/FakeBackend.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace lumora::test {

// Keychain items in memory, with a log of deletions.
class InMemoryKeychain final : public KeychainValueStore {
public:
    std::optional<std::string> readKeychainValue(std::string_view account) override
    {
        std::lock_guard lock(mutex_);
        auto found = items_.find(std::string(account));
        return found == items_.end() ? std::nullopt : std::optional(found->second);
    }
    void saveKeychainValue(std::string_view bytes, std::string_view account) override
    {
        std::lock_guard lock(mutex_);
        items_[std::string(account)] = std::string(bytes);
    }
    void deleteKeychainValue(std::string_view account) override
    {
        std::lock_guard lock(mutex_);
        items_.erase(std::string(account));
    }
    bool contains(std::string_view account)
    {
        std::lock_guard lock(mutex_);
        return items_.contains(std::string(account));
    }

private:
    std::mutex mutex_; // guards: items_
    std::map<std::string, std::string> items_;
};

inline BundleInfo bundleAllowing(nlohmann::json hosts)
{
    return BundleInfo("com.orvalin.desktop", "1.0", "1", { { "BackendAllowedHosts", std::move(hosts) } });
}

// The authentication service and the backend on loopback, reached under their own names through
// one test authority, with the settings, keychain and pool the clients read.
struct AccountPeers {
    AccountPeers()
    {
        auth.start();
        backend.start();
        // Both servers carry a certificate for both names: each name goes to its own server.
        auto configuration = auth.server().clientConfiguration();
        configuration.connectTo = {
            { FakeAuthService::host, 443, "127.0.0.1", static_cast<std::uint16_t>(auth.server().port()) },
            { FakeBackend::host, 443, "127.0.0.1", static_cast<std::uint16_t>(backend.server().port()) },
        };
        http.emplace(net::HttpClient::create(configuration));
        defaults.set("lumora.backend-url", backend.baseURL());
    }

    BackendEnvironment environment() { return { defaults, bundle, keychain, *http, pool }; }

    SupabaseConfiguration supabase() const
    {
        return *SupabaseConfiguration::create(auth.baseURL(), FakeAuthService::anonKey, bundle);
    }

    // Stores a session whose token the backend accepts.
    void signIn(std::string const& accessToken = "access-backend-secret")
    {
        SupabaseSession session { accessToken, "refresh-backend-secret", "ana@orvalin.test" };
        keychain.saveKeychainValue(json::serializeJson(nlohmann::json(session)), sessionKeychainAccount);
        backend.acceptToken(accessToken);
    }

    TestCertificateAuthority authority = TestCertificateAuthority::create({ FakeBackend::host, FakeAuthService::host });
    FakeAuthService auth { authority };
    FakeBackend backend { authority };
    BundleInfo bundle = bundleAllowing({ FakeBackend::host, FakeAuthService::host });
    InMemoryUserDefaults defaults;
    InMemoryKeychain keychain;
    ThreadPool pool { 2 };
    std::optional<net::HttpClient> http;
};

} // namespace lumora::test
