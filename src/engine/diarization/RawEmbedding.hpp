#pragma once

#include "platform/text/UUID.hpp"
#include "runtime/Clock.hpp"

#include <nlohmann/json_fwd.hpp>

#include <span>
#include <vector>

namespace velquor {

// One stored embedding of one stretch of speech. A plain value.
struct RawEmbedding {
    // Empty, with the nil identifier: what decoding fills in.
    RawEmbedding() = default;
    // Keeps the identifier and the date; the embedding is stored L2-normalised.
    RawEmbedding(lumora::UUID segmentId, std::span<float const> embedding, lumora::Date timestamp);

    lumora::UUID segmentId;
    std::vector<float> embedding;
    lumora::Date timestamp;

    friend bool operator==(RawEmbedding const&, RawEmbedding const&) = default;
};

// Keys "segmentId", "embedding", "timestamp" in that order (with nlohmann::ordered_json); the date as seconds since
// 1 January 2001. Reading requires all three and takes the values as stored; a missing, null or mistyped one throws
// lumora::json::JsonDecodeError naming the key path.
template <class Json>
void to_json(Json& json, RawEmbedding const& raw);
void from_json(nlohmann::json const& json, RawEmbedding& raw);

} // namespace velquor
