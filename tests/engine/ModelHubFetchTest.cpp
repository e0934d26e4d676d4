/*
 * Checks the two ways of fetching a single URL: fetchFile retries and throws once its attempts are
 * spent, while fetchWithAuth makes one request and returns even an error status as a response.
 * Tests queue replies on the hub to stage failures, and when the queue is empty the hub serves the
 * file registered in SetUp. The timers must be running before a retry can wait, so SetUp starts
 * them and TearDown stops them.
 */
#include "HubFixture.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "platform/net/HttpError.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

using lumora::test::HubReply;
using test::thrownBy;

constexpr char const* fetchedRepo = "velquor/fetch-test";

class SingleFileFetch : public test::HubTest {
protected:
    std::string const path = std::string("/") + fetchedRepo + "/resolve/main/vocab.json";
    // The full address that is passed to ModelHub; path is the same file as the hub sees it in its
    // request log.
    std::string const url = hub.fileURL(fetchedRepo, "vocab.json");

    void SetUp() override
    {
        HubTest::SetUp();
        environment.set("HF_TOKEN", "hub-token");
        hub.addFile(fetchedRepo, "vocab.json", R"({"a":1})");
        // Retry waits of 0 s fire as soon as the running loop sees them.
        timers.start();
    }

    void TearDown() override
    {
        // Stopped before the base class takes down its own part, the reverse of the order in
        // SetUp.
        timers.stop();
        HubTest::TearDown();
    }

    std::string fetchFile(int maxAttempts)
    {
        // maxAttempts includes the first try, so 2 means one retry; the final 0 is the wait
        // between attempts.
        return lumora::syncWait(ModelHub::fetchFile(url, "vocab.json", maxAttempts, 0));
    }

    std::vector<std::string> authorizations() const
    {
        std::vector<std::string> values;
        // A request without the header adds an empty string, so it shows up as a mismatch instead
        // of shortening the list.
        for (auto const& request : hub.requestsFor(path))
            values.push_back(request.header("Authorization").value_or(""));
        return values;
    }
};

TEST_F(SingleFileFetch, FetchFileRetriesAServerErrorAndReturnsTheBodyWithTheToken)
{
    // The queued reply is used up by the first attempt, so the second one gets the registered
    // file.
    hub.queueReply(path, HubReply { 500, {}, "", "text/plain" });
    EXPECT_EQ(fetchFile(2), R"({"a":1})");
    EXPECT_EQ(authorizations(), (std::vector<std::string> { "Bearer hub-token", "Bearer hub-token" }));
    ASSERT_FALSE(logLines().empty());
    EXPECT_TRUE(logLines().back().starts_with("Download attempt 1 for vocab.json failed: ")) << logLines().back();
}

TEST_F(SingleFileFetch, FetchFileThrowsTheLastErrorOnceItsAttemptsAreSpent)
{
    hub.queueReply(path, HubReply { 500, {}, "", "text/plain" });
    hub.queueReply(path, HubReply { 502, {}, "", "text/plain" });
    auto const error = thrownBy<DownloadError>([&] { fetchFile(2); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::downloadFailed);
    EXPECT_EQ(error.path(), "vocab.json");
    // A third request would have succeeded, so exactly two show that the limit was kept.
    EXPECT_EQ(hub.requestsFor(path).size(), 2u);
}

TEST_F(SingleFileFetch, FetchWithAuthReturnsAnErrorStatusAsAResponse)
{
    hub.queueReply(path, HubReply { 404, {}, "no such file", "text/plain" });
    auto const missing = lumora::syncWait(ModelHub::fetchWithAuth(url));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "no such file");

    auto const found = lumora::syncWait(ModelHub::fetchWithAuth(url));
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(found.body, R"({"a":1})");
    EXPECT_EQ(authorizations(), (std::vector<std::string> { "Bearer hub-token", "Bearer hub-token" }));
}

TEST_F(SingleFileFetch, FetchWithAuthThrowsATransportErrorWithoutRetrying)
{
    // Nothing listens on this port, so the connection itself fails and there is no status to
    // return.
    auto const refusedURL = "http://127.0.0.1:" + std::to_string(lumora::test::LoopbackServer::unusedPort()) + "/x";
    EXPECT_THROW(lumora::syncWait(ModelHub::fetchWithAuth(refusedURL)), lumora::net::HttpError);
}

TEST_F(SingleFileFetch, OfflineRefusesBothBeforeAnyRequest)
{
    ModelHub::setOfflineMode(true);
    // Four attempts are allowed, yet the offline check comes first and uses none of them.
    EXPECT_EQ(thrownBy<DownloadError>([&] { fetchFile(4); }).operation(), "fetchFile(vocab.json)");
    EXPECT_EQ(thrownBy<DownloadError>([&] { lumora::syncWait(ModelHub::fetchWithAuth(url)); }).operation(),
        "fetchWithAuth(" + url + ")");
    EXPECT_TRUE(hub.requests().empty());
}

} // namespace
} // namespace velquor
