/*
 * Builds, copies and checks the settings of an offline diarization run. The sample counts are
 * derived on demand from rate, window and step ratio, so they follow any change to those fields.
 * The flat factory and the speaker-count copies accept any values; validate is the one place that
 * refuses them, and it has to run before the sample counts are used, because their conversions to
 * integers rely on its ranges.
 */
#include "engine/diarization/offline/OfflineDiarizerConfig.hpp"

#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "engine/foundation/NumberText.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace velquor {

OfflineDiarizerConfig OfflineDiarizerConfig::flat(double clusteringThreshold, double fa, double fb,
    double windowDuration, std::int64_t sampleRate, double segmentationStepRatio, std::int64_t embeddingBatchSize,
    bool embeddingExcludeOverlap, EmbeddingSkipStrategy embeddingSkipStrategy, double minSegmentDuration,
    double minGapDuration, bool exclusiveSegments, float speechOnsetThreshold, float speechOffsetThreshold,
    double segmentationMinDurationOn, double segmentationMinDurationOff, std::int64_t maxVBxIterations,
    double convergenceTolerance, std::optional<std::string> embeddingExportPath)
{
    OfflineDiarizerConfig config;
    // These lists fill the nested structs by position, so their order must match the member
    // declarations. Two neighbouring doubles put in the wrong order would still compile.
    config.segmentation = { windowDuration, sampleRate, segmentationMinDurationOn, segmentationMinDurationOff,
        segmentationStepRatio, speechOnsetThreshold, speechOffsetThreshold };
    config.embedding = { embeddingBatchSize, embeddingExcludeOverlap, minSegmentDuration, embeddingSkipStrategy };
    // The three empty values are minSpeakers, maxSpeakers and numSpeakers.
    config.clustering = { clusteringThreshold, fa, fb, std::nullopt, std::nullopt, std::nullopt };
    config.vbx = { maxVBxIterations, convergenceTolerance };
    config.postProcessing = { minGapDuration, exclusiveSegments };
    config.zeroVoteReembed = ZeroVoteReembed::disabled();
    config.export_ = { std::move(embeddingExportPath) };
    config.exposeChunkEmbeddings = false;
    return config;
}

std::int64_t OfflineDiarizerConfig::samplesPerWindow() const
{
    // With the defaults, 16000 samples per second times 10.0 seconds gives 160000. A fractional
    // sample is cut off.
    return static_cast<std::int64_t>(static_cast<double>(segmentation.sampleRate) * segmentation.windowDurationSeconds);
}

std::int64_t OfflineDiarizerConfig::samplesPerStep() const
{
    // With the defaults, 160000 times 0.2 gives 32000. A window of 1 sample would give 0.2, cut to
    // 0, and is raised to 1 so that the windows advance and callers can divide by the step.
    auto const step = static_cast<std::int64_t>(static_cast<double>(samplesPerWindow()) * segmentation.stepRatio);
    return step < 1 ? 1 : step;
}

OfflineDiarizerConfig OfflineDiarizerConfig::withSpeakers(
    std::optional<std::int64_t> min, std::optional<std::int64_t> max) const
{
    auto copy = *this;
    copy.clustering.minSpeakers = min;
    copy.clustering.maxSpeakers = max;
    // An exact count stands for both bounds, so one left over from the original would override the
    // new bounds.
    copy.clustering.numSpeakers = std::nullopt;
    return copy;
}

OfflineDiarizerConfig OfflineDiarizerConfig::withSpeakers(std::int64_t exactly) const
{
    auto copy = *this;
    copy.clustering.minSpeakers = std::nullopt;
    copy.clustering.maxSpeakers = std::nullopt;
    copy.clustering.numSpeakers = exactly;
    return copy;
}

void OfflineDiarizerConfig::validate() const
{
    using Error = OfflineDiarizationError;
    auto const& threshold = clustering.threshold;
    // Each rule is written as the negation of what is allowed. Comparisons with a NaN are false,
    // so the negation turns true and the value is refused; writing the test as threshold <= 0 ||
    // threshold > limit would let a NaN through.
    if (!(threshold > 0 && threshold <= 1.4142135623730951)) {
        throw Error::invalidConfiguration(
            "clustering.threshold must be within (0, sqrt(2)], got " + shortestDoubleText(threshold));
    }
    if (!(clustering.warmStartFa > 0 && clustering.warmStartFb > 0)) {
        throw Error::invalidConfiguration("clustering warm-start Fa/Fb must be positive (Fa="
            + shortestDoubleText(clustering.warmStartFa) + ", Fb=" + shortestDoubleText(clustering.warmStartFb) + ")");
    }
    if (!(segmentation.windowDurationSeconds > 0)) {
        throw Error::invalidConfiguration("segmentation.windowDurationSeconds must be positive, got "
            + shortestDoubleText(segmentation.windowDurationSeconds));
    }
    if (!(segmentation.sampleRate >= 1)) {
        throw Error::invalidConfiguration("sampleRate must be positive");
    }
    if (!(segmentation.stepRatio > 0 && segmentation.stepRatio <= 1)) {
        throw Error::invalidConfiguration(
            "segmentation.stepRatio must be within (0, 1], got " + shortestDoubleText(segmentation.stepRatio));
    }
    // The window's sample count must be a finite Int that the stages can index and hand to the models.
    auto const windowSamples = static_cast<double>(segmentation.sampleRate) * segmentation.windowDurationSeconds;
    // The product is cut to an integer later, so anything below 2147483648 still fits:
    // 2147483647.5 becomes 2147483647. An infinite product fails the upper bound, and one below 1
    // would leave a window with no samples.
    if (!(windowSamples >= 1 && windowSamples < static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1)) {
        throw Error::invalidConfiguration(
            "segmentation window must hold 1 to 2147483647 samples, got " + shortestDoubleText(windowSamples));
    }
    // Both batch limits, 1 and 32, report invalidBatchSize rather than invalidConfiguration, so
    // callers can tell them apart by kind.
    if (!(embedding.batchSize >= 1)) {
        throw Error::invalidBatchSize("embeddingBatchSize must be > 0");
    }
    if (!(embedding.batchSize <= 32)) {
        throw Error::invalidBatchSize("embeddingBatchSize must be <= 32 to fit PLDA batch limits");
    }
    if (!(vbx.maxIterations >= 1)) {
        throw Error::invalidConfiguration("maxVBxIterations must be > 0, got " + std::to_string(vbx.maxIterations));
    }
    if (!(vbx.convergenceTolerance > 0)) {
        throw Error::invalidConfiguration("convergenceTolerance must be positive");
    }
    // Zero is allowed for this and the other minimum durations below, unlike the window duration,
    // which has to be positive.
    if (!(embedding.minSegmentDurationSeconds >= 0)) {
        throw Error::invalidConfiguration("embedding.minSegmentDuration must be >= 0");
    }
    if (!(postProcessing.minGapDurationSeconds >= 0)) {
        throw Error::invalidConfiguration("minGapDuration must be >= 0");
    }
    if (!(zeroVoteReembed.minDurationSeconds >= 0)) {
        throw Error::invalidConfiguration("zeroVoteReembed.minDurationSeconds must be >= 0, got "
            + shortestDoubleText(zeroVoteReembed.minDurationSeconds));
    }
    if (!(segmentation.minDurationOn >= 0)) {
        throw Error::invalidConfiguration("segmentation.minDurationOn must be >= 0");
    }
    if (!(segmentation.minDurationOff >= 0)) {
        throw Error::invalidConfiguration("segmentation.minDurationOff must be >= 0");
    }
    auto const onset = segmentation.speechOnsetThreshold;
    if (!(onset >= 0 && onset <= 1)) {
        throw Error::invalidConfiguration(
            "speechOnsetThreshold must be within [0, 1], got " + shortestFloatText(onset));
    }
    auto const offset = segmentation.speechOffsetThreshold;
    // Relies on onset having passed its own check above, which keeps offset at or below 1 as well.
    // With an onset of 0.5, an offset of 0.5 passes and 0.6 is refused.
    if (!(offset >= 0 && offset <= onset)) {
        throw Error::invalidConfiguration(
            "speechOffsetThreshold must be within [0, speechOnsetThreshold], got " + shortestFloatText(offset));
    }
}

} // namespace velquor
