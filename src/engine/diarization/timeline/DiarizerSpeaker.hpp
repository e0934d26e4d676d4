#pragma once

#include "engine/diarization/timeline/DiarizerSegment.hpp"
#include "platform/text/UUID.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velquor {

// A speaker slot's identity and its finalized and tentative segments, shared between a timeline and its callers.
// Every member locks the speaker's own mutex, the name and index too: a plain read beside a locked write would race.
class DiarizerSpeaker {
public:
    struct Snapshot {
        std::optional<std::string> name;
        std::int64_t index = 0;
        std::vector<DiarizerSegment> finalizedSegments;
        std::vector<DiarizerSegment> tentativeSegments;
    };

    DiarizerSpeaker(lumora::UUID id, std::int64_t index, std::optional<std::string> name = std::nullopt);
    // A new identifier; the rest from the snapshot.
    explicit DiarizerSpeaker(Snapshot snapshot);
    virtual ~DiarizerSpeaker() = default;
    DiarizerSpeaker(DiarizerSpeaker const&) = delete;
    DiarizerSpeaker& operator=(DiarizerSpeaker const&) = delete;

    lumora::UUID const& id() const { return id_; }
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> name);
    std::int64_t index() const;
    void setIndex(std::int64_t index);
    std::vector<DiarizerSegment> finalizedSegments() const;
    void setFinalizedSegments(std::vector<DiarizerSegment> segments);
    std::vector<DiarizerSegment> tentativeSegments() const;
    void setTentativeSegments(std::vector<DiarizerSegment> segments);

    // The name, else "Speaker <index>".
    std::string description() const;
    bool hasSegments() const;
    std::size_t segmentCount() const;
    std::size_t finalizedSegmentCount() const;
    std::size_t tentativeSegmentCount() const;
    // The last tentative segment, else the last finalized one.
    std::optional<DiarizerSegment> lastSegment() const;
    float speechDuration() const;
    float finalizedSpeechDuration() const;
    float tentativeSpeechDuration() const;
    std::int64_t numSpeechFrames() const;
    std::int64_t numFinalizedSpeechFrames() const;
    std::int64_t numTentativeSpeechFrames() const;

    void rename(std::optional<std::string> name);
    void reassign(std::int64_t toSlot);
    // Moves the tentative segments, unchanged, to the end of the finalized list.
    void finalize();
    void reset();
    void rollback(Snapshot snapshot, bool keepingName);
    Snapshot takeSnapshot() const;
    void clearTentative(bool keepingCapacity);
    void appendTentative(DiarizerSegment segment);
    void appendFinalized(DiarizerSegment segment);
    // To the list the segment's isFinalized names.
    void append(DiarizerSegment segment);
    std::optional<DiarizerSegment> popLastTentative();
    std::optional<DiarizerSegment> popLastFinalized();
    std::optional<DiarizerSegment> popLast(bool fromFinalized);
    // The last tentative segment, else the last finalized one.
    std::optional<DiarizerSegment> popLast();
    // Removes the segment lastSegment() would give when `predicate` holds for it. The predicate runs under the
    // speaker's lock (it must not call this speaker); what it throws passes on with nothing changed.
    std::optional<DiarizerSegment> popLastIf(std::function<bool(DiarizerSegment const&)> const& predicate);

private:
    std::optional<DiarizerSegment> popLastLocked();

    mutable std::mutex lock_;
    lumora::UUID const id_;
    // guards: every field below
    std::optional<std::string> name_;
    std::int64_t index_;
    std::vector<DiarizerSegment> finalized_;
    std::vector<DiarizerSegment> tentative_;
};

} // namespace velquor
