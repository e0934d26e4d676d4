#include "runtime/Errors.hpp"

namespace lumora {

char const* CancelledError::what() const noexcept { return "The task was cancelled"; }

TimeoutError::TimeoutError(std::chrono::nanoseconds limit)
    : limit_(limit)
    , message_("Timed out after " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count())
          + " ms")
{
}

} // namespace lumora
