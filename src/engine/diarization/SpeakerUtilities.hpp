#pragma once

#include "engine/diarization/RawEmbedding.hpp"
#include "engine/diarization/Speaker.hpp"
#include "platform/text/UUID.hpp"
#include "runtime/Clock.hpp"

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace velquor {

// Stateless operations on speaker embeddings and speaker records: the cosine distance the speaker database measures
// with, the quality test of an embedding, the preset rule of assignment and update, validated creation, and the
// bounded history of raw embeddings. Every operation returns fresh values and may run on any thread; they share one
// logger with the category "SpeakerUtilities".
struct SpeakerUtilities {
    SpeakerUtilities() = delete;

    struct AssignmentConfig {
        float maxDistanceForAssignment; // an ordinary assignment needs a distance strictly below it
        float maxDistanceForUpdate; // an ordinary assignment updates at a distance at or below it
        float minSpeakerDuration; // seconds of speech to create or update a speaker
        float minSegmentDuration; // seconds of speech for an ordinary assignment

        static AssignmentConfig const macOS;
        static AssignmentConfig const iOS;
        static AssignmentConfig const current;

        friend bool operator==(AssignmentConfig const&, AssignmentConfig const&) = default;
    };

    struct AssignmentDecision {
        bool shouldAssign;
        bool shouldUpdate;
        float confidence; // 1 − distance
        std::string reason;

        friend bool operator==(AssignmentDecision const&, AssignmentDecision const&) = default;
    };

    struct SpeakerCreationParams {
        // An absent name is "Speaker " followed by the identifier.
        SpeakerCreationParams(std::string id, std::optional<std::string> name, float duration,
            std::vector<float> embedding, lumora::Date createdAt, lumora::Date updatedAt);

        std::string id;
        std::string name;
        float duration; // seconds
        std::vector<float> embedding;
        lumora::Date createdAt;
        lumora::Date updatedAt;
    };

    struct SpeakerCreationFailure {
        std::string message;
    };

    using SpeakerCreationResult = std::variant<SpeakerCreationParams, SpeakerCreationFailure>;

    struct SpeakerUpdateResult {
        std::optional<std::vector<float>> updatedMainEmbedding;
        std::vector<RawEmbedding> updatedRawEmbeddings;
        float updatedDuration; // seconds
        bool shouldRecalculate;
    };

    struct ClosestSpeaker {
        std::optional<Speaker> speaker;
        float distance;
    };

    struct RawEmbeddingsAdded {
        std::vector<RawEmbedding> updated;
        bool shouldRecalculate; // three entries or more
    };

    struct RawEmbeddingRemoved {
        std::vector<RawEmbedding> updated;
        std::optional<RawEmbedding> removed;
        bool shouldRecalculate;
    };

    struct MergedSpeakers {
        std::vector<RawEmbedding> mergedRaw;
        float mergedDuration; // seconds
        std::optional<std::vector<float>> newMainEmbedding;
    };

    // 0 for the same direction, 1 for orthogonal, 2 for opposite; +infinity, with a log line, for embeddings of
    // different lengths, empty ones or one of zero magnitude.
    static float cosineDistance(std::span<float const> a, std::span<float const> b);
    // Non-empty, of magnitude strictly above `minMagnitude`, and finite; the reason of a refusal is logged.
    static bool validateEmbedding(std::span<float const> embedding, float minMagnitude);
    static AssignmentDecision shouldAssignSpeaker(float distance, float duration, AssignmentConfig const& config);
    // The first candidate at the smallest finite distance; none and +infinity when there is none.
    static ClosestSpeaker findClosestSpeaker(std::span<float const> embedding, std::span<Speaker const> candidates);
    static SpeakerCreationResult validateSpeakerCreation(std::string id, std::optional<std::string> name,
        float duration, std::span<float const> embedding, AssignmentConfig const& config,
        lumora::Clock const& clock = lumora::SystemClock::shared());
    static std::optional<Speaker> createSpeaker(std::string id, std::optional<std::string> name, float duration,
        std::span<float const> embedding, AssignmentConfig const& config,
        lumora::Clock const& clock = lumora::SystemClock::shared());
    // The normalised blend of both normalised embeddings; `alpha` weighs `current`.
    static std::optional<std::vector<float>> updateEmbedding(
        std::span<float const> current, std::span<float const> newEmbedding, float alpha);
    // Appends the normalised embedding, first dropping the oldest entry when the list holds `maxCapacity` or more (one
    // entry only). With a capacity below 1 an empty list still takes the entry.
    static std::optional<RawEmbeddingsAdded> addRawEmbedding(std::vector<RawEmbedding> const& list,
        lumora::UUID segmentId, std::span<float const> embedding, lumora::Date timestamp, int maxCapacity);
    static RawEmbeddingRemoved removeRawEmbedding(std::vector<RawEmbedding> const& list, lumora::UUID segmentId);
    static std::optional<SpeakerUpdateResult> updateSpeakerWithSegment(std::span<float const> currentMainEmbedding,
        std::vector<RawEmbedding> const& currentRawEmbeddings, float currentDuration, float segmentDuration,
        std::span<float const> segmentEmbedding, lumora::UUID segmentId, float alpha, float minSegmentDuration,
        lumora::Clock const& clock = lumora::SystemClock::shared());
    // The concatenation, or its `maxCapacity` newest entries newest first when longer; a negative capacity keeps
    // nothing.
    static MergedSpeakers mergeSpeakers(std::vector<RawEmbedding> const& speaker1Raw, float speaker1Duration,
        std::vector<RawEmbedding> const& speaker2Raw, float speaker2Duration, int maxCapacity);
    // The normalised mean of the embeddings as long as the first; nothing for none or an empty first one.
    static std::optional<std::vector<float>> averageEmbeddings(std::vector<std::vector<float>> const& embeddings);
};

} // namespace velquor
