#pragma once

#include "engine/asr/TdtConfig.hpp"

#include <cstdint>
#include <optional>

namespace velquor {

// The window geometry of the sliding-window recogniser in seconds, its confirmation rule and optional decoder
// settings. A plain value: stored as given; validate() is the only check.
struct SlidingWindowAsrConfig {
    double chunkSeconds = 11.0; // new audio per window; windows start this far apart
    double hypothesisChunkSeconds = 2.0; // carried for callers, never read by the recogniser
    double leftContextSeconds = 2.0;
    double rightContextSeconds = 2.0; // a regular window waits for it
    double minContextForConfirmation = 10.0; // seconds received in total before a window can be confirmed
    double confirmationThreshold = 0.85; // window confidence at or above which a window is confirmed
    std::optional<TdtConfig> tdtConfig; // none: TdtConfig::defaults()

    static SlidingWindowAsrConfig defaults();
    static SlidingWindowAsrConfig streaming();
    // Chunk of `chunkDuration`, hypothesis chunk min(0.5 x chunkDuration, 1.0) (1.0 when not a number), contexts 2.0,
    // minimum context 10.0, no decoder settings.
    static SlidingWindowAsrConfig custom(double chunkDuration, double confirmationThreshold);

    SlidingWindowAsrConfig applying(TdtConfig config) const;

    // Each field times 16000, truncated toward zero (saturated at the 64-bit range, 0 for a NaN), then added.
    std::int64_t windowSamples() const;

    // Throws SlidingWindowAsrError::invalidConfiguration for a window over the model's 240000 samples, and also for a
    // field that is not a finite number, a negative context or a chunk shorter than one encoder frame, naming the
    // field and its value.
    void validate() const;
};

} // namespace velquor
