#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velquor {

// Tunes the whole-file diarization: the sliding-window segmentation, the embedding stage, the clustering (the
// agglomerative warm start and VBx), the post-processing of segments, the re-embedding of spans no cluster won, and
// the export of chunk embeddings. A plain value; a run validates it before any stage reads it.
struct OfflineDiarizerConfig {
    // Whether the embedding stage may reuse a speaker slot's previous embedding when its mask is similar (cosine at
    // or above `threshold`).
    struct EmbeddingSkipStrategy {
        enum class Kind { maskSimilarity, none };
        Kind kind = Kind::none;
        float threshold = 0; // only read for maskSimilarity

        static EmbeddingSkipStrategy maskSimilarity(float threshold) { return { Kind::maskSimilarity, threshold }; }
        static EmbeddingSkipStrategy none() { return {}; }
        friend bool operator==(EmbeddingSkipStrategy const&, EmbeddingSkipStrategy const&) = default;
    };

    struct Segmentation {
        double windowDurationSeconds = 10.0;
        std::int64_t sampleRate = 16000;
        double minDurationOn = 0.0;
        double minDurationOff = 0.0;
        double stepRatio = 0.2;
        float speechOnsetThreshold = 0.5F;
        float speechOffsetThreshold = 0.5F;

        static Segmentation community() { return {}; }
        friend bool operator==(Segmentation const&, Segmentation const&) = default;
    };

    struct Embedding {
        std::int64_t batchSize = 32;
        bool excludeOverlap = true;
        double minSegmentDurationSeconds = 1.0;
        EmbeddingSkipStrategy skipStrategy = EmbeddingSkipStrategy::none();

        static Embedding community() { return {}; }
        friend bool operator==(Embedding const&, Embedding const&) = default;
    };

    struct Clustering {
        double threshold = 0.6; // a cosine similarity
        double warmStartFa = 0.07;
        double warmStartFb = 0.8;
        std::optional<std::int64_t> minSpeakers;
        std::optional<std::int64_t> maxSpeakers;
        std::optional<std::int64_t> numSpeakers; // stands for both bounds when set

        static Clustering community() { return {}; }
        friend bool operator==(Clustering const&, Clustering const&) = default;
    };

    struct VBx {
        std::int64_t maxIterations = 20;
        double convergenceTolerance = 0.0001;

        static VBx community() { return {}; }
        friend bool operator==(VBx const&, VBx const&) = default;
    };

    struct PostProcessing {
        double minGapDurationSeconds = 0.1;
        bool exclusiveSegments = true;

        static PostProcessing community() { return {}; }
        friend bool operator==(PostProcessing const&, PostProcessing const&) = default;
    };

    struct ZeroVoteReembed {
        bool enabled = false;
        double minDurationSeconds = 0.4;

        static ZeroVoteReembed disabled() { return {}; }
        friend bool operator==(ZeroVoteReembed const&, ZeroVoteReembed const&) = default;
    };

    struct Export {
        std::optional<std::string> embeddingsPath; // none exports nothing

        static Export none() { return {}; }
        friend bool operator==(Export const&, Export const&) = default;
    };

    Segmentation segmentation = Segmentation::community();
    Embedding embedding = Embedding::community();
    Clustering clustering = Clustering::community();
    VBx vbx = VBx::community();
    PostProcessing postProcessing = PostProcessing::community();
    ZeroVoteReembed zeroVoteReembed = ZeroVoteReembed::disabled();
    Export export_ = Export::none();
    bool exposeChunkEmbeddings = false;

    friend bool operator==(OfflineDiarizerConfig const&, OfflineDiarizerConfig const&) = default;

    static OfflineDiarizerConfig defaults() { return {}; }

    // Every argument lands in the nested field its flat accessor forwards to; the speaker counts are unset, the
    // re-embedding disabled and the chunk embeddings not exposed.
    static OfflineDiarizerConfig flat(double clusteringThreshold, double fa, double fb, double windowDuration,
        std::int64_t sampleRate, double segmentationStepRatio, std::int64_t embeddingBatchSize,
        bool embeddingExcludeOverlap, EmbeddingSkipStrategy embeddingSkipStrategy, double minSegmentDuration,
        double minGapDuration, bool exclusiveSegments, float speechOnsetThreshold, float speechOffsetThreshold,
        double segmentationMinDurationOn, double segmentationMinDurationOff, std::int64_t maxVBxIterations,
        double convergenceTolerance, std::optional<std::string> embeddingExportPath);

    double clusteringThreshold() const { return clustering.threshold; }
    void setClusteringThreshold(double value) { clustering.threshold = value; }
    double Fa() const { return clustering.warmStartFa; }
    void setFa(double value) { clustering.warmStartFa = value; }
    double Fb() const { return clustering.warmStartFb; }
    void setFb(double value) { clustering.warmStartFb = value; }
    double windowDuration() const { return segmentation.windowDurationSeconds; }
    void setWindowDuration(double value) { segmentation.windowDurationSeconds = value; }
    std::int64_t sampleRate() const { return segmentation.sampleRate; }
    void setSampleRate(std::int64_t value) { segmentation.sampleRate = value; }
    double segmentationStepRatio() const { return segmentation.stepRatio; }
    void setSegmentationStepRatio(double value) { segmentation.stepRatio = value; }
    double segmentationMinDurationOn() const { return segmentation.minDurationOn; }
    void setSegmentationMinDurationOn(double value) { segmentation.minDurationOn = value; }
    double segmentationMinDurationOff() const { return segmentation.minDurationOff; }
    void setSegmentationMinDurationOff(double value) { segmentation.minDurationOff = value; }
    float speechOnsetThreshold() const { return segmentation.speechOnsetThreshold; }
    void setSpeechOnsetThreshold(float value) { segmentation.speechOnsetThreshold = value; }
    float speechOffsetThreshold() const { return segmentation.speechOffsetThreshold; }
    void setSpeechOffsetThreshold(float value) { segmentation.speechOffsetThreshold = value; }
    std::int64_t embeddingBatchSize() const { return embedding.batchSize; }
    void setEmbeddingBatchSize(std::int64_t value) { embedding.batchSize = value; }
    bool embeddingExcludeOverlap() const { return embedding.excludeOverlap; }
    void setEmbeddingExcludeOverlap(bool value) { embedding.excludeOverlap = value; }
    EmbeddingSkipStrategy embeddingSkipStrategy() const { return embedding.skipStrategy; }
    void setEmbeddingSkipStrategy(EmbeddingSkipStrategy value) { embedding.skipStrategy = value; }
    double minSegmentDuration() const { return embedding.minSegmentDurationSeconds; }
    void setMinSegmentDuration(double value) { embedding.minSegmentDurationSeconds = value; }
    std::int64_t maxVBxIterations() const { return vbx.maxIterations; }
    void setMaxVBxIterations(std::int64_t value) { vbx.maxIterations = value; }
    double convergenceTolerance() const { return vbx.convergenceTolerance; }
    void setConvergenceTolerance(double value) { vbx.convergenceTolerance = value; }
    double minGapDuration() const { return postProcessing.minGapDurationSeconds; }
    void setMinGapDuration(double value) { postProcessing.minGapDurationSeconds = value; }
    bool exclusiveSegments() const { return postProcessing.exclusiveSegments; }
    void setExclusiveSegments(bool value) { postProcessing.exclusiveSegments = value; }
    std::optional<std::string> const& embeddingExportPath() const { return export_.embeddingsPath; }
    void setEmbeddingExportPath(std::optional<std::string> value) { export_.embeddingsPath = std::move(value); }

    // Samples of one analysis window (the rate times the window, truncated) and between window starts (at least 1).
    // Both assume a validated configuration.
    std::int64_t samplesPerWindow() const;
    std::int64_t samplesPerStep() const;

    // Copies with bounds (and no exact count), or with an exact count (and no bounds); nothing is validated.
    OfflineDiarizerConfig withSpeakers(std::optional<std::int64_t> min, std::optional<std::int64_t> max) const;
    OfflineDiarizerConfig withSpeakers(std::int64_t exactly) const;

    // Throws OfflineDiarizationError (invalidConfiguration or invalidBatchSize) for the first rule broken; a NaN
    // breaks every rule it takes part in. Changes nothing.
    void validate() const;
};

} // namespace velquor
