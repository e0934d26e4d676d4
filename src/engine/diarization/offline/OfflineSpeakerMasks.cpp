/*
 * Decides which local speakers of a window have enough speech to embed, and gets an embedding for
 * each of those. runWindowStep lays the weights out per speaker, drops overlapped frames if
 * configured, picks a mask, fits it to the extractor's frame count with MaskResamplePlan, and then
 * runs the model or reuses an earlier embedding. The caller owns the cache and passes it in again
 * for later windows, which is how an embedding carries over. Each slot yields one report, in slot
 * order, and a rejected slot's report has no accepted entry.
 */
#include "engine/diarization/offline/OfflineSpeakerMasks.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace velquor {
namespace {

using lumora::coreml::MLMultiArrayDataType;
using SteadyClock = std::chrono::steady_clock;

// A weight must be strictly above this to count as active, both when finding overlap and when
// trimming a segment's ends.
constexpr float activeWeight = 0.001f;

double secondsBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

float sum(std::span<float const> values)
{
    float total = 0;
    for (float value : values)
        total += value;
    return total;
}

float dot(std::span<float const> a, std::span<float const> b)
{
    float total = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        total += a[i] * b[i];
    return total;
}

// Compares masks by cosine, so their overall scale does not matter. Masks of different length
// match only if the threshold is zero or less, and a mask of zeros has similarity 0. A similarity
// equal to the threshold is enough.
bool similarEnough(std::vector<float> const& chosen, std::vector<float> const& cached, float threshold)
{
    if (chosen.size() != cached.size())
        return threshold <= 0;
    float const denominator = std::sqrt(dot(chosen, chosen)) * std::sqrt(dot(cached, cached));
    float const similarity = denominator > 0 ? dot(chosen, cached) / denominator : 0.0f;
    return !(similarity < threshold);
}

} // namespace

// Prepares linear interpolation between frame centres, so it can be applied to several masks
// without recomputing. Both counts must be positive. Going from 4 frames to 2, the targets fall at
// source positions 0.5 and 2.5, so they average frames 0 and 1, and frames 2 and 3.
MaskResamplePlan::MaskResamplePlan(std::int64_t sourceCount, std::int64_t targetCount)
    : targetCount_(targetCount)
{
    float const scale = static_cast<float>(targetCount) / static_cast<float>(sourceCount);
    auto const last = static_cast<float>(sourceCount - 1);
    for (std::int64_t i = 0; i < targetCount; ++i) {
        float d = (static_cast<float>(i) + 0.5f) / scale - 0.5f;
        // Targets beyond the outer centres take the edge value. From 2 frames to 4, the positions
        // -0.25 and 1.25 become 0 and 1.
        d = d > 0 ? std::min(d, last) : 0.0f;
        auto const lower = static_cast<std::int64_t>(std::floor(d));
        auto const upper = std::min(lower + 1, sourceCount - 1);
        float const upperWeight = d - static_cast<float>(lower);
        lower_.push_back(lower);
        upper_.push_back(upper);
        upperWeights_.push_back(upperWeight);
        lowerWeights_.push_back(1.0f - upperWeight);
        largestUpper_ = std::max(largestUpper_, upper);
    }
}

// The mask must have the source count the plan was built for, as the stored indexes are used
// unchecked. An empty mask gives an empty result.
std::vector<float> MaskResamplePlan::apply(std::span<float const> mask) const
{
    if (mask.empty())
        return {};
    std::vector<float> resampled(static_cast<std::size_t>(targetCount_));
    for (std::size_t i = 0; i < resampled.size(); ++i)
        resampled[i] = mask[static_cast<std::size_t>(upper_[i])] * upperWeights_[i]
            + mask[static_cast<std::size_t>(lower_[i])] * lowerWeights_[i];
    return resampled;
}

// Rounds up and asks for at least one frame: 1 s at 0.3 s per frame needs 4, and a duration of 0
// still needs 1. It is a float because it is compared with sums of weights.
float minimumMaskFrames(double minSegmentDurationSeconds, double frameDuration)
{
    return static_cast<float>(std::max(std::ceil(minSegmentDurationSeconds / frameDuration), 1.0));
}

std::vector<SpeakerStepReport> runWindowStep(OfflineEmbeddingExtractor const& extractor,
    OfflineChunkBatchInfo const& window, std::shared_ptr<lumora::coreml::MLMultiArray> const& features,
    std::map<std::int64_t, CachedSpeakerEmbedding>& cache)
{
    auto const frames = static_cast<std::int64_t>(window.speakerWeights.size());
    // The first frame sets the slot count for the window; later rows are cut or padded with zeros
    // to match.
    auto const slots = frames > 0 ? static_cast<std::int64_t>(window.speakerWeights.front().size()) : 0;
    if (frames == 0 || slots == 0)
        return {};
    auto const& settings = extractor.config().embedding;
    float const minFrames = minimumMaskFrames(settings.minSegmentDurationSeconds, window.frameDuration);
    std::vector<bool> overlapped;
    // Marks frames where two or more slots are active; counting stops at the second. The marks are
    // shared by all slots below.
    if (settings.excludeOverlap) {
        overlapped.assign(static_cast<std::size_t>(frames), false);
        for (std::size_t f = 0; f < overlapped.size(); ++f) {
            int active = 0;
            for (float weight : window.speakerWeights[f])
                if (weight > activeWeight && ++active == 2) {
                    overlapped[f] = true;
                    break;
                }
        }
    }

    auto& pool = extractor.memoryOptimizer();
    auto const rowMajor
        = pool.getPooledBuffer("offline_embedding_row_major_" + std::to_string(frames) + "_" + std::to_string(slots),
            { frames, slots }, MLMultiArrayDataType::float32);
    auto* rows = static_cast<float*>(rowMajor->dataPointer());
    // The pooled array keeps values from earlier windows, so a short row would otherwise expose
    // them.
    std::fill_n(rows, frames * slots, 0.0f);
    for (std::int64_t f = 0; f < frames; ++f) {
        auto const& row = window.speakerWeights[static_cast<std::size_t>(f)];
        std::copy_n(
            row.begin(), std::min<std::int64_t>(slots, static_cast<std::int64_t>(row.size())), rows + f * slots);
    }
    auto const transposed
        = pool.getPooledBuffer("offline_embedding_transposed_" + std::to_string(slots) + "_" + std::to_string(frames),
            { slots, frames }, MLMultiArrayDataType::float32);
    auto* columns = static_cast<float*>(transposed->dataPointer());
    // Puts each slot's frames side by side, so a mask can be viewed in place. With 100 frames,
    // slot 1 at frame 2 sits at 102.
    for (std::int64_t f = 0; f < frames; ++f)
        for (std::int64_t s = 0; s < slots; ++s)
            columns[s * frames + f] = rows[f * slots + s];

    auto const weightFrames = extractor.weightFrameCount();
    // Built when the first slot needs it and then shared, since all slots of a window have the
    // same frame count.
    std::optional<MaskResamplePlan> plan;
    std::vector<SpeakerStepReport> reports;
    for (std::int64_t s = 0; s < slots; ++s) {
        SpeakerStepReport report;
        report.speakerIndex = s;
        auto const preparationStart = SteadyClock::now();
        // Moves the report away, so it has to be the last use of it on every path.
        auto const finish = [&] { reports.push_back(std::move(report)); };
        std::span<float const> const mask(columns + s * frames, static_cast<std::size_t>(frames));
        float const fullSum = sum(mask);
        if (!(fullSum > 0)) {
            report.maskPreparationSeconds = secondsBetween(preparationStart, SteadyClock::now());
            finish();
            continue;
        }
        std::vector<float> clean(mask.begin(), mask.end());
        if (settings.excludeOverlap)
            for (std::size_t f = 0; f < clean.size(); ++f)
                if (overlapped[f])
                    clean[f] = 0;
        float const cleanSum = sum(clean);
        // Drops a slot whose remaining speech is below a fifth of the window: with 500 frames, a
        // sum under 100. A speaker heard mostly in overlap is rejected here, before the fallback
        // below can restore those frames.
        if (0.2f * static_cast<float>(frames) > cleanSum) {
            report.maskPreparationSeconds = secondsBetween(preparationStart, SteadyClock::now());
            finish();
            continue;
        }
        std::vector<float> chosen;
        // Too little clean speech brings back the full mask, overlap included. This needs a
        // minimum above a fifth of the window: with 500 frames and a minimum of 150, a clean sum
        // of 120 passes the check above and falls back here.
        if (cleanSum < minFrames) {
            report.usedFallback = true;
            chosen.assign(mask.begin(), mask.end());
            report.active = fullSum;
        } else {
            chosen = std::move(clean);
            report.active = cleanSum;
        }
        auto const resampleStart = SteadyClock::now();
        report.maskPreparationSeconds = secondsBetween(preparationStart, resampleStart);

        std::vector<float> resampled;
        if (frames == weightFrames) {
            resampled = chosen;
        } else {
            if (!plan)
                plan.emplace(frames, weightFrames);
            resampled = plan->apply(chosen);
        }
        auto const resampleEnd = SteadyClock::now();
        report.resampleSeconds = secondsBetween(resampleStart, resampleEnd);
        // Shrinking a mask can skip its active frames. From 8 frames to 2, only frames 1, 2, 5 and
        // 6 are read, so speech on 3 and 4 alone vanishes and there is nothing to embed.
        if (!(sum(resampled) > 0)) {
            finish();
            continue;
        }

        auto const similarity = settings.skipStrategy;
        bool const caching = similarity.kind == OfflineDiarizerConfig::EmbeddingSkipStrategy::Kind::maskSimilarity;
        std::vector<float> embedding;
        if (caching) {
            auto cached = cache.find(s);
            // Compares the masks before resampling, slot by slot. A reuse leaves the cache entry
            // alone, so later windows are measured against the mask that produced the embedding
            // and small changes cannot add up unnoticed.
            if (cached != cache.end() && similarEnough(chosen, cached->second.mask, similarity.threshold)) {
                embedding = cached->second.embedding;
                report.reused = true;
            }
        }
        if (!report.reused) {
            embedding = extractor.runEmbeddingModel(features, extractor.makeWeightInput(resampled));
            report.embeddingSeconds = secondsBetween(resampleEnd, SteadyClock::now());
            if (caching)
                cache[s] = CachedSpeakerEmbedding { chosen, embedding };
        }

        // A mask that passed the checks above has a frame above the activity floor.
        std::int64_t start = 0;
        while (start + 1 < frames && !(chosen[static_cast<std::size_t>(start)] > activeWeight))
            ++start;
        std::int64_t end = frames - 1;
        while (end > start && !(chosen[static_cast<std::size_t>(end)] > activeWeight))
            --end;
        // The end frame is inclusive, so the end time uses the frame after it: at offset 5 s with
        // 0.02 s frames, frames 10 to 19 span 5.2 s to 5.4 s. Pauses between the first and last
        // active frame stay inside the span.
        report.accepted = OfflineEmbeddingPending { window.chunkIndex, s, start, end, std::move(chosen),
            window.chunkOffsetSeconds + window.frameDuration * static_cast<double>(start),
            window.chunkOffsetSeconds + window.frameDuration * static_cast<double>(end + 1), std::move(embedding) };
        finish();
    }
    return reports;
}

} // namespace velquor
