/*
 * Turns raw speaker turns into sample ranges and numbered speakers. Turns are first filtered,
 * sorted and joined, then converted from seconds to samples and cut into windows of limited
 * length. The cluster key is carried through unchanged, so a window can be tied to its speaker
 * through the key map made at the end.
 */
#include "meetings/MeetingSpeakerTurns.hpp"

#include "app/LocalizedCatalogStore.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumora {
namespace {

// A time in samples, truncated toward zero and kept within [0, limit]; a time outside what 64 bits hold is clamped
// before the conversion, which would otherwise be undefined.
std::int64_t samplePosition(double seconds, std::int64_t sampleRate, std::int64_t limit)
{
    auto const position = std::trunc(seconds * static_cast<double>(sampleRate));
    // Written as a negation so that NaN also lands on 0, along with negative times and those
    // within the first sample.
    if (!(position > 0)) {
        return 0;
    }
    if (position >= static_cast<double>(limit)) {
        return limit;
    }
    return static_cast<std::int64_t>(position);
}

} // namespace

std::vector<MeetingSpeakerTurn> cleanedSpeakerTurns(std::vector<MeetingSpeakerTurn> turns)
{
    // Short turns go before any joining, so two 0.5 s pieces of one speaker are both lost even
    // when they touch.
    std::erase_if(turns, [](MeetingSpeakerTurn const& turn) {
        bool const finite = std::isfinite(turn.startSeconds) && std::isfinite(turn.endSeconds);
        return !finite || !(turn.startSeconds >= 0)
            || !(turn.endSeconds - turn.startSeconds >= minimumSpeakerTurnSeconds);
    });
    std::stable_sort(turns.begin(), turns.end(), [](MeetingSpeakerTurn const& a, MeetingSpeakerTurn const& b) {
        if (a.startSeconds != b.startSeconds) {
            return a.startSeconds < b.startSeconds;
        }
        return a.endSeconds < b.endSeconds;
    });
    std::vector<MeetingSpeakerTurn> merged;
    for (auto& turn : turns) {
        // Only the last kept turn is compared, so a turn of another cluster in between prevents
        // joining. For one cluster, 0–2 s and 2.5–4 s become 0–4 s, the gap being 0.5 s.
        if (!merged.empty() && merged.back().clusterKey == turn.clusterKey
            && turn.startSeconds - merged.back().endSeconds <= speakerTurnMergeGapSeconds) {
            // The later turn may lie inside the earlier one, so the end must not move back.
            merged.back().endSeconds = std::max(merged.back().endSeconds, turn.endSeconds);
        } else {
            merged.push_back(std::move(turn));
        }
    }
    return merged;
}

std::vector<SpeakerTurnWindow> speakerTurnWindows(std::vector<MeetingSpeakerTurn> const& turns,
    std::int64_t sampleCount, std::int64_t sampleRate, std::int64_t maxWindowSeconds)
{
    std::vector<SpeakerTurnWindow> windows;
    if (maxWindowSeconds < 1 || sampleRate < 1 || sampleCount < 1) {
        return windows;
    }
    auto const largest = sampleRate * maxWindowSeconds;
    for (auto const& turn : turns) {
        // A turn wholly past the recording gets both positions at `sampleCount` and yields no
        // window.
        auto const first = samplePosition(turn.startSeconds, sampleRate, sampleCount);
        auto const end = samplePosition(turn.endSeconds, sampleRate, sampleCount);
        // With 16,000 samples a second and 30 s windows, a turn from 0 to 70 s gives 0–480,000,
        // 480,000–960,000 and a shorter 960,000–1,120,000.
        for (auto lower = first; lower < end; lower += largest) {
            windows.push_back({ turn.clusterKey, lower, std::min(end, lower + largest) });
        }
    }
    return windows;
}

NumberedMeetingSpeakers numberedMeetingSpeakers(std::vector<std::string> const& keys, std::int64_t firstNumber)
{
    NumberedMeetingSpeakers numbered;
    auto const language = uiLanguageCode();
    for (auto const& key : keys) {
        if (numbered.idsByKey.contains(key)) {
            continue;
        }
        // Counting speakers, not keys, leaves no gap for repeats: keys 3, 1, 3 from number 2 give
        // 2 and 3.
        auto const number = firstNumber + static_cast<std::int64_t>(numbered.speakers.size());
        Speaker speaker { UUID::random(),
            localizedText("meetings.speakers.numbered", language, { std::to_string(number) }), std::nullopt, false };
        numbered.idsByKey.emplace(key, speaker.id);
        numbered.speakers.push_back(std::move(speaker));
    }
    return numbered;
}

} // namespace lumora
