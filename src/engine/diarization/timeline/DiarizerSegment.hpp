#pragma once

#include "platform/text/UUID.hpp"

#include <cstdint>
#include <string>

namespace velquor {

// One speaker's stretch of frames [startFrame, endFrame), with its mean activity. Equality and order look at the
// frames and the slot only.
struct DiarizerSegment {
    DiarizerSegment(std::int64_t speakerIndex, std::int64_t startFrame, std::int64_t endFrame, bool finalized,
        float frameDurationSeconds, float activity);
    // Times converted with the frame duration (rounded halves away from zero); throws std::invalid_argument for a
    // time that gives no frame count.
    static DiarizerSegment fromTimes(std::int64_t speakerIndex, float startTime, float endTime, bool finalized,
        float frameDurationSeconds, float activity);

    lumora::UUID const& id() const { return id_; }
    float frameDurationSeconds() const { return frameDurationSeconds_; }

    std::int64_t length() const { return endFrame - startFrame; }
    float duration() const { return static_cast<float>(endFrame - startFrame) * frameDurationSeconds_; }
    float startTime() const { return static_cast<float>(startFrame) * frameDurationSeconds_; }
    float endTime() const { return static_cast<float>(endFrame) * frameDurationSeconds_; }
    std::string speakerLabel() const { return "Speaker " + std::to_string(speakerIndex); }

    // Segments that only touch overlap.
    bool overlaps(DiarizerSegment const& other) const;
    // Length-weighted activity (0 when both are empty) and the union of the spans.
    void absorb(DiarizerSegment const& other);
    void extendEnd(std::int64_t toFrame);
    void extendStart(std::int64_t toFrame);

    friend bool operator==(DiarizerSegment const& a, DiarizerSegment const& b);
    friend bool operator<(DiarizerSegment const& a, DiarizerSegment const& b);
    friend bool operator>(DiarizerSegment const& a, DiarizerSegment const& b) { return b < a; }
    friend bool operator<=(DiarizerSegment const& a, DiarizerSegment const& b) { return !(b < a); }
    friend bool operator>=(DiarizerSegment const& a, DiarizerSegment const& b) { return !(a < b); }

    std::int64_t speakerIndex;
    std::int64_t startFrame;
    std::int64_t endFrame;
    bool isFinalized;
    float activity;

private:
    lumora::UUID id_;
    float frameDurationSeconds_;
};

} // namespace velquor
