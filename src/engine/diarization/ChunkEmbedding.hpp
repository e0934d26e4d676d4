#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

// The embedding of one speaker slot of one chunk, as the whole-file diarization exports it.
struct ChunkEmbedding {
    std::string speakerId;
    std::int64_t chunkIndex = 0;
    std::int64_t speakerIndex = 0; // slot within the chunk
    double startTimeSeconds = 0;
    double endTimeSeconds = 0;
    std::vector<float> embedding256; // 256 values
    std::vector<double> rho128; // 128 values

    friend bool operator==(ChunkEmbedding const&, ChunkEmbedding const&) = default;
};

// Keys are the field names, in field order (with nlohmann::ordered_json). Reading requires all seven keys with their
// types and throws lumora::json::JsonDecodeError naming the key path otherwise.
template <class Json>
void to_json(Json& json, ChunkEmbedding const& embedding);
void from_json(nlohmann::json const& json, ChunkEmbedding& embedding);

} // namespace velquor
