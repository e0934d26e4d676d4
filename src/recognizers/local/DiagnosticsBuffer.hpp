#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace lumora {

// The newest bytes a runtime process printed on one stream, at most `maximumBytes` of them. Appended from the thread
// that drains the pipe, read as copies from any other.
class DiagnosticsBuffer {
public:
    explicit DiagnosticsBuffer(std::size_t maximumBytes)
        : maximumBytes_(maximumBytes)
    {
    }

    // Adds the bytes, then drops the oldest beyond the cap (an append larger than the cap keeps its own tail).
    void append(std::span<std::uint8_t const> bytes);
    // A copy of what is held.
    std::vector<std::uint8_t> data() const;

    // How many bytes were ever appended: a mark taken before an event, for bytesSince().
    std::uint64_t appendedCount() const;
    // What was appended after `mark` and is still held.
    std::vector<std::uint8_t> bytesSince(std::uint64_t mark) const;

    std::size_t maximumBytes() const { return maximumBytes_; }

private:
    std::size_t const maximumBytes_;
    mutable std::mutex mutex_; // guards: data_, appended_
    std::vector<std::uint8_t> data_;
    std::uint64_t appended_ = 0;
};

} // namespace lumora
