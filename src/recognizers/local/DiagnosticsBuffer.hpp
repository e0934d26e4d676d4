#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace lumora {

// The newest bytes a runtime process printed on one stream, at most `maximumBytes` of them; an append costs the size
// of what it adds, however full the buffer is. Appended from the thread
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
    // The newest `count` bytes held, oldest first.
    std::vector<std::uint8_t> newest(std::size_t count) const;

    std::size_t const maximumBytes_;
    mutable std::mutex mutex_; // guards: ring_, end_, size_, appended_
    // A ring: an append overwrites the oldest bytes in place instead of moving the rest to the front.
    std::vector<std::uint8_t> ring_;
    std::size_t end_ = 0; // where the next byte goes
    std::size_t size_ = 0;
    std::uint64_t appended_ = 0;
};

} // namespace lumora
