/*
 * Tests how failed downloads are retried, how a Retry-After header is read, and which environment
 * variable supplies the hub token. The RetryLoop fixture spawns DownloadUtils::withRetry on a main
 * executor driven by a manual clock, feeds it a list of errors, and records the attempts, the log
 * messages and the final result or error. A test starts the loop, which runs up to its first wait,
 * then advances the clock to just before a deadline and onto it. The other suites are tables of
 * cases for RetryPolicy::isRetryable and DownloadUtils::retryAfterInterval, and one test that
 * layers environment settings.
 */
#include "engine/foundation/download/RetryPolicy.hpp"
#include "ScopedEnvironment.hpp"
#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/DownloadUtils.hpp"
#include "engine/foundation/download/HttpStatusError.hpp"
#include "engine/foundation/download/HubExecutors.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "platform/net/HttpError.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/ThreadPool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace velquor {
namespace {

using namespace std::chrono_literals;
using lumora::Task;

// Rethrows the stored exception and returns a copy of it as E, so a test can read its kind or
// status code. The pointer must hold an exception, since rethrowing a null one is undefined. An
// exception that is not an E passes through uncaught and fails the test.
template <typename E>
E thrownBy(std::exception_ptr const& error)
{
    try {
        std::rethrow_exception(error);
    } catch (E const& caught) {
        return caught;
    }
    throw std::logic_error("unexpected error type");
}

// The retry loop on a hand-driven loop whose clock moves only when the test says so.
class RetryLoop : public ::testing::Test {
protected:
    // The executors are set through static calls, so they would outlast the test if TearDown did
    // not put the defaults back. TearDown runs before the fixture's members are destroyed, so pool
    // and main still exist when they are replaced.
    void SetUp() override { HubExecutors::use(pool, main); }
    void TearDown() override { HubExecutors::useDefaults(); }

    // Starts the loop with an operation that fails with `errors[attempt - 1]` and succeeds with 7 once they run out.
    void start(std::vector<std::exception_ptr> errors, int maxAttempts = 4, double minBackoff = 1)
    {
        handle = lumora::spawn(main, runLoop(std::move(errors), maxAttempts, minBackoff));
        // Runs the first attempt and stops at its wait, because the clock has not moved. A loop
        // that needs no wait finishes here.
        main.runUntilIdle();
    }

    // A coroutine that takes its arguments by value, so the error list lives in its own frame
    // after start() has returned. An error leaves through the task handle, and result then stays
    // empty.
    Task<void> runLoop(std::vector<std::exception_ptr> errors, int maxAttempts, double minBackoff)
    {
        // Held in a named local so that it lives until the awaited retry has finished.
        std::function<Task<int>(int)> operation
            = [this, errors](int attempt) { return failOrSucceed(errors, attempt); };
        auto retry = DownloadUtils::withRetry<int>("a/b.bin", maxAttempts, minBackoff, logger, operation);
        result = co_await std::move(retry);
    }

    // Attempts count from 1: with two errors, attempts 1 and 2 throw errors[0] and errors[1], and
    // attempt 3 is past the end and returns 7. The co_return makes this a coroutine, so the
    // exception surfaces where the task is awaited.
    Task<int> failOrSucceed(std::vector<std::exception_ptr> errors, int attempt)
    {
        // Recorded before the throw, so that failed attempts count too.
        attempts.push_back(attempt);
        if (attempt <= static_cast<int>(errors.size())) {
            std::rethrow_exception(errors[static_cast<std::size_t>(attempt - 1)]);
        }
        co_return 7;
    }

    std::vector<std::string> lines() const { return sink->messages(); }

    // The order of these members matters: main is built from clock and scope from sink, so each
    // source must be declared first. Destruction runs in reverse, so the handle goes before the
    // executor it was spawned on.
    lumora::ManualClock clock;
    lumora::MainExecutor main { clock };
    lumora::ThreadPool pool { 1 };
    std::shared_ptr<lumora::CapturingLogSink> sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink scope { sink };
    AppLogger logger { "DownloadUtils" };
    std::vector<int> attempts;
    std::optional<int> result;
    lumora::TaskHandle handle;
};

std::exception_ptr retryable()
{
    return std::make_exception_ptr(DownloadError::invalidArtifact("a/b.bin", "empty file"));
}

// Packs a 429 error together with a server's wait in seconds. The loop uses the seconds for its
// wait and gives the caller the inner error when it stops.
std::exception_ptr hinted(double seconds)
{
    auto limited
        = std::make_exception_ptr(DownloadError::rateLimited(429, "Rate limited while downloading a/b.bin (HTTP 429)"));
    return std::make_exception_ptr(RetryPolicy::RetryAfterHint(limited, seconds));
}

TEST_F(RetryLoop, WaitsOneTwoAndFourSecondsThenThrowsTheLastError)
{
    // Four errors for the four attempts allowed, so the last failure has no retry left. The waits
    // double from one second, which puts the attempts at 0, 1, 3 and 7 seconds.
    start({ retryable(), retryable(), retryable(), retryable() });
    EXPECT_EQ(attempts, (std::vector<int> { 1 }));
    main.advance(999ms);
    EXPECT_EQ(attempts.size(), 1u);
    main.advance(1ms);
    EXPECT_EQ(attempts.size(), 2u);
    // This wait is counted from the second attempt. Stopping one nanosecond short and then
    // stepping onto the deadline pins its length exactly.
    main.advance(2s - 1ns);
    EXPECT_EQ(attempts.size(), 2u);
    main.advance(1ns);
    EXPECT_EQ(attempts.size(), 3u);
    main.advance(4s);
    EXPECT_EQ(attempts, (std::vector<int> { 1, 2, 3, 4 }));
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(thrownBy<DownloadError>(handle.error()).kind(), DownloadError::Kind::invalidArtifact);
    auto const prefix = std::string("Download attempt ");
    // Three lines for four failures: a line announces a wait, and no wait follows the last
    // failure.
    EXPECT_EQ(lines(),
        (std::vector<std::string> {
            prefix + "1 for a/b.bin failed: " + describeError(retryable()) + ". Retrying in 1.0s.",
            prefix + "2 for a/b.bin failed: " + describeError(retryable()) + ". Retrying in 2.0s.",
            prefix + "3 for a/b.bin failed: " + describeError(retryable()) + ". Retrying in 4.0s.",
        }));
}

struct HintCase {
    char const* name;
    double hintSeconds;
    std::chrono::nanoseconds wait;
    // Compared with ends_with, so a tail that stops at the seconds also proves that no server
    // suffix follows.
    char const* logTail;
};

class RetryAfterHintWait : public RetryLoop, public ::testing::WithParamInterface<HintCase> { };

TEST_P(RetryAfterHintWait, WaitsTheLongerOfBackOffAndCappedHint)
{
    auto const& row = GetParam();
    start({ hinted(row.hintSeconds) });
    main.advance(row.wait - 1ns);
    EXPECT_EQ(attempts.size(), 1u);
    main.advance(1ns);
    EXPECT_EQ(attempts.size(), 2u);
    EXPECT_EQ(result, 7);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_TRUE(lines()[0].ends_with(row.logTail)) << lines()[0];
}

// The back-off before the second attempt is 1 second. A hint of 90 is cut to 30 and wins; a hint
// of 0.5 is shorter, so the wait stays at 1. The suffix needs a hint strictly longer than the
// back-off, which is why the equal case lacks it.
INSTANTIATE_TEST_SUITE_P(Hints, RetryAfterHintWait,
    ::testing::Values(HintCase { "NinetySecondsIsCappedAtThirty", 90, 30s, "Retrying in 30.0s (server Retry-After)." },
        HintCase { "HalfASecondWaitsTheBackOff", 0.5, 1s, "Retrying in 1.0s." },
        HintCase { "EqualToTheBackOffHasNoSuffix", 1, 1s, "Retrying in 1.0s." }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(RetryLoop, ThirdAttemptWaitsFourSeconds)
{
    start({ retryable(), retryable(), retryable() });
    // One advance covers the waits of 1 and 2 seconds. It works because the second wait is timed
    // from the moment attempt 2 ran, at 1 second, and not from the end of the advance.
    main.advance(3s);
    EXPECT_EQ(attempts.size(), 3u);
    main.advance(4s - 1ns);
    EXPECT_EQ(attempts.size(), 3u);
    main.advance(1ns);
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(lines().back().ends_with("Retrying in 4.0s.")) << lines().back();
}

TEST_F(RetryLoop, ErrorThatIsNotRetryableEndsAtOnceWithoutALogLine)
{
    // The 404 is the cause inside downloadFailed, so the policy has to look through the outer
    // error to find the status.
    auto notFound = std::make_exception_ptr(
        DownloadError::downloadFailed("a/b.bin", std::make_exception_ptr(HttpStatusError(404))));
    start({ notFound });
    // Done although the clock has not moved, so no wait was begun.
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(thrownBy<DownloadError>(handle.error()).kind(), DownloadError::Kind::downloadFailed);
    EXPECT_EQ(attempts.size(), 1u);
    EXPECT_TRUE(lines().empty());
}

TEST_F(RetryLoop, SingleAttemptThrowsTheHintsErrorUnwrapped)
{
    // With a single attempt there is no wait for the hint to lengthen. The caller must get the
    // rate-limit error itself, not the RetryAfterHint around it.
    start({ hinted(5) }, 1);
    ASSERT_TRUE(handle.isDone());
    auto const error = thrownBy<DownloadError>(handle.error());
    EXPECT_EQ(error.kind(), DownloadError::Kind::rateLimited);
    EXPECT_EQ(error.statusCode(), 429);
    EXPECT_TRUE(lines().empty());
}

TEST_F(RetryLoop, CancellingDuringTheWaitEndsWithCancelledErrorAndNoFurtherAttempt)
{
    start({ retryable() });
    handle.cancel();
    // The clock stands still here, so the task ends because of the cancel and not because its
    // one-second wait ran out.
    main.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_THROW(std::rethrow_exception(handle.error()), lumora::CancelledError);
    // Well past the deadline of the abandoned wait, which must not start a second attempt.
    main.advance(10s);
    EXPECT_EQ(attempts.size(), 1u);
}

struct RetryableCase {
    char const* name;
    std::exception_ptr error;
    bool retryable;
};

class RetryDecision : public ::testing::TestWithParam<RetryableCase> { };

TEST_P(RetryDecision, FollowsThePolicy) { EXPECT_EQ(RetryPolicy::isRetryable(GetParam().error), GetParam().retryable); }

std::exception_ptr transport(lumora::net::HttpError::Kind kind)
{
    return std::make_exception_ptr(lumora::net::HttpError(kind, "https://hub.velquor.test/x", "detail"));
}

std::exception_ptr httpFailure(int status)
{
    return std::make_exception_ptr(
        DownloadError::downloadFailed("a/b.bin", std::make_exception_ptr(HttpStatusError(status))));
}

using Kind = lumora::net::HttpError::Kind;

// The status range is tested at its edges: 500 and 599 are retried, 600 is not. A timeout is
// retried when it comes as a bare HttpError, but not as the cause of downloadFailed, where an
// HttpStatusError is what counts.
INSTANTIATE_TEST_SUITE_P(Errors, RetryDecision,
    ::testing::Values(RetryableCase { "TimedOut", transport(Kind::timedOut), true },
        RetryableCase { "CannotConnect", transport(Kind::cannotConnect), true },
        RetryableCase { "NameNotResolved", transport(Kind::nameNotResolved), true },
        RetryableCase { "TlsFailure", transport(Kind::tlsFailure), true },
        RetryableCase { "ConnectionLost", transport(Kind::transport), true },
        RetryableCase { "TransferCancelled", transport(Kind::cancelled), false },
        RetryableCase { "InsecureRedirect", transport(Kind::insecureRedirect), false },
        RetryableCase { "RateLimited", std::make_exception_ptr(DownloadError::rateLimited(429, "m")), true },
        RetryableCase { "InvalidArtifact", retryable(), true }, RetryableCase { "Http503", httpFailure(503), true },
        RetryableCase { "Http500", httpFailure(500), true }, RetryableCase { "Http599", httpFailure(599), true },
        RetryableCase { "Http404", httpFailure(404), false }, RetryableCase { "Http600", httpFailure(600), false },
        RetryableCase { "DownloadFailedOtherCause",
            std::make_exception_ptr(DownloadError::downloadFailed("p", transport(Kind::timedOut))), false },
        RetryableCase { "ModelNotFound", std::make_exception_ptr(DownloadError::modelNotFound("p")), false },
        RetryableCase { "HtmlResponse", std::make_exception_ptr(DownloadError::htmlErrorResponse("p", "s")), false },
        RetryableCase { "NetworkDisabled", std::make_exception_ptr(DownloadError::networkDisabled("o")), false },
        RetryableCase { "ModelMissing", std::make_exception_ptr(DownloadError::modelMissing("r", { "a" })), false },
        RetryableCase { "InvalidResponse", std::make_exception_ptr(DownloadError::invalidResponse()), false },
        RetryableCase { "Cancelled", std::make_exception_ptr(lumora::CancelledError {}), false },
        RetryableCase { "FileSystem",
            std::make_exception_ptr(
                std::filesystem::filesystem_error("write", std::make_error_code(std::errc::no_space_on_device))),
            false }),
    [](auto const& info) { return std::string(info.param.name); });

// A header of nullopt means the response carries none; seconds of nullopt means no wait can be
// read from it.
struct RetryAfterCase {
    char const* name;
    std::optional<std::string> header;
    std::optional<double> seconds;
};

class RetryAfterParsing : public ::testing::TestWithParam<RetryAfterCase> { };

TEST_P(RetryAfterParsing, ReadsNumbersAndHttpDatesAgainstTheClock)
{
    // Monday 14 December 2026, 10:00:00 GMT.
    lumora::ManualClock clock(lumora::Date(std::chrono::sys_days(std::chrono::year(2026) / 12 / 14)) + 10h);
    lumora::net::HttpResponse response;
    response.status = 429;
    if (GetParam().header) {
        response.headers.add("Retry-After", *GetParam().header);
    }
    auto const seconds = DownloadUtils::retryAfterInterval(response, clock);
    // An ASSERT, because the comparison below dereferences both optionals.
    ASSERT_EQ(seconds.has_value(), GetParam().seconds.has_value());
    if (seconds) {
        EXPECT_DOUBLE_EQ(*seconds, *GetParam().seconds);
    }
}

// A date becomes its distance from the clock: 10:00:10 against 10:00:00 gives 10. A negative
// number and a past date both give 0, which differs from the nullopt of text that is neither a
// number nor a date.
INSTANTIATE_TEST_SUITE_P(Headers, RetryAfterParsing,
    ::testing::Values(RetryAfterCase { "Absent", std::nullopt, std::nullopt },
        RetryAfterCase { "Seconds", "120", 120.0 }, RetryAfterCase { "Fraction", "1.5", 1.5 },
        RetryAfterCase { "Negative", "-5", 0.0 }, RetryAfterCase { "LeadingSpaceIsNotANumber", " 120", std::nullopt },
        RetryAfterCase { "DateTenSecondsAhead", "Mon, 14 Dec 2026 10:00:10 GMT", 10.0 },
        RetryAfterCase { "DateInThePast", "Sun, 13 Dec 2026 10:00:00 GMT", 0.0 },
        RetryAfterCase { "Neither", "soon", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(AuthToken, FirstPresentVariableWinsEvenWhenEmpty)
{
    auto const hubFile = std::string(ModelRegistry::defaultBaseURL) + "/a/b/resolve/main/c.json";
    // Builds a new request at each call, so it reflects the environment in force at that point.
    auto authorization = [&] { return DownloadUtils::hubRequest(hubFile).headers.value("Authorization"); };
    {
        // Starts from a state with no token variable, whatever the machine running the test has
        // set. The registry variables are cleared too, since hubFile is built from the default
        // base URL.
        test::ScopedEnvironment none({ { "HF_TOKEN", std::nullopt }, { "HUGGING_FACE_HUB_TOKEN", std::nullopt },
            { "HUGGINGFACEHUB_API_TOKEN", std::nullopt }, { "REGISTRY_URL", std::nullopt },
            { "MODEL_REGISTRY_URL", std::nullopt } });
        EXPECT_EQ(DownloadUtils::authToken(), std::nullopt);
        EXPECT_EQ(authorization(), std::nullopt);
        {
            test::ScopedEnvironment third(test::ScopedEnvironment::Values { { "HUGGINGFACEHUB_API_TOKEN", "third" } });
            EXPECT_EQ(DownloadUtils::authToken(), "third");
            // All three variables are set now, and HF_TOKEN takes precedence over the other two.
            test::ScopedEnvironment all({ { "HUGGING_FACE_HUB_TOKEN", "second" }, { "HF_TOKEN", "first" } });
            EXPECT_EQ(DownloadUtils::authToken(), "first");
            EXPECT_EQ(authorization(), "Bearer first");
            // Only the hub's own origin gets the token.
            EXPECT_FALSE(
                DownloadUtils::hubRequest("https://cdn.example.test/c.json").headers.contains("Authorization"));
            // HF_TOKEN still decides: its presence counts, so the lookup does not fall through to
            // the other variables that are set.
            test::ScopedEnvironment empty(test::ScopedEnvironment::Values { { "HF_TOKEN", "" } });
            EXPECT_EQ(authorization(), "Bearer ");
        }
    }
}

} // namespace
} // namespace velquor
