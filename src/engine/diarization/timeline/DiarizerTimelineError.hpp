#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace velquor {

// A prediction list handed to the timeline whose length is not a whole number of frames.
class DiarizerTimelineError : public std::runtime_error {
public:
    enum class Kind { misalignedFinalizedPredictions, misalignedTentativePredictions };

    static DiarizerTimelineError misalignedFinalizedPredictions(std::int64_t count, std::int64_t numSpeakers);
    static DiarizerTimelineError misalignedTentativePredictions(std::int64_t count, std::int64_t numSpeakers);

    Kind kind() const { return kind_; }
    std::int64_t count() const { return count_; }
    std::int64_t numSpeakers() const { return numSpeakers_; }
    std::string errorDescription() const { return what(); }

private:
    DiarizerTimelineError(Kind kind, std::int64_t count, std::int64_t numSpeakers);

    Kind kind_;
    std::int64_t count_;
    std::int64_t numSpeakers_;
};

} // namespace velquor
