#pragma once

#include "runtime/Task.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace velquor {

class VovoziVerModelStore;

// Milliseconds that each stage's prediction took in one synthesis, on the store's clock's uptime.
struct VovoziVerStageTimings {
    double albert = 0;
    double postAlbert = 0;
    double alignment = 0;
    double prosody = 0;
    double noise = 0;
    double vocoder = 0;
    double tail = 0;

    double totalMs() const { return albert + postAlbert + alignment + prosody + noise + vocoder + tail; }
    bool operator==(VovoziVerStageTimings const&) const = default;
};

struct VovoziVerSynthesisResult {
    std::vector<float> samples;
    int sampleRate = 0;
    // The ids passed in, markers included.
    int encoderTokens = 0;
    // The clamped durations' sum.
    int acousticFrames = 0;
    VovoziVerStageTimings timings;

    double durationSeconds() const { return static_cast<double>(samples.size()) / static_cast<double>(sampleRate); }
};

// Runs the seven Kokoro stages over one pass of ids. Holds nothing between calls.
class VovoziVerSynthesizer {
public:
    VovoziVerSynthesizer() = delete;

    // `inputIds` carry their start and end markers; the styles hold 128 values each. Predictions run on the calling
    // task's thread; each stage's model is looked up in the store just before it runs. Throws VovoziVerError, the
    // model layer's errors while building arrays, and CancelledError.
    static lumora::Task<VovoziVerSynthesisResult> synthesize(std::vector<std::int32_t> inputIds,
        std::vector<float> styleS, std::vector<float> styleTimbre, float speed, VovoziVerModelStore& store);

    // The frame count of each predicted duration: rounded half away from zero, at least 1. A value that is not finite
    // or lies outside the 32-bit range counts as over the frame cap, as does a sum above it. Throws VovoziVerError
    // (acousticFramesExceedCap).
    static std::vector<std::int32_t> clampedDurations(std::span<float const> durations);
};

} // namespace velquor
