#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velquor {

// A growing list of floats read in fixed-size chunks that overlap by a context. Starts with the left context as
// zeros. A block handed out is a view into the queue, valid until the next append or reset.
class StreamingChunkQueue {
public:
    StreamingChunkQueue(
        std::int64_t chunkLength, std::int64_t leftContextLength, std::int64_t rightContextLength, std::int64_t stride);

    void append(std::span<float const> values);
    void appendZeros(std::int64_t count);
    std::optional<std::span<float const>> popNextChunk();
    // Every complete chunk with its context, at once.
    std::optional<std::span<float const>> popAllChunks();
    void reset();

    std::int64_t readyChunks() const;
    std::int64_t unreadFloats() const { return static_cast<std::int64_t>(buffer_.size()) - head_; }
    bool isEmpty() const { return buffer_.empty(); }
    bool hasChunk() const { return unreadFloats() >= paddedChunkFloats_; }

    std::int64_t chunkFloats() const { return chunkFloats_; }
    std::int64_t contextFloats() const { return contextFloats_; }
    std::int64_t paddedChunkFloats() const { return paddedChunkFloats_; }
    // The values not yet consumed.
    std::span<float const> unread() const;

private:
    void compactFor(std::int64_t count);

    std::int64_t stride_;
    std::int64_t contextFloats_;
    std::int64_t chunkFloats_;
    std::int64_t paddedChunkFloats_;
    std::int64_t leftContextFloats_;
    std::int64_t head_ = 0;
    std::vector<float> buffer_;
};

} // namespace velquor
