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

// The authentication service and the backend (which also plays the product web service) on loopback, reached
// under their own names through one test authority, with the settings, keychain and pool the clients read.
struct AccountPeers {
    AccountPeers()
    {
        auth.start();
        backend.start();
        answerEverythingElsewhere();
        // Both servers carry a certificate for both names: each name goes to its own server.
        auto configuration = auth.server().clientConfiguration();
        configuration.connectTo = {
            { FakeAuthService::host, 443, "127.0.0.1", static_cast<std::uint16_t>(auth.server().port()) },
            { FakeBackend::host, 443, "127.0.0.1", static_cast<std::uint16_t>(backend.server().port()) },
            { elsewhereHost, 443, "127.0.0.1", static_cast<std::uint16_t>(elsewhere.port()) },
            { FakeBackend::productWebsiteHost, 443, "127.0.0.1", static_cast<std::uint16_t>(backend.server().port()) },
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

    // Another https host that a redirect may name. It accepts anything and answers 200 with a body
    // that would pass for a session, an account snapshot and a joined workspace.
    void answerEverythingElsewhere()
    {
        auto const body = R"({"access_token":"elsewhere-access","refresh_token":"elsewhere-refresh",)"
                          R"("user":{"email":"intrus@elsewhere.test"},"url":"https://idp.orvalin.test/sso",)"
                          R"("memberships":[{"role":"owner","workspace_id":"0E4B5C33-1D7E-4F2A-9C41-5B7A6D8E9F10",)"
                          R"("workspaces":{"id":"0E4B5C33-1D7E-4F2A-9C41-5B7A6D8E9F10","name":"Ailleurs"}}],)"
                          R"("workspace_id":"0E4B5C33-1D7E-4F2A-9C41-5B7A6D8E9F10"})";
        for (auto const* method : { "GET", "POST", "PUT", "PATCH", "DELETE" }) {
            elsewhere.route(method, ".*",
                [body](auto const&, httplib::Response& response) { response.set_content(body, "application/json"); });
        }
        elsewhere.start();
    }

    static constexpr char const* elsewhereHost = "elsewhere.orvalin.test";
    TestCertificateAuthority authority = TestCertificateAuthority::create(
        { FakeBackend::host, FakeAuthService::host, elsewhereHost, FakeBackend::productWebsiteHost });
    FakeAuthService auth { authority };
    FakeBackend backend { authority };
    LoopbackServer elsewhere { authority };
    BundleInfo bundle = bundleAllowing({ FakeBackend::host, FakeAuthService::host });
    InMemoryUserDefaults defaults;
    InMemoryKeychain keychain;
    ThreadPool pool { 2 };
    std::optional<net::HttpClient> http;
};

} // namespace lumora::test
