#include "recognizers/local/DiagnosticsBuffer.hpp"

#include <algorithm>

namespace lumora {

void DiagnosticsBuffer::append(std::span<std::uint8_t const> bytes)
{
    std::lock_guard lock(mutex_);
    appended_ += bytes.size();
    if (bytes.size() >= maximumBytes_) {
        data_.assign(bytes.end() - static_cast<std::ptrdiff_t>(maximumBytes_), bytes.end());
        return;
    }
    auto const overflow
        = (data_.size() + bytes.size()) > maximumBytes_ ? data_.size() + bytes.size() - maximumBytes_ : 0;
    data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(overflow));
    data_.insert(data_.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> DiagnosticsBuffer::data() const
{
    std::lock_guard lock(mutex_);
    return data_;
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
    auto const held = std::min<std::uint64_t>(wanted, data_.size());
    return { data_.end() - static_cast<std::ptrdiff_t>(held), data_.end() };
}

} // namespace lumora
