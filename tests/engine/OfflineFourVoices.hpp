#pragma once

#include "engine/SyntheticVoices.hpp"

#include <vector>

namespace velquor::test {

inline constexpr double fourVoicesSeconds = 180;

// Voices 0, 1 and 2 take turns until 80 s, voices 1 and 2 alone until 96 s, then voices 3, 1 and 2: voices 0 and 3
// share local slot 0, and no ten-second window hears both. Turns last whole quarter seconds, so that each begins and
// ends on a full syllable, and at least 2.25 s: a voice heard for under a fifth of every window it falls in is never
// embedded. With `overlap`, the eighth turn starts a second before the seventh (4.5 s) ends and lasts a second longer.
inline std::vector<VoiceTurn> fourVoiceTurns(bool overlap = false)
{
    std::vector<double> const lengths { 2.5, 3.25, 2.25, 3.75, 2.75, 3.0, 4.5 };
    std::vector<double> const pauses { 0.75, 0.5, 1.0, 0.6 };
    std::vector<VoiceTurn> turns;
    double time = 0.4;
    for (std::size_t i = 0;; ++i) {
        auto const& order = time < 80 ? std::vector<int> { 0, 1, 2 }
            : time < 96               ? std::vector<int> { 1, 2 }
                                      : std::vector<int> { 3, 1, 2 };
        auto start = time;
        auto end = time + lengths[i % lengths.size()];
        if (overlap && i == 7) {
            start = turns.back().end - 1.0;
            end = start + lengths[i % lengths.size()] + 1.0;
        }
        if (end > fourVoicesSeconds - 0.3)
            break;
        turns.push_back({ order[i % order.size()], start, end });
        time = end + pauses[i % pauses.size()];
    }
    return turns;
}

} // namespace velquor::test
