/*
 * Words the runtime's errors and gets a message out of a captured exception.
 */
#include "runtime/Errors.hpp"

namespace lumora {

char const* CancelledError::what() const noexcept { return "The task was cancelled"; }

// The message counts whole milliseconds, rounded towards zero: 1,500,000 ns reads "1 ms".
TimeoutError::TimeoutError(std::chrono::nanoseconds limit)
    : limit_(limit)
    , message_("Timed out after " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count())
          + " ms")
{
}

std::string describeException(std::exception_ptr const& error, std::string fallback)
{
    // An exception_ptr shows its type only by being rethrown and caught; `error` must not be null.
    try {
        std::rethrow_exception(error);
    } catch (std::exception const& failure) {
        return failure.what();
    } catch (...) {
        return fallback;
    }
}

} // namespace lumora
