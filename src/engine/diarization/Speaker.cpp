/*
 * Keeps a speaker's main embedding in step with a history of raw embeddings, and converts the
 * profile to and from JSON. New speech enters through updateMainEmbedding, which goes by way of
 * addRawEmbedding to recalculateMainEmbedding and then blends. Removal and merging end in the same
 * recalculation, so the history, when it yields a mean, replaces the main embedding that was
 * there.
 */
#include "engine/diarization/Speaker.hpp"

#include "engine/diarization/EmbeddingNormalization.hpp"
#include "engine/diarization/SendableSpeaker.hpp"
#include "engine/diarization/detail/MeanEmbedding.hpp"
#include "engine/diarization/detail/RawHistory.hpp"
#include "platform/json/JsonDates.hpp"
#include "platform/json/JsonFields.hpp"
#include "platform/text/DateFormats.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace velquor {

using detail::saturatingSum;

Speaker::Speaker(std::optional<std::string> id, std::optional<std::string> name,
    std::span<float const> currentEmbedding, float duration, std::optional<lumora::Date> createdAt,
    std::optional<lumora::Date> updatedAt, bool isPermanent, lumora::Clock const& clock)
    : currentEmbedding(l2NormalizeEmbedding(currentEmbedding))
    , duration(duration)
    , isPermanent(isPermanent)
{
    auto const now = clock.now();
    this->id = id ? std::move(*id) : lumora::UUID::random().uuidString();
    // Has to follow the identifier's assignment: an absent name copies the member, which by then
    // holds the given or the generated text.
    this->name = name ? std::move(*name) : this->id;
    this->createdAt = createdAt.value_or(now);
    this->updatedAt = updatedAt.value_or(now);
}

void Speaker::updateMainEmbedding(
    float duration, std::span<float const> embedding, lumora::UUID segmentId, float alpha, lumora::Clock const& clock)
{
    // Tested before scaling, since [0.03, 0.04] has energy 0.0025 and is refused, yet would have
    // energy 1 once normalised. The negated form refuses a NaN energy too.
    if (!(embeddingEnergy(embedding) > minimumEnergy)) {
        return;
    }
    auto const normalized = l2NormalizeEmbedding(embedding);
    // This already rebuilds the mean with the new embedding in it, so the embedding counts once
    // there and again in the blend below.
    addRawEmbedding(RawEmbedding(segmentId, normalized, clock.now()), clock);
    // An embedding of another length skips the blend, but its duration, date and count are still
    // recorded.
    if (currentEmbedding.size() == normalized.size()) {
        for (std::size_t index = 0; index < normalized.size(); ++index) {
            // With `alpha` 0.9, a mean element of 0.6 and a new one of 1.0 give 0.54 + 0.1 = 0.64.
            currentEmbedding[index] = alpha * currentEmbedding[index] + (1 - alpha) * normalized[index];
        }
        // A blend of unit vectors that point different ways is shorter than 1, so it is scaled
        // back.
        currentEmbedding = l2NormalizeEmbedding(currentEmbedding);
    }
    this->duration += duration;
    updatedAt = clock.now();
    updateCount = saturatingSum(updateCount, 1);
}

void Speaker::addRawEmbedding(RawEmbedding raw, lumora::Clock const& clock)
{
    // Checked here as well because entries can be added directly, and a decoded one need not be
    // normalised.
    if (!(embeddingEnergy(raw.embedding) > minimumEnergy)) {
        return;
    }
    // One entry goes for each one added, so a decoded list of 60 stays at 60.
    if (rawEmbeddings.size() >= rawEmbeddingCapacity) {
        rawEmbeddings.erase(rawEmbeddings.begin());
    }
    rawEmbeddings.push_back(std::move(raw));
    recalculateMainEmbedding(clock);
}

std::optional<RawEmbedding> Speaker::removeRawEmbedding(lumora::UUID segmentId, lumora::Clock const& clock)
{
    auto const found = std::find_if(rawEmbeddings.begin(), rawEmbeddings.end(),
        [&](RawEmbedding const& raw) { return raw.segmentId == segmentId; });
    if (found == rawEmbeddings.end()) {
        return std::nullopt;
    }
    // Moved out before the erase, which invalidates `found`.
    auto removed = std::move(*found);
    rawEmbeddings.erase(found);
    // When the last entry goes there is no mean, and the main embedding and date stay as they
    // were.
    recalculateMainEmbedding(clock);
    return removed;
}

void Speaker::recalculateMainEmbedding(lumora::Clock const& clock)
{
    auto mean = detail::meanEmbedding(
        rawEmbeddings, [](RawEmbedding const& raw) { return std::span<float const>(raw.embedding); });
    if (!mean) {
        return;
    }
    // Built from the history alone, so an earlier `alpha` blend is lost here.
    currentEmbedding = std::move(*mean);
    updatedAt = clock.now();
}

void Speaker::mergeWith(Speaker const& other, std::optional<std::string> keepName, lumora::Clock const& clock)
{
    rawEmbeddings = detail::mergedHistory(rawEmbeddings, other.rawEmbeddings, rawEmbeddingCapacity);
    duration += other.duration;
    if (keepName) {
        name = std::move(*keepName);
    }
    recalculateMainEmbedding(clock);
    // Set again because the recalculation leaves the date alone when it finds no mean, and a merge
    // counts as a change even then.
    updatedAt = clock.now();
    updateCount = saturatingSum(updateCount, other.updateCount);
}

SendableSpeaker Speaker::toSendable() const { return SendableSpeaker(*this); }

template <class Json>
void to_json(Json& json, Speaker const& speaker)
{
    json = Json::object();
    json["id"] = speaker.id;
    json["name"] = speaker.name;
    json["currentEmbedding"] = speaker.currentEmbedding;
    json["duration"] = speaker.duration;
    json["createdAt"] = lumora::text::secondsSinceReferenceDate(speaker.createdAt);
    json["updatedAt"] = lumora::text::secondsSinceReferenceDate(speaker.updatedAt);
    json["updateCount"] = speaker.updateCount;
    json["rawEmbeddings"] = speaker.rawEmbeddings;
    json["isPermanent"] = speaker.isPermanent;
}

template void to_json(nlohmann::json&, Speaker const&);
template void to_json(nlohmann::ordered_json&, Speaker const&);

void from_json(nlohmann::json const& json, Speaker& speaker)
{
    using namespace lumora::json;
    Speaker read;
    read.id = requiredField<std::string>(json, "id");
    read.name = requiredField<std::string>(json, "name");
    // Neither normalised nor compared with the history; the next recalculation replaces it.
    read.currentEmbedding = requiredField<std::vector<float>>(json, "currentEmbedding");
    read.duration = requiredField<float>(json, "duration");
    read.createdAt = requiredDate(json, "createdAt", DateEncoding::referenceSeconds);
    read.updatedAt = requiredDate(json, "updatedAt", DateEncoding::referenceSeconds);
    read.updateCount = requiredField<std::int64_t>(json, "updateCount");
    read.rawEmbeddings = requiredField<std::vector<RawEmbedding>>(json, "rawEmbeddings");
    read.isPermanent = requiredField<bool>(json, "isPermanent");
    speaker = std::move(read);
}

} // namespace velquor
