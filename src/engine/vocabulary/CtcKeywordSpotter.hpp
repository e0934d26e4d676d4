#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/vocabulary/CtcDPAlgorithm.hpp"
#include "engine/vocabulary/CtcModels.hpp"
#include "engine/vocabulary/CustomVocabularyContext.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velquor {

// Finds the terms of a custom vocabulary in CTC log-probabilities (one row per encoder frame) by aligning each term's
// CTC token ids with the rows. An immutable value: its operations may run at once on any number of threads and
// copies, which share the two models.
class CtcKeywordSpotter {
public:
    struct KeywordDetection {
        CustomVocabularyTerm term;
        float score = 0; // normalised: the path's sum over its non-wildcard tokens
        std::int64_t totalFrames = 0; // rows searched
        std::int64_t startFrame = 0; // inclusive
        std::int64_t endFrame = 0; // exclusive
        double startTime = 0; // seconds
        double endTime = 0; // seconds
    };

    struct SpotKeywordsResult {
        std::vector<KeywordDetection> detections;
        CtcDPAlgorithm::Rows logProbs;
        double frameDuration = 0; // seconds per frame
        std::int64_t totalFrames = 0;
    };

    // The best alignment of a keyword inside a frame window, frames counted from the first row of all.
    struct Alignment {
        std::int64_t startFrame = 0;
        std::int64_t endFrame = 0;
        float score = 0;
    };

    CtcKeywordSpotter(CtcModels models, std::int64_t blankId);

    // Every term in vocabulary order, each term's detections by start frame. A term shorter than the vocabulary's
    // minimum length, without usable ids, with more ids than rows or past CtcDPAlgorithm::maximumTableBytes is
    // skipped. The rows are read once for all terms.
    // Threshold: `minScore` lowered by 1 per token beyond 3, or -15 without it.
    SpotKeywordsResult spotKeywordsFromLogProbs(CtcDPAlgorithm::Rows logProbs, double frameDuration,
        CustomVocabularyContext const& customVocabulary, std::optional<float> minScore = std::nullopt) const;

    // The best alignment within [startFrame, endFrame) clipped to the rows; score -infinity when the window cannot
    // hold the keyword. No threshold.
    Alignment bestAlignment(CtcDPAlgorithm::Rows const& logProbs, std::span<std::int64_t const> keywordTokens,
        std::int64_t startFrame, std::int64_t endFrame) const;

    CtcModels const& models() const { return models_; }
    std::int64_t blankId() const { return blankId_; }

    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t maxModelSamples = 240000; // 15 s
    static constexpr std::int64_t chunkOverlapSamples = 32000; // 2 s
    static constexpr float temperature = 1.0f;
    static constexpr float blankBias = 0.0f;

private:
    AppLogger logger_;
    CtcModels models_;
    std::int64_t blankId_;
};

} // namespace velquor
