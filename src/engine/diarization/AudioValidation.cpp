/*
 * Judges recordings and embeddings by their energy, summing the squares in double so that long
 * input loses little precision.
 */
#include "engine/diarization/AudioValidation.hpp"

#include <cmath>

namespace velquor {

AudioValidationResult AudioValidation::validateAudio(std::span<float const> samples)
{
    AudioValidationResult result;
    result.durationSeconds = static_cast<float>(samples.size()) / 16000.0F;
    if (result.durationSeconds < 1) {
        result.issues.emplace_back("Audio too short (minimum 1 second)");
    }
    // Neither this check nor the one before returns, so empty input collects all three issues: it
    // lasts 0 s and its RMS is 0.
    if (samples.empty()) {
        result.issues.emplace_back("No audio data");
    }
    if (calculateRMS(samples) < 0.01F) {
        result.issues.emplace_back("Audio too quiet or silent");
        result.isValid = false;
        return result;
    }
    result.isValid = result.issues.empty();
    return result;
}

float AudioValidation::calculateRMS(std::span<float const> samples)
{
    if (samples.empty()) {
        return 0;
    }
    double sum = 0;
    for (auto const sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

bool AudioValidation::validateEmbedding(std::span<float const> embedding)
{
    if (embedding.empty()) {
        return false;
    }
    double sum = 0;
    for (auto const value : embedding) {
        // The length test alone would let an infinite value through, so each value is tested
        // before it is added.
        if (!std::isfinite(value)) {
            return false;
        }
        sum += static_cast<double>(value) * value;
    }
    // A length above 0.1 means a sum of squares above 0.01.
    return std::sqrt(sum) > 0.1;
}

} // namespace velquor
