#pragma once

#include "engine/asr/vad/VadState.hpp"

#include <cstdint>
#include <optional>

namespace velquor {

// The state of one stream of windows, owned by the caller and passed with each window in stream order.
struct VadStreamState {
    VadState modelState;
    // Inside speech.
    bool triggered = false;
    // While inside speech: the stream position at the end of the window in which the current silence began.
    std::optional<std::int64_t> tempEndSample;
    // Samples fed so far.
    std::int64_t processedSamples = 0;

    // VadState::initial(), not triggered, no pending silence, no samples.
    static VadStreamState initial() { return { VadState::initial(), false, std::nullopt, 0 }; }

    friend bool operator==(VadStreamState const&, VadStreamState const&) = default;
};

// Speech started or ended at a stream position.
struct VadStreamEvent {
    enum class Kind { speechStart, speechEnd };

    Kind kind = Kind::speechStart;
    // Samples from the first sample fed.
    std::int64_t sampleIndex = 0;
    // The same in seconds, rounded to the asked decimals; only when the caller asked for seconds.
    std::optional<double> time;

    bool isStart() const { return kind == Kind::speechStart; }
    bool isEnd() const { return kind == Kind::speechEnd; }

    friend bool operator==(VadStreamEvent const&, VadStreamEvent const&) = default;
};

// What one streamed window gives.
struct VadStreamResult {
    VadStreamState state;
    std::optional<VadStreamEvent> event;
    float probability = 0;
};

} // namespace velquor
