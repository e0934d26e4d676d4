#include "recognizers/local/LocalAudioBufferStore.hpp"

#include <algorithm>

namespace lumora {

void LocalAudioBufferStore::append(std::span<std::uint8_t const> bytes)
{
    std::lock_guard lock(mutex_);
    auto const room = maximumBytes - bytes_.size();
    auto const kept = std::min(room, bytes.size());
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
}

std::vector<std::uint8_t> LocalAudioBufferStore::data() const
{
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t LocalAudioBufferStore::byteCount() const
{
    std::lock_guard lock(mutex_);
    return bytes_.size();
}

void LocalAudioBufferStore::clear()
{
    std::lock_guard lock(mutex_);
    bytes_.clear();
}

} // namespace lumora
