#pragma once

#include "engine/diarization/RawEmbedding.hpp"
#include "platform/text/UUID.hpp"
#include "runtime/Clock.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velquor {

struct SendableSpeaker;

// One speaker profile of the speaker database: a main embedding averaged from the most recent raw embeddings, the
// speech attributed to the speaker and a permanence flag. A plain value: an operation changes the copy it is called
// on. Two speakers are equal when their identifiers are, whatever their other fields. The operations that move a date
// read it from `clock`.
struct Speaker {
    // At most this many raw embeddings are kept by the operations (a list set directly or decoded may be longer).
    static constexpr std::size_t rawEmbeddingCapacity = 50;
    // Embeddings whose Σ x² is this or less are ignored.
    static constexpr float minimumEnergy = 0.01F;

    // Empty, with no identifier: what decoding fills in.
    Speaker() = default;
    // An absent `id` is a new random UUID's upper-case text, an absent `name` the identifier, absent dates now (read
    // once); the embedding is stored L2-normalised.
    Speaker(std::optional<std::string> id, std::optional<std::string> name, std::span<float const> currentEmbedding,
        float duration = 0, std::optional<lumora::Date> createdAt = std::nullopt,
        std::optional<lumora::Date> updatedAt = std::nullopt, bool isPermanent = false,
        lumora::Clock const& clock = lumora::SystemClock::shared());

    std::string id;
    std::string name;
    std::vector<float> currentEmbedding; // L2-normalised whenever this record computes it
    float duration = 0; // seconds of speech
    lumora::Date createdAt;
    lumora::Date updatedAt;
    std::int64_t updateCount = 1;
    std::vector<RawEmbedding> rawEmbeddings;
    bool isPermanent = false; // read by the speaker database, never by the record

    // Adds the embedding as a raw embedding, then blends the new mean with it (`alpha` weighs the mean), adds the
    // duration and counts the update. An embedding of too little energy changes nothing.
    void updateMainEmbedding(float duration, std::span<float const> embedding, lumora::UUID segmentId, float alpha,
        lumora::Clock const& clock = lumora::SystemClock::shared());
    // Appends, evicting the oldest entry at capacity, and recalculates; an entry of too little energy is ignored.
    void addRawEmbedding(RawEmbedding raw, lumora::Clock const& clock = lumora::SystemClock::shared());
    // The first entry with the identifier, removed; the main embedding is recalculated from the rest.
    std::optional<RawEmbedding> removeRawEmbedding(
        lumora::UUID segmentId, lumora::Clock const& clock = lumora::SystemClock::shared());
    // The normalised mean of the raw embeddings as long as the first; nothing changes without one.
    void recalculateMainEmbedding(lumora::Clock const& clock = lumora::SystemClock::shared());
    // Takes the other speaker's raw embeddings (the 50 newest, newest first, when there are more), duration and
    // update count, and `keepName` when given; keeps this speaker's identifier, creation date and permanence.
    void mergeWith(Speaker const& other, std::optional<std::string> keepName,
        lumora::Clock const& clock = lumora::SystemClock::shared());

    SendableSpeaker toSendable() const;

    friend bool operator==(Speaker const& a, Speaker const& b) { return a.id == b.id; }
};

// Keys are the field names, in field order (with nlohmann::ordered_json); dates as seconds since 1 January 2001.
// Reading requires all nine keys and takes the values as stored; a missing, null or mistyped one throws
// lumora::json::JsonDecodeError naming the key path.
template <class Json>
void to_json(Json& json, Speaker const& speaker);
void from_json(nlohmann::json const& json, Speaker& speaker);

} // namespace velquor

template <>
struct std::hash<velquor::Speaker> {
    std::size_t operator()(velquor::Speaker const& speaker) const noexcept
    {
        return std::hash<std::string> {}(speaker.id);
    }
};
