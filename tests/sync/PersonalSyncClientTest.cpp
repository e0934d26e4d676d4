#include "sync/PersonalSyncPeer.hpp"

#include "platform/text/DateFormats.hpp"
#include "sync/PersonalSyncKeys.hpp"

#include <gtest/gtest.h>

namespace lumora::test {
namespace {

using Mutation = PersonalSyncClient::Mutation;

std::string pageBody(
    nlohmann::json resources, std::optional<nlohmann::json> nextOffset = std::nullopt, int contractVersion = 1)
{
    nlohmann::json page { { "contract_version", contractVersion }, { "resources", std::move(resources) } };
    if (nextOffset) {
        page["next_offset"] = *nextOffset;
    }
    return page.dump();
}

Mutation snippetMutation(std::int64_t version = 1, std::string deviceID = "mac-ici")
{
    Mutation mutation;
    mutation.resourceType = PersonalSyncResourceType::snippet;
    mutation.resourceID = "5e0f7b2a-9c1d-4e3f-8a7b-6c5d4e3f2a1b";
    mutation.version = version;
    mutation.deviceID = std::move(deviceID);
    mutation.occurredAt = *text::parseISO8601("2024-03-05T14:07:09.750Z");
    mutation.payload = PersonalSyncPayload { { "trigger", "adr" }, { "content", "12 rue des Lilas" } };
    return mutation;
}

class PersonalSyncClientTest : public PersonalSyncPeerTest { };

TEST_F(PersonalSyncClientTest, APullEndsWhereThePageNamesNoNextOffset)
{
    struct Row {
        char const* name;
        std::string body;
        std::size_t resources;
    };
    Row const rows[] {
        { "next_offset absent", pageBody({ wireResource("a"), wireResource("b") }), 2 },
        { "next_offset null", pageBody({ wireResource("a") }, nlohmann::json()), 1 },
        { "an empty workspace", pageBody(nlohmann::json::array(), nlohmann::json()), 0 },
    };
    for (auto const& row : rows) {
        peers.backend.respondWith(syncPath, 200, row.body);
        auto const before = syncRequests().size();
        EXPECT_EQ(pull().size(), row.resources) << row.name;
        EXPECT_EQ(syncRequests().size(), before + 1) << row.name;
    }
}

TEST_F(PersonalSyncClientTest, TwentyFullPagesPassAndOneResourceMoreFailsThePull)
{
    storeSnippets(10'000);
    auto const resources = pull();
    ASSERT_EQ(resources.size(), 10'000u);
    EXPECT_EQ(resources.front().resourceID, "s000000");
    EXPECT_EQ(resources.back().resourceID, "s009999");
    auto requests = syncRequests();
    ASSERT_EQ(requests.size(), 20u);
    EXPECT_EQ(requests[1].target,
        "/api/personal-sync?workspace_id=0F8E6A1C-2B3D-4E5F-8A9B-0C1D2E3F4A5B&limit=500&offset=500");
    EXPECT_EQ(requests[19].query.find("offset")->second, "9500");

    // The 10,001st arrives alone, on the last page.
    storeSnippets(1, 10'000);
    EXPECT_EQ(outcome([&] { pull(); }), "unavailable");
    EXPECT_EQ(syncRequests().size(), 20u + 21u);

    // Pages larger than asked: the cap is passed on the 17th page, before the last.
    peers.backend.personalSync().setPageSize(600);
    EXPECT_EQ(outcome([&] { pull(); }), "unavailable");
    EXPECT_EQ(syncRequests().size(), 20u + 21u + 17u);
}

TEST_F(PersonalSyncClientTest, APageThatIsRefusedFailsTheWholePull)
{
    auto resource = [](auto change) {
        auto json = wireResource("a");
        change(json);
        return nlohmann::json::array({ wireResource("z"), json });
    };
    struct Row {
        char const* name;
        int status;
        std::string body;
        std::string outcome;
    };
    // A decoding failure names what the decoder says, where.
    Row const rows[] {
        { "contract version 2", 200, pageBody({ wireResource("a") }, std::nullopt, 2), "unavailable" },
        { "an unknown resource type", 200, pageBody(resource([](auto& json) { json["resource_type"] = "Snippet"; })),
            "decoding: Valeur inconnue : Snippet (chemin : resources[1].resource_type)" },
        { "a payload value that is not text", 200,
            pageBody(resource([](auto& json) { json["payload"]["trigger"] = 3; })),
            "decoding: Type inattendu : chaîne attendu, entier trouvé (chemin : resources[1].payload.trigger)" },
        { "a numeric date", 200, pageBody(resource([](auto& json) { json["occurred_at"] = 1709647629; })),
            "decoding: Type inattendu : chaîne attendu, entier trouvé (chemin : resources[1].occurred_at)" },
        { "a malformed date", 200, pageBody(resource([](auto& json) { json["occurred_at"] = "2024-13-45T00:00:00Z"; })),
            "decoding: Horodatage ISO8601 illisible : 2024-13-45T00:00:00Z (chemin : resources[1].occurred_at)" },
        { "a missing key", 200, pageBody(resource([](auto& json) { json.erase("device_id"); })),
            "decoding: Clé absente : « device_id » (chemin : resources[1].device_id)" },
        { "a 204 without a body", 204, "", "decoding: " },
        { "401", 401, R"({"error":"expired"})", "unauthenticated" },
        { "409", 409, "{}", "superseded" },
        { "500", 500, "{}", "unavailable" },
    };
    for (auto const& row : rows) {
        peers.backend.respondWith(syncPath, row.status, row.body);
        auto const got = outcome([&] { pull(); });
        if (row.outcome == "decoding: ") {
            EXPECT_TRUE(got.starts_with(row.outcome)) << row.name << ": " << got;
        } else {
            EXPECT_EQ(got, row.outcome) << row.name;
        }
    }
}

TEST_F(PersonalSyncClientTest, AnOffsetThatDoesNotMoveOnEndsThePullAtOnce)
{
    // Empty pages naming an offset already asked for would otherwise be asked for without end.
    struct Row {
        char const* name;
        nlohmann::json nextOffset;
    };
    for (auto const& row : { Row { "its own offset again", 0 }, Row { "an offset before it", -500 } }) {
        peers.backend.respondWith(syncPath, 200, pageBody(nlohmann::json::array(), row.nextOffset));
        auto const before = syncRequests().size();
        EXPECT_EQ(outcome([&] { pull(); }), "unavailable") << row.name;
        EXPECT_EQ(syncRequests().size(), before + 1) << row.name;
    }
}

TEST_F(PersonalSyncClientTest, ATransferThatFailsIsUnavailable)
{
    peers.backend.dropConnection(syncPath);
    EXPECT_EQ(outcome([&] { pull(); }), "unavailable") << "a dropped connection";
    EXPECT_EQ(outcome([&] { push(snippetMutation()); }), "unavailable") << "a dropped connection";

    peers.backend.server().releaseStalls();
    peers.backend.stall(syncPath);
    EXPECT_EQ(outcome([&] { pull(); }), "unavailable") << "a stall that ends in 504";
}

TEST_F(PersonalSyncClientTest, ABodyOverTheClientsCapIsUnavailable)
{
    auto configuration = peers.backend.server().clientConfiguration();
    configuration.maximumBodyBytes = 4096;
    auto const capped = net::HttpClient::create(configuration);
    BackendEnvironment environment { peers.defaults, peers.bundle, peers.keychain, capped, peers.pool };
    storeSnippets(100);
    auto const syncClient = PersonalSyncClient(environment);
    EXPECT_EQ(outcome([&] { syncWait(syncClient.fetchResources(workspaceID)); }), "unavailable");
}

TEST_F(PersonalSyncClientTest, ResourcesDecodeTheirDatesPayloadsAndTombstones)
{
    auto withoutPayload = wireResource("sans-contenu", "2024-03-05T14:07:09.250Z");
    withoutPayload.erase("payload");
    auto nullPayload = wireResource("tombe", "2024-03-05T16:07:09+02:00");
    nullPayload["payload"] = nullptr;
    nullPayload["deleted_at"] = "2024-03-06T08:00:00Z";
    peers.backend.respondWith(
        syncPath, 200, pageBody({ wireResource("a"), withoutPayload, nullPayload }, nlohmann::json()));

    auto const resources = pull();
    ASSERT_EQ(resources.size(), 3u);
    auto const whole = *text::parseISO8601("2024-03-05T14:07:09Z");
    EXPECT_EQ(resources[0].occurredAt, whole);
    EXPECT_EQ(resources[0].payload, (PersonalSyncPayload { { "trigger", "bonjour" } }));
    EXPECT_EQ(resources[1].occurredAt, whole + std::chrono::milliseconds(250)) << "with a fraction";
    EXPECT_FALSE(resources[1].payload) << "a missing payload";
    EXPECT_EQ(resources[2].occurredAt, whole) << "with a zone offset";
    EXPECT_FALSE(resources[2].payload) << "a null payload";
    EXPECT_EQ(resources[2].deletedAt, *text::parseISO8601("2024-03-06T08:00:00Z"));
}

TEST_F(PersonalSyncClientTest, APullSendsNoBodyAndAPushSendsItsKeyAndBody)
{
    peers.backend.respondWith(syncPath, 200, pageBody(nlohmann::json::array()));
    pull();
    auto const get = syncRequests().back();
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.header("Authorization"), "Bearer access-backend-secret");
    EXPECT_FALSE(get.header("Content-Type"));
    EXPECT_FALSE(get.header("Idempotency-Key"));

    peers.backend.respondWith(syncPath, 204, "");
    push(snippetMutation());
    auto const post = syncRequests().back();
    EXPECT_EQ(post.method, "POST") << "a 204 accepts the push";
    EXPECT_EQ(post.target, "/api/personal-sync");
    EXPECT_EQ(post.header("Content-Type"), "application/json");
    EXPECT_EQ(post.header("Idempotency-Key"),
        personalSyncIdempotencyKey("mac-ici", "snippet:5e0f7b2a-9c1d-4e3f-8a7b-6c5d4e3f2a1b", 1));
    EXPECT_EQ(nlohmann::json::parse(post.body),
        nlohmann::json::parse(R"({"workspace_id":"0F8E6A1C-2B3D-4E5F-8A9B-0C1D2E3F4A5B","mutation":{
            "contract_version":1,"resource_type":"snippet","resource_id":"5e0f7b2a-9c1d-4e3f-8a7b-6c5d4e3f2a1b",
            "version":1,"device_id":"mac-ici","occurred_at":"2024-03-05T14:07:09Z",
            "payload":{"content":"12 rue des Lilas","trigger":"adr"}}})"));

    auto tombstone = snippetMutation(2);
    tombstone.payload.reset();
    tombstone.tombstone = PersonalSyncClient::Tombstone { *text::parseISO8601("2024-03-06T08:00:00Z") };
    auto const body = nlohmann::json::parse(PersonalSyncClient::encodedBody({ workspaceID, tombstone }));
    EXPECT_FALSE(body["mutation"].contains("payload"));
    EXPECT_EQ(body["mutation"]["tombstone"], (nlohmann::json { { "deleted_at", "2024-03-06T08:00:00Z" } }));
}

TEST_F(PersonalSyncClientTest, TheSameStateCarriesTheSameKeyAndANewVersionANewOne)
{
    push(snippetMutation());
    push(snippetMutation());
    push(snippetMutation(2));
    auto const requests = syncRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Idempotency-Key"), requests[1].header("Idempotency-Key"));
    EXPECT_NE(requests[1].header("Idempotency-Key"), requests[2].header("Idempotency-Key"));
    auto const key = *requests[0].header("Idempotency-Key");
    EXPECT_EQ(key.size(), 5u + 64u);
    EXPECT_TRUE(key.starts_with("sync:"));
}

TEST_F(PersonalSyncClientTest, RefusalsMapToTheirCasesForPullAndPush)
{
    struct Row {
        char const* name;
        std::function<void()> arrange;
        std::string pull;
        std::string push;
    };
    Row const rows[] {
        { "a newer state held by the backend", [&] { push(snippetMutation(3, "mac-autre")); }, "ok", "superseded" },
        { "a token the backend refuses",
            [&] {
                SupabaseSession session { "jeton-perime", "refresh", "ana@orvalin.test" };
                peers.keychain.saveKeychainValue(json::serializeJson(nlohmann::json(session)), sessionKeychainAccount);
            },
            "unauthenticated", "unauthenticated" },
    };
    for (auto const& row : rows) {
        row.arrange();
        EXPECT_EQ(outcome([&] { pull(); }), row.pull) << row.name;
        EXPECT_EQ(outcome([&] { push(snippetMutation(2)); }), row.push) << row.name;
    }
}

TEST_F(PersonalSyncClientTest, WithoutAnAddressOrASessionNothingIsSent)
{
    struct Row {
        char const* name;
        std::function<void(AccountPeers&)> arrange;
    };
    Row const rows[] {
        { "no session", [](auto& peers) { peers.keychain.deleteKeychainValue(sessionKeychainAccount); } },
        { "a session that does not decode",
            [](auto& peers) { peers.keychain.saveKeychainValue("{", sessionKeychainAccount); } },
        { "no address", [](auto& peers) { peers.defaults.remove("lumora.backend-url"); } },
        { "an address that is refused",
            [](auto& peers) { peers.defaults.set("lumora.backend-url", "http://api.orvalin.test"); } },
    };
    for (auto const& row : rows) {
        AccountPeers peers;
        peers.signIn();
        row.arrange(peers);
        PersonalSyncClient const syncClient(peers.environment());
        EXPECT_EQ(outcome([&] { syncWait(syncClient.fetchResources(workspaceID)); }), "unauthenticated") << row.name;
        EXPECT_EQ(outcome([&] { syncWait(syncClient.push(snippetMutation(), workspaceID)); }), "unauthenticated")
            << row.name;
        EXPECT_TRUE(peers.backend.requests().empty()) << row.name;
    }
}

} // namespace
} // namespace lumora::test
