#pragma once

#include "engine/diarization/RawEmbedding.hpp"
#include "engine/diarization/Speaker.hpp"
#include "engine/diarization/SpeakerInitializationMode.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "platform/text/UUID.hpp"
#include "runtime/Clock.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velquor {

// The in-memory speaker database of a diarization: speakers by identifier, kept in the order they were added (so ties
// and lists come out the same from run to run), numbered identifiers for new voices, assignment of each embedding to
// the closest speaker or a new one, seeding with known speakers, and upkeep. A value: copying it copies the database.
// It has no lock: one caller at a time. Distances are SpeakerUtilities::cosineDistance; dates come from the clock,
// which must outlive the manager and its copies.
class SpeakerManager {
public:
    static constexpr std::size_t embeddingSize = 256;

    struct SpeakerMatch {
        std::optional<std::string> id;
        float distance;

        friend bool operator==(SpeakerMatch const&, SpeakerMatch const&) = default;
    };

    struct MatchingSpeaker {
        std::string id;
        float distance;

        friend bool operator==(MatchingSpeaker const&, MatchingSpeaker const&) = default;
    };

    struct MergeablePair {
        std::string speakerToMerge;
        std::string destination;

        friend bool operator==(MergeablePair const&, MergeablePair const&) = default;
    };

    struct GlobalSpeakerStats {
        std::int64_t totalSpeakers;
        float totalDuration; // seconds
        float averageConfidence; // at most 1
        std::int64_t speakersWithHistory;

        friend bool operator==(GlobalSpeakerStats const&, GlobalSpeakerStats const&) = default;
    };

    using SpeakerPredicate = std::function<bool(Speaker const&)>;

    SpeakerManager(float speakerThreshold, float embeddingThreshold, float minSpeechDuration,
        float minEmbeddingUpdateDuration, lumora::Clock const& clock = lumora::SystemClock::shared());

    // Cosine distances: closer than `speakerThreshold` belongs to a speaker (also the searches' default threshold);
    // closer than `embeddingThreshold` also updates the speaker's main embedding.
    float speakerThreshold;
    float embeddingThreshold;
    float minSpeechDuration; // seconds of speech from which a new speaker is made
    float minEmbeddingUpdateDuration; // seconds; kept for callers, read by no operation

    // The number the next new speaker receives (identifiers already stored are passed over), and the highest numeric
    // identifier the counters have seen.
    std::int64_t nextSpeakerId() const { return nextSpeakerId_; }
    std::int64_t highestSpeakerId() const { return highestSpeakerId_; }

    // Loads known speakers of 256 elements as they are; `mode` decides about identifiers already present, and
    // `preserveIfPermanent` protects permanent ones. The counters are then set from the numeric identifiers loaded.
    void initializeKnownSpeakers(
        std::vector<Speaker> const& speakers, SpeakerInitializationMode mode, bool preserveIfPermanent);
    void reset(bool keepIfPermanent);

    // The speaker the 256-element embedding belongs to, as stored after the assignment: the closest one strictly
    // within the threshold, or a new "Speaker <n>" when there is enough speech. `confidence` and `newName` do not
    // change the outcome.
    std::optional<Speaker> assignSpeaker(std::span<float const> embedding, float speechDuration, float confidence,
        std::optional<float> speakerThreshold = std::nullopt, std::optional<std::string> newName = std::nullopt);

    // The closest speaker at or within the threshold; no identifier and +infinity otherwise.
    SpeakerMatch findSpeaker(
        std::span<float const> embedding, std::optional<float> speakerThreshold = std::nullopt) const;
    // Every speaker at or within the threshold, closest first, equal distances in database order.
    std::vector<MatchingSpeaker> findMatchingSpeakers(
        std::span<float const> embedding, std::optional<float> speakerThreshold = std::nullopt) const;
    std::vector<std::string> findSpeakers(SpeakerPredicate const& predicate) const;

    bool hasSpeaker(std::string const& id) const;
    std::int64_t speakerCount() const { return static_cast<std::int64_t>(speakers_.size()); }
    // Ascending string order of the composed texts: "1", "10", "2".
    std::vector<std::string> speakerIds() const;
    std::vector<std::string> permanentSpeakerIds() const;
    std::unordered_map<std::string, Speaker> getAllSpeakers() const;
    std::vector<Speaker> getSpeakerList() const { return speakers_; }
    std::optional<Speaker> getSpeaker(std::string const& id) const;
    // The identifiers, as speakerIds.
    std::vector<std::string> getCurrentSpeakerNames() const { return speakerIds(); }

    void upsertSpeaker(Speaker const& speaker);
    // Changes the stored speaker field by field (permanence is never cleared) or inserts a new one; a new numeric
    // identifier only raises the counters.
    void upsertSpeaker(std::string const& id, std::optional<std::string> name, std::vector<float> currentEmbedding,
        float duration, std::vector<RawEmbedding> rawEmbeddings, std::int64_t updateCount,
        std::optional<lumora::Date> createdAt, std::optional<lumora::Date> updatedAt, bool isPermanent);

    // Upkeep. None of it moves the counters.
    void makeSpeakerPermanent(std::string const& id);
    void revokePermanence(std::string const& from);
    void resetPermanentFlags();
    // Moves `source` into `destination` (their histories, durations and counts) and removes it; nothing for equal or
    // missing identifiers, or a permanent source when `stopIfPermanent`.
    void mergeSpeaker(std::string const& source, std::string const& destination,
        std::optional<std::string> mergedName = std::nullopt, bool stopIfPermanent = true);
    // Pairs strictly within the threshold; a permanent speaker is the destination when only one is.
    std::vector<MergeablePair> findMergeablePairs(
        std::optional<float> speakerThreshold = std::nullopt, bool excludeIfBothPermanent = true) const;
    void removeSpeaker(std::string const& id, bool keepIfPermanent = true);
    // Removes the speakers updated strictly before `since`; one updated at that very date stays.
    void removeSpeakersInactive(lumora::Date since, bool keepIfPermanent = true);
    void removeSpeakersInactive(double forSeconds, bool keepIfPermanent = true);
    void removeSpeakers(SpeakerPredicate const& predicate, bool keepIfPermanent = true);
    // Moves one raw embedding, unchanged, to the end of the other speaker's history; nothing else changes. From a
    // speaker to itself: true and the history as it was.
    bool reassignSegment(lumora::UUID segmentId, std::string const& from, std::string const& to);
    GlobalSpeakerStats getGlobalSpeakerStats() const;

private:
    struct Closest {
        std::optional<std::size_t> index;
        float distance;
    };

    Speaker* find(std::string const& id);
    Speaker const* find(std::string const& id) const;
    Closest closestSpeaker(std::span<float const> embedding) const;
    void insert(Speaker speaker);
    // Keeps the speakers for which `remove` is false, in order, calling it once per speaker.
    void removeWhere(std::function<bool(Speaker const&)> const& remove, std::string_view reason);
    void reindex();
    void updateMatchedSpeaker(Speaker& speaker, std::span<float const> embedding, float speechDuration, float distance);
    std::optional<std::int64_t> takeFreeSpeakerNumber();
    // nextSpeakerId_ becomes `number` + 1; past the largest number, none is left.
    void setNextAfter(std::int64_t number);
    void raiseNextAfter(std::int64_t number);

    AppLogger logger_;
    std::vector<Speaker> speakers_; // in the order they were added
    std::unordered_map<std::string, std::size_t> indexById_; // position in speakers_
    std::int64_t nextSpeakerId_ = 1;
    std::int64_t highestSpeakerId_ = 0;
    bool identifiersExhausted_ = false; // the number after the largest 64-bit one was reached
    lumora::Clock const* clock_;
};

} // namespace velquor
