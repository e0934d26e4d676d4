#pragma once

#include <chrono>
#include <exception>
#include <string>

namespace lumora {

// Thrown inside a task whose stop token asked it to stop.
class CancelledError : public std::exception {
public:
    char const* what() const noexcept override;
};

// Thrown by withTimeout when its limit passes before the work ends.
class TimeoutError : public std::exception {
public:
    explicit TimeoutError(std::chrono::nanoseconds limit);

    std::chrono::nanoseconds limit() const noexcept { return limit_; }
    char const* what() const noexcept override { return message_.c_str(); }

private:
    std::chrono::nanoseconds limit_;
    std::string message_;
};

// The message of the exception in `error`, or `fallback` when it is not a std::exception.
std::string describeException(std::exception_ptr const& error, std::string fallback);

} // namespace lumora
