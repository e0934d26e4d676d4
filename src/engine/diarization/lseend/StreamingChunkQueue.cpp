/*
 * Collects floats in one vector and hands out overlapping blocks as views into it. head_ marks the
 * first unread float; taking a block moves it by the chunk without the context, so the context is
 * read again with the next chunk. Consumed floats stay in place until an append needs their room.
 */
#include "engine/diarization/lseend/StreamingChunkQueue.hpp"

#include <algorithm>

namespace velquor {

StreamingChunkQueue::StreamingChunkQueue(
    std::int64_t chunkLength, std::int64_t leftContextLength, std::int64_t rightContextLength, std::int64_t stride)
    : stride_(stride)
    , contextFloats_((leftContextLength + rightContextLength) * stride)
    , chunkFloats_(chunkLength * stride)
    , paddedChunkFloats_(chunkFloats_ + contextFloats_)
    , leftContextFloats_(leftContextLength * stride)
{
    // The clamps keep a negative size from turning into a huge unsigned one.
    buffer_.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, 2 * paddedChunkFloats_)));
    buffer_.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, leftContextFloats_)), 0.0f);
}

void StreamingChunkQueue::compactFor(std::int64_t count)
{
    // Moves the unread floats to the front only when the append would outgrow the capacity, which
    // spares a move on most calls.
    if (buffer_.size() + static_cast<std::size_t>(count) > buffer_.capacity() && head_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + head_);
        head_ = 0;
    }
}

void StreamingChunkQueue::append(std::span<float const> values)
{
    compactFor(static_cast<std::int64_t>(values.size()));
    buffer_.insert(buffer_.end(), values.begin(), values.end());
}

void StreamingChunkQueue::appendZeros(std::int64_t count)
{
    if (count <= 0)
        return;
    compactFor(count);
    buffer_.resize(buffer_.size() + static_cast<std::size_t>(count), 0.0f);
}

std::int64_t StreamingChunkQueue::readyChunks() const
{
    if (chunkFloats_ <= 0)
        return 0;
    // With chunks of 4 floats and a context of 3, 15 unread floats give (15 - 3) / 4 = 3 chunks.
    // Fewer unread floats than the context would give a negative number, hence the clamp.
    return std::max<std::int64_t>(0, (unreadFloats() - contextFloats_) / chunkFloats_);
}

std::span<float const> StreamingChunkQueue::unread() const
{
    return std::span<float const>(buffer_).subspan(static_cast<std::size_t>(head_));
}

std::optional<std::span<float const>> StreamingChunkQueue::popNextChunk()
{
    if (!hasChunk())
        return std::nullopt;
    auto const block = unread().first(static_cast<std::size_t>(paddedChunkFloats_));
    head_ += chunkFloats_;
    return block;
}

std::optional<std::span<float const>> StreamingChunkQueue::popAllChunks()
{
    // hasChunk() can hold for a chunk size of 0, so the division needs its own guard.
    if (!hasChunk() || chunkFloats_ <= 0)
        return std::nullopt;
    auto const chunks = (unreadFloats() - contextFloats_) / chunkFloats_;
    // The context is counted once for the whole run: 15 unread floats give a block of 3 * 4 + 3 =
    // 15, and head_ moves by 12, leaving 3 as context for what follows.
    auto const block = unread().first(static_cast<std::size_t>(chunks * chunkFloats_ + contextFloats_));
    head_ += chunks * chunkFloats_;
    return block;
}

void StreamingChunkQueue::reset()
{
    head_ = 0;
    buffer_.clear();
    buffer_.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, leftContextFloats_)), 0.0f);
}

} // namespace velquor
