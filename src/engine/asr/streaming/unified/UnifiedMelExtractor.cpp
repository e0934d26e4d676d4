/*
 * Turns a window of samples into the normalised mel features and frame count that
 * encodeUnifiedWindow() feeds to the encoder. The constructor fixes the frame count once, so every
 * result has the same shape however much audio is valid. extract() checks and pads the samples,
 * computes frame-major features, normalises the valid frames, zeroes the others and transposes the
 * result to band-major.
 */
#include "engine/asr/streaming/unified/UnifiedMelExtractor.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/streaming/detail/RnntArrays.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace velquor {
namespace {

using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

constexpr std::int64_t unifiedHop = 160;

// Runs in the constructor's initialiser list, so a bad size throws before the spectrogram is
// built. The extra frame comes from centred framing: 239 360 samples give 1 496 + 1 = 1 497
// frames.
std::int64_t checkedFrames(std::int64_t nMels, std::int64_t windowSamples)
{
    if (nMels <= 0) {
        throw ASRError::processingFailed("Unified mel bands must be positive, got " + std::to_string(nMels));
    }
    if (windowSamples < 0) {
        throw ASRError::processingFailed(
            "Unified mel window must not be negative, got " + std::to_string(windowSamples));
    }
    auto const frames = windowSamples / unifiedHop + 1;
    // Dividing the limit avoids forming a product that could overflow. As there is at least one
    // frame, this also refuses band counts above 32 bits.
    if (frames > std::numeric_limits<std::int32_t>::max() / nMels) {
        throw ASRError::processingFailed(
            "Unified mel window of " + std::to_string(windowSamples) + " samples is too long");
    }
    return frames;
}

// Zero mean and unit deviation per band over the first validFrames frames of frame-major features; the rest zero.
void normalise(std::vector<float>& flat, std::int64_t nMels, std::int64_t validFrames)
{
    if (validFrames <= 0) {
        std::fill(flat.begin(), flat.end(), 0.0F);
        return;
    }
    // The sample deviation divides by n - 1; a single frame would make that 0, so it divides by 1
    // and the band comes out as 0.
    auto const divisor = static_cast<float>(validFrames == 1 ? 1 : validFrames - 1);
    for (std::int64_t b = 0; b < nMels; ++b) {
        float sum = 0.0F;
        for (std::int64_t t = 0; t < validFrames; ++t) {
            sum += flat[static_cast<std::size_t>(t * nMels + b)];
        }
        float const mean = sum / static_cast<float>(validFrames);
        float squares = 0.0F;
        for (std::int64_t t = 0; t < validFrames; ++t) {
            float const deviation = flat[static_cast<std::size_t>(t * nMels + b)] - mean;
            squares += deviation * deviation;
        }
        // The small term keeps a constant band from dividing by zero. For the values 1 and 3 the
        // mean is 2 and the deviation about 1.414, giving about -0.707 and 0.707.
        float const std = std::sqrt(squares / divisor) + 0.00001F;
        for (std::int64_t t = 0; t < validFrames; ++t) {
            auto& value = flat[static_cast<std::size_t>(t * nMels + b)];
            value = (value - mean) / std;
        }
    }
    std::fill(flat.begin() + static_cast<std::ptrdiff_t>(validFrames * nMels), flat.end(), 0.0F);
}

} // namespace

UnifiedMelExtractor::UnifiedMelExtractor(std::int64_t nMels, std::int64_t windowSamples)
    : nMels(nMels)
    , windowSamples(windowSamples)
    , totalFrames(checkedFrames(nMels, windowSamples))
{
    // The narrowing of nMels to int is in range because checkedFrames() has already bounded it.
    mel = std::make_shared<AudioMelSpectrogram>(16000, static_cast<int>(nMels), 512, static_cast<int>(unifiedHop), 400,
        0.97F, 1, 0x1p-24F, AudioMelSpectrogram::LogFloorMode::additive, false);
}

std::pair<std::shared_ptr<MLMultiArray>, std::shared_ptr<MLMultiArray>> UnifiedMelExtractor::extract(
    std::span<float const> samples, std::int64_t validSamples) const
{
    // Must come before the cast to an unsigned size, which would turn a negative count into a huge
    // one.
    validSamples = std::max<std::int64_t>(validSamples, 0);
    auto const valid = std::min<std::size_t>(samples.size(), static_cast<std::size_t>(validSamples));
    auto const finite = [](float sample) { return std::isfinite(sample); };
    if (!std::all_of(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(valid), finite)) {
        throw ASRError::invalidAudioData();
    }
    // A short window is the same window with zeros after it (pre-emphasis reaches the first of them), and the
    // padding after the valid samples reaches the last valid frames' windows: never let it carry a NaN in.
    std::vector<float> cleaned;
    // Only a non-finite tail or a short window costs a copy; otherwise the caller's samples are
    // read in place. `cleaned` is declared outside the branch because `samples` points into it
    // afterwards.
    bool const tailFinite = std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(valid), samples.end(), finite);
    if (!tailFinite || std::cmp_less(samples.size(), windowSamples)) {
        cleaned.assign(samples.begin(), samples.end());
        std::replace_if(
            cleaned.begin() + static_cast<std::ptrdiff_t>(valid), cleaned.end(),
            [&](float sample) { return !finite(sample); }, 0.0F);
        // The maximum means this only lengthens: samples beyond windowSamples are kept here, and
        // the frame count passed below fixes the output length.
        cleaned.resize(std::max(cleaned.size(), static_cast<std::size_t>(windowSamples)), 0.0F);
        samples = cleaned;
    }
    auto flat = mel->computeFlatTransposed(
                       samples, 0.0F, AudioMelSpectrogram::PaddingMode::center, static_cast<int>(totalFrames))
                    .mel;
    // Guarantees the exact size that normalise() and the transposition index into.
    flat.resize(static_cast<std::size_t>(totalFrames * nMels), 0.0F);
    // Counts whole hops only: 16 000 valid samples give 100 frames, and fewer than 160 give none,
    // which makes all features zero. A full window of 239 360 gives 1 496, so its last centred
    // frame counts as padding.
    auto const validFrames = std::min(totalFrames, validSamples / hopLength);
    normalise(flat, nMels, validFrames);

    auto features = MLMultiArray::make({ 1, nMels, totalFrames }, MLMultiArrayDataType::float32);
    auto* destination = static_cast<float*>(features->dataPointer());
    for (std::int64_t t = 0; t < totalFrames; ++t) {
        for (std::int64_t b = 0; b < nMels; ++b) {
            // Each band becomes one contiguous row of totalFrames values, the layout of the [1,
            // nMels, totalFrames] shape.
            destination[b * totalFrames + t] = flat[static_cast<std::size_t>(t * nMels + b)];
        }
    }
    return { std::move(features), detail::int32Array({ 1 }, static_cast<std::int32_t>(validFrames)) };
}

} // namespace velquor
