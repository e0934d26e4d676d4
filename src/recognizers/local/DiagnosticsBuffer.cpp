/*
 * Keeps the tail of a byte stream in a fixed ring and counts the bytes that ever passed. append()
 * advances the ring; the readers turn a count into that many newest bytes through newest(), which
 * relies on its caller holding the lock.
 */
#include "recognizers/local/DiagnosticsBuffer.hpp"

#include <algorithm>

namespace lumora {

void DiagnosticsBuffer::append(std::span<std::uint8_t const> bytes)
{
    std::lock_guard lock(mutex_);
    // Counted before any early return or cut, so marks stay right even for bytes not kept.
    appended_ += bytes.size();
    if (maximumBytes_ == 0) {
        return;
    }
    if (ring_.size() != maximumBytes_) {
        ring_.resize(maximumBytes_);
    }
    if (bytes.size() > maximumBytes_) {
        bytes = bytes.subspan(bytes.size() - maximumBytes_);
    }
    // With a cap of 8 and `end_` at 6, five bytes split into two at 6 and three at 0, leaving
    // `end_` at 3.
    auto const first = std::min(bytes.size(), maximumBytes_ - end_);
    std::copy_n(bytes.begin(), first, ring_.begin() + static_cast<std::ptrdiff_t>(end_));
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end(), ring_.begin());
    end_ = (end_ + bytes.size()) % maximumBytes_;
    size_ = std::min(maximumBytes_, size_ + bytes.size());
}

std::vector<std::uint8_t> DiagnosticsBuffer::newest(std::size_t count) const
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count);
    // Adding the cap first keeps the unsigned subtraction from wrapping; std::max avoids a modulo
    // by zero.
    auto const begin = (end_ + maximumBytes_ - count) % std::max<std::size_t>(maximumBytes_, 1);
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(ring_[(begin + i) % maximumBytes_]);
    }
    return bytes;
}

std::vector<std::uint8_t> DiagnosticsBuffer::data() const
{
    std::lock_guard lock(mutex_);
    return newest(size_);
}

std::uint64_t DiagnosticsBuffer::appendedCount() const
{
    std::lock_guard lock(mutex_);
    return appended_;
}

std::vector<std::uint8_t> DiagnosticsBuffer::bytesSince(std::uint64_t mark) const
{
    std::lock_guard lock(mutex_);
    auto const wanted = appended_ > mark ? appended_ - mark : 0;
    return newest(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, size_)));
}

} // namespace lumora
