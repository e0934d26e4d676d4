/*
 * Splits a recording into chunks short enough for a recogniser, and later glues the chunks' texts
 * back together. Cuts fall in the middle of silences where possible, so that words are less likely
 * to be split.
 */
#include "files/AudioChunkPlan.hpp"

#include <algorithm>
#include <string_view>

namespace lumora {

std::vector<SampleRange> planAudioChunks(std::int64_t sampleCount, std::int64_t sampleRate,
    std::vector<SampleRange> const& silences, std::int64_t maximumSeconds)
{
    std::vector<SampleRange> plan;
    if (sampleCount <= 0 || sampleRate <= 0 || maximumSeconds <= 0) {
        return plan;
    }
    std::vector<std::int64_t> midpoints;
    midpoints.reserve(silences.size());
    for (auto const& silence : silences) {
        midpoints.push_back(silence.start + (silence.end - silence.start) / 2);
    }
    // The binary search below needs ascending order, and the silences may come in any.
    std::sort(midpoints.begin(), midpoints.end());
    auto const window = sampleRate * maximumSeconds;
    std::int64_t start = 0;
    while (start < sampleCount) {
        // Comparing with what is left, rather than adding first, keeps start + window within
        // sampleCount below.
        if (window >= sampleCount - start) {
            plan.push_back({ start, sampleCount });
            break;
        }
        auto const windowEnd = start + window;
        // The latest midpoint at or before the window's end, kept when it lies after the start.
        auto const after = std::upper_bound(midpoints.begin(), midpoints.end(), windowEnd);
        auto end = windowEnd;
        // A midpoint equal to the start would give an empty chunk and an endless loop. With 100
        // samples, a window of 40 and midpoints 30 and 65, the chunks are [0, 30), [30, 65) and
        // [65, 100).
        if (after != midpoints.begin() && *std::prev(after) > start) {
            end = *std::prev(after);
        }
        plan.push_back({ start, end });
        start = end;
    }
    return plan;
}

std::string joinChunkTranscripts(std::vector<std::string> const& texts)
{
    constexpr std::string_view blank = " \t\n\r\v\f";
    std::string joined;
    for (auto const& text : texts) {
        auto const first = text.find_first_not_of(blank);
        // A chunk of pure silence may give only blanks; skipping it avoids a double space.
        if (first == std::string::npos) {
            continue;
        }
        auto const last = text.find_last_not_of(blank);
        if (!joined.empty()) {
            joined += ' ';
        }
        joined.append(text, first, last - first + 1);
    }
    return joined;
}

} // namespace lumora
