/*
 * Composes the message for a prediction list that does not divide into whole frames and keeps the
 * kind and both counts beside it for callers to inspect.
 */
#include "engine/diarization/timeline/DiarizerTimelineError.hpp"

namespace velquor {
namespace {

std::string describeTimelineError(DiarizerTimelineError::Kind kind, std::int64_t count, std::int64_t numSpeakers)
{
    // Every kind other than the finalized one reads as tentative, so a new kind needs its own case
    // here.
    auto const list = kind == DiarizerTimelineError::Kind::misalignedFinalizedPredictions ? "finalized" : "tentative";
    return std::string("The number of ") + list + " predictions (" + std::to_string(count) + ") isn't a "
        + "multiple of the speaker count (" + std::to_string(numSpeakers) + ").";
}

} // namespace

// The message is built from the parameters because the base class is initialized before the
// fields. A count of 7 with 4 speakers reads "(7) isn't a multiple of the speaker count (4)".
DiarizerTimelineError::DiarizerTimelineError(Kind kind, std::int64_t count, std::int64_t numSpeakers)
    : std::runtime_error(describeTimelineError(kind, count, numSpeakers))
    , kind_(kind)
    , count_(count)
    , numSpeakers_(numSpeakers)
{
}

DiarizerTimelineError DiarizerTimelineError::misalignedFinalizedPredictions(
    std::int64_t count, std::int64_t numSpeakers)
{
    return { Kind::misalignedFinalizedPredictions, count, numSpeakers };
}

DiarizerTimelineError DiarizerTimelineError::misalignedTentativePredictions(
    std::int64_t count, std::int64_t numSpeakers)
{
    return { Kind::misalignedTentativePredictions, count, numSpeakers };
}

} // namespace velquor
