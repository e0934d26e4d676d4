/*
 * Checks the four steps that lead from embeddings to a speaker table: choosing the embeddings fit
 * for clustering, finding the centroids, giving each vector its nearest centroid, and placing the
 * cluster numbers by chunk and slot. Each step is called on its own with hand-written input, so no
 * test depends on the result of another. The first three run tables of named cases, and a failure
 * prints the name of its row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/diarization/offline/OfflineClusterAssignments.hpp"

namespace velquor {
namespace {

using Vector = OfflineClusterAssignments::Vector;
using Labels = std::vector<std::int64_t>;

constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();

// Chunk and slot default to 0 because the test of finite values looks only at the vectors; the
// chunk table test passes empty vectors and sets only the places.
TimedEmbedding embedding(std::vector<float> values, std::int64_t chunk = 0, std::int64_t slot = 0)
{
    TimedEmbedding timed;
    timed.chunkIndex = chunk;
    timed.speakerIndex = slot;
    timed.embedding256 = std::move(values);
    return timed;
}

TEST(OfflineClusterAssignments, OnlyFiniteEmbeddingsAreClusteredUnlessNoneIs)
{
    float const inf = std::numeric_limits<float>::infinity();
    float const fnan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        char const* name;
        std::vector<std::vector<float>> vectors;
        Labels expected;
    };
    // Row 2 has no finite vector, so every index comes back instead of an empty list. In row 3 the
    // empty vector has no value that could be non-finite, so it counts as finite and index 1 is
    // dropped.
    Case const cases[] = {
        { "a NaN in the second", { { 1, 2 }, { 1, fnan }, { 3, 4 } }, { 0, 2 } },
        { "every one holding an infinity", { { inf }, { -inf, 1 }, { 0, inf } }, { 0, 1, 2 } },
        { "an empty vector is finite", { {}, { fnan } }, { 0 } },
        { "none", {}, {} },
    };
    for (auto const& c : cases) {
        std::vector<TimedEmbedding> embeddings;
        for (auto const& values : c.vectors) {
            embeddings.push_back(embedding(values));
        }
        EXPECT_EQ(OfflineClusterAssignments::finiteEmbeddingIndices(embeddings), c.expected) << c.name;
    }
}

TEST(OfflineClusterAssignments, CentroidsComeFromTheAdjustedCountTheActivePriorsOrTheWarmStart)
{
    std::vector<Vector> const four { { 1, 0 }, { 3, 0 }, { 0, 2 }, { 0, 4 } };
    VBxOutput responsibilities;
    // The zero prior drops cluster 1 although gamma gives it weight 0.5. Cluster 0 is (1 * {1, 0}
    // + 1 * {3, 0}) / 2 = {2, 0}, and cluster 2 is (0.25 * {0, 2} + 0.75 * {0, 4}) / 1 = {0, 3.5}.
    responsibilities.pi = { 0.6, 0.0, 0.4 };
    responsibilities.gamma = { { 1, 0, 0 }, { 1, 0.5, 0 }, { 0, 0, 0.25 }, { 0, 0, 0.75 } };
    VBxOutput adjusted = responsibilities;
    adjusted.wasAdjusted = true;
    adjusted.centroids = { { 9, 9 }, { 8, 8 } };
    VBxOutput quietPriors = responsibilities;
    // None of these priors counts as active, so the labels decide: label 1 holds {5, 5}, and label
    // 3 the mean of {1, 1} and {3, 3}.
    quietPriors.pi = { 1e-7, 0, quietNaN };
    VBxOutput unweighed = responsibilities;
    // A total weight of -1 must not be divided by, which would give {1, 0}; the centroid stays
    // zero.
    unweighed.gamma = { { 0, 0, -1 }, { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } };
    VBxOutput adjustedWithoutCentroids = responsibilities;
    adjustedWithoutCentroids.wasAdjusted = true;
    VBxOutput shortGamma = responsibilities;
    // The two rows left still give cluster 0 its full mean, while cluster 2 had its weight in the
    // rows cut off.
    shortGamma.gamma.resize(2);

    struct Case {
        char const* name;
        std::vector<Vector> vectors;
        VBxOutput vbx;
        Labels labels;
        std::vector<Vector> expected;
    };
    Case const cases[] = {
        { "adjusted: its centroids whatever else", four, adjusted, { 0, 0, 1, 1 }, { { 9, 9 }, { 8, 8 } } },
        { "adjusted without centroids: the priors", four, adjustedWithoutCentroids, {}, { { 2, 0 }, { 0, 3.5 } } },
        { "priors 0.6, 0, 0.4: clusters 0 then 2", four, responsibilities, {}, { { 2, 0 }, { 0, 3.5 } } },
        { "an active prior without weight: zeros", four, unweighed, {}, { { 0, 0 }, { 0, 0 } } },
        { "fewer responsibility rows than vectors", four, shortGamma, {}, { { 2, 0 }, { 0, 0 } } },
        { "quiet or NaN priors: label means, label 1 first", { { 1, 1 }, { 5, 5 }, { 3, 3 } }, quietPriors, { 3, 1, 3 },
            { { 5, 5 }, { 2, 2 } } },
        { "no responsibilities: label means", { { 1, 1 }, { 5, 5 }, { 3, 3 } }, VBxOutput {}, { 3, 1, 3 },
            { { 5, 5 }, { 2, 2 } } },
        { "two labels for three vectors", { { 1 }, { 2 }, { 3 } }, VBxOutput {}, { 0, 1 }, {} },
        { "no vectors", {}, adjusted, {}, {} },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(OfflineClusterAssignments::resolveCentroids(c.vectors, c.vbx, c.labels), c.expected) << c.name;
    }
}

TEST(OfflineClusterAssignments, EachVectorGoesToItsMostSimilarCentroidTiesAndNaNToTheLowest)
{
    struct Case {
        char const* name;
        std::vector<Vector> vectors;
        std::vector<Vector> centroids;
        Labels expected;
    };
    // In the first row a plain dot product would choose centroid 1 for {10, 1}, 100 against 10;
    // the cosine chooses centroid 0. In the fourth row the matching centroid scores -1, so the one
    // of another dimension wins with its 0.
    Case const cases[] = {
        { "by direction, not length", { { 10, 1 }, { 0.1, 3 } }, { { 1, 0 }, { 0, 100 } }, { 0, 1 } },
        { "identical centroids: the first", { { 1, 2 }, { -3, 1 } }, { { 2, 1 }, { 2, 1 } }, { 0, 0 } },
        { "no centroids: zeros", { { 1 }, { 2 } }, {}, { 0, 0 } },
        { "another dimension scores 0", { { -1, -1 } }, { { 1, 1 }, { 1, 1, 1 } }, { 1 } },
        { "a zero vector scores 0 everywhere", { { 0, 0 } }, { { 1, 0 }, { 0, 1 } }, { 0 } },
        { "NaN never wins", { { quietNaN, 1 } }, { { 1, 0 }, { 0, 1 } }, { 0 } },
        { "a NaN centroid loses to a real one", { { 0, 1 } }, { { quietNaN, quietNaN }, { 0, 1 } }, { 1 } },
        { "no vectors", {}, { { 1 } }, {} },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(OfflineClusterAssignments::assignToNearestCentroids(c.vectors, c.centroids), c.expected) << c.name;
    }
}

TEST(OfflineClusterAssignments, TheChunkTableHoldsEachPlacedAssignmentAndMinusTwoElsewhere)
{
    SegmentationOutput segmentation;
    segmentation.numChunks = 4;
    segmentation.numSpeakers = 3;
    std::vector<TimedEmbedding> const embeddings { embedding({}, 0, 1), embedding({}, 7, 0), embedding({}, 2, 2),
        embedding({}, 3, 0), embedding({}, 2, 2), embedding({}, 1, 3), embedding({}, -1, 0), embedding({}, 1, 0) };
    // Chunk 7 of four, cluster 5 of three, slot 3 of three and chunk -1 leave the table alone; the second embedding of
    // chunk 2, slot 2 overwrites the first; the last has no assignment.
    Labels const assignments { 2, 0, 1, 5, 0, 1, 1 };
    // The last argument is the number of clusters, so only assignments 0 to 2 are placed. Rows are
    // chunks and columns are slots.
    auto const table = OfflineClusterAssignments::buildChunkAssignments(segmentation, embeddings, assignments, 3);
    std::vector<std::vector<std::int64_t>> const expected { { -2, 2, -2 }, { -2, -2, -2 }, { -2, -2, 0 },
        { -2, -2, -2 } };
    EXPECT_EQ(table, expected);
}

} // namespace
} // namespace velquor
