#pragma once

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/SupabaseSession.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "library/KeychainItems.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/keychain/BlockingKeychainBackend.hpp"
#include "platform/keychain/FailingKeychainBackend.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include "AccountTestEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lumora::test {

// A model whose account work talks to the loopback authentication service and backend, with the
// real keychain items over an in-memory keychain that a test can block, and a manual clock.
class AccountModelTest : public testing::Test {
protected:
    AccountModelTest()
    {
        LanguageOverrideBox::shared().setStored("fr"); // catalog texts in French whatever the machine's locale
        peers.defaults.set("lumora.supabase-url", peers.auth.baseURL());
        peers.defaults.set("lumora.supabase-anon-key", std::string(FakeAuthService::anonKey));
        makeModel(LumoraModel::Services { peers.defaults, executor, [] { return false; } });
    }

    // (Re)builds the model over the loopback peers with `services` (a test's own pasteboard or hot keys), and a
    // library on disk when a store is given.
    void makeModel(LumoraModel::Services services, std::shared_ptr<LocalLibraryStore> library = nullptr)
    {
        model.reset();
        model = std::make_unique<LumoraModel>(
            services, std::move(library), nullptr, LocalUsageStore(peers.defaults), nullptr);
        accountServices = std::make_shared<AccountServices>(AccountServices {
            peers.bundle,
            keychain,
            *peers.http,
            peers.pool,
            [this](std::string const& url) {
                openedURLs.push_back(url);
                return browserOpens;
            },
            [this](ExportSaveRequest request) -> Task<std::optional<std::filesystem::path>> {
                proposedExportName = request.proposedFileName;
                co_return exportLocation;
            },
        });
        model->account().attachAccountServices(accountServices);
        model->account().supabaseURL = peers.auth.baseURL();
        model->account().supabaseAnonKey = std::string(FakeAuthService::anonKey);
        model->account().backendURL = peers.backend.baseURL();
    }

    ~AccountModelTest() override
    {
        blocking->release();
        model.reset();
        LanguageOverrideBox::shared().setStored(std::nullopt);
    }

    // Runs the main actor until every account task has ended.
    void settle() { syncWait(executor, model->account().accountTasksIdle()); }

    // Runs the main actor until a task spawned by the test has ended.
    void join(TaskHandle const& handle) { syncWait(executor, awaitEnd(handle)); }
    static Task<void> awaitEnd(TaskHandle const& handle)
    {
        try {
            co_await handle.join();
        } catch (...) {
        }
    }

    // For stalled peers: waits (really) until `count` requests reached `path`.
    template <typename Peer>
    void waitForRequests(Peer& peer, std::string const& path, std::size_t count = 1)
    {
        for (int round = 0; round < 2000 && requestsTo(peer, path).size() < count; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(requestsTo(peer, path).size(), count) << path;
    }

    template <typename Peer>
    static std::vector<RecordedRequest> requestsTo(Peer& peer, std::string const& path)
    {
        std::vector<RecordedRequest> found;
        for (auto& request : peer.requests()) {
            if (request.path == path) {
                found.push_back(request);
            }
        }
        return found;
    }

    void storeSession(SupabaseSession const& session)
    {
        keychain.saveKeychainValue(json::serializeJson(nlohmann::json(session)), sessionKeychainAccount);
    }

    std::optional<SupabaseSession> storedSession() { return readStoredSession(keychain); }

    // A user the service knows, signed in through the model.
    void signInThroughModel(std::string const& email = "ana@orvalin.test", std::string const& password = "motdepasse")
    {
        peers.auth.addUser(email, password);
        model->account().signInEmail = email;
        model->account().accountPassword = password;
        model->account().authenticate(false, true);
        settle();
        ASSERT_EQ(*model->account().accountEmail, email);
    }

    AccountPeers peers;
    std::shared_ptr<keychain::FailingKeychainBackend> memoryKeychain
        = std::make_shared<keychain::FailingKeychainBackend>();
    std::shared_ptr<keychain::BlockingKeychainBackend> blocking
        = std::make_shared<keychain::BlockingKeychainBackend>(memoryKeychain);
    KeychainItems keychain { blocking };
    ManualClock clock;
    MainExecutor executor { clock };
    std::shared_ptr<AccountServices> accountServices; // as the model has them
    std::vector<std::string> openedURLs;
    bool browserOpens = true;
    std::optional<std::filesystem::path> exportLocation;
    std::string proposedExportName;
    std::unique_ptr<LumoraModel> model;
};

} // namespace lumora::test
