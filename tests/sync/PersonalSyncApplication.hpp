#pragma once

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/AccountTestEnvironment.hpp"
#include "account/SupabaseSession.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "library/KeychainItems.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "platform/defaults/FileUserDefaults.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/keychain/FileKeychainBackend.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"
#include "sync/PersonalSyncClientError.hpp"
#include "sync/PersonalSyncState.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace lumora::test {

inline constexpr char const* syncWorkspaceText = "0F8E6A1C-2B3D-4E5F-8A9B-0C1D2E3F4A5B";

// The lines a pass ends with.
inline std::string const completed = PersonalSyncState::completedText();
inline std::string const unavailable = PersonalSyncClientError(PersonalSyncClientError::Kind::unavailable).what();
inline std::string const superseded = PersonalSyncClientError(PersonalSyncClientError::Kind::superseded).what();

// One application as a person runs it on one computer: its own home folder with its defaults file, keychain file
// and library document, signed in to the loopback peers and working in one workspace with personal sync on.
class PersonalSyncApplication {
public:
    PersonalSyncApplication(std::filesystem::path home, AccountPeers& peers, MainExecutor& executor)
        : home_(std::move(home))
        , peers_(peers)
        , executor_(executor)
        , defaults_(FileUserDefaults::load(home_ / ".config" / "Lumora" / "defaults.json"))
        , keychain_(std::make_shared<keychain::FileKeychainBackend>(home_ / ".local" / "share" / "Lumora"))
    {
        defaults_->set("lumora.backend-url", peers.backend.baseURL());
        defaults_->set("lumora.supabase-url", peers.auth.baseURL());
        defaults_->set("lumora.supabase-anon-key", std::string(FakeAuthService::anonKey));
        SupabaseSession const session { "access-sync-secret", "refresh-sync-secret", "ana@orvalin.test" };
        keychain_.saveKeychainValue(json::serializeJson(nlohmann::json(session)), sessionKeychainAccount);
        peers.backend.acceptToken(session.accessToken);
        start();
    }

    // Quits and starts again over the same home folder: what the library and the defaults kept.
    void restart()
    {
        model_.reset();
        start();
    }

    LumoraModel& model() { return *model_; }
    LibraryState& library() { return model_->library(); }
    UserDefaults& defaults() { return *defaults_; }
    std::filesystem::path libraryFolder() const { return home_ / ".local" / "share" / "Lumora"; }

    // Presses the synchronise button and waits for the pass to end.
    void sync()
    {
        model_->personalSync().syncPersonalResources();
        settle();
    }
    void settle() { syncWait(executor_, model_->account().accountTasksIdle()); }

    // Of the workspace the application works in.
    PersonalSyncStateStore::MetadataMap metadata() const
    {
        return model_->personalSyncStateStore.metadata(workspace());
    }
    UUID workspace() const { return model_->account().selectedWorkspaceID->value_or(UUID()); }
    std::optional<std::string> teamMessage() const { return *model_->account().teamMessage; }

private:
    void start()
    {
        model_ = std::make_unique<LumoraModel>(LumoraModel::Services { *defaults_, executor_, [] { return false; } },
            std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(libraryFolder())), nullptr,
            LocalUsageStore(*defaults_), nullptr);
        model_->library().loadLibrary();
        model_->account().attachAccountServices(std::make_shared<AccountServices>(AccountServices { peers_.bundle,
            keychain_, *peers_.http, peers_.pool, [](std::string const&) { return false; },
            [](ExportSaveRequest) -> Task<std::optional<std::filesystem::path>> { co_return std::nullopt; } }));
        model_->account().accountEmail = std::string("ana@orvalin.test");
        model_->account().selectedWorkspaceID = *UUID::parse(syncWorkspaceText);
        model_->personalSyncEnabled = true;
    }

    std::filesystem::path home_;
    AccountPeers& peers_;
    MainExecutor& executor_;
    std::unique_ptr<FileUserDefaults> defaults_;
    KeychainItems keychain_;
    std::unique_ptr<LumoraModel> model_;
};

// The loopback peers with a workspace's ledger, a main actor on a manual clock and a folder for home folders; the
// catalog speaks French.
class PersonalSyncDevicesTest : public testing::Test {
protected:
    PersonalSyncDevicesTest() { LanguageOverrideBox::shared().setStored("fr"); }
    ~PersonalSyncDevicesTest() override
    {
        peers.backend.setPersonalSyncHook(nullptr);
        LanguageOverrideBox::shared().setStored(std::nullopt);
    }

    TemporaryFolder folder;
    ManualClock clock;
    MainExecutor executor { clock };
    AccountPeers peers;
};

// Holds the next pull on the peer, its page already taken, until released: a pass stopped at a named step.
class HeldPull {
public:
    using Step = accountservice::BackendService::PersonalSyncStep;

    explicit HeldPull(AccountPeers& peers)
        : peers_(peers)
    {
        // The peer's thread may still be leaving the hook when this is gone: it keeps the state alive.
        peers.backend.setPersonalSyncHook([state = state_](std::string const& method, std::string const&) {
            if (method != "GET") {
                return Step::answer;
            }
            std::unique_lock lock(state->mutex);
            if (std::exchange(state->used, true)) {
                return Step::answer;
            }
            state->held = true;
            state->arrived.notify_all();
            state->released.wait(lock, [&] { return state->release; });
            return Step::answer;
        });
    }
    ~HeldPull()
    {
        release();
        peers_.backend.setPersonalSyncHook(nullptr);
    }

    // Runs the main actor until the pull is held.
    void waitUntilHeld(MainExecutor& executor)
    {
        std::unique_lock lock(state_->mutex);
        while (!state_->held) {
            lock.unlock();
            executor.runUntilIdle();
            lock.lock();
            state_->arrived.wait_for(lock, std::chrono::milliseconds(20), [this] { return state_->held; });
        }
    }

    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->release = true;
        state_->released.notify_all();
    }

private:
    struct State {
        std::mutex mutex; // guards: used, held, release
        std::condition_variable arrived;
        std::condition_variable released;
        bool used = false;
        bool held = false;
        bool release = false;
    };

    AccountPeers& peers_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace lumora::test
