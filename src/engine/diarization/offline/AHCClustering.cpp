/*
 * Turns speaker embeddings into cluster labels. The rows are scaled to unit length, joined into a
 * merge tree by the centroid linkage routine, and the tree is cut at the Euclidean distance that
 * matches the cosine threshold. Labels come out of the cut in tree order and are then renumbered
 * in the order of the input. In the table between linkage and cut, each merge takes four doubles;
 * ids below n are points and id n + k is merge k.
 */
#include "engine/diarization/offline/AHCClustering.hpp"

#include "engine/diarization/offline/FastclusterCentroidLinkage.h"
#include "engine/foundation/NumberText.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <utility>

namespace velquor {

namespace {

std::vector<std::int64_t> eachItsOwnCluster(std::size_t count)
{
    std::vector<std::int64_t> labels(count);
    std::iota(labels.begin(), labels.end(), 0);
    return labels;
}

} // namespace

AHCClustering::AHCClustering(AppLogger logger, lumora::Signposter signposter)
    : logger_(std::move(logger))
    , signposter_(std::move(signposter))
{
}

std::vector<std::int64_t> AHCClustering::cluster(
    std::vector<std::vector<double>> const& embeddings, double threshold) const
{
    auto const n = embeddings.size();
    if (n == 0) {
        return {};
    }
    auto const dimension = embeddings.front().size();
    // Embeddings without values cannot be told apart, so they share one cluster.
    if (dimension == 0) {
        return std::vector<std::int64_t>(n, 0);
    }
    if (n == 1) {
        return { 0 };
    }
    auto const interval = signposter_.beginInterval("Agglomerative Hierarchical Clustering");
    for (std::size_t i = 1; i < n; ++i) {
        if (embeddings[i].size() != dimension) {
            logger_.error("Embedding " + std::to_string(i) + " holds " + std::to_string(embeddings[i].size())
                + " values, not " + std::to_string(dimension) + "; every embedding keeps its own cluster");
            return eachItsOwnCluster(n);
        }
    }
    auto const matrix = normalizedMatrix(embeddings, dimension);
    // At least two embeddings are left here, so n - 1 merges cannot wrap; 5 embeddings need 16
    // doubles.
    std::vector<double> linkage(4 * (n - 1), 0.0);
    auto const status
        = fastcluster_compute_centroid_linkage(matrix.data(), n, dimension, linkage.data(), linkage.size());
    if (status != 0) {
        logger_.error("fastcluster failed with status " + std::to_string(status));
        return eachItsOwnCluster(n);
    }
    return relabelByFirstAppearance(cutTree(linkage, n, distanceThreshold(threshold)));
}

std::vector<double> AHCClustering::normalizedMatrix(
    std::vector<std::vector<double>> const& embeddings, std::size_t dimension)
{
    std::vector<double> matrix(embeddings.size() * dimension, 0.0);
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        auto const& row = embeddings[i];
        auto const squared
            = std::inner_product(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(dimension), row.begin(), 0.0);
        // A zero row gets scale 0 instead of a division by zero. A NaN in a row also ends up with
        // scale 0 but stays NaN when multiplied, so the linkage meets it and returns a nonzero
        // status.
        auto const scale = squared > 0 ? 1.0 / std::sqrt(squared) : 0.0;
        std::transform(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(dimension),
            matrix.begin() + static_cast<std::ptrdiff_t>(i * dimension), [scale](double x) { return x * scale; });
    }
    return matrix;
}

double AHCClustering::distanceThreshold(double cosine) const
{
    // Without this test a NaN would slip through both maxima below and come out as 0, splitting
    // the embeddings instead of joining them.
    if (std::isnan(cosine)) {
        return std::numeric_limits<double>::infinity();
    }
    if (std::abs(cosine) > 1) {
        logger_.debug(
            "Clustering threshold " + shortestDoubleText(cosine) + " outside cosine range; clamping to [-1, 1]");
    }
    if (cosine >= 1) {
        return 0;
    }
    // For unit vectors the squared distance is 2 - 2 * cosine: a threshold of 0.5 gives 1, and -1
    // gives 2.
    return std::sqrt(std::max(0.0, 2 - 2 * std::max(cosine, -1.0)));
}

std::vector<std::int64_t> AHCClustering::cutTree(
    std::vector<double> const& linkage, std::size_t count, double threshold)
{
    std::vector<std::int64_t> labels(count, -1);
    if (count == 0) {
        return labels;
    }
    // A table too short for `count` points yields fewer merges, and the walk below is then
    // skipped.
    auto const merges = std::min(count - 1, linkage.size() / 4);
    std::vector<std::int64_t> left(merges);
    std::vector<std::int64_t> right(merges);
    std::vector<double> height(merges);
    for (std::size_t k = 0; k < merges; ++k) {
        left[k] = static_cast<std::int64_t>(linkage[4 * k]);
        right[k] = static_cast<std::int64_t>(linkage[4 * k + 1]);
        height[k] = linkage[4 * k + 2];
    }
    auto const n = static_cast<std::int64_t>(count);
    auto const isMerge = [&](std::int64_t node) { return node >= n && node - n < static_cast<std::int64_t>(merges); };
    // A child's id is below its parent's in any tree the routine writes; other ids are not followed, so a
    // malformed table cannot make the walk loop.
    auto const pushChildren = [&](std::vector<std::int64_t>& stack, std::int64_t node) {
        auto const k = static_cast<std::size_t>(node - n);
        // The right child is pushed first so that the left one is popped, and numbered, first.
        for (auto const child : { right[k], left[k] }) {
            if (child < node) {
                stack.push_back(child);
            }
        }
    };
    std::int64_t next = 0;

    // Gives `label` to every point under `node`.
    auto const labelSubtree = [&](std::int64_t node, std::int64_t label) {
        std::vector<std::int64_t> stack { node };
        while (!stack.empty()) {
            auto const top = stack.back();
            stack.pop_back();
            if (isMerge(top)) {
                pushChildren(stack, top);
            } else if (top >= 0 && top < n) {
                labels[static_cast<std::size_t>(top)] = label;
            }
        }
    };

    if (merges == count - 1) {
        // The root is the last merge, n + (n - 2). For a single point this is id 0, the point
        // itself.
        std::vector<std::int64_t> stack { 2 * n - 2 };
        while (!stack.empty()) {
            auto const node = stack.back();
            stack.pop_back();
            if (isMerge(node)) {
                auto const k = static_cast<std::size_t>(node - n);
                // The first merge within the threshold on the way down takes its whole subtree,
                // whatever the heights beneath it. Centroid linkage can merge lower after merging
                // higher: with heights 1.05 and then 0.91, a threshold of 1 gives one cluster,
                // because the root is tested first.
                if (height[k] <= threshold) {
                    labelSubtree(node, next++);
                } else {
                    pushChildren(stack, node);
                }
            } else if (node >= 0 && node < n && labels[static_cast<std::size_t>(node)] < 0) {
                labels[static_cast<std::size_t>(node)] = next++;
            }
        }
    }
    // Points the walk did not reach, as with a short or malformed table, each get a cluster of
    // their own.
    for (auto& label : labels) {
        if (label < 0) {
            label = next++;
        }
    }
    return labels;
}

std::vector<std::int64_t> AHCClustering::relabelByFirstAppearance(std::vector<std::int64_t> const& labels)
{
    std::map<std::int64_t, std::int64_t> numbers;
    std::vector<std::int64_t> renumbered;
    renumbered.reserve(labels.size());
    for (auto const label : labels) {
        // The map's size is read before the insertion, so a new label gets the next free number
        // and a known one keeps its own: 2, 2, 0 becomes 0, 0, 1.
        auto const found = numbers.try_emplace(label, static_cast<std::int64_t>(numbers.size())).first;
        renumbered.push_back(found->second);
    }
    return renumbered;
}

} // namespace velquor
