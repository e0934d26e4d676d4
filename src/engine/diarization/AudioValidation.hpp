#pragma once

#include "engine/diarization/AudioValidationResult.hpp"

#include <span>
#include <vector>

namespace velquor {

// Plain checks on samples (16 kHz assumed) and on speaker embeddings. Pure; any thread.
struct AudioValidation {
    // Issues in order: "Audio too short (minimum 1 second)", "No audio data", "Audio too quiet or silent".
    static AudioValidationResult validateAudio(std::span<float const> samples);
    // 0 for no samples.
    static float calculateRMS(std::span<float const> samples);
    // Non-empty, every value finite, and a Euclidean length above 0.1.
    static bool validateEmbedding(std::span<float const> embedding);
};

} // namespace velquor
