#include "diagnostics/ProductMetricsClient.hpp"

#include "account/AccountTestEnvironment.hpp"
#include "diagnostics/ProductMetricsClientError.hpp"
#include "platform/net/HttpError.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace lumora::test {
namespace {

using Kind = LocalUsageEvent::Kind;
using namespace std::chrono_literals;

Date utc(int month, int day, std::chrono::minutes time)
{
    return std::chrono::sys_days { std::chrono::year { 2025 } / month / day } + time;
}

LocalUsageEvent event(Kind kind, Date date, std::optional<std::int64_t> duration = std::nullopt,
    std::optional<std::string> language = "fr")
{
    auto made = LocalUsageEvent::make(kind, date, "zeroEdit");
    made.durationMilliseconds = duration;
    made.firstResultMilliseconds = duration ? std::optional<std::int64_t>(*duration / 10) : std::nullopt;
    made.language = std::move(language);
    made.provider = "localParakeet";
    made.applicationBundleIdentifier = "com.apple.mail";
    return made;
}

TEST(ProductMetricsRowsTest, EventsAreGroupedPerUTCDayAndSummed)
{
    auto const now = utc(3, 10, 12h);
    struct Case {
        char const* name;
        std::vector<LocalUsageEvent> events;
        std::vector<std::pair<std::string, std::int64_t>> expected; // day and sample count per row, in order
    };
    Case const cases[] {
        { "either side of midnight UTC",
            { event(Kind::dictationFinished, utc(3, 3, 23h + 30min)),
                event(Kind::dictationFinished, utc(3, 4, 30min)) },
            { { "2025-03-04", 1 }, { "2025-03-03", 1 } } },
        { "window edge", { event(Kind::insertion, now - 2937600s), event(Kind::insertion, now - 2937601s) },
            { { "2025-02-04", 1 } } },
        { "uncounted kinds", { event(Kind::error, now), event(Kind::onboardingStep, now) }, {} },
        { "absent language is its own group",
            { event(Kind::qualityRated, now), event(Kind::qualityRated, now, std::nullopt, std::nullopt),
                event(Kind::qualityRated, now) },
            { { "2025-03-10", 2 }, { "2025-03-10", 1 } } },
    };
    for (auto const& c : cases) {
        auto rows = ProductMetricsClient::dailyRows(c.events, now);
        // Rows of one day come in no defined order.
        std::stable_sort(
            rows.begin(), rows.end(), [](auto const& a, auto const& b) { return a.sampleCount > b.sampleCount; });
        std::stable_sort(rows.begin(), rows.end(), [](auto const& a, auto const& b) { return a.day > b.day; });
        std::vector<std::pair<std::string, std::int64_t>> found;
        for (auto const& row : rows) {
            found.emplace_back(row.day, row.sampleCount);
        }
        EXPECT_EQ(found, c.expected) << c.name;
    }

    auto rows = ProductMetricsClient::dailyRows({ event(Kind::qualityRated, now, std::nullopt, std::nullopt) }, now);
    ASSERT_EQ(rows.size(), 1u);
    auto const json = nlohmann::json(rows[0]);
    EXPECT_FALSE(json.contains("language"));
    EXPECT_EQ(json["kind"], "qualityRated");
    EXPECT_EQ(json["application_bundle"], "com.apple.mail");
    EXPECT_EQ(json["duration_milliseconds"], 0);
}

TEST(ProductMetricsRowsTest, DurationsAddUpWithAbsentOnesCountingZero)
{
    auto const now = utc(3, 10, 12h);
    auto rows = ProductMetricsClient::dailyRows(
        { event(Kind::dictationFinished, now - 3h, 1000), event(Kind::dictationFinished, now - 2h),
            event(Kind::dictationFinished, now - 1h, 500) },
        now);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(nlohmann::json(rows[0]),
        (nlohmann::json { { "day", "2025-03-10" }, { "kind", "dictationFinished" }, { "language", "fr" },
            { "provider", "localParakeet" }, { "outcome", "zeroEdit" }, { "application_bundle", "com.apple.mail" },
            { "sample_count", 3 }, { "duration_milliseconds", 1500 }, { "first_result_milliseconds", 150 },
            { "final_result_milliseconds", 0 } }));
}

class ProductMetricsClientTest : public testing::Test {
protected:
    ProductMetricsClientTest() { peers.signIn(); }

    void upload(std::vector<LocalUsageEvent> events, std::optional<UUID> workspaceID = std::nullopt)
    {
        ProductMetricsClient const client(peers.environment(), clock);
        syncWait(client.upload(std::move(events), workspaceID));
    }

    std::vector<RecordedRequest> uploads()
    {
        std::vector<RecordedRequest> found;
        for (auto& request : peers.backend.requests()) {
            if (request.path == "/api/product-metrics") {
                found.push_back(request);
            }
        }
        return found;
    }

    AccountPeers peers;
    ManualClock clock { utc(3, 10, 12h) };
    std::vector<LocalUsageEvent> someEvents { event(Kind::dictationFinished, utc(3, 10, 9h), 2000) };
};

TEST_F(ProductMetricsClientTest, PostsTheRowsWithConsentAndAKeptInstallationIdentifier)
{
    auto const workspace = *UUID::parse("0f8e6a1c-2b3d-4e5f-8a9b-0c1d2e3f4a5b");
    upload(someEvents, workspace);
    upload(someEvents);

    auto const sent = uploads();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-backend-secret");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    auto const first = nlohmann::json::parse(sent[0].body);
    auto const second = nlohmann::json::parse(sent[1].body);
    EXPECT_EQ(first["consent"], true);
    EXPECT_EQ(first["workspace_id"], "0F8E6A1C-2B3D-4E5F-8A9B-0C1D2E3F4A5B");
    EXPECT_FALSE(second.contains("workspace_id"));
    EXPECT_EQ(first["rows"], nlohmann::json(ProductMetricsClient::dailyRows(someEvents, clock.now())));
    EXPECT_EQ(first.size(), 4u);

    auto const stored = peers.defaults.stringForKey(ProductMetricsClient::installationIDKey);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(first["installation_id"], *stored);
    EXPECT_EQ(second["installation_id"], *stored);
    EXPECT_EQ(*stored, UUID::parse(*stored)->uuidString()) << "upper-case standard form";
}

TEST_F(ProductMetricsClientTest, AnUnreadableInstallationIdentifierIsReplacedAndStored)
{
    peers.defaults.set(ProductMetricsClient::installationIDKey, std::string("installation-42"));
    auto const id = ProductMetricsClient::installationID(peers.defaults);
    EXPECT_EQ(peers.defaults.stringForKey(ProductMetricsClient::installationIDKey), id.uuidString());
    EXPECT_EQ(ProductMetricsClient::installationID(peers.defaults), id);
}

TEST_F(ProductMetricsClientTest, OnlyTheTwoHundredFiftyNewestDayRowsAreSent)
{
    // 30 days with 10 engines each: 300 rows.
    std::vector<LocalUsageEvent> events;
    for (int day = 0; day < 30; ++day) {
        for (int engine = 0; engine < 10; ++engine) {
            auto made = event(Kind::dictationStarted, clock.now() - std::chrono::days(day));
            made.provider = "engine-" + std::to_string(engine);
            events.push_back(made);
        }
    }
    upload(events);
    auto const rows = nlohmann::json::parse(uploads().at(0).body)["rows"];
    ASSERT_EQ(rows.size(), 250u);
    EXPECT_EQ(rows.front()["day"], "2025-03-10");
    EXPECT_EQ(rows.back()["day"], "2025-02-14"); // the 25th day back
}

TEST_F(ProductMetricsClientTest, OnlyTwoHundredFourIsSuccess)
{
    struct Case {
        int status;
        bool throws;
    };
    for (auto const c : { Case { 200, true }, Case { 500, true }, Case { 204, false } }) {
        if (c.status != 204) {
            peers.backend.respondWith("/api/product-metrics", c.status, "{}");
        } else {
            peers.backend.respondWith("/api/product-metrics", 204, "");
        }
        try {
            upload(someEvents);
            EXPECT_FALSE(c.throws) << c.status;
        } catch (ProductMetricsClientError const& error) {
            EXPECT_TRUE(c.throws) << c.status;
            EXPECT_EQ(error.kind(), ProductMetricsClientError::Kind::badServerResponse);
            EXPECT_EQ(error.status(), c.status);
        }
    }
}

TEST_F(ProductMetricsClientTest, ARefusedTokenAndATransportFailureThrow)
{
    // An expired session, as the backend answers it.
    peers.backend.respondWith("/api/product-metrics", 401, R"({"error":"expired"})");
    EXPECT_THROW(upload(someEvents), ProductMetricsClientError);

    auto configuration = peers.http->configuration();
    for (auto& mapping : configuration.connectTo) {
        mapping.targetPort = static_cast<std::uint16_t>(LoopbackServer::unusedPort());
    }
    peers.http.emplace(net::HttpClient::create(configuration));
    EXPECT_THROW(upload(someEvents), net::HttpError);
}

TEST_F(ProductMetricsClientTest, NothingIsSentWithoutRowsSessionOrAddress)
{
    upload({ event(Kind::error, clock.now()), event(Kind::onboardingStep, clock.now()) });
    upload({ event(Kind::insertion, clock.now() - std::chrono::days(40)) });

    peers.keychain.deleteKeychainValue(sessionKeychainAccount);
    upload(someEvents);
    peers.keychain.saveKeychainValue("{not a session", sessionKeychainAccount);
    upload(someEvents);

    peers.signIn();
    peers.defaults.set("lumora.backend-url", std::string("http://api.orvalin.test"));
    upload(someEvents);
    peers.defaults.remove("lumora.backend-url");
    upload(someEvents);

    EXPECT_TRUE(uploads().empty());
}

} // namespace
} // namespace lumora::test
