#pragma once

#include "engine/diarization/timeline/DiarizerChunkResult.hpp"
#include "engine/diarization/timeline/DiarizerSpeaker.hpp"
#include "engine/diarization/timeline/DiarizerTimelineConfig.hpp"
#include "engine/diarization/timeline/DiarizerTimelineError.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velquor {

// Turns per-frame speaker probabilities, handed over chunk by chunk as finalized frames and a tentative look-ahead,
// into speaker segments with hysteresis, pads, a minimum length and gap merging. Finalized segments are emitted once;
// tentative ones are rebuilt on every chunk. Every operation holds the timeline's lock; a speaker's lock is taken
// only inside it.
class DiarizerTimeline {
public:
    static constexpr std::int64_t noFrame = std::numeric_limits<std::int64_t>::min();

    // One slot's segment builder state after the last finalized frame.
    struct SegmentScratch {
        bool speaking = false;
        bool hasSegment = false;
        std::int64_t startFrame = noFrame;
        std::int64_t endFrame = noFrame;
        float activitySum = 0;
        std::int64_t activeFrameCount = 0;
        std::int64_t unmergedStartFrame = noFrame;
        float unmergedActivitySum = 0;
        std::int64_t unmergedActiveFrameCount = 0;

        friend bool operator==(SegmentScratch const&, SegmentScratch const&) = default;
    };

    struct Snapshot {
        std::map<std::int64_t, DiarizerSpeaker::Snapshot> speakers;
        std::vector<float> finalizedPredictions;
        std::vector<float> tentativePredictions;
        std::int64_t numFinalizedFrames = 0;
        std::vector<SegmentScratch> scratches;
    };

    struct ConfiguredSnapshot {
        DiarizerTimelineConfig config;
        Snapshot snapshot;
    };

    // Which speakers a reset keeps; callers turn it into a predicate for resetKeepingSpeakersWhere.
    enum class KeptOnReset { nothing, namedSpeakers, allSpeakers, speakersWithoutSegments, speakersWithSegments };

    using Speakers = std::map<std::int64_t, std::shared_ptr<DiarizerSpeaker>>;

    // Every constructor throws std::invalid_argument for fewer than 1 slot, a negative maxStoredFrames, or a
    // snapshot whose scratch list does not have one entry per slot.
    explicit DiarizerTimeline(DiarizerTimelineConfig config);
    DiarizerTimeline(Snapshot snapshot, DiarizerTimelineConfig config);
    explicit DiarizerTimeline(ConfiguredSnapshot configured);
    // Rebuilt from whole lists as rebuild() does without keeping speakers; throws DiarizerTimelineError.
    DiarizerTimeline(std::vector<float> finalizedPredictions, std::vector<float> tentativePredictions,
        DiarizerTimelineConfig config, bool isComplete);
    DiarizerTimeline(std::vector<float> allPredictions, DiarizerTimelineConfig config, bool isComplete);

    DiarizerTimeline(DiarizerTimeline const&) = delete;
    DiarizerTimeline& operator=(DiarizerTimeline const&) = delete;
    virtual ~DiarizerTimeline() = default;

    DiarizerTimelineConfig const& config() const { return config_; }
    std::int64_t speakerCapacity() const { return config_.numSpeakers; }

    // Each throws DiarizerTimelineError for a list that is not whole frames, with nothing changed.
    DiarizerTimelineUpdate addPredictions(
        std::vector<float> finalizedPredictions, std::vector<float> tentativePredictions);
    // Placed at the timeline's own cursor; its startFrame is only carried into the update.
    DiarizerTimelineUpdate addChunk(DiarizerChunkResult chunk);
    // Everything tentative becomes finalized; no segment is built.
    void finalize();
    DiarizerTimelineUpdate rebuild(std::vector<float> finalizedPredictions, std::vector<float> tentativePredictions,
        bool keepingSpeakers, bool isComplete);

    void reset(bool keepingSpeakers);
    // The predicate runs under the timeline's lock, once per speaker, before any segment is cleared.
    void resetKeepingSpeakersWhere(std::function<bool(DiarizerSpeaker const&)> const& predicate);
    Snapshot takeSnapshot() const;
    // Throws std::invalid_argument, with nothing changed, for a snapshot of another slot count.
    void rollback(Snapshot snapshot, bool keepingSpeakers);

    // Slot absent: the lowest free one. Nothing when no slot is free or the slot is outside 0 … S − 1.
    std::shared_ptr<DiarizerSpeaker> upsertSpeaker(
        std::optional<std::string> named, std::optional<std::int64_t> atIndex = std::nullopt);
    std::shared_ptr<DiarizerSpeaker> upsertSpeaker(
        std::shared_ptr<DiarizerSpeaker> speaker, std::optional<std::int64_t> atIndex, bool transferCurrentSegment);
    std::shared_ptr<DiarizerSpeaker> removeSpeaker(std::int64_t atIndex, bool clearCurrentSegment);

    std::vector<float> finalizedPredictions() const;
    std::vector<float> tentativePredictions() const;
    std::int64_t numFinalizedFrames() const;
    std::int64_t numTentativeFrames() const;
    std::int64_t numFrames() const;
    float finalizedDuration() const;
    float tentativeDuration() const;
    float duration() const;
    Speakers speakers() const;
    bool hasSegments() const;
    // Absolute frames; NaN for a frame not held or a slot outside 0 … S − 1.
    float probability(std::int64_t speaker, std::int64_t frame) const;
    float tentativeProbability(std::int64_t speaker, std::int64_t frame) const;

private:
    enum class Pass { finalized, tentative };

    DiarizerTimelineUpdate applyChunk(DiarizerChunkResult chunk);
    void finalizeLocked();
    void resetLocked(bool keepingSpeakers);
    void clearStreamLocked();
    void buildSegments(std::vector<float> const& predictions, Pass pass, DiarizerTimelineUpdate& update);
    void emit(
        SegmentScratch const& state, std::int64_t speaker, std::int64_t end, Pass pass, DiarizerTimelineUpdate& update);
    void trimStoredPredictions();
    void validatePredictionCounts(std::size_t finalizedCount, std::size_t tentativeCount) const;
    void checkSnapshot(Snapshot const& snapshot) const;
    std::optional<std::int64_t> chooseSlot(std::optional<std::int64_t> atIndex) const;

    mutable std::mutex lock_;
    DiarizerTimelineConfig const config_;
    // guards: every field below
    Speakers speakers_;
    std::vector<float> finalizedPredictions_;
    std::vector<float> tentativePredictions_;
    std::int64_t finalizedCursorFrame_ = 0;
    std::vector<SegmentScratch> scratches_;
};

} // namespace velquor
