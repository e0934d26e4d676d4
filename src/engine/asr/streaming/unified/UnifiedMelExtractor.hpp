#pragma once

#include "engine/foundation/AudioMelSpectrogram.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace velquor {

// The fixed-length log-mel front end of the Parakeet Unified encoders, normalised per band over the valid frames.
// Copies share one spectrogram, whose scratch buffers `extract` writes: one owner calls it at a time.
struct UnifiedMelExtractor {
    std::shared_ptr<AudioMelSpectrogram> mel;
    std::int64_t nMels = 0;
    std::int64_t hopLength = 160;
    std::int64_t windowSamples = 0;
    std::int64_t totalFrames = 0; // windowSamples / 160 + 1

    // Throws ASRError::processingFailed for bands that are not positive, a negative window, or a window whose
    // features could not be held ([1, nMels, totalFrames] past 2^31 elements).
    UnifiedMelExtractor(std::int64_t nMels, std::int64_t windowSamples);

    // The features [1, nMels, totalFrames] (float32, band-major) and the valid frame count [1] (int32) of 16 kHz
    // samples whose first `validSamples` are audio (negative counts as 0). Samples of any length are framed to
    // totalFrames. Throws ASRError::invalidAudioData for a valid sample that is not finite.
    std::pair<std::shared_ptr<lumora::coreml::MLMultiArray>, std::shared_ptr<lumora::coreml::MLMultiArray>> extract(
        std::span<float const> samples, std::int64_t validSamples) const;
};

} // namespace velquor
