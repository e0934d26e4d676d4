#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace lumora::bench {

// The median of the times of `rounds` runs of each side, run in alternation, each side first in turn, so that a
// change of load falls on both.
struct SideBySide {
    double first = 0;
    double second = 0;
};

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    auto const middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename First, typename Second>
SideBySide alternate(int rounds, First first, Second second)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> times[2];
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            auto const side = (turn + round) % 2;
            auto const start = Clock::now();
            if (side == 0) {
                first();
            } else {
                second();
            }
            times[side].push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    return { median(times[0]), median(times[1]) };
}

} // namespace lumora::bench
