#pragma once

#include <cstdint>

namespace velquor {

// One decoded token of a chunk's stream.
struct ChunkToken {
    std::int64_t tokenId = 0;
    std::int64_t timestamp = 0; // global encoder frame
    float confidence = 0;
    std::int64_t duration = 0; // frames

    friend bool operator==(ChunkToken const&, ChunkToken const&) = default;
};

} // namespace velquor
