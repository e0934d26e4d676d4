#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/download/HubExecutors.hpp"
#include "platform/net/HttpRequest.hpp"
#include "platform/net/HttpResponse.hpp"
#include "runtime/Clock.hpp"
#include "runtime/SleepFor.hpp"
#include "runtime/Task.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

// The retry discipline, Retry-After hints, rate limits and the access token shared by every hub request.
namespace velquor::DownloadUtils {

// The "DownloadUtils" logger, made on first use.
AppLogger const& logger();

namespace detail {

// Judges a failed attempt: rethrows the error to give up with (unwrapped from a Retry-After hint), or logs and returns
// the wait before the next attempt.
std::chrono::nanoseconds nextWait(std::exception_ptr const& failure, int attempt, int maxAttempts, double minBackoff,
    std::string const& label, AppLogger const& logger);

} // namespace detail

// Runs `operation` with attempt numbers 1, 2, ... until it succeeds, fails for good, or `maxAttempts` (below 1 counts
// as 1) have run. Between attempts it waits minBackoff × 2^(attempt − 1) seconds, or the server's Retry-After (at most
// 30 s) when longer, on the hub's timers; cancelling the task during a wait throws CancelledError.
template <typename T>
lumora::Task<T> withRetry(std::string label, int maxAttempts, double minBackoff, AppLogger logger,
    std::function<lumora::Task<T>(int attempt)> operation)
{
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            auto work = operation(attempt);
            co_return co_await std::move(work);
        } catch (...) {
            failure = std::current_exception();
        }
        auto const wait = detail::nextWait(failure, attempt, maxAttempts, minBackoff, label, logger);
        co_await lumora::sleepFor(HubExecutors::timers(), wait);
    }
}

// Seconds from the response's "Retry-After": a decimal number (negative counts 0) or an HTTP date measured from
// `clock`'s now (past counts 0); none when absent or neither.
std::optional<double> retryAfterInterval(lumora::net::HttpResponse const& response, lumora::Clock const& clock);
std::optional<double> retryAfterInterval(lumora::net::HttpResponse const& response);

// The first of "HF_TOKEN", "HUGGING_FACE_HUB_TOKEN" and "HUGGINGFACEHUB_API_TOKEN" present, read afresh each time.
std::optional<std::string> authToken();

// A hub request: default timeout, and "Authorization: Bearer <token>" when a token is present and the address is on
// the hub's own origin (the registry's base address).
lumora::net::HttpRequest hubRequest(std::string url);

// Whether the status is a rate limit (429, 503).
bool isRateLimited(int status);

// The error for a rate-limited response: DownloadError::rateLimited with "Rate limited while <activity> (HTTP
// <status>)", wrapped in a RetryPolicy::RetryAfterHint when `allowHint` and the response carries a usable Retry-After.
std::exception_ptr rateLimitError(
    lumora::net::HttpResponse const& response, std::string const& activity, bool allowHint);

} // namespace velquor::DownloadUtils
