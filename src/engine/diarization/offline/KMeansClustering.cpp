/*
 * Splits points into k groups by alternating nearest-centroid assignment and mean update, in
 * double precision. run() handles the degenerate inputs first, then works on a unit-length copy of
 * the rows, so the centroids its loop returns are means of normalised vectors and are not rescaled
 * to length 1. One generator is passed by reference through seeding and then the updates, so
 * adding, dropping or reordering a draw changes the later choices for the same seed.
 * runWithRestarts() repeats run() under consecutive seeds and keeps the tightest result.
 */
#include "engine/diarization/offline/KMeansClustering.hpp"

#include "engine/foundation/AppLogger.hpp"
#include "platform/log/Signposter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

namespace velquor {

namespace {

AppLogger const& kMeansLogger()
{
    static AppLogger const logger("KMeansClustering");
    return logger;
}

lumora::Signposter const& kMeansSignposter()
{
    static lumora::Signposter const signposter(
        "com.velquor.diarization", std::string(lumora::Signposter::pointsOfInterest));
    return signposter;
}

// The full 128-bit product of two 64-bit words as (high, low).
std::pair<std::uint64_t, std::uint64_t> wideProduct(std::uint64_t a, std::uint64_t b)
{
    // The 128-bit type is a compiler extension, and the __extension__ marker keeps pedantic builds
    // from complaining about it.
    __extension__ using Wide = unsigned __int128;
    auto const product = static_cast<Wide>(a) * b;
    return { static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product) };
}

constexpr double largestDouble = std::numeric_limits<double>::max();

double squaredDistance(std::vector<double> const& a, std::vector<double> const& b)
{
    double sum = 0;
    for (std::size_t d = 0; d < a.size(); ++d) {
        auto const e = a[d] - b[d];
        sum += e * e;
    }
    return sum;
}

} // namespace

std::uint64_t KMeansGenerator::next()
{
    // Unsigned arithmetic wraps modulo 2^64, which is the modulus of the recurrence, so the
    // overflow here is intended and well defined.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_;
}

std::uint64_t KMeansGenerator::draw(std::uint64_t bound)
{
    // The high word is floor(x * bound / 2^64), which is always below bound: for bound 10 and x =
    // 2^63 the product is 5 * 2^64, giving 5.
    auto product = wideProduct(next(), bound);
    if (product.second < bound) {
        // This is 2^64 mod bound, the number of low words that must be rejected for an even
        // spread; for bound 10 it is 6. It is always below bound, so the test above skips the
        // division when the low word already rules out a rejection.
        auto const t = (0 - bound) % bound;
        while (product.second < t) {
            product = wideProduct(next(), bound);
        }
    }
    return product.first;
}

KMeansClustering::Points KMeansClustering::normalizeRows(Points points)
{
    for (auto& row : points) {
        auto const norm = std::sqrt(std::inner_product(row.begin(), row.end(), row.begin(), 0.0));
        // Rows of almost no length have no usable direction and stay unscaled, which also avoids
        // dividing by zero. A NaN norm fails the test too, leaving its row as it was.
        if (norm > 1e-10) {
            for (auto& x : row) {
                x /= norm;
            }
        }
    }
    return points;
}

KMeansClustering::Points KMeansClustering::initialCentroids(
    Points const& points, std::int64_t k, KMeansGenerator& generator)
{
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    std::size_t j = 0;
    // A forward shuffle: position j swaps with one of the positions j to n - 1, so 4 points draw
    // with bounds 4, 3 and 2. The whole order is shuffled even when k is small, so the draws used
    // up here do not depend on k.
    for (auto remaining = order.size(); remaining > 1; --remaining, ++j) {
        auto const r = static_cast<std::size_t>(generator.draw(remaining));
        if (r != 0) {
            std::swap(order[j], order[j + r]);
        }
    }
    Points centroids;
    // A negative k is raised to 0 before the unsigned cast, which would otherwise turn it into a
    // huge count.
    auto const taken = std::min(points.size(), static_cast<std::size_t>(std::max<std::int64_t>(k, 0)));
    centroids.reserve(taken);
    for (std::size_t i = 0; i < taken; ++i) {
        centroids.push_back(points[order[i]]);
    }
    return centroids;
}

std::vector<std::int64_t> KMeansClustering::assign(Points const& points, Points const& centroids)
{
    std::vector<std::int64_t> labels;
    labels.reserve(points.size());
    for (auto const& point : points) {
        std::int64_t best = 0;
        // Only a strictly smaller distance wins, so ties keep the lower index. NaN distances and
        // centroids of another size never win, and a point that nothing wins keeps label 0.
        auto bestDistance = largestDouble;
        for (std::size_t c = 0; c < centroids.size(); ++c) {
            auto const d = centroids[c].size() == point.size() ? squaredDistance(point, centroids[c]) : largestDouble;
            if (d < bestDistance) {
                best = static_cast<std::int64_t>(c);
                bestDistance = d;
            }
        }
        labels.push_back(best);
    }
    return labels;
}

KMeansClustering::Points KMeansClustering::updateCentroids(Points const& points,
    std::vector<std::int64_t> const& labels, std::int64_t k, std::size_t dimension, KMeansGenerator& generator)
{
    auto const clusters = static_cast<std::size_t>(std::max<std::int64_t>(k, 0));
    Points sums(clusters, std::vector<double>(dimension, 0.0));
    std::vector<std::int64_t> counts(clusters, 0);
    for (std::size_t j = 0; j < points.size() && j < labels.size(); ++j) {
        auto const label = labels[j];
        if (label < 0 || label >= k || points[j].size() < dimension) {
            continue; // never made by run(); skipped rather than read out of bounds
        }
        auto& sum = sums[static_cast<std::size_t>(label)];
        for (std::size_t d = 0; d < dimension; ++d) {
            sum[d] += points[j][d];
        }
        ++counts[static_cast<std::size_t>(label)];
    }
    Points centroids;
    centroids.reserve(clusters);
    for (std::size_t c = 0; c < clusters; ++c) {
        if (counts[c] > 0) {
            auto const scale = 1.0 / static_cast<double>(counts[c]);
            for (auto& x : sums[c]) {
                x *= scale;
            }
            centroids.push_back(std::move(sums[c]));
        } else if (points.empty()) {
            centroids.emplace_back(dimension, 0.0);
        } else {
            // A cluster that lost all its points restarts on a randomly drawn one, which keeps the
            // centroid count at k. It advances the shared generator, so later draws depend on how
            // many clusters ran empty.
            centroids.push_back(points[static_cast<std::size_t>(generator.draw(points.size()))]);
        }
    }
    return centroids;
}

KMeansClustering::Result KMeansClustering::run(
    Points const& points, std::int64_t k, std::int64_t maxIterations, std::optional<std::uint64_t> seed)
{
    auto const interval = kMeansSignposter().beginInterval("KMeans Clustering");
    auto const n = static_cast<std::int64_t>(points.size());
    if (n == 0) {
        return {};
    }
    auto const dimension = points.front().size();
    if (dimension == 0) {
        return { std::vector<std::int64_t>(points.size(), 0), {} };
    }
    auto const clusters = std::min(n, k);
    if (clusters < 1) {
        return { std::vector<std::int64_t>(points.size(), 0), {} };
    }
    // Returns before the generator exists, so the seed plays no part: 3 points with k = 5 get
    // labels 0, 1, 2.
    if (k >= n) {
        std::vector<std::int64_t> labels(points.size());
        std::iota(labels.begin(), labels.end(), 0);
        return { std::move(labels), points };
    }
    KMeansGenerator generator(seed.value_or(0));
    auto const normalized = normalizeRows(points);
    auto centroids = initialCentroids(normalized, clusters, generator);
    std::vector<std::int64_t> labels(points.size(), 0);
    for (std::int64_t u = 0; u < maxIterations; ++u) {
        auto assigned = assign(normalized, centroids);
        // Checked before the update, so the centroids returned are the very ones these labels were
        // measured against.
        if (assigned == labels) {
            return { std::move(assigned), std::move(centroids) };
        }
        centroids = updateCentroids(normalized, assigned, clusters, dimension, generator);
        // The first warning names iteration 82, and each further iteration without convergence
        // logs another.
        if (u >= 81) {
            kMeansLogger().warning("K-Means slow convergence at iteration " + std::to_string(u + 1));
        }
        labels = std::move(assigned);
    }
    // Reached when the iterations run out; the centroids are then the update made from these
    // labels. With maxIterations of 0 or less, the labels are all 0 and the centroids are the
    // seeding ones.
    return { std::move(labels), std::move(centroids) };
}

KMeansClustering::Result KMeansClustering::runWithRestarts(
    Points const& points, std::int64_t k, std::int64_t maxIterations, std::int64_t restarts, std::uint64_t seed)
{
    if (k >= static_cast<std::int64_t>(points.size()) || restarts < 2) {
        return run(points, k, maxIterations, seed);
    }
    // Inertia must be measured on the same unit-length rows that run() clusters, since its
    // centroids lie in that space.
    auto const normalized = normalizeRows(points);
    std::optional<Result> best;
    auto bestInertia = largestDouble;
    for (std::int64_t r = 0; r < restarts; ++r) {
        auto result = run(points, k, maxIterations, seed + static_cast<std::uint64_t>(r));
        double inertia = 0;
        for (std::size_t j = 0; j < normalized.size() && j < result.labels.size(); ++j) {
            auto const label = result.labels[j];
            // A result without centroids, as for k < 1, has every label skipped and so scores 0,
            // which makes the first run the one kept.
            if (label < 0 || label >= static_cast<std::int64_t>(result.centroids.size())) {
                continue;
            }
            auto const& centroid = result.centroids[static_cast<std::size_t>(label)];
            inertia
                += centroid.size() == normalized[j].size() ? squaredDistance(normalized[j], centroid) : largestDouble;
        }
        if (inertia < bestInertia) {
            bestInertia = inertia;
            best = std::move(result);
        }
    }
    // No run wins when every inertia is NaN or too large to beat the starting value; the base
    // seed's run is then returned.
    return best ? std::move(*best) : run(points, k, maxIterations, seed);
}

} // namespace velquor
