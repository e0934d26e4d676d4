#pragma once

#include <cstdint>
#include <optional>

namespace velquor {

// A caller's speaker-count request resolved against the number of embeddings clustered: always
// 1 <= minSpeakers <= maxSpeakers <= that count. `numSpeakers` is set when the bounds meet or when an exact count was
// asked.
struct SpeakerCountConstraints {
    std::optional<std::int64_t> numSpeakers;
    std::int64_t minSpeakers = 1;
    std::int64_t maxSpeakers = 1;

    friend bool operator==(SpeakerCountConstraints const&, SpeakerCountConstraints const&) = default;

    // Requests above `count` are capped and below 1 raised silently; a minimum above the maximum is lowered to it
    // with a warning. `count` must be at least 1.
    static SpeakerCountConstraints resolve(std::int64_t count, std::optional<std::int64_t> numSpeakers,
        std::optional<std::int64_t> minSpeakers, std::optional<std::int64_t> maxSpeakers);
};

} // namespace velquor
