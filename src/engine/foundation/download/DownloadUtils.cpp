/*
 * Decides how hub requests are authorised, how long to wait after a failure and when to give up. A
 * rate-limited response becomes an error in rateLimitError, which can wrap it in a hint carrying
 * the server's delay. nextWait later unwraps that hint, judges the error inside and either
 * rethrows it or returns the wait. Header parsing tries a plain number first and an HTTP date
 * second.
 */
#include "engine/foundation/download/DownloadUtils.hpp"

#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "engine/foundation/download/RetryPolicy.hpp"
#include "engine/foundation/download/detail/HubURL.hpp"

#include <date/date.h>
#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace velquor::DownloadUtils {

namespace {

// Only what the server asks for is capped; the back-off itself has no bound.
constexpr double serverDelayCapSeconds = 30;
// Longer waits than this cannot be expressed in nanoseconds; they only arise from absurd settings.
constexpr double longestWaitSeconds = 9.0e9;

// The whole text as a decimal number in the C locale, an optional leading "+" allowed, no surrounding blanks.
std::optional<double> decimalNumber(std::string_view text)
{
    // from_chars accepts a leading "-" but not "+", so the plus is dropped by hand. A second sign
    // is then refused, or "+-5" would pass as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text, so "120s" is refused, as is a value out of double's
    // range.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "EEE, dd MMM yyyy HH:mm:ss zzz" in English, GMT.
std::optional<lumora::Date> httpDate(std::string const& text)
{
    std::istringstream in(text);
    // The classic locale keeps day and month names English whatever the process locale is.
    in.imbue(std::locale::classic());
    date::sys_seconds when;
    std::string zone;
    in >> date::parse("%a, %d %b %Y %H:%M:%S", when);
    if (in.fail()) {
        return std::nullopt;
    }
    in >> zone;
    std::string rest;
    // Anything after the zone, a missing zone or one other than GMT or UTC makes the text no date,
    // because the time is taken as UTC without conversion.
    if (in >> rest || (zone != "GMT" && zone != "UTC")) {
        return std::nullopt;
    }
    return lumora::Date(when);
}

// The token is the hub's own: an address elsewhere (a next page on another host) goes without it.
bool isHubOrigin(std::string const& url)
{
    auto const target = velquor::detail::HubURL::parse(url);
    auto const hub = velquor::detail::HubURL::parse(ModelRegistry::baseURL());
    // An address that cannot be parsed on either side counts as foreign, so the token is withheld.
    return target && hub && target->origin() == hub->origin();
}

} // namespace

AppLogger const& logger()
{
    static AppLogger const shared("DownloadUtils");
    return shared;
}

std::chrono::nanoseconds detail::nextWait(std::exception_ptr const& failure, int attempt, int maxAttempts,
    double minBackoff, std::string const& label, AppLogger const& logger)
{
    std::exception_ptr judged = failure;
    double serverDelay = 0;
    try {
        std::rethrow_exception(failure);
    } catch (RetryPolicy::RetryAfterHint const& hint) {
        // The hint is only an envelope: the retry decision, the log line and the final throw all
        // use the error inside it.
        judged = hint.underlying();
        serverDelay = std::min(serverDelayCapSeconds, hint.retryAfter());
    } catch (...) {
    }
    // attempt counts from 1, so with maxAttempts 4 the fourth failure is rethrown and at most
    // three waits happen.
    if (attempt >= std::max(1, maxAttempts) || !RetryPolicy::isRetryable(judged)) {
        std::rethrow_exception(judged);
    }
    double const backoff = minBackoff * std::pow(2.0, attempt - 1);
    // The longer wait wins. With minBackoff 1 on attempt 1, a Retry-After of 120 is capped to 30
    // and beats the back-off of 1; on attempt 6 the back-off of 32 beats it.
    double const delay = backoff <= serverDelay ? serverDelay : backoff;
    std::string const suffix = serverDelay > backoff ? " (server Retry-After)" : "";
    logger.warning(fmt::format("Download attempt {} for {} failed: {}. Retrying in {:.1f}s{}.", attempt, label,
        describeError(judged), delay, suffix));
    // Converting NaN or an oversized double to an integer is undefined, so NaN becomes 0 and the
    // rest is clamped first: 9.0e9 seconds is 9.0e18 nanoseconds, just under the 64-bit limit of
    // about 9.22e18.
    auto const seconds = std::clamp(std::isnan(delay) ? 0.0 : delay, 0.0, longestWaitSeconds);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}

std::optional<double> retryAfterInterval(lumora::net::HttpResponse const& response, lumora::Clock const& clock)
{
    auto const header = response.headers.value("Retry-After");
    if (!header) {
        return std::nullopt;
    }
    if (auto number = decimalNumber(*header)) {
        // from_chars also reads "nan", which would slip past a plain comparison with 0.
        return std::isnan(*number) || *number < 0 ? 0.0 : *number;
    }
    if (auto when = httpDate(*header)) {
        // The result is not capped here; nextWait applies the 30-second limit.
        auto const seconds = std::chrono::duration<double>(*when - clock.now()).count();
        return std::max(0.0, seconds);
    }
    return std::nullopt;
}

std::optional<double> retryAfterInterval(lumora::net::HttpResponse const& response)
{
    return retryAfterInterval(response, HubExecutors::clock());
}

std::optional<std::string> authToken()
{
    for (char const* name : { "HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN" }) {
        if (char const* value = std::getenv(name)) {
            return std::string(value);
        }
    }
    return std::nullopt;
}

lumora::net::HttpRequest hubRequest(std::string url)
{
    lumora::net::HttpRequest request;
    request.url = std::move(url);
    request.timeoutSeconds = DownloadConfig::standard().timeout;
    // The origin is checked on request.url because url has already been moved from.
    if (auto token = authToken(); token && isHubOrigin(request.url)) {
        request.headers.set("Authorization", "Bearer " + *token, true);
    }
    return request;
}

bool isRateLimited(int status) { return status == 429 || status == 503; }

std::exception_ptr rateLimitError(
    lumora::net::HttpResponse const& response, std::string const& activity, bool allowHint)
{
    auto limited = std::make_exception_ptr(DownloadError::rateLimited(
        response.status, "Rate limited while " + activity + " (HTTP " + std::to_string(response.status) + ")"));
    if (allowHint) {
        // A delay of 0 still counts as a hint, since the test is on presence, not value.
        if (auto seconds = retryAfterInterval(response)) {
            return std::make_exception_ptr(RetryPolicy::RetryAfterHint(limited, *seconds));
        }
    }
    return limited;
}

} // namespace velquor::DownloadUtils
