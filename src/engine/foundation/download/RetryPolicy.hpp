#pragma once

#include <exception>

namespace velquor::RetryPolicy {

// Thrown by an operation of the retry loop to ask for a wait of at least `retryAfter` before the next attempt. The
// loop always unwraps it: callers of the loop only ever see `underlying`.
class RetryAfterHint : public std::exception {
public:
    RetryAfterHint(std::exception_ptr underlying, double retryAfter);

    std::exception_ptr underlying() const noexcept { return underlying_; }
    double retryAfter() const noexcept { return retryAfter_; } // seconds, never negative
    char const* what() const noexcept override;

private:
    std::exception_ptr underlying_;
    double retryAfter_;
};

// Whether another attempt may succeed: transient transport failures, rate limits, invalid artifacts and HTTP 5xx.
bool isRetryable(std::exception_ptr const& error);

} // namespace velquor::RetryPolicy
