#pragma once

#include "engine/diarization/offline/OfflineDiarizerConfig.hpp"
#include "engine/diarization/offline/OfflineStageRecords.hpp"
#include "engine/diarization/offline/PLDATransform.hpp"
#include "engine/foundation/ANEMemoryOptimizer.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioSampleSource.hpp"
#include "platform/coreml/MLModel.hpp"
#include "runtime/ChunkStream.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// Turns one analysis window of audio and a per-frame speaker mask into one speaker embedding, through the FBANK
// front end and the speaker-embedding model, and carries the PLDA transform the embedding stage applies. Immutable
// once made; copies share the models and the pool.
class OfflineEmbeddingExtractor {
public:
    static constexpr char const* fbankInputName = "audio";
    static constexpr char const* fbankOutputName = "fbank_features";
    static constexpr char const* fbankFeatureName = "fbank_features";
    static constexpr char const* weightInputName = "weights";
    static constexpr char const* embeddingOutputName = "embedding";
    static constexpr std::int64_t defaultWeightFrames = 589;
    static constexpr std::int64_t maxModelBatch = 32;

    // Reads the models' input shapes and the batch limit. A model without one of the five features it needs is
    // logged at error level and refused with OfflineDiarizationError (processingFailed) carrying the same text.
    static OfflineEmbeddingExtractor create(std::shared_ptr<lumora::coreml::MLModel const> fbankModel,
        std::shared_ptr<lumora::coreml::MLModel const> embeddingModel, PLDATransform pldaTransform,
        OfflineDiarizerConfig config);

    // Shape rules over a model's feature description; a null description is one without a constraint.
    static std::int64_t lastDimension(lumora::coreml::MLFeatureDescription const* constraint, std::int64_t fallback);
    static std::int64_t shapeRank(lumora::coreml::MLFeatureDescription const* constraint);
    static std::vector<std::int64_t> preferredShape(
        lumora::coreml::MLFeatureDescription const* constraint, std::vector<std::int64_t> const& fallback);
    static std::vector<std::int64_t> reconcileShape(
        std::vector<std::int64_t> const& modelShape, std::vector<std::int64_t> const& fallback);

    // A zero-filled aligned input whose storage starts with the first min(count, its size) values.
    std::shared_ptr<lumora::coreml::MLMultiArray> makeAudioInput(float const* samples, std::int64_t count) const;
    std::shared_ptr<lumora::coreml::MLMultiArray> makeWeightInput(std::span<float const> weights) const;

    // One batch prediction of the FBANK model: one feature array per input, in order; none for no inputs.
    std::vector<std::shared_ptr<lumora::coreml::MLMultiArray>> runFbankBatch(
        std::vector<std::shared_ptr<lumora::coreml::MLMultiArray>> const& inputs) const;
    std::shared_ptr<lumora::coreml::MLMultiArray> runFbank(std::shared_ptr<lumora::coreml::MLMultiArray> input) const;
    std::vector<float> runEmbeddingModel(std::shared_ptr<lumora::coreml::MLMultiArray> features,
        std::shared_ptr<lumora::coreml::MLMultiArray> weights) const;

    // The embedding of [startSeconds, endSeconds) of `source`, its first window at most, every frame of the span
    // active. Throws processingFailed for a span without samples.
    std::vector<float> embedSpan(AudioSampleSource const& source, double startSeconds, double endSeconds) const;

    // Both models once on zero inputs.
    void warmUp() const;

    static void writeProfilingLine(std::string_view message);

    // The embedding stage: consumes the segmentation's chunks as they come, cuts each window's audio out of `source`,
    // and embeds and projects every local speaker with enough clean speech, the FBANK model and the PLDA transform
    // running in batches. Results in chunk order, then slot order. Any error (the stream's, the source's, a model's,
    // CancelledError) ends the run with nothing returned. `source` and `chunks` must outlive the task.
    lumora::Task<std::vector<TimedEmbedding>> extractEmbeddings(
        AudioSampleSource const& source, lumora::ChunkStream<SegmentationChunk> const& chunks) const;
    // The same over a finished segmentation of `audio`; `executor` resumes the stage between chunks.
    lumora::Task<std::vector<TimedEmbedding>> extractEmbeddings(
        std::vector<float> audio, SegmentationOutput const& segmentation, lumora::Executor& executor) const;

    std::shared_ptr<lumora::coreml::MLModel const> const& fbankModel() const { return fbankModel_; }
    std::shared_ptr<lumora::coreml::MLModel const> const& embeddingModel() const { return embeddingModel_; }
    PLDATransform const& pldaTransform() const { return pldaTransform_; }
    OfflineDiarizerConfig const& config() const { return config_; }
    std::vector<std::int64_t> const& fbankInputShape() const { return fbankInputShape_; }
    std::vector<std::int64_t> const& weightInputShape() const { return weightInputShape_; }
    std::int64_t audioSampleCount() const { return audioSampleCount_; }
    std::int64_t weightFrameCount() const { return weightFrameCount_; }
    std::int64_t modelBatchLimit() const { return modelBatchLimit_; }
    ANEMemoryOptimizer& memoryOptimizer() const { return *memoryOptimizer_; }

private:
    OfflineEmbeddingExtractor(std::shared_ptr<lumora::coreml::MLModel const> fbankModel,
        std::shared_ptr<lumora::coreml::MLModel const> embeddingModel, PLDATransform pldaTransform,
        OfflineDiarizerConfig config);

    std::shared_ptr<lumora::coreml::MLMultiArray> makeInput(
        std::vector<std::int64_t> const& shape, float const* values, std::int64_t count, std::int64_t limit) const;

    std::shared_ptr<lumora::coreml::MLModel const> fbankModel_;
    std::shared_ptr<lumora::coreml::MLModel const> embeddingModel_;
    PLDATransform pldaTransform_;
    OfflineDiarizerConfig config_;
    AppLogger logger_;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
    std::vector<std::int64_t> fbankInputShape_;
    std::vector<std::int64_t> weightInputShape_;
    std::int64_t audioSampleCount_ = 1;
    std::int64_t weightFrameCount_ = 1;
    std::int64_t modelBatchLimit_ = 1;
};

} // namespace velquor
