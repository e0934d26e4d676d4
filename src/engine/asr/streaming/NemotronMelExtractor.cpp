/*
 * Turns one chunk of samples into the encoder's input tensor: the shared spectrogram computes the
 * features frame by frame, and extract reorders them band by band into a new array.
 */
#include "engine/asr/streaming/NemotronMelExtractor.hpp"

#include <stdexcept>

namespace velquor {

using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

std::shared_ptr<AudioMelSpectrogram> NemotronMelExtractor::spectrogram(int nMels)
{
    if (nMels < 1) {
        throw std::invalid_argument("a spectrogram needs at least one band, got " + std::to_string(nMels));
    }
    return std::make_shared<AudioMelSpectrogram>(
        16000, nMels, 512, 160, 400, 0.97F, 1, 0x1p-24F, AudioMelSpectrogram::LogFloorMode::additive, false);
}

std::shared_ptr<MLMultiArray> NemotronMelExtractor::extract(std::span<float const> samples) const
{
    auto const features = mel->computeFlatTransposed(samples, 0.0F, AudioMelSpectrogram::PaddingMode::center);
    auto const frames = static_cast<std::int64_t>(features.numFrames);
    // nMels has to equal the band count mel was built with, because it is both the row count here
    // and the read stride below.
    auto array = MLMultiArray::make({ 1, nMels, frames }, MLMultiArrayDataType::float32);
    auto* out = static_cast<float*>(array->dataPointer());
    auto const bands = static_cast<std::size_t>(nMels);
    auto const count = static_cast<std::size_t>(frames);
    for (std::size_t t = 0; t < count; ++t) {
        for (std::size_t m = 0; m < bands; ++m) {
            // Transposes frame-major to band-major: with 128 bands and 113 frames, band 1 of frame
            // 2 moves from index 257 to 115.
            out[m * count + t] = features.mel[t * bands + m];
        }
    }
    return array;
}

} // namespace velquor
