#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace velquor {

// The seeded generator of the k-means clustering's random choices: a 64-bit linear congruential step, and bounded
// draws by the multiply-high method with rejection, so the same seed always gives the same draws.
class KMeansGenerator {
public:
    explicit KMeansGenerator(std::uint64_t seed)
        : state_(seed)
    {
    }

    std::uint64_t next();
    // Uniform in [0, bound); bound must be at least 1.
    std::uint64_t draw(std::uint64_t bound);

private:
    std::uint64_t state_;
};

// Re-clusters embeddings into a required number of clusters on the unit sphere, reproducibly: every random choice
// comes from one seeded generator. Nothing is thrown.
class KMeansClustering {
public:
    using Points = std::vector<std::vector<double>>;
    struct Result {
        std::vector<std::int64_t> labels;
        Points centroids;
        friend bool operator==(Result const&, Result const&) = default;
    };

    // k >= n gives every point its own label and the raw points as centroids; k < 1, no points or a dimension of 0
    // give all labels 0 and no centroids.
    static Result run(
        Points const& points, std::int64_t k, std::int64_t maxIterations, std::optional<std::uint64_t> seed);
    // The run of least inertia over the seeds seed, seed + 1, ... (the earliest of equal runs).
    static Result runWithRestarts(
        Points const& points, std::int64_t k, std::int64_t maxIterations, std::int64_t restarts, std::uint64_t seed);

    static Points normalizeRows(Points points);
    static Points initialCentroids(Points const& points, std::int64_t k, KMeansGenerator& generator);
    static std::vector<std::int64_t> assign(Points const& points, Points const& centroids);
    static Points updateCentroids(Points const& points, std::vector<std::int64_t> const& labels, std::int64_t k,
        std::size_t dimension, KMeansGenerator& generator);
};

} // namespace velquor
