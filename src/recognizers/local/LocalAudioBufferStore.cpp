/*
 * Collects a dictation's bytes in one vector under one mutex; append() stops at the cap, and the
 * others copy, move out, trim or empty what is held.
 */
#include "recognizers/local/LocalAudioBufferStore.hpp"

#include <algorithm>
#include <utility>

namespace lumora {

void LocalAudioBufferStore::append(std::span<std::uint8_t const> bytes)
{
    std::lock_guard lock(mutex_);
    // Cannot wrap below zero: only append() grows the vector, and never past the cap. With
    // 28,799,000 bytes held, 1,000 of a 3,200-byte chunk are kept.
    auto const room = maximumBytes - bytes_.size();
    auto const kept = std::min(room, bytes.size());
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
}

std::vector<std::uint8_t> LocalAudioBufferStore::data() const
{
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::vector<std::uint8_t> LocalAudioBufferStore::takeAll()
{
    std::lock_guard lock(mutex_);
    return std::exchange(bytes_, {});
}

void LocalAudioBufferStore::keepLast(std::size_t count)
{
    std::lock_guard lock(mutex_);
    if (count < bytes_.size()) {
        bytes_.erase(bytes_.begin(), bytes_.end() - static_cast<std::ptrdiff_t>(count));
    }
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
