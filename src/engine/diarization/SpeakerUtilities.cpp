#include "engine/diarization/SpeakerUtilities.hpp"

#include "engine/diarization/EmbeddingNormalization.hpp"
#include "engine/diarization/detail/MeanEmbedding.hpp"
#include "engine/diarization/detail/RawHistory.hpp"
#include "engine/diarization/detail/VectorSums.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/NumberText.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace velquor {

namespace {

constexpr float veryHighConfidenceDistance = 0.2F;
constexpr float qualityMagnitude = 0.1F;
constexpr float unitTolerance = 0.001F;
constexpr int segmentHistoryCapacity = 50;
constexpr float infinity = std::numeric_limits<float>::infinity();

AppLogger const& utilitiesLogger()
{
    static AppLogger const shared("SpeakerUtilities");
    return shared;
}

} // namespace

using Utilities = SpeakerUtilities;

Utilities::AssignmentConfig const Utilities::AssignmentConfig::macOS { 0.65F, 0.45F, 4.0F, 1.0F };
Utilities::AssignmentConfig const Utilities::AssignmentConfig::iOS { 0.55F, 0.45F, 4.0F, 1.0F };
Utilities::AssignmentConfig const Utilities::AssignmentConfig::current { 0.65F, 0.45F, 4.0F, 1.0F };

Utilities::SpeakerCreationParams::SpeakerCreationParams(std::string id, std::optional<std::string> name, float duration,
    std::vector<float> embedding, lumora::Date createdAt, lumora::Date updatedAt)
    : id(std::move(id))
    , name(name ? std::move(*name) : "Speaker " + this->id)
    , duration(duration)
    , embedding(std::move(embedding))
    , createdAt(createdAt)
    , updatedAt(updatedAt)
{
}

float Utilities::cosineDistance(std::span<float const> a, std::span<float const> b)
{
    if (a.size() != b.size() || a.empty()) {
        utilitiesLogger().error(
            "Invalid embeddings: a.count=" + std::to_string(a.size()) + ", b.count=" + std::to_string(b.size()));
        return infinity;
    }
    auto const sums = detail::dotAndSquares(a.data(), b.data(), a.size());
    if (!(sums.squaresA > 0 && sums.squaresB > 0)) {
        utilitiesLogger().warning("Zero magnitude embedding detected");
        return infinity;
    }
    bool const bothUnit
        = std::fabs(sums.squaresA - 1) <= unitTolerance && std::fabs(sums.squaresB - 1) <= unitTolerance;
    float const similarity = bothUnit ? sums.dot : sums.dot / (std::sqrt(sums.squaresA) * std::sqrt(sums.squaresB));
    if (similarity <= -1) {
        return 2.0F;
    }
    // std::min keeps a NaN similarity, so its distance is NaN too.
    return 1 - std::min(similarity, 1.0F);
}

bool Utilities::validateEmbedding(std::span<float const> embedding, float minMagnitude)
{
    if (embedding.empty()) {
        utilitiesLogger().error("Empty embedding");
        return false;
    }
    float const magnitude = std::sqrt(embeddingEnergy(embedding));
    if (!(magnitude > minMagnitude)) {
        utilitiesLogger().warning("Low magnitude embedding: " + shortestFloatText(magnitude));
        return false;
    }
    if (!std::all_of(embedding.begin(), embedding.end(), [](float x) { return std::isfinite(x); })) {
        utilitiesLogger().error("Embedding contains NaN or Inf");
        return false;
    }
    return true;
}

Utilities::AssignmentDecision Utilities::shouldAssignSpeaker(
    float distance, float duration, AssignmentConfig const& config)
{
    float const confidence = 1 - distance;
    if (distance < veryHighConfidenceDistance) {
        return { true, duration >= config.minSpeakerDuration, confidence, "Very high confidence match" };
    }
    if (distance < config.maxDistanceForAssignment && duration >= config.minSegmentDuration) {
        bool const update = duration >= config.minSpeakerDuration && distance <= config.maxDistanceForUpdate;
        return { true, update, confidence, "Sufficient confidence and duration" };
    }
    return { false, false, confidence,
        distance >= config.maxDistanceForAssignment ? "Distance too far" : "Duration too short" };
}

Utilities::ClosestSpeaker Utilities::findClosestSpeaker(
    std::span<float const> embedding, std::span<Speaker const> candidates)
{
    Speaker const* closest = nullptr;
    float best = infinity;
    for (auto const& candidate : candidates) {
        float const distance = cosineDistance(embedding, candidate.currentEmbedding);
        if (distance < best) {
            closest = &candidate;
            best = distance;
        }
    }
    if (closest == nullptr) {
        return { std::nullopt, infinity };
    }
    return { *closest, best };
}

Utilities::SpeakerCreationResult Utilities::validateSpeakerCreation(std::string id, std::optional<std::string> name,
    float duration, std::span<float const> embedding, AssignmentConfig const& config, lumora::Clock const& clock)
{
    if (!(duration >= config.minSpeakerDuration)) {
        return SpeakerCreationFailure { "Duration " + shortestFloatText(duration) + " < minimum "
            + shortestFloatText(config.minSpeakerDuration) };
    }
    if (!validateEmbedding(embedding, qualityMagnitude)) {
        return SpeakerCreationFailure { "Invalid embedding: failed quality checks" };
    }
    auto const now = clock.now();
    return SpeakerCreationParams(std::move(id), std::move(name), duration, l2NormalizeEmbedding(embedding), now, now);
}

std::optional<Speaker> Utilities::createSpeaker(std::string id, std::optional<std::string> name, float duration,
    std::span<float const> embedding, AssignmentConfig const& config, lumora::Clock const& clock)
{
    auto result = validateSpeakerCreation(std::move(id), std::move(name), duration, embedding, config, clock);
    if (auto const* failure = std::get_if<SpeakerCreationFailure>(&result)) {
        utilitiesLogger().error("Failed to create speaker: " + failure->message);
        return std::nullopt;
    }
    auto& params = std::get<SpeakerCreationParams>(result);
    return Speaker(std::move(params.id), std::move(params.name), params.embedding, params.duration, params.createdAt,
        params.updatedAt, false, clock);
}

std::optional<std::vector<float>> Utilities::updateEmbedding(
    std::span<float const> current, std::span<float const> newEmbedding, float alpha)
{
    if (current.empty() || current.size() != newEmbedding.size()
        || !validateEmbedding(newEmbedding, qualityMagnitude)) {
        utilitiesLogger().error("Invalid embeddings for update");
        return std::nullopt;
    }
    auto blended = l2NormalizeEmbedding(current);
    auto const normalized = l2NormalizeEmbedding(newEmbedding);
    for (std::size_t index = 0; index < blended.size(); ++index) {
        blended[index] = alpha * blended[index] + (1 - alpha) * normalized[index];
    }
    return l2NormalizeEmbedding(blended);
}

std::optional<Utilities::RawEmbeddingsAdded> Utilities::addRawEmbedding(std::vector<RawEmbedding> const& list,
    lumora::UUID segmentId, std::span<float const> embedding, lumora::Date timestamp, int maxCapacity)
{
    if (!validateEmbedding(embedding, qualityMagnitude)) {
        utilitiesLogger().warning("Invalid embedding for segment " + segmentId.uuidString());
        return std::nullopt;
    }
    auto updated = list;
    if (!updated.empty() && std::cmp_greater_equal(updated.size(), maxCapacity)) {
        updated.erase(updated.begin());
    }
    updated.emplace_back(segmentId, embedding, timestamp);
    bool const recalculate = updated.size() >= 3;
    return RawEmbeddingsAdded { std::move(updated), recalculate };
}

Utilities::RawEmbeddingRemoved Utilities::removeRawEmbedding(
    std::vector<RawEmbedding> const& list, lumora::UUID segmentId)
{
    auto const found
        = std::find_if(list.begin(), list.end(), [&](RawEmbedding const& raw) { return raw.segmentId == segmentId; });
    if (found == list.end()) {
        return { list, std::nullopt, false };
    }
    auto updated = list;
    auto removed = updated[static_cast<std::size_t>(found - list.begin())];
    updated.erase(updated.begin() + (found - list.begin()));
    bool const recalculate = !updated.empty();
    return { std::move(updated), std::move(removed), recalculate };
}

std::optional<Utilities::SpeakerUpdateResult> Utilities::updateSpeakerWithSegment(
    std::span<float const> currentMainEmbedding, std::vector<RawEmbedding> const& currentRawEmbeddings,
    float currentDuration, float segmentDuration, std::span<float const> segmentEmbedding, lumora::UUID segmentId,
    float alpha, float minSegmentDuration, lumora::Clock const& clock)
{
    if (!(segmentDuration >= minSegmentDuration) || !validateEmbedding(segmentEmbedding, qualityMagnitude)) {
        return std::nullopt;
    }
    auto const normalized = l2NormalizeEmbedding(segmentEmbedding);
    auto added = addRawEmbedding(currentRawEmbeddings, segmentId, normalized, clock.now(), segmentHistoryCapacity);
    if (!added) {
        return std::nullopt;
    }
    return SpeakerUpdateResult { updateEmbedding(currentMainEmbedding, normalized, alpha), std::move(added->updated),
        currentDuration + segmentDuration, added->shouldRecalculate };
}

Utilities::MergedSpeakers Utilities::mergeSpeakers(std::vector<RawEmbedding> const& speaker1Raw, float speaker1Duration,
    std::vector<RawEmbedding> const& speaker2Raw, float speaker2Duration, int maxCapacity)
{
    auto merged = detail::mergedHistory(speaker1Raw, speaker2Raw, static_cast<std::size_t>(std::max(maxCapacity, 0)));
    auto mean
        = detail::meanEmbedding(merged, [](RawEmbedding const& raw) { return std::span<float const>(raw.embedding); });
    return { std::move(merged), speaker1Duration + speaker2Duration, std::move(mean) };
}

std::optional<std::vector<float>> Utilities::averageEmbeddings(std::vector<std::vector<float>> const& embeddings)
{
    return detail::meanEmbedding(
        embeddings, [](std::vector<float> const& vector) { return std::span<float const>(vector); });
}

} // namespace velquor
