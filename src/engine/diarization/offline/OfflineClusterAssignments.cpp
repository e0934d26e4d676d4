/*
 * Carries clustering results from embeddings to a table of clusters per chunk and speaker slot.
 * Centroids come from the first usable source among the adjusted output, the responsibilities and
 * the warm-start labels; embeddings are then matched to them by cosine similarity, and the matches
 * are laid out by chunk. A centroid's position in its list becomes the cluster number in the later
 * steps, so the list must not be reordered between them. No state is kept between calls.
 */
#include "engine/diarization/offline/OfflineClusterAssignments.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace velquor {
namespace {

using Vector = OfflineClusterAssignments::Vector;

// Clusters whose prior does not exceed this bound get no centroid of their own.
constexpr double activePrior = 1e-7;

// The length is taken from a alone, so b must be at least as long; callers compare sizes or pass
// the same vector twice.
double clusterDot(Vector const& a, Vector const& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

// A zero or empty vector stays as it is.
Vector unitLength(Vector vector)
{
    double const norm = std::sqrt(clusterDot(vector, vector));
    if (norm > 0) {
        for (auto& value : vector) {
            value /= norm;
        }
    }
    return vector;
}

// The responsibility-weighted mean of cluster k over the first `rows` vectors; zeros when nothing weighs.
Vector weightedCentroid(std::vector<Vector> const& embeddings, VBxOutput const& vbx, std::size_t k, std::size_t rows)
{
    // Reads the first embedding, so the list must not be empty; resolveCentroids returns early in
    // that case.
    std::size_t const dimension = embeddings.front().size();
    Vector sum(dimension, 0.0);
    double weight = 0;
    for (std::size_t j = 0; j < rows; ++j) {
        // A row too short to have a column k counts as no responsibility for that cluster.
        double const g = k < vbx.gamma[j].size() ? vbx.gamma[j][k] : 0.0;
        // Written as a negation so that a NaN responsibility is skipped along with zero and
        // negative ones.
        if (!(g > 0)) {
            continue;
        }
        auto const& vector = embeddings[j];
        for (std::size_t i = 0; i < dimension && i < vector.size(); ++i) {
            sum[i] += g * vector[i];
        }
        weight += g;
    }
    // Dividing by the summed weight gives the mean: weights 0.75 and 0.25 on the values 2 and 6
    // sum to 3, over a weight of 1.
    if (weight > 0) {
        for (auto& value : sum) {
            value /= weight;
        }
    }
    return sum;
}

} // namespace

std::vector<std::int64_t> OfflineClusterAssignments::finiteEmbeddingIndices(
    std::vector<TimedEmbedding> const& embeddings)
{
    std::vector<std::int64_t> kept;
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        auto const& values = embeddings[i].embedding256;
        if (std::all_of(values.begin(), values.end(), [](float value) { return std::isfinite(value); })) {
            kept.push_back(static_cast<std::int64_t>(i));
        }
    }
    // Falls back to every index, so the selection is empty only when there are no embeddings at
    // all.
    if (kept.empty()) {
        for (std::size_t i = 0; i < embeddings.size(); ++i) {
            kept.push_back(static_cast<std::int64_t>(i));
        }
    }
    return kept;
}

std::vector<Vector> OfflineClusterAssignments::resolveCentroids(
    std::vector<Vector> const& embeddings, VBxOutput const& vbxOutput, std::vector<std::int64_t> const& warmStartLabels)
{
    if (embeddings.empty()) {
        return {};
    }
    if (vbxOutput.wasAdjusted && !vbxOutput.centroids.empty()) {
        return vbxOutput.centroids;
    }
    if (!vbxOutput.gamma.empty() && !vbxOutput.pi.empty()) {
        // Responsibilities are matched to embeddings by row, so only rows present in both lists
        // are used.
        std::size_t const rows = std::min(embeddings.size(), vbxOutput.gamma.size());
        std::vector<Vector> centroids;
        for (std::size_t k = 0; k < vbxOutput.pi.size(); ++k) {
            // Skipping inactive clusters closes the gaps in the numbering: priors 0.6, 1e-9 and
            // 0.4 give two centroids, and the former cluster 2 becomes index 1.
            if (vbxOutput.pi[k] > activePrior) {
                centroids.push_back(weightedCentroid(embeddings, vbxOutput, k, rows));
            }
        }
        if (!centroids.empty()) {
            return centroids;
        }
    }
    // Also reached when no prior is above the bound; the result is empty if the labels do not
    // match the embeddings in number.
    return labelMeanCentroids(embeddings, warmStartLabels);
}

std::vector<Vector> OfflineClusterAssignments::labelMeanCentroids(
    std::vector<Vector> const& embeddings, std::vector<std::int64_t> const& labels)
{
    if (embeddings.empty() || labels.size() != embeddings.size()) {
        return {};
    }
    // The ordered map yields centroids by ascending label, and labels are renumbered by position:
    // labels 5, 2, 5 give the mean for 2 at index 0 and for 5 at index 1.
    std::map<std::int64_t, std::pair<Vector, std::int64_t>> sums;
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        auto const& vector = embeddings[i];
        // Inserts a zero sum on a label's first appearance and leaves an existing entry untouched;
        // the count starts at 0 because the increment below covers the first vector too.
        auto [entry, added] = sums.try_emplace(labels[i], Vector(vector.size(), 0.0), 0);
        auto& [sum, count] = entry->second;
        for (std::size_t d = 0; d < sum.size() && d < vector.size(); ++d) {
            sum[d] += vector[d];
        }
        ++count;
    }
    std::vector<Vector> centroids;
    for (auto& [label, entry] : sums) {
        auto& [sum, count] = entry;
        for (auto& value : sum) {
            value /= static_cast<double>(count);
        }
        centroids.push_back(std::move(sum));
    }
    return centroids;
}

std::vector<std::int64_t> OfflineClusterAssignments::assignToNearestCentroids(
    std::vector<Vector> const& embeddings, std::vector<Vector> const& centroids)
{
    if (embeddings.empty()) {
        return {};
    }
    // Without centroids, all embeddings share cluster 0 rather than being left without one.
    if (centroids.empty()) {
        return std::vector<std::int64_t>(embeddings.size(), 0);
    }
    std::vector<Vector> scaled;
    scaled.reserve(centroids.size());
    for (auto const& centroid : centroids) {
        // With both sides at unit length, the plain dot product below equals the cosine
        // similarity, so a centroid's length has no influence.
        scaled.push_back(unitLength(centroid));
    }
    std::vector<std::int64_t> assigned;
    assigned.reserve(embeddings.size());
    for (auto const& embedding : embeddings) {
        auto const vector = unitLength(embedding);
        std::int64_t best = 0;
        // Starting at minus infinity lets even a negative similarity win; were every similarity
        // NaN, the index would stay 0.
        double bestSimilarity = -std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < scaled.size(); ++k) {
            // An empty vector or one of another size scores a neutral 0, which still beats a
            // negative similarity.
            double const similarity
                = !vector.empty() && vector.size() == scaled[k].size() ? clusterDot(vector, scaled[k]) : 0.0;
            if (similarity > bestSimilarity) {
                bestSimilarity = similarity;
                best = static_cast<std::int64_t>(k);
            }
        }
        assigned.push_back(best);
    }
    return assigned;
}

std::vector<std::vector<std::int64_t>> OfflineClusterAssignments::buildChunkAssignments(
    SegmentationOutput const& segmentation, std::vector<TimedEmbedding> const& embeddings,
    std::vector<std::int64_t> const& assignments, std::int64_t clusterCount)
{
    // Negative counts become 0 before the unsigned cast, giving an empty table instead of an
    // enormous one.
    auto const rows = static_cast<std::size_t>(std::max<std::int64_t>(segmentation.numChunks, 0));
    auto const slots = static_cast<std::size_t>(std::max<std::int64_t>(segmentation.numSpeakers, 0));
    std::vector<std::vector<std::int64_t>> table(rows, std::vector<std::int64_t>(slots, unassigned));
    for (std::size_t i = 0; i < embeddings.size() && i < assignments.size(); ++i) {
        auto const chunk = embeddings[i].chunkIndex;
        auto const slot = embeddings[i].speakerIndex;
        auto const cluster = assignments[i];
        // The sign is tested before the cast, since a negative index would turn into a very large
        // unsigned one.
        if (chunk < 0 || static_cast<std::size_t>(chunk) >= table.size()) {
            continue;
        }
        auto& row = table[static_cast<std::size_t>(chunk)];
        // A cluster of -1 is passed over here, so its slot keeps `unassigned` (-2) unless another
        // embedding fills it.
        if (slot < 0 || static_cast<std::size_t>(slot) >= row.size() || cluster < 0 || cluster >= clusterCount) {
            continue;
        }
        row[static_cast<std::size_t>(slot)] = cluster;
    }
    return table;
}

} // namespace velquor
