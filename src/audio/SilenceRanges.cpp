#include "audio/SilenceRanges.hpp"

#include "audio/EnergyVAD.hpp"

#include <algorithm>

namespace lumora {

std::vector<SampleRange> silenceRanges(std::span<std::uint8_t const> pcm16, int sampleRate, int frameLength)
{
    std::vector<SampleRange> ranges;
    if (sampleRate < 1 || frameLength < 1 || pcm16.size() < 2) {
        return ranges;
    }
    auto const total = static_cast<std::int64_t>(pcm16.size() / 2);
    auto const minimum = static_cast<std::int64_t>(0.3 * sampleRate);

    EnergyVAD detector;
    constexpr std::int64_t none = -1; // no silence under way
    std::int64_t openSince = none;
    for (std::int64_t first = 0; first < total; first += frameLength) {
        std::int64_t const last = std::min(first + frameLength, total);
        auto const frame
            = pcm16.subspan(static_cast<std::size_t>(first) * 2, static_cast<std::size_t>(last - first) * 2);
        bool const speech = detector.process(frame);
        if (speech) {
            if (openSince != none && first - openSince >= minimum) {
                ranges.push_back({ openSince, first });
            }
            openSince = none;
        } else if (openSince == none) {
            openSince = first;
        }
    }
    if (openSince != none && total - openSince >= minimum) {
        ranges.push_back({ openSince, total });
    }
    return ranges;
}

} // namespace lumora
