/*
 * Converts chunk embeddings to JSON and back, writing through one template for both the sorted and
 * the insertion-ordered JSON type.
 */
#include "engine/diarization/ChunkEmbedding.hpp"

#include "platform/json/JsonFields.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace velquor {

template <class Json>
void to_json(Json& json, ChunkEmbedding const& embedding)
{
    // Starting from an empty object drops whatever the target held; in ordered_json the keys then
    // keep the order of these assignments.
    json = Json::object();
    json["speakerId"] = embedding.speakerId;
    json["chunkIndex"] = embedding.chunkIndex;
    json["speakerIndex"] = embedding.speakerIndex;
    json["startTimeSeconds"] = embedding.startTimeSeconds;
    json["endTimeSeconds"] = embedding.endTimeSeconds;
    json["embedding256"] = embedding.embedding256;
    json["rho128"] = embedding.rho128;
}

// The template's body is visible only here, so a further JSON type needs its own instantiation or
// fails to link.
template void to_json(nlohmann::json&, ChunkEmbedding const&);
template void to_json(nlohmann::ordered_json&, ChunkEmbedding const&);

void from_json(nlohmann::json const& json, ChunkEmbedding& embedding)
{
    using lumora::json::requiredField;
    // The fields go into a local that is moved out last, so a missing or mistyped key leaves the
    // caller's embedding unchanged.
    ChunkEmbedding read;
    read.speakerId = requiredField<std::string>(json, "speakerId");
    read.chunkIndex = requiredField<std::int64_t>(json, "chunkIndex");
    read.speakerIndex = requiredField<std::int64_t>(json, "speakerIndex");
    read.startTimeSeconds = requiredField<double>(json, "startTimeSeconds");
    read.endTimeSeconds = requiredField<double>(json, "endTimeSeconds");
    read.embedding256 = requiredField<std::vector<float>>(json, "embedding256");
    read.rho128 = requiredField<std::vector<double>>(json, "rho128");
    embedding = std::move(read);
}

} // namespace velquor
