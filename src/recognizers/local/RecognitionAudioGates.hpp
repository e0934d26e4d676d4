#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumora {

// Tests that decide whether audio is worth a recogniser's time, and the gain that raises quiet audio before one hears
// it. Audio is 16-bit little-endian signed mono samples as bytes; a trailing odd byte is ignored. Pure; any thread.

// What the gates and the gain read from the audio, measured in one pass over it.
struct RecognitionAudioLevels {
    std::size_t sampleCount = 0;
    double rms = 0;
    int peak = 0; // the most negative sample counts as 32768
    std::optional<double> contrast; // speechContrastRatio's
    bool isQuiet() const; // isQuietAudio's rule
    bool isSilent() const; // isSilentAudio's rule
};

// The levels, with the contrast of 30 ms frames at `sampleRate` (none for a rate of 0).
RecognitionAudioLevels measureRecognitionAudio(std::span<std::uint8_t const> pcm16, int sampleRate);

// Under 2 bytes, or RMS below 16 with no sample beyond 64 in magnitude.
bool isQuietAudio(std::span<std::uint8_t const> pcm16);

// The loud frames' RMS over the quiet frames' (90th over 10th percentile of 30 ms frames); nothing under 10 frames.
std::optional<double> speechContrastRatio(std::span<std::uint8_t const> pcm16, int sampleRate);

// Quiet, or steady enough (contrast below 3) to hold no speech; too short for a contrast and not quiet: not silent.
bool isSilentAudio(std::span<std::uint8_t const> pcm16, int sampleRate);

// The samples scaled so that a peak of at most 8230 reaches -1 dBFS, with a gain of at most 4; audio whose peak is 0
// or above 8230 comes back unchanged. Same length as the input.
std::vector<std::uint8_t> normalizedRecognitionAudio(std::span<std::uint8_t const> pcm16);
// The same with the levels already measured on `pcm16`, so that the audio is not read again for its peak.
std::vector<std::uint8_t> normalizedRecognitionAudio(
    std::span<std::uint8_t const> pcm16, RecognitionAudioLevels const& levels);

// Each sample times `gain`, rounded half away from zero and clamped to the 16-bit range.
std::vector<std::uint8_t> applyRecognitionGain(std::span<std::uint8_t const> pcm16, double gain);

} // namespace lumora
