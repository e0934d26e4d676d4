#pragma once

#include "engine/foundation/AudioMelSpectrogram.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <cstdint>
#include <memory>
#include <span>

namespace velquor {

// The log-mel front end of the Nemotron encoders: one chunk of 16 kHz samples to [1, nMels, T] float32, band-major.
// Copies share one spectrogram, whose scratch buffers `extract` writes: one owner calls it at a time.
struct NemotronMelExtractor {
    std::shared_ptr<AudioMelSpectrogram> mel;
    std::int64_t nMels = 128; // the bands `mel` was built with
    std::int64_t hopLength = 160;

    // The Nemotron models' spectrogram: 16 kHz, 512-point DFT, hop 160, symmetric Hann window of 400, 0 to 8000 Hz,
    // pre-emphasis 0.97, natural log of energy plus 2^-24, no frame padding. Throws std::invalid_argument for fewer
    // than one band.
    static std::shared_ptr<AudioMelSpectrogram> spectrogram(int nMels);

    // Pre-emphasis restarts at every chunk and the chunk is centre-padded: T = (samples + 112) / 160 + 1. Throws only
    // what the array's creation throws.
    std::shared_ptr<lumora::coreml::MLMultiArray> extract(std::span<float const> samples) const;
};

} // namespace velquor
