/*
 * Runs the sync engine's check against a fake authentication service and watches the state,
 * failure message and last sync time it publishes. The fixture writes the service's URL and key
 * into the defaults, and a test adds a keychain session when it needs one. Without usable settings
 * or a session the engine goes offline and sends nothing; otherwise the service's answer decides
 * between idle and failed.
 */
#include "AccountTestEnvironment.hpp"

#include "account/SupabaseAuthClient.hpp"
#include "account/SyncEngine.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

class SyncEngineTest : public testing::Test {
protected:
    SyncEngineTest()
    {
        peers.defaults.set("lumora.supabase-url", peers.auth.baseURL());
        peers.defaults.set("lumora.supabase-anon-key", std::string(FakeAuthService::anonKey));
        peers.auth.addUser("ana@orvalin.test", "motdepasse");
    }

    void check() { syncWait(executor, engine.check(peers.environment(), executor)); }

    // Signs in for real against the fake service so that the stored token is one it issued. This
    // leaves one request in the service's record, which tests that count requests must allow for.
    void storeValidSession()
    {
        auto session = syncWait(
            SupabaseAuthClient(peers.supabase(), *peers.http, peers.pool).signIn("ana@orvalin.test", "motdepasse"));
        peers.keychain.saveKeychainValue(json::serializeJson(nlohmann::json(session)), sessionKeychainAccount);
    }

    AccountPeers peers;
    // Time moves only when a test advances it, so sync times can be compared exactly. The clock is
    // declared before the executor that is built on it.
    ManualClock clock { Date {} + 1000h };
    MainExecutor executor { clock };
    SyncEngine engine;
};

TEST_F(SyncEngineTest, WithoutConfigurationOrSessionItIsOfflineAndSendsNothing)
{
    check(); // configured, nothing stored
    EXPECT_EQ(engine.state.get(), SyncEngine::State::offline);

    peers.keychain.saveKeychainValue("pas du json", sessionKeychainAccount);
    check();
    EXPECT_EQ(engine.state.get(), SyncEngine::State::offline);
    EXPECT_TRUE(peers.keychain.contains(sessionKeychainAccount));

    storeValidSession();
    // The session is now valid, so the missing key alone must keep the engine offline.
    peers.defaults.remove("lumora.supabase-anon-key");
    check();
    EXPECT_EQ(engine.state.get(), SyncEngine::State::offline);
    EXPECT_EQ(peers.auth.requests().size(), 1u); // only the sign-in that made the session
}

TEST_F(SyncEngineTest, TheServiceDecidesBetweenIdleAndFailed)
{
    storeValidSession();
    engine.markSynced(clock);
    auto const synced = engine.lastSync.get();
    EXPECT_EQ(synced, clock.now());

    check();
    EXPECT_EQ(engine.state.get(), SyncEngine::State::idle);
    auto sent = peers.auth.requests().back();
    EXPECT_EQ(sent.path, "/auth/v1/user");
    EXPECT_EQ(sent.header("apikey"), FakeAuthService::anonKey);

    peers.auth.respondWith("/auth/v1/user", 401, R"({"message":"invalid JWT"})");
    // Moves the clock off the first sync time; otherwise a failed check that wrongly updated
    // lastSync would go unnoticed.
    clock.advance(60s);
    check();
    EXPECT_EQ(engine.state.get(), SyncEngine::State::failed);
    // The user sees the engine's own message, not the service's "invalid JWT", and the rejected
    // session stays in the keychain.
    EXPECT_EQ(engine.failureMessage.get(), SyncEngine::unavailableMessage());
    EXPECT_EQ(engine.lastSync.get(), synced);
    EXPECT_TRUE(peers.keychain.contains(sessionKeychainAccount));

    // A later successful sync clears the failure and moves lastSync to the present, 60 seconds
    // after the first.
    engine.markSynced(clock);
    EXPECT_EQ(engine.state.get(), SyncEngine::State::idle);
    EXPECT_EQ(engine.failureMessage.get(), std::nullopt);
    EXPECT_EQ(engine.lastSync.get(), clock.now());
}

} // namespace
} // namespace lumora::test
