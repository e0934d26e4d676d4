/*
 * Checks when product metrics are uploaded, what an upload carries and how its result changes
 * lastMetricsUploadAt. Recording a usage event or changing the telemetry switch asks for an
 * upload, which then runs as a task on the executor, so the tests let the executor run before
 * looking at the outcome. The first fixture swaps the upload for a recorder that can fail and
 * steps a manual clock through the 300 s interval. The second keeps the model's own upload and
 * sends it to a loopback backend.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/AccountTestEnvironment.hpp"
#include "library/LibraryModelFixture.hpp"
#include "runtime/SyncWait.hpp"

namespace lumora::test {
namespace {

using Kind = LocalUsageEvent::Kind;
using namespace std::chrono_literals;

// A model whose uploads are recorded (and fail when told to), with a manual clock.
class ProductMetricsSchedulingTest : public LibraryModelFixture {
protected:
    struct Upload {
        std::size_t eventCount;
        std::optional<UUID> workspaceID;
    };

    ProductMetricsSchedulingTest()
    {
        // The override is shared by the whole process. French is fixed because one test compares
        // French text, and the destructor clears it again so that later tests do not inherit it.
        LanguageOverrideBox::shared().setStored("fr");
        model = loadedModel();
        model->productMetricsUpload
            = [this](std::vector<LocalUsageEvent> events, std::optional<UUID> workspaceID) -> Task<void> {
            // The lambda is not a coroutine itself; it passes its values to a static one.
            // Parameters live in the coroutine frame, whereas captures live in the lambda object
            // and could be gone when the task resumes.
            return recordUpload(this, events.size(), workspaceID);
        };
        // An upload needs both settings and an account, so the fixture starts with all three in
        // place.
        model->productMetricsEnabled = true;
        model->aggregatedTelemetryEnabled = true;
        model->account().accountEmail = std::string("ana@orvalin.test");
    }

    ~ProductMetricsSchedulingTest() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    static Task<void> recordUpload(
        ProductMetricsSchedulingTest* test, std::size_t count, std::optional<UUID> workspaceID)
    {
        // Recorded before the failure is raised, so failed attempts count in uploads too.
        test->uploads.push_back({ count, workspaceID });
        if (test->failUploads) {
            throw std::runtime_error("offline");
        }
        // Makes the function a coroutine, so the exception above reaches whoever awaits the task
        // and not the code that created it.
        co_return;
    }

    void recordEvent()
    {
        model->recordUsageEvent(LocalUsageEvent::make(Kind::dictationFinished, clock_.now(), "not_inserted"));
        // Lets an upload started by the event finish, so callers can check uploads at once.
        executor_.runUntilIdle();
    }

    std::vector<LocalUsageEvent> storedErrors() const
    {
        auto events = model->usageStore.loadEvents();
        std::erase_if(events, [](LocalUsageEvent const& event) { return event.kind != Kind::error; });
        return events;
    }

    std::unique_ptr<LumoraModel> model;
    std::vector<Upload> uploads;
    bool failUploads = false;
};

TEST_F(ProductMetricsSchedulingTest, UploadsAreSpacedByThreeHundredSecondsAndCarryTheEventsOfTheirStart)
{
    recordEvent();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].eventCount, 1u);
    // No time passes while the upload runs, so the stamp equals the current clock.
    EXPECT_EQ(model->lastMetricsUploadAt, clock_.now());

    clock_.advance(10s);
    recordEvent();
    EXPECT_EQ(uploads.size(), 1u) << "10 s after the first";

    // 10 s + 289 s = 299 s, one second short of the interval. The next step of 1 s reaches exactly
    // 300 s, which is enough.
    clock_.advance(289s);
    recordEvent();
    EXPECT_EQ(uploads.size(), 1u) << "299 s after the first";

    // The workspace is the one active when the task runs.
    auto const workspace = UUID::random();
    clock_.advance(1s);
    // Calls the model directly because recordEvent would run the executor at once, leaving no
    // moment to change the workspace between scheduling and running.
    model->recordUsageEvent(LocalUsageEvent::make(Kind::qualityRated, clock_.now(), "edited"));
    model->account().selectedWorkspaceID = workspace;
    executor_.runUntilIdle();
    ASSERT_EQ(uploads.size(), 2u);
    // The upload carries everything stored when it starts: the event sent the first time, the two
    // that were held back and the new rating.
    EXPECT_EQ(uploads[1].eventCount, 4u);
    EXPECT_EQ(uploads[1].workspaceID, workspace);
}

TEST_F(ProductMetricsSchedulingTest, TelemetrySwitchAsksForProductMetricsOrUploadsAtOnce)
{
    // With telemetry on but product metrics off nothing can be sent, so the user is told which
    // switch to turn on.
    model->productMetricsEnabled = false;
    model->aggregatedTelemetryChanged();
    executor_.runUntilIdle();
    EXPECT_TRUE(uploads.empty());
    ASSERT_TRUE(model->operationMessage->has_value());
    EXPECT_NE((*model->operationMessage)->find("« Autoriser l’envoi des mesures produit »"), std::string::npos)
        << **model->operationMessage;
    // The placeholder must have been replaced by the name of the switch.
    EXPECT_EQ((*model->operationMessage)->find("{toggle}"), std::string::npos);
    // Saved in every case.
    EXPECT_NE(readDocument().find(R"("aggregatedTelemetryEnabled":true)"), std::string::npos);

    model->productMetricsEnabled = true;
    recordEvent();
    clock_.advance(10s);
    // Cleared so that the message from the first part cannot be taken for a new one.
    model->operationMessage = std::nullopt;
    model->aggregatedTelemetryChanged();
    executor_.runUntilIdle();
    EXPECT_EQ(uploads.size(), 2u) << "forced despite the upload 10 s earlier";
    EXPECT_EQ(*model->operationMessage, std::nullopt);
    EXPECT_EQ(model->lastMetricsUploadAt, clock_.now());

    // A policy that forbids metrics switches both off first: no message, no upload.
    auto policy = *model->account().teamPolicy;
    policy.disableAggregateMetrics = true;
    model->account().teamPolicy = policy;
    // 400 s is past the interval, so spacing cannot explain the missing upload; only the policy
    // can.
    clock_.advance(400s);
    model->aggregatedTelemetryChanged();
    executor_.runUntilIdle();
    EXPECT_EQ(uploads.size(), 2u);
    EXPECT_FALSE(*model->aggregatedTelemetryEnabled);
    EXPECT_EQ(*model->operationMessage, std::nullopt);
}

TEST_F(ProductMetricsSchedulingTest, NothingStartsWithoutAccountOrEitherSetting)
{
    struct Case {
        bool productMetrics;
        bool telemetry;
        bool signedIn;
    };
    // Each case lacks exactly one of the three conditions, so each condition is shown to be
    // required by itself.
    for (auto const c : { Case { true, true, false }, Case { false, true, true }, Case { true, false, true } }) {
        model->productMetricsEnabled = c.productMetrics;
        model->aggregatedTelemetryEnabled = c.telemetry;
        model->account().accountEmail = c.signedIn ? std::optional<std::string>("ana@orvalin.test") : std::nullopt;
        recordEvent();
        // Forcing skips the interval but not the conditions. All three triggers are tried: an
        // event, a forced request and the switch.
        model->scheduleProductMetricsUpload(true);
        model->aggregatedTelemetryChanged();
        executor_.runUntilIdle();
        EXPECT_TRUE(uploads.empty()) << c.productMetrics << c.telemetry << c.signedIn;
        EXPECT_EQ(model->lastMetricsUploadAt, std::nullopt);
    }
}

TEST_F(ProductMetricsSchedulingTest, AFailedUploadReopensTheIntervalAndRecordsOneNetworkError)
{
    failUploads = true;
    recordEvent();
    ASSERT_EQ(uploads.size(), 1u);
    // A failure clears the stamp, so the interval does not hold back the next attempt.
    EXPECT_EQ(model->lastMetricsUploadAt, std::nullopt);
    auto errors = storedErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].outcome, "network");
    EXPECT_EQ(errors[0].date, clock_.now());

    failUploads = false;
    // After a success 10 s would be too soon, as the spacing test shows; after a failure the next
    // event uploads at once.
    clock_.advance(10s);
    recordEvent();
    EXPECT_EQ(uploads.size(), 2u) << "at once after the failure";
    EXPECT_EQ(uploads[1].eventCount, 3u) << "two dictations and the error event";
    EXPECT_EQ(storedErrors().size(), 1u);
}

TEST_F(ProductMetricsSchedulingTest, ErrorEventsAreAppendedEveryTimeUnderTheSharedCap)
{
    std::vector<LocalUsageEvent> full;
    // Fills the log to its limit of 2000. The first event has a different kind, to see whether the
    // oldest one is dropped regardless of kind.
    for (int index = 0; index < 2000; ++index) {
        full.push_back(
            LocalUsageEvent::make(index == 0 ? Kind::installation : Kind::insertion, clock_.now(), "pasted"));
    }
    model->usageStore.saveEvents(full);
    model->recordErrorEvent(LumoraModel::ErrorEventCategory::permissionMicrophone);
    // The same category again at the same time: the two errors are not merged into one.
    model->recordErrorEvent(LumoraModel::ErrorEventCategory::permissionMicrophone);

    auto const events = model->usageStore.loadEvents();
    ASSERT_EQ(events.size(), 2000u);
    // Two new events push out the two oldest, full[0] and full[1], so full[2] is now first and the
    // total stays at 2000.
    EXPECT_EQ(events.front(), full[2]);
    for (auto const& event : { events[1998], events[1999] }) {
        EXPECT_EQ(event.kind, Kind::error);
        EXPECT_EQ(event.outcome, "permission_microphone");
        // An error event carries its category as the outcome and none of these optional details.
        EXPECT_FALSE(
            event.language || event.provider || event.applicationBundleIdentifier || event.durationMilliseconds);
    }
    EXPECT_NE(events[1998].id, events[1999].id);
}

} // namespace
} // namespace lumora::test

namespace lumora::test {
namespace {

// The model's own upload, through the account services, against the loopback backend.
class ProductMetricsBackendTest : public testing::Test {
protected:
    ProductMetricsBackendTest()
    {
        peers.signIn();
        // The model and its usage store share the defaults of the signed-in peers.
        model = std::make_unique<LumoraModel>(LumoraModel::Services { peers.defaults, executor, [] { return false; } },
            nullptr, nullptr, LocalUsageStore(peers.defaults), nullptr);
        model->account().attachAccountServices(std::make_shared<AccountServices>(AccountServices { peers.bundle,
            peers.keychain, *peers.http, peers.pool, [](std::string const&) { return false; },
            [](ExportSaveRequest) -> Task<std::optional<std::filesystem::path>> { co_return std::nullopt; } }));
        model->productMetricsEnabled = true;
        model->aggregatedTelemetryEnabled = true;
        model->account().accountEmail = std::string("ana@orvalin.test");
    }

    void uploadOnce()
    {
        model->recordUsageEvent(LocalUsageEvent::make(LocalUsageEvent::Kind::dictationFinished, clock.now(), "pasted"));
        // The reply arrives over HTTP, so the executor may be idle before the upload is done.
        // Waiting for the model's own signal covers the whole exchange.
        syncWait(executor, model->productMetricsUploadsIdle());
    }

    std::size_t networkErrors() const
    {
        auto const events = model->usageStore.loadEvents();
        return static_cast<std::size_t>(std::count_if(
            events.begin(), events.end(), [](LocalUsageEvent const& event) { return event.outcome == "network"; }));
    }

    // Order matters: the executor is built from the clock, and the model comes last so that it is
    // destroyed first, while the objects it was given still exist.
    AccountPeers peers;
    ManualClock clock { std::chrono::sys_days { std::chrono::year { 2025 } / 6 / 1 } };
    MainExecutor executor { clock };
    std::unique_ptr<LumoraModel> model;
};

TEST_F(ProductMetricsBackendTest, OnlyAnAcceptedUploadKeepsTheStamp)
{
    uploadOnce();
    EXPECT_EQ(model->lastMetricsUploadAt, clock.now());
    EXPECT_EQ(networkErrors(), 0u);
    auto const requests = peers.backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(requests[0].body)["rows"].size(), 1u);

    // A status of 200 is not enough: with an empty object as the reply the upload counts as
    // failed, clears the stamp and records an error.
    peers.backend.respondWith("/api/product-metrics", 200, "{}");
    // The clock has not moved since the first upload, so its stamp would hold the second one back.
    model->lastMetricsUploadAt = std::nullopt;
    uploadOnce();
    EXPECT_EQ(model->lastMetricsUploadAt, std::nullopt);
    EXPECT_EQ(networkErrors(), 1u);
}

} // namespace
} // namespace lumora::test
