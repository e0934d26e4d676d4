#pragma once

#include "engine/asr/ASRPerformanceMetrics.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velquor {

// One emitted token: its text as the vocabulary spells it, its id, and where it lies in the audio.
struct TokenTiming {
    std::string token;
    std::int64_t tokenId = 0;
    double startTime = 0; // seconds from the start of the audio
    double endTime = 0; // seconds
    float confidence = 0;

    friend bool operator==(TokenTiming const&, TokenTiming const&) = default;
};

// The outcome of one transcription. A plain value.
struct ASRResult {
    std::string text;
    float confidence = 0;
    double duration = 0; // seconds of audio
    double processingTime = 0; // seconds
    std::optional<std::vector<TokenTiming>> tokenTimings; // in emission order
    std::optional<ASRPerformanceMetrics> performanceMetrics;
    std::optional<std::vector<std::string>> ctcDetectedTerms; // vocabulary terms keyword spotting found
    std::optional<std::vector<std::string>> ctcAppliedTerms; // vocabulary terms rescoring wrote into the text

    // Real-time factor: duration over processing time, both narrowed to float first; nothing is clamped.
    float rtfx() const;

    // A copy with a new text and term lists; the token timings still describe the text before.
    ASRResult withRescoring(std::string newText, std::optional<std::vector<std::string>> detected,
        std::optional<std::vector<std::string>> applied) const;

    friend bool operator==(ASRResult const&, ASRResult const&) = default;
};

// Keys are the field names. Optional fields are written only when present and read as absent when missing or null;
// the others are required (nlohmann::json's error when missing or mistyped).
void to_json(nlohmann::json& json, TokenTiming const& timing);
void from_json(nlohmann::json const& json, TokenTiming& timing);
void to_json(nlohmann::json& json, ASRResult const& result);
void from_json(nlohmann::json const& json, ASRResult& result);

} // namespace velquor
