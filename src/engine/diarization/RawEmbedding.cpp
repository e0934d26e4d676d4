/*
 * Builds a raw embedding record and converts it to and from JSON. Only the three-argument
 * constructor normalises the vector; decoding starts from an empty record and keeps the stored
 * numbers.
 */
#include "engine/diarization/RawEmbedding.hpp"

#include "engine/diarization/EmbeddingNormalization.hpp"
#include "platform/json/JsonDates.hpp"
#include "platform/json/JsonFields.hpp"
#include "platform/text/DateFormats.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace velquor {

RawEmbedding::RawEmbedding(lumora::UUID segmentId, std::span<float const> embedding, lumora::Date timestamp)
    : segmentId(segmentId)
    , embedding(l2NormalizeEmbedding(embedding))
    , timestamp(timestamp)
{
}

template <class Json>
void to_json(Json& json, RawEmbedding const& raw)
{
    json = Json::object();
    json["segmentId"] = raw.segmentId.uuidString();
    json["embedding"] = raw.embedding;
    json["timestamp"] = lumora::text::secondsSinceReferenceDate(raw.timestamp);
}

// Speaker's encoder writes its list of raw embeddings through these, so both JSON types are
// needed.
template void to_json(nlohmann::json&, RawEmbedding const&);
template void to_json(nlohmann::ordered_json&, RawEmbedding const&);

void from_json(nlohmann::json const& json, RawEmbedding& raw)
{
    using namespace lumora::json;
    // Decoded into a local, so a throw part way leaves `raw` as it was.
    RawEmbedding read;
    read.segmentId = requiredField<lumora::UUID>(json, "segmentId");
    read.embedding = requiredField<std::vector<float>>(json, "embedding");
    read.timestamp = requiredDate(json, "timestamp", DateEncoding::referenceSeconds);
    raw = std::move(read);
}

} // namespace velquor
