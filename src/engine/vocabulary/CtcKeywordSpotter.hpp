#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/vocabulary/CtcDPAlgorithm.hpp"
#include "engine/vocabulary/CtcModels.hpp"
#include "engine/vocabulary/CustomVocabularyContext.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumora::coreml {
class MLFeatureProvider;
class MLMultiArray;
} // namespace lumora::coreml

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

    // Rows from audio: one per encoder frame that covers samples.
    struct CtcLogProbResult {
        CtcDPAlgorithm::Rows logProbs;
        double frameDuration = 0; // seconds per frame
        std::int64_t totalFrames = 0;
        std::int64_t audioSamplesUsed = 0;
    };

    CtcKeywordSpotter(CtcModels models, std::int64_t blankId);

    // 16 kHz mono samples through the mel and encoder models, 15 s per pass, longer audio in chunks 13 s apart whose
    // shared frames are averaged; then spotted as spotKeywordsFromLogProbs does, the rows handed back. Empty audio runs
    // no model. Throws ASRError::processingFailed for missing or misshapen outputs and the models' own errors; a
    // chunked pass stops at its first failing chunk and returns nothing of the others. The spotter must outlive the
    // task; calls may run at once.
    lumora::Task<SpotKeywordsResult> spotKeywordsWithLogProbs(std::vector<float> audioSamples,
        CustomVocabularyContext customVocabulary, std::optional<float> minScore = std::nullopt) const;

    // Log-softmax of every row (values divided by `temperature` first unless it is 1), then `blankBias` taken off
    // the blank's entry when not 0. A negative blank id takes no bias. NaN logits read as -infinity.
    static CtcDPAlgorithm::Rows applyLogSoftmax(
        CtcDPAlgorithm::Rows rawLogits, std::int64_t blankId, float temperature, float blankBias);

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
    lumora::Task<CtcLogProbResult> computeLogProbs(std::span<float const> audioSamples) const;
    lumora::Task<CtcLogProbResult> computeLogProbsChunked(std::span<float const> audioSamples) const;
    std::pair<std::shared_ptr<lumora::coreml::MLMultiArray>, std::int64_t> makeAudioInput(
        std::span<float const> audioSamples) const;
    std::shared_ptr<lumora::coreml::MLFeatureProvider> makeMelInput(
        std::shared_ptr<lumora::coreml::MLMultiArray> audio, std::int64_t validSampleCount) const;
    static std::shared_ptr<lumora::coreml::MLFeatureProvider> makeEncoderInput(
        std::shared_ptr<lumora::coreml::MLMultiArray> melFeatures, std::int64_t melLength);
    CtcDPAlgorithm::Rows extractLogProbs(
        lumora::coreml::MLFeatureProvider const& encoderOutput, float temperature, float blankBias) const;
    static CtcLogProbResult trimToValidFrames(CtcDPAlgorithm::Rows rows, std::int64_t validSampleCount);
    static std::vector<float> logSoftmax(std::vector<float> row, float temperature);

    AppLogger logger_;
    CtcModels models_;
    std::int64_t blankId_;
};

} // namespace velquor
