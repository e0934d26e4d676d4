#pragma once

#include "engine/diarization/AudioValidationResult.hpp"
#include "engine/diarization/DiarizationResult.hpp"
#include "engine/diarization/DiarizerConfig.hpp"
#include "engine/diarization/DiarizerModels.hpp"
#include "engine/diarization/EmbeddingExtractor.hpp"
#include "engine/diarization/SegmentationProcessor.hpp"
#include "engine/diarization/Speaker.hpp"
#include "engine/diarization/SpeakerManager.hpp"
#include "engine/foundation/ANEMemoryOptimizer.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioSampleSource.hpp"
#include "runtime/Clock.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace velquor {

// The chunked diarizer of whole recordings: each chunk is segmented into three local speakers, one embedding per local
// speaker is assigned to a speaker of the database, and the frames of each assigned speaker become timed segments.
// Not synchronised: one call at a time. The speaker database grows with every call and survives cleanup().
class DiarizerManager {
public:
    static constexpr double frameStepSeconds = 0.016875; // 270 samples at 16 kHz
    static constexpr std::int64_t modelChunkSamples = 160000; // what both models take, whatever the chunk duration
    static constexpr std::int64_t modelSampleRate = 16000; // the only rate whose frame times the models give
    static constexpr float extractionActivityMinimum = 10.0F;

    using ProgressHandler = std::function<void(double fraction)>;

    // `clock` times the stages and dates the speaker database; it must outlive the manager.
    explicit DiarizerManager(DiarizerConfig config = DiarizerConfig::defaultConfig(),
        lumora::Clock const& clock = lumora::SystemClock::shared());

    bool isAvailable() const { return models_.has_value(); }
    std::optional<DiarizerModels> const& models() const { return models_; }
    std::shared_ptr<lumora::coreml::MLModel> segmentationModel() const;
    DiarizerConfig const& config() const { return config_; }
    SegmentationProcessor const& segmentationProcessor() const { return segmentationProcessor_; }

    // Replaces the models and the embedding extractor.
    void initialize(DiarizerModels models);
    // Releases the models; the extractor and the speaker database stay.
    void cleanup();

    AudioValidationResult validateAudio(std::span<float const> samples) const;
    bool validateEmbedding(std::span<float const> embedding) const;
    // Seeds the database, skipping identifiers already present and keeping permanent speakers.
    void initializeKnownSpeakers(std::vector<Speaker> const& speakers);

    // One embedding of the samples under a mask of every frame. Throws DiarizerError::notInitialized,
    // processingFailed when the segmentation output's frame count cannot be read, embeddingExtractionFailed, and the
    // extractor's errors.
    std::vector<float> extractSpeakerEmbedding(std::span<float const> samples);

    // Diarizes 16 kHz samples read one chunk at a time (a file-backed source gives back the pages it has read), every
    // time shifted by `atTime` seconds. Throws DiarizerError::notInitialized, processingFailed for another sample rate
    // or a chunk step of 0 (before any chunk), and the first error of a chunk, which drops the partial segments.
    DiarizationResult performCompleteDiarization(AudioSampleSource const& samples,
        std::int64_t sampleRate = modelSampleRate, double atTime = 0, ProgressHandler const& progressHandler = {});
    DiarizationResult performCompleteDiarization(std::span<float const> samples,
        std::int64_t sampleRate = modelSampleRate, double atTime = 0, ProgressHandler const& progressHandler = {});

    // Readable and writable by callers.
    std::shared_ptr<EmbeddingExtractor> embeddingExtractor;
    SpeakerManager speakerManager;

private:
    struct StageSeconds {
        double segmentation = 0;
        double embedding = 0;
        double clustering = 0;
    };

    std::vector<TimedSpeakerSegment> processChunk(std::span<float const> buffer, double offset, StageSeconds& seconds);
    std::vector<TimedSpeakerSegment> buildSegments(SegmentationProcessor::Segments const& segmentation,
        std::vector<std::vector<float>> const& embeddings, std::vector<std::string> const& speakerIds,
        std::vector<float> const& activities, double offset) const;
    double secondsSince(std::chrono::nanoseconds start) const;

    AppLogger logger_;
    DiarizerConfig config_;
    std::optional<DiarizerModels> models_;
    SegmentationProcessor segmentationProcessor_;
    ANEMemoryOptimizer memoryOptimizer_;
    lumora::Clock const* clock_;
};

} // namespace velquor
