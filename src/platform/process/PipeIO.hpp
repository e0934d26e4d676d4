#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace lumora::process {

// When a blocking pipe operation gives up; Deadline::max() waits without limit.
using Deadline = std::chrono::steady_clock::time_point;

// The deadline `limit` from now; a negative limit counts as 0.
Deadline deadlineAfter(std::chrono::nanoseconds limit);
// What is left until `deadline` (0 once passed; years for Deadline::max()).
std::chrono::nanoseconds remainingUntil(Deadline deadline);

struct PipeOutcome {
    enum class Kind {
        complete, // every byte was moved
        endOfFile, // reading: the writer closed its end first
        failed, // the system refused; `error` holds its errno (EPIPE: the reader is gone)
        timedOut, // the deadline passed first
    };
    Kind kind = Kind::complete;
    int error = 0;
    std::size_t transferred = 0;
};

// Writes every byte to a non-blocking pipe, waiting for room until `deadline`. SIGPIPE is blocked on the calling
// thread for the writes, so a reader that is gone is an EPIPE failure, never the end of this process.
PipeOutcome writeAll(int descriptor, std::span<std::uint8_t const> bytes, Deadline deadline);
// The same for pieces written one after the other as one stream, without joining them first.
PipeOutcome writeAll(int descriptor, std::span<std::span<std::uint8_t const> const> pieces, Deadline deadline);

// Reads exactly `into.size()` bytes from a non-blocking pipe, waiting for them until `deadline`.
PipeOutcome readExactly(int descriptor, std::span<std::uint8_t> into, Deadline deadline);

} // namespace lumora::process
