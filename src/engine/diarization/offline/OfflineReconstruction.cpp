/*
 * Turns per-chunk speaker weights and cluster assignments into a timeline of labelled speaker
 * segments. Reconstruction lays all chunks over one frame grid, decides how many speakers each
 * grid frame holds and which clusters fill those places, then joins consecutive active frames into
 * runs. Frames with one speaker but no cluster evidence may first be reassigned through a
 * caller-supplied embedding callback. The runs then pass through merging, a minimum-length filter
 * and, if configured, overlap removal, in that order, because each step relies on the start-sorted
 * output of the one before. A separate step averages segment embeddings into one vector per
 * speaker label.
 */
#include "engine/diarization/offline/OfflineReconstruction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <set>

namespace velquor {
namespace {

// One open speaker run.
struct Accumulator {
    // Times are in seconds and end is exclusive: frames 3 to 5 of 0.02 s give start 0.06 and end
    // 0.12.
    double start = 0;
    double end = 0;
    // Sum of the cluster's per-frame average scores; divided by frameCount it becomes the
    // segment's quality.
    double scoreSum = 0;
    std::int64_t frameCount = 0;
};

// Frames past this make the grid's tables unreasonably large for any recording (2^31 frames of 17 ms is over a year).
constexpr double largestFrameGrid = 2147483648.0;

float clampedRunQuality(double quality) { return static_cast<float>(std::clamp(quality, 0.0, 1.0)); }

// Mean frame score, limited to 0..1. The frameCount test keeps an empty run from dividing by zero.
float runQuality(Accumulator const& run)
{
    return clampedRunQuality(run.frameCount > 0 ? run.scoreSum / static_cast<double>(run.frameCount) : run.scoreSum);
}

// Without centroids the embedding is empty; an index outside the list gives zeros of the first
// centroid's length, so segments of one result keep a common embedding size.
std::vector<float> segmentCentroid(std::vector<std::vector<double>> const& centroids, std::int64_t cluster)
{
    if (centroids.empty()) {
        return {};
    }
    if (cluster < 0 || static_cast<std::size_t>(cluster) >= centroids.size()) {
        return std::vector<float>(centroids.front().size(), 0.0F);
    }
    auto const& centroid = centroids[static_cast<std::size_t>(cluster)];
    return { centroid.begin(), centroid.end() };
}

// Labels count from one, so cluster 0 becomes "S1". Times narrow from double to float here, and
// the later merge and filter steps work on the float values.
TimedSpeakerSegment clusterSegment(
    std::vector<std::vector<double>> const& centroids, std::int64_t cluster, double start, double end, float quality)
{
    return { "S" + std::to_string(cluster + 1), segmentCentroid(centroids, cluster), static_cast<float>(start),
        static_cast<float>(end), quality };
}

// The sort is stable, so segments with equal starts keep the order in which they were produced.
void sortSegmentsByStart(std::vector<TimedSpeakerSegment>& segments)
{
    std::stable_sort(segments.begin(), segments.end(),
        [](auto const& a, auto const& b) { return a.startTimeSeconds < b.startTimeSeconds; });
}

// Ties to even, whatever rounding mode the caller left set.
double speakerCountRounded(double value)
{
    // nearbyint obeys the thread's current rounding mode, so the mode is set for this one call and
    // then put back. A mean of 0.5 speakers gives 0, and 1.5 gives 2.
    auto const mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    double const rounded = std::nearbyint(value);
    std::fesetround(mode);
    return rounded;
}

// Gives text such as "{0: 120, 1: 340}", speaker count first, then frames. A size above 1 means an
// entry already follows the brace, so a comma is due.
std::string speakerCountHistogramText(std::map<std::int64_t, std::int64_t> const& histogram)
{
    std::string text = "{";
    for (auto const& [count, frames] : histogram) {
        text += (text.size() > 1 ? ", " : "") + std::to_string(count) + ": " + std::to_string(frames);
    }
    return text + "}";
}

} // namespace

// Returns an empty list when there are no chunks or frames, when the frame duration is not
// positive, or when the grid would be infinite or too large. Missing offsets, weights or
// assignments for a chunk are tolerated one by one below.
std::vector<TimedSpeakerSegment> OfflineReconstruction::reconstruct(SegmentationOutput const& segmentation,
    ChunkAssignments const& chunkAssignments, std::vector<std::vector<double>> const& centroids,
    Reembed const& reembed) const
{
    double const frameDuration = segmentation.frameDuration;
    if (segmentation.numChunks <= 0 || segmentation.numFrames <= 0 || !(frameDuration > 0)) {
        return {};
    }
    auto const chunkCount = static_cast<std::size_t>(segmentation.numChunks);
    // A chunk without a recorded offset is placed as if windows followed each other without
    // overlap: chunk 3 with 10 s windows starts at 30 s.
    auto const offsetOf = [&](std::size_t chunk) {
        return chunk < segmentation.chunkOffsets.size()
            ? segmentation.chunkOffsets[chunk]
            : static_cast<double>(chunk) * config.segmentation.windowDurationSeconds;
    };
    double const span = static_cast<double>(segmentation.numFrames) * frameDuration;
    double total = 0;
    for (std::size_t chunk = 0; chunk < chunkCount; ++chunk) {
        // With the running total as first argument, std::max ignores a NaN offset. An infinite one
        // gets through and is caught by the isfinite test.
        total = std::max(total, offsetOf(chunk) + span);
    }
    double const grid = std::ceil(total / frameDuration);
    if (!std::isfinite(grid) || grid > largestFrameGrid) {
        return {};
    }
    auto const frames = static_cast<std::size_t>(std::max(grid, 1.0));
    // At least one column exists even without centroids, so assignments to cluster 0 still count
    // and yield "S1" segments with an empty embedding.
    std::size_t const clusters = std::max<std::size_t>(centroids.size(), 1);

    std::vector<std::vector<double>> scoreSums(frames, std::vector<double>(clusters, 0.0));
    std::vector<std::vector<double>> votes(frames, std::vector<double>(clusters, 0.0));
    std::vector<double> countSums(frames, 0.0);
    std::vector<double> coverage(frames, 0.0);
    std::vector<double> strongest(clusters, 0.0);
    for (std::size_t chunk = 0; chunk < chunkCount; ++chunk) {
        if (chunk >= segmentation.speakerWeights.size() || segmentation.speakerWeights[chunk].empty()) {
            continue;
        }
        auto const& weights = segmentation.speakerWeights[chunk];
        // A chunk without assignments gets -2 for each speaker. Negative indexes match no cluster,
        // but the chunk's weights still add to the speaker count, which is one way a frame ends up
        // with a speaker and no votes.
        auto const assignments = chunk < chunkAssignments.size()
            ? chunkAssignments[chunk]
            : std::vector<std::int64_t>(
                static_cast<std::size_t>(std::max<std::int64_t>(segmentation.numSpeakers, 0)), -2);
        double const offset = offsetOf(chunk);
        for (std::size_t t = 0; t < weights.size(); ++t) {
            // Maps a chunk frame to the nearest grid frame: frame 10 at 0.02 s with offset 1.0
            // lands on 60. The clamp below puts positions outside the grid on its first or last
            // frame, and NaN must be skipped before the conversion to an index.
            double const position = std::round((static_cast<double>(t) * frameDuration + offset) / frameDuration);
            if (std::isnan(position)) {
                continue;
            }
            auto const g = static_cast<std::size_t>(std::clamp(position, 0.0, static_cast<double>(frames - 1)));
            auto const& frame = weights[t];
            // Several local speakers of one chunk may share a cluster. Only the strongest counts,
            // so weights 0.9 and 0.4 on the same cluster add 0.9 and a single vote, not 1.3 and
            // two.
            std::fill(strongest.begin(), strongest.end(), 0.0);
            for (std::size_t k = 0; k < assignments.size() && k < frame.size(); ++k) {
                auto const cluster = assignments[k];
                if (cluster >= 0 && static_cast<std::size_t>(cluster) < clusters) {
                    auto const weight = static_cast<double>(frame[k]);
                    auto& kept = strongest[static_cast<std::size_t>(cluster)];
                    kept = weight > kept ? weight : kept;
                }
            }
            // The count sums all local weights, assigned or not, so how many people speak is
            // settled independently of the clustering.
            for (float const weight : frame) {
                countSums[g] += static_cast<double>(weight);
            }
            coverage[g] += 1;
            for (std::size_t cluster = 0; cluster < clusters; ++cluster) {
                if (strongest[cluster] > 0) {
                    scoreSums[g][cluster] += strongest[cluster];
                    votes[g][cluster] += 1;
                }
            }
        }
    }

    // Averages only feed segment quality. Which cluster wins a frame is decided on the raw sums
    // further down.
    std::vector<std::vector<double>> averages(frames, std::vector<double>(clusters, 0.0));
    for (std::size_t g = 0; g < frames; ++g) {
        for (std::size_t cluster = 0; cluster < clusters; ++cluster) {
            averages[g][cluster] = votes[g][cluster] == 0 ? 0.0 : scoreSums[g][cluster] / votes[g][cluster];
        }
    }

    // A frame cannot hold more speakers than the segmentation tells apart or than there are
    // clusters to rank: 3 speakers and 2 clusters give a cap of 2.
    auto const cap
        = static_cast<double>(std::min<std::int64_t>(segmentation.numSpeakers, static_cast<std::int64_t>(clusters)));
    std::vector<std::int64_t> speakerCounts(frames, 0);
    std::map<std::int64_t, std::int64_t> histogram;
    for (std::size_t g = 0; g < frames; ++g) {
        // A grid frame that no chunk reached keeps count 0 and stays out of the histogram;
        // dividing by its coverage would give NaN.
        if (!(coverage[g] > 0)) {
            continue;
        }
        // Mean number of speakers over the chunk frames that landed here: sums of 1.8 and 1.0 from
        // two of them give 1.4, so 1 speaker.
        double const rounded = speakerCountRounded(countSums[g] / coverage[g]);
        // A NaN weight makes no speaker, never a conversion.
        auto const n
            = std::isnan(rounded) ? 0 : static_cast<std::int64_t>(std::clamp(rounded, 0.0, std::max(cap, 0.0)));
        speakerCounts[g] = n;
        ++histogram[n];
    }
    if (!histogram.empty()) {
        logger.debug("Speaker-count histogram " + speakerCountHistogramText(histogram));
    }

    std::vector<std::vector<std::int64_t>> activeClusters(frames);
    std::vector<std::pair<std::int64_t, double>> ranked(clusters);
    for (std::size_t g = 0; g < frames; ++g) {
        auto const n = static_cast<std::size_t>(speakerCounts[g]);
        if (n == 0) {
            continue;
        }
        // The table is refilled for each frame because the sort below reorders it in place.
        for (std::size_t cluster = 0; cluster < clusters; ++cluster) {
            ranked[cluster] = { static_cast<std::int64_t>(cluster), scoreSums[g][cluster] };
        }
        // Ranking by sum favours clusters heard in more chunks: 0.5 + 0.5 beats a single 0.9. Ties
        // keep ascending cluster order, so a frame without any votes falls to cluster 0.
        std::stable_sort(
            ranked.begin(), ranked.end(), [](auto const& a, auto const& b) { return a.second > b.second; });
        for (std::size_t place = 0; place < std::min(n, clusters); ++place) {
            activeClusters[g].push_back(ranked[place].first);
        }
    }

    // Must run after the ranking, whose tie-break choice it replaces, and before the runs are
    // built from activeClusters.
    if (config.zeroVoteReembed.enabled && !centroids.empty() && reembed) {
        applyZeroVoteReembedding(activeClusters, speakerCounts, scoreSums, centroids, reembed, frameDuration);
    }

    // Ascending cluster order, so segments of equal start come out the same on every run.
    std::map<std::int64_t, Accumulator> open;
    std::vector<TimedSpeakerSegment> segments;
    for (std::size_t g = 0; g < frames; ++g) {
        double const start = static_cast<double>(g) * frameDuration;
        double const end = frameDuration + static_cast<double>(g) * frameDuration;
        std::set<std::int64_t> const active(activeClusters[g].begin(), activeClusters[g].end());
        // Runs whose cluster is inactive in this frame are closed before active ones are extended.
        // They end at this frame's start, which is the end of their last active frame; erase
        // returns the next iterator, so the loop advances only by hand when a run stays open.
        for (auto run = open.begin(); run != open.end();) {
            if (active.contains(run->first)) {
                ++run;
                continue;
            }
            if (run->second.start < start) {
                segments.push_back(
                    clusterSegment(centroids, run->first, run->second.start, start, runQuality(run->second)));
            }
            run = open.erase(run);
        }
        for (auto const cluster : activeClusters[g]) {
            double const score
                = static_cast<std::size_t>(cluster) < clusters ? averages[g][static_cast<std::size_t>(cluster)] : 0.0;
            // try_emplace leaves an existing run untouched, so its start survives and only end,
            // score and count move on.
            auto [run, added] = open.try_emplace(cluster, Accumulator { start, end, score, 1 });
            if (!added) {
                run->second.end = end;
                run->second.scoreSum += score;
                ++run->second.frameCount;
            }
        }
    }
    // Runs that last until the final grid frame have no later frame to close them, so they are
    // flushed here.
    for (auto const& [cluster, run] : open) {
        if (run.end > run.start) {
            segments.push_back(clusterSegment(centroids, cluster, run.start, run.end, runQuality(run)));
        }
    }

    // The larger of the two settings decides which pauses of one speaker are bridged: 0.1 and 0.5
    // bridge gaps up to 0.5 s.
    double const maxGap = std::max(config.segmentation.minDurationOff, config.postProcessing.minGapDurationSeconds);
    return postProcess(mergeAdjacentSegments(std::move(segments), maxGap));
}

// Asks the callback for an embedding of each long enough zero-vote span and gives the whole span
// to the nearest centroid. Scores are not updated, so these frames add 0 to their run's quality:
// 100 frames at 0.8 joined by 100 reassigned ones average 0.4.
void OfflineReconstruction::applyZeroVoteReembedding(std::vector<std::vector<std::int64_t>>& activeClusters,
    std::vector<std::int64_t> const& speakerCounts, std::vector<std::vector<double>> const& scoreSums,
    std::vector<std::vector<double>> const& centroids, Reembed const& reembed, double frameDuration) const
{
    auto const spans
        = zeroVoteSpans(speakerCounts, scoreSums, frameDuration, config.zeroVoteReembed.minDurationSeconds);
    for (auto const& [first, end] : spans) {
        double const startSeconds = static_cast<double>(first) * frameDuration;
        double const endSeconds = static_cast<double>(end) * frameDuration;
        auto const stretch = "Zero-vote re-embed [" + fmt::format("{:.2f}", startSeconds) + "s\u2013"
            + fmt::format("{:.2f}", endSeconds) + "s]: ";
        std::optional<std::pair<std::int64_t, std::vector<double>>> best;
        if (auto const embedding = reembed(startSeconds, endSeconds)) {
            best = bestCentroidByCosine(std::vector<double>(embedding->begin(), embedding->end()), centroids);
        }
        // Covers both a callback without a result and an embedding that cannot be compared with
        // the centroids. The span keeps its ranked cluster and the loop goes on.
        if (!best) {
            logger.warning(stretch + "embedding failed; keeping tie-break assignment");
            continue;
        }
        for (auto frame = first; frame < end && static_cast<std::size_t>(frame) < activeClusters.size(); ++frame) {
            // Replacing the whole list with one cluster fits the frame, since zero-vote spans only
            // contain frames with a speaker count of 1.
            activeClusters[static_cast<std::size_t>(frame)] = { best->first };
        }
        std::string cosines;
        for (auto const cosine : best->second) {
            cosines += (cosines.empty() ? "" : ", ") + fmt::format("{:.3f}", cosine);
        }
        logger.info(stretch + "assigned S" + std::to_string(best->first + 1) + " (cosines [" + cosines + "])");
    }
}

// Returns half-open frame ranges where one speaker was counted but every cluster sum is zero. With
// 0.02 s frames and a 0.5 s minimum, such frames 10 to 59 give {10, 60}, which is 1.0 s; a run of
// 10 frames is left out.
std::vector<std::pair<std::int64_t, std::int64_t>> OfflineReconstruction::zeroVoteSpans(
    std::vector<std::int64_t> const& speakerCounts, std::vector<std::vector<double>> const& scoreSums,
    double frameDuration, double minDuration)
{
    if (!(frameDuration > 0)) {
        return {};
    }
    auto const frames = static_cast<std::int64_t>(std::min(speakerCounts.size(), scoreSums.size()));
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    auto const keep = [&](std::int64_t first, std::int64_t end) {
        if (static_cast<double>(end - first) * frameDuration >= minDuration) {
            spans.emplace_back(first, end);
        }
    };
    std::optional<std::int64_t> runStart;
    for (std::int64_t g = 0; g < frames; ++g) {
        auto const& scores = scoreSums[static_cast<std::size_t>(g)];
        bool const zeroVote = speakerCounts[static_cast<std::size_t>(g)] == 1
            && std::all_of(scores.begin(), scores.end(), [](double score) { return score == 0.0; });
        if (zeroVote && !runStart) {
            runStart = g;
        } else if (!zeroVote && runStart) {
            keep(*runStart, g);
            runStart.reset();
        }
    }
    // A run reaching the last frame has no following frame to end it.
    if (runStart) {
        keep(*runStart, frames);
    }
    return spans;
}

// Returns the index of the most similar centroid together with the cosines to all of them, in
// centroid order. Any input that cannot be compared rejects the whole lookup rather than just one
// centroid.
std::optional<std::pair<std::int64_t, std::vector<double>>> OfflineReconstruction::bestCentroidByCosine(
    std::vector<double> const& embedding, std::vector<std::vector<double>> const& centroids)
{
    if (embedding.empty() || centroids.empty()
        || !std::all_of(embedding.begin(), embedding.end(), [](double value) { return std::isfinite(value); })) {
        return std::nullopt;
    }
    double embeddingSquares = 0;
    for (double const value : embedding) {
        embeddingSquares += value * value;
    }
    std::vector<double> cosines;
    std::int64_t best = 0;
    double bestCosine = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < centroids.size(); ++k) {
        auto const& centroid = centroids[k];
        if (centroid.size() != embedding.size()) {
            return std::nullopt;
        }
        double products = 0;
        double centroidSquares = 0;
        for (std::size_t i = 0; i < embedding.size(); ++i) {
            products += embedding[i] * centroid[i];
            centroidSquares += centroid[i] * centroid[i];
        }
        double const cosine = products / std::sqrt(embeddingSquares * centroidSquares);
        // A zero-length vector makes the division 0/0, so a single all-zero centroid or a zero
        // embedding ends in nullopt here.
        if (!std::isfinite(cosine)) {
            return std::nullopt;
        }
        cosines.push_back(cosine);
        // The strict comparison lets the lower index win a tie.
        if (cosine > bestCosine) {
            bestCosine = cosine;
            best = static_cast<std::int64_t>(k);
        }
    }
    return std::pair { best, std::move(cosines) };
}

// Joins only neighbours in start order. A segment of another speaker between two of the same
// speaker keeps them apart, however small the gap. Overlapping neighbours have a negative gap and
// are joined when maxGap is at least zero.
std::vector<TimedSpeakerSegment> OfflineReconstruction::mergeAdjacentSegments(
    std::vector<TimedSpeakerSegment> segments, double maxGap)
{
    if (segments.empty()) {
        return segments;
    }
    sortSegmentsByStart(segments);
    std::vector<TimedSpeakerSegment> merged;
    auto current = segments.front();
    for (std::size_t i = 1; i < segments.size(); ++i) {
        auto const& next = segments[i];
        double const gap = static_cast<double>(next.startTimeSeconds) - static_cast<double>(current.endTimeSeconds);
        // The negated comparison also keeps segments apart when the gap is NaN.
        if (next.speakerId != current.speakerId || !(maxGap >= gap)) {
            merged.push_back(std::move(current));
            current = next;
            continue;
        }
        auto const d1 = static_cast<double>(current.endTimeSeconds - current.startTimeSeconds);
        auto const d2 = static_cast<double>(next.endTimeSeconds - next.startTimeSeconds);
        auto const q1 = static_cast<double>(current.qualityScore);
        auto const q2 = static_cast<double>(next.qualityScore);
        // Quality is weighted by length: 2 s at 0.9 and 1 s at 0.6 give 0.8. Two segments of zero
        // length fall back to the plain mean.
        float const quality = clampedRunQuality(d1 + d2 > 0 ? (d1 * q1 + d2 * q2) / (d1 + d2) : (q1 + q2) * 0.5);
        // The later end is kept because a neighbour may lie wholly inside the current segment. The
        // embedding stays that of the first segment.
        current = TimedSpeakerSegment(current.speakerId, current.embedding, current.startTimeSeconds,
            std::max(current.endTimeSeconds, next.endTimeSeconds), quality);
    }
    merged.push_back(std::move(current));
    return merged;
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::postProcess(std::vector<TimedSpeakerSegment> segments) const
{
    sortSegmentsByStart(segments);
    float const minimum = std::max(static_cast<float>(config.segmentation.minDurationOn),
        static_cast<float>(config.embedding.minSegmentDurationSeconds));
    // Negating >= also drops a segment whose length is NaN, which a plain "less than" would keep.
    std::erase_if(
        segments, [&](auto const& segment) { return !(segment.endTimeSeconds - segment.startTimeSeconds >= minimum); });
    return config.postProcessing.exclusiveSegments ? makeExclusive(segments) : segments;
}

// Needs segments sorted by start. Earlier ones keep their full extent and later ones lose the
// overlapped part, so the last kept segment always has the latest end and is the only one to
// compare with.
std::vector<TimedSpeakerSegment> OfflineReconstruction::makeExclusive(
    std::vector<TimedSpeakerSegment> const& segments) const
{
    auto const minimum = static_cast<float>(config.embedding.minSegmentDurationSeconds);
    std::vector<TimedSpeakerSegment> exclusive;
    for (auto const& segment : segments) {
        float const keptStart = exclusive.empty() ? segment.startTimeSeconds
                                                  : std::max(segment.startTimeSeconds, exclusive.back().endTimeSeconds);
        // Drops a segment that is wholly covered, or whose remainder after trimming is below the
        // embedding minimum.
        if (!(keptStart < segment.endTimeSeconds) || segment.endTimeSeconds - keptStart < minimum) {
            continue;
        }
        float const length = segment.endTimeSeconds - segment.startTimeSeconds;
        // Quality shrinks with the part that is kept: 2 s to 6 s at 0.8, trimmed to start at 3 s,
        // keeps a ratio of 0.75 and gets 0.6.
        float const ratio = length > 0 ? (segment.endTimeSeconds - keptStart) / length : 1.0F;
        float const quality = std::max(std::min(ratio * segment.qualityScore, 1.0F), 0.0F);
        exclusive.emplace_back(segment.speakerId, segment.embedding, keptStart, segment.endTimeSeconds, quality);
    }
    return exclusive;
}

// Averages embeddings per label with each segment counting once, whatever its length.
std::map<std::string, std::vector<float>> OfflineReconstruction::speakerDatabase(
    std::vector<TimedSpeakerSegment> const& segments)
{
    std::map<std::string, std::pair<std::vector<float>, std::int64_t>> sums;
    for (auto const& segment : segments) {
        // The first segment of a label seeds the sum with its own embedding and a count of 1, so
        // the division below never meets a zero count.
        auto [entry, added] = sums.try_emplace(segment.speakerId, segment.embedding, 1);
        if (added) {
            continue;
        }
        auto& [sum, count] = entry->second;
        // One centroid list gives a label one length; a stray longer one adds only what fits.
        for (std::size_t i = 0; i < sum.size() && i < segment.embedding.size(); ++i) {
            sum[i] += segment.embedding[i];
        }
        ++count;
    }
    std::map<std::string, std::vector<float>> database;
    for (auto& [label, entry] : sums) {
        auto& [sum, count] = entry;
        float const scale = 1.0F / static_cast<float>(count);
        for (auto& value : sum) {
            value *= scale;
        }
        database.emplace(label, std::move(sum));
    }
    return database;
}

} // namespace velquor
