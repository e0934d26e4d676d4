/*
 * Decides from a caught exception whether a download deserves another attempt, and carries a
 * requested wait together with the error behind it. isRetryable rethrows the stored exception to
 * learn its type, and for a failed download looks one level deeper, at the HTTP status underneath.
 * A RetryAfterHint handed to it matches no specific handler and counts as not retryable, so unwrap
 * it first.
 */
#include "engine/foundation/download/RetryPolicy.hpp"

#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/HttpStatusError.hpp"
#include "platform/net/HttpError.hpp"

#include <algorithm>
#include <cmath>

namespace velquor::RetryPolicy {

namespace {

bool isTransientTransportFailure(lumora::net::HttpError::Kind kind)
{
    using Kind = lumora::net::HttpError::Kind;
    switch (kind) {
    case Kind::timedOut:
    case Kind::nameNotResolved:
    case Kind::cannotConnect:
    case Kind::tlsFailure:
    case Kind::transport: // a connection lost half way
        return true;
    default:
        return false;
    }
}

bool isServerFailure(std::exception_ptr const& underlying)
{
    try {
        std::rethrow_exception(underlying);
    } catch (HttpStatusError const& status) {
        // Both ends count: 500 and 599 are server failures, 404 is not.
        return status.domain() == "HTTP" && status.code() >= 500 && status.code() <= 599;
    } catch (...) {
        return false;
    }
}

} // namespace

// A negative or NaN delay becomes 0: -3 gives 0, while 2.5 stays 2.5.
RetryAfterHint::RetryAfterHint(std::exception_ptr underlying, double retryAfter)
    : underlying_(std::move(underlying))
    , retryAfter_(std::isnan(retryAfter) ? 0 : std::max(0.0, retryAfter))
{
}

char const* RetryAfterHint::what() const noexcept
{
    try {
        std::rethrow_exception(underlying_);
    } catch (std::exception const& error) {
        return error.what();
    } catch (...) {
        return "retry after a delay";
    }
}

bool isRetryable(std::exception_ptr const& error)
{
    // std::rethrow_exception needs a non-null pointer, so an empty one is answered before the try.
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (lumora::net::HttpError const& transport) {
        return isTransientTransportFailure(transport.kind());
    } catch (DownloadError const& download) {
        switch (download.kind()) {
        case DownloadError::Kind::rateLimited:
        case DownloadError::Kind::invalidArtifact:
            return true;
        case DownloadError::Kind::downloadFailed:
            return isServerFailure(download.underlying());
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

} // namespace velquor::RetryPolicy
