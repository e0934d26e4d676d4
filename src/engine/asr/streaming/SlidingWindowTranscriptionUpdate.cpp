/*
 * Collects the token strings of an update's timings into a new list, empty when there are no
 * timings.
 */
#include "engine/asr/streaming/SlidingWindowTranscriptionUpdate.hpp"

namespace velquor {

std::vector<std::string> SlidingWindowTranscriptionUpdate::tokens() const
{
    std::vector<std::string> pieces;
    pieces.reserve(tokenTimings.size());
    for (auto const& timing : tokenTimings) {
        pieces.push_back(timing.token);
    }
    return pieces;
}

} // namespace velquor
