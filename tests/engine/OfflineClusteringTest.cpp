/*
 * Tests the agglomerative clustering, the centroid linkage routine beneath it, and k-means with
 * its generator. Small cases with results worked out by hand fix the edge cases, status codes and
 * tie rules. Larger planted sets go as JSON jobs to a reference, whose results come back in job
 * order and are matched by index. Cluster numbers are compared exactly and distances and centroids
 * within a small tolerance.
 */
#include "engine/OfflineDiarizerTestModels.hpp"
#include "engine/diarization/offline/AHCClustering.hpp"
#include "engine/diarization/offline/FastclusterCentroidLinkage.h"
#include "engine/diarization/offline/KMeansClustering.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace velquor {
namespace {

using Points = std::vector<std::vector<double>>;
using Labels = std::vector<std::int64_t>;

constexpr double linkageNaN = std::numeric_limits<double>::quiet_NaN();

// The signposts must be declared before ahc, whose initializer passes them on; the test then reads
// the recorded events from the same object.
struct AHCFixture {
    std::shared_ptr<lumora::RecordingSignposts> signposts = std::make_shared<lumora::RecordingSignposts>();
    AHCClustering ahc { AppLogger("OfflineAHC"),
        lumora::Signposter("com.velquor.diarization", "PointsOfInterest", signposts) };
};

struct AHCCase {
    // Becomes part of the gtest test name, so it must be unique in its suite and use only letters,
    // digits and underscores.
    std::string name;
    Points embeddings;
    double threshold;
    Labels labels;
    std::string errorLine; // empty: none expected
};

class AHCClusteringCases : public testing::TestWithParam<AHCCase> { };

TEST_P(AHCClusteringCases, LabelsByFirstAppearance)
{
    auto const& row = GetParam();
    auto const sink = std::make_shared<lumora::CapturingLogSink>();
    // The sink collects log records only while this scope lives, so it is installed before the
    // clustering runs.
    lumora::ScopedLogSink const scope(sink);
    AHCFixture fixture;
    EXPECT_EQ(fixture.ahc.cluster(row.embeddings, row.threshold), row.labels);
    std::vector<std::string> errors;
    for (auto const& record : sink->records()) {
        // Only errors are compared, so a message of a lower level does not fail a row.
        if (record.level == lumora::LogLevel::error) {
            errors.push_back(record.message);
        }
    }
    EXPECT_EQ(errors, row.errorLine.empty() ? std::vector<std::string> {} : std::vector { row.errorLine });
    // The interval closes on every path that opened it, the failing ones included.
    if (row.embeddings.size() > 1 && !row.embeddings.front().empty()) {
        EXPECT_EQ(fixture.signposts->events(),
            (std::vector<std::string> {
                "begin Agglomerative Hierarchical Clustering", "end Agglomerative Hierarchical Clustering" }));
    }
}

// Threshold 0.6 is a distance of about 0.894 between unit vectors. Twins of different length
// coincide once normalized, while the orthogonal vector is 1.414 away and stays apart. A zero row
// is 1 away from any unit vector, so it stays apart too, but two zero rows join. An infinite value
// turns into NaN when normalized and ends with the same status as NaN. On failure each embedding
// gets its own cluster, even the equal ones 0 and 2.
INSTANTIATE_TEST_SUITE_P(Rows, AHCClusteringCases,
    testing::Values(AHCCase { "NoEmbeddings", {}, 0.6, {}, "" }, AHCCase { "One", { { 0.3, 0.4 } }, 0.6, { 0 }, "" },
        AHCCase { "TwoOfDimensionZero", { {}, {} }, 0.6, { 0, 0 }, "" },
        AHCCase { "TwinsAndAnOrthogonal", { { 1, 0, 0 }, { 2, 0, 0 }, { 0, 1, 0 } }, 0.6, { 0, 0, 1 }, "" },
        AHCCase { "ThresholdOneKeepsOnlyDuplicates", { { 1, 0 }, { 3, 0 }, { 1, 0.01 } }, 1.0, { 0, 0, 1 }, "" },
        AHCCase { "ThresholdMinusOneJoinsOpposites", { { 1, 0 }, { -1, 0 }, { 0, 1 } }, -1, { 0, 0, 0 }, "" },
        AHCCase { "ThresholdBelowMinusOneClamps", { { 1, 0 }, { -1, 0 } }, -3, { 0, 0 }, "" },
        AHCCase { "ThresholdNaNJoinsAll", { { 1, 0 }, { -1, 0 }, { 0, 1 } }, linkageNaN, { 0, 0, 0 }, "" },
        AHCCase { "ZeroRowStaysZero", { { 0, 0 }, { 0, 0 }, { 5, 0 } }, 0.6, { 0, 0, 1 }, "" },
        AHCCase { "NaNEmbedding", { { 1, 0 }, { linkageNaN, 0 }, { 1, 0 } }, 0.6, { 0, 1, 2 },
            "fastcluster failed with status 5" },
        AHCCase { "InfiniteEmbedding", { { 1, 0 }, { std::numeric_limits<double>::infinity(), 0 }, { 1, 0 } }, 0.6,
            { 0, 1, 2 }, "fastcluster failed with status 5" },
        AHCCase { "UnequalLengths", { { 1, 0, 0 }, { 1, 0 }, { 1, 0, 0 } }, 0.6, { 0, 1, 2 },
            "Embedding 1 holds 2 values, not 3; every embedding keeps its own cluster" }),
    [](auto const& info) { return info.param.name; });

TEST(AHCClustering, DistanceThresholdIsTheChordOfTheCosine)
{
    AHCFixture fixture;
    // Unit vectors with cosine c are sqrt(2 - 2c) apart, so 0.6 gives sqrt(0.8), 1 gives 0 and -1
    // gives 2.
    EXPECT_NEAR(fixture.ahc.distanceThreshold(0.6), std::sqrt(0.8), 1e-15);
    EXPECT_EQ(fixture.ahc.distanceThreshold(1.0), 0.0);
    EXPECT_EQ(fixture.ahc.distanceThreshold(-1.0), 2.0);
    // An infinite cut distance is why a NaN threshold joins everything in the row
    // ThresholdNaNJoinsAll.
    EXPECT_EQ(fixture.ahc.distanceThreshold(linkageNaN), std::numeric_limits<double>::infinity());

    // Installed after the calls above, so the exact list below holds only what the threshold 1.5
    // logs. It is clamped to 1, hence distance 0.
    auto const sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink const scope(sink);
    EXPECT_EQ(fixture.ahc.distanceThreshold(1.5), 0.0);
    EXPECT_EQ(sink->messages(),
        std::vector<std::string> { "Clustering threshold 1.5 outside cosine range; clamping to [-1, 1]" });
}

// Arguments of one call and the status it must return. The pointers are flags because the test
// owns the buffers.
struct LinkageStatusCase {
    std::string name;
    bool nullData;
    bool nullOutput;
    std::size_t n;
    std::size_t dimension;
    std::size_t capacity;
    std::uint32_t status;
};

class CentroidLinkageStatus : public testing::TestWithParam<LinkageStatusCase> { };

TEST_P(CentroidLinkageStatus, ChecksItsArgumentsInOrderAndWritesNothingOnFailure)
{
    auto const& row = GetParam();
    std::vector<double> data { 0, 0, 1, 0, 0, 1, 1, 1 }; // up to four points of dimension 2
    // No linkage value can be -7, as ids, distances and sizes are not negative, so any write shows
    // up.
    std::vector<double> output(16, -7.0);
    auto const status = fastcluster_compute_centroid_linkage(row.nullData ? nullptr : data.data(), row.n, row.dimension,
        row.nullOutput ? nullptr : output.data(), row.capacity);
    EXPECT_EQ(status, row.status);
    // One point or none succeeds but has no merge to report, so the output must stay untouched
    // there as well.
    if (status != 0 || row.n < 2) {
        EXPECT_EQ(output, std::vector<double>(16, -7.0));
    }
}

// One more than the largest signed 32-bit integer.
constexpr std::size_t beyond32Bits = std::size_t { 1 } << 31;

// The rows also fix the order of the checks. OneWithNullOutput fails although one point needs no
// output, while NoPoints succeeds although its dimension is 0. CountBeyond32Bits must return 2
// before the capacity is compared, and before the eight values of data are read past their end.
// Four points need 4 * 3 = 12 output values, so a capacity of 11 gives status 3 and 12 passes.
INSTANTIATE_TEST_SUITE_P(Rows, CentroidLinkageStatus,
    testing::Values(LinkageStatusCase { "NullData", true, false, 4, 2, 12, 1 },
        LinkageStatusCase { "OneWithNullOutput", false, true, 1, 2, 0, 1 },
        LinkageStatusCase { "NoPoints", false, false, 0, 0, 0, 0 },
        LinkageStatusCase { "DimensionZero", false, false, 4, 0, 12, 1 },
        LinkageStatusCase { "CountBeyond32Bits", false, false, beyond32Bits, 2, 16, 2 },
        LinkageStatusCase { "DimensionBeyond32Bits", false, false, 2, beyond32Bits, 16, 2 },
        LinkageStatusCase { "CapacityOneShort", false, false, 4, 2, 4 * 4 - 5, 3 },
        LinkageStatusCase { "CapacityExact", false, false, 4, 2, 4 * 4 - 4, 0 },
        LinkageStatusCase { "OnePoint", false, false, 1, 2, 0, 0 }),
    [](auto const& info) { return info.param.name; });

TEST(CentroidLinkage, NaNDistanceEndsWithStatusFiveAndNothingWritten)
{
    std::vector<double> data { 0, 0, linkageNaN, 1, 1, 1 };
    // Three points make two merges of four values, so the capacity is exact and only the NaN can
    // cause the failure.
    std::vector<double> output(8, -7.0);
    EXPECT_EQ(fastcluster_compute_centroid_linkage(data.data(), 3, 2, output.data(), output.size()), 5U);
    EXPECT_EQ(output, std::vector<double>(8, -7.0));
}

TEST(CentroidLinkage, TiesGoToTheLowestIds)
{
    struct Case {
        std::string name;
        std::vector<double> points;
        std::size_t n;
        std::size_t dimension;
        // Four values for each merge: the lower id, the higher id, the distance and the size of
        // the new cluster. The cluster made by merge k gets id n + k.
        std::vector<double> linkage;
    };
    // In Simplex the centroid of points 0 and 1 is (0.5, 0.5, 0), which is sqrt(1.5) from point 2.
    // That is less than the first distance of sqrt(2), so centroid linkage can step down. In
    // Square clusters 4 and 5 have their centroids at (0.5, 0) and (0.5, 1), again 1 apart.
    std::vector<Case> const cases {
        // Every pair exactly equally far: points 0 and 1 merge first.
        { "Simplex", { 1, 0, 0, 0, 1, 0, 0, 0, 1 }, 3, 3, { 0, 1, std::sqrt(2.0), 2, 2, 3, std::sqrt(1.5), 3 } },
        // Four equal sides: (0, 1) first, then (2, 3), whose candidate is re-searched once 0 has gone.
        { "Square", { 0, 0, 1, 0, 1, 1, 0, 1 }, 4, 2, { 0, 1, 1, 2, 2, 3, 1, 2, 4, 5, 1, 4 } },
    };
    for (auto const& row : cases) {
        std::vector<double> output(4 * (row.n - 1));
        ASSERT_EQ(
            fastcluster_compute_centroid_linkage(row.points.data(), row.n, row.dimension, output.data(), output.size()),
            0U);
        // Guards the indexing below if a row is given the wrong number of expected values.
        ASSERT_EQ(output.size(), row.linkage.size()) << row.name;
        for (std::size_t i = 0; i < output.size(); ++i) {
            EXPECT_NEAR(output[i], row.linkage[i], 1e-15) << row.name << " value " << i;
        }
    }
}

// The rows of a row-major buffer, as the reference script reads them.
Points unitRows(std::vector<double> const& matrix, std::size_t dimension)
{
    Points rows;
    // The dimension must be above 0, or start would not advance and the loop would not end. Values
    // left over after the last full row are dropped.
    for (std::size_t start = 0; start + dimension <= matrix.size(); start += dimension) {
        rows.emplace_back(matrix.begin() + std::ptrdiff_t(start), matrix.begin() + std::ptrdiff_t(start + dimension));
    }
    return rows;
}

struct LinkageSet {
    std::string name;
    std::size_t speakers; // 0: unstructured
    // With speakers at 0 this is the number of points in the whole set.
    std::size_t perSpeaker;
    std::size_t dimension;
    double noise;
};

// The position of a set feeds the last argument of plantedPoints, so inserting or moving a row
// changes the points of the sets after it. The smallest set has a single merge.
std::vector<LinkageSet> const linkageSets {
    { "Two3d", 0, 2, 3, 1.0 },
    { "Three7d", 0, 3, 7, 1.0 },
    { "Forty3d", 0, 40, 3, 1.0 },
    { "Unstructured120x16d", 0, 120, 16, 1.0 },
    { "Unstructured300x256d", 0, 300, 256, 1.0 },
    { "FiveSpeakers200x64d", 5, 40, 64, 0.3 },
    { "ThreeSpeakers150x256d", 3, 50, 256, 0.15 },
};

// The routine's merges, distances and sizes beside the brute-force numpy linkage on the same unit vectors, and beside
// scipy's wherever the merge distances never decrease (scipy sorts its rows by distance).
TEST(CentroidLinkage, MatchesTheBruteForceAndScipyLinkages)
{
    // All sets are gathered first, so the reference is called once for the whole list.
    nlohmann::json jobs = nlohmann::json::array();
    std::vector<std::vector<double>> matrices;
    for (std::size_t s = 0; s < linkageSets.size(); ++s) {
        auto const& set = linkageSets[s];
        auto const points = test::plantedPoints(set.speakers, set.perSpeaker, set.dimension, set.noise, 100 + s);
        auto matrix = AHCClustering::normalizedMatrix(points, set.dimension);
        jobs.push_back({ { "kind", "linkage" }, { "points", unitRows(matrix, set.dimension) } });
        // Moved only after unitRows has copied the rows out. The kept matrix goes to the routine,
        // so both sides work on the same unit vectors.
        matrices.push_back(std::move(matrix));
    }
    auto const results = test::offlineClusteringReference(jobs);
    for (std::size_t s = 0; s < linkageSets.size(); ++s) {
        auto const& set = linkageSets[s];
        // Follows the two meanings of perSpeaker; the linkage buffer and the number of merges
        // depend on it.
        auto const n = set.speakers == 0 ? set.perSpeaker : set.speakers * set.perSpeaker;
        std::vector<double> linkage(4 * (n - 1));
        ASSERT_EQ(
            fastcluster_compute_centroid_linkage(matrices[s].data(), n, set.dimension, linkage.data(), linkage.size()),
            0U);
        auto const brute = results[s].at("brute").get<Points>();
        ASSERT_EQ(brute.size(), n - 1);
        bool monotone = true;
        for (std::size_t k = 0; k < n - 1; ++k) {
            // Ids and sizes must match exactly, which also fixes the order of the merges; only the
            // distance has a tolerance.
            EXPECT_EQ(linkage[4 * k], brute[k][0]) << set.name << " merge " << k;
            EXPECT_EQ(linkage[4 * k + 1], brute[k][1]) << set.name << " merge " << k;
            EXPECT_NEAR(linkage[4 * k + 2], brute[k][2], 1e-12) << set.name << " merge " << k;
            EXPECT_EQ(linkage[4 * k + 3], brute[k][3]) << set.name << " merge " << k;
            // The test for k == 0 comes first so that row -1 is not read. One decrease, as in the
            // Simplex case, turns the comparison with scipy off for the whole set, because its
            // sorted rows would no longer line up.
            monotone = monotone && (k == 0 || brute[k][2] >= brute[k - 1][2]);
        }
        if (monotone) {
            auto const scipy = results[s].at("scipy").get<Points>();
            for (std::size_t k = 0; k < n - 1; ++k) {
                for (std::size_t c = 0; c < 4; ++c) {
                    EXPECT_NEAR(linkage[4 * k + c], scipy[k][c], 1e-12) << set.name << " scipy row " << k;
                }
            }
        }
    }
}

TEST(AHCClustering, PartitionsMatchScipysCutOfTheSameTreeAtEveryThreshold)
{
    // From a loose cut to a tight one: -0.2 gives a distance of sqrt(2.4), about 1.549, and 0.95
    // gives sqrt(0.1), about 0.316.
    std::vector<double> const thresholds { -0.2, 0.3, 0.6, 0.8, 0.95 };
    AHCFixture fixture;
    std::vector<double> distances;
    for (auto t : thresholds) {
        // The reference cuts at distances, so the cosine thresholds are converted once with the
        // class's own function; index t must keep pointing to the same threshold in both lists.
        distances.push_back(fixture.ahc.distanceThreshold(t));
    }
    struct Set {
        std::string name;
        Points points;
    };
    std::vector<Set> const sets { { "FourSpeakers", test::plantedPoints(4, 30, 32, 0.25, 7) },
        { "SixSpeakers", test::plantedPoints(6, 25, 128, 0.12, 8) } };
    nlohmann::json jobs = nlohmann::json::array();
    for (auto const& set : sets) {
        auto const dimension = set.points.front().size();
        auto const matrix = AHCClustering::normalizedMatrix(set.points, dimension);
        // One cut job carries every distance, and its result holds one list of labels for each, in
        // the same order.
        jobs.push_back({ { "kind", "cut" }, { "points", unitRows(matrix, dimension) }, { "distances", distances } });
    }
    auto const results = test::offlineClusteringReference(jobs);
    for (std::size_t s = 0; s < sets.size(); ++s) {
        auto const expected = results[s].at("labels").get<std::vector<Labels>>();
        for (std::size_t t = 0; t < thresholds.size(); ++t) {
            EXPECT_EQ(fixture.ahc.cluster(sets[s].points, thresholds[t]), expected[t])
                << sets[s].name << " at " << thresholds[t];
        }
    }
}

struct KMeansEdgeCase {
    std::string name;
    Points points;
    std::int64_t k;
    KMeansClustering::Result result;
};

class KMeansEdges : public testing::TestWithParam<KMeansEdgeCase> { };

TEST_P(KMeansEdges, NeedNoDraws)
{
    auto const& row = GetParam();
    // The expected result is the same for a single run and for ten restarts, so restarting must
    // not alter these cases.
    EXPECT_EQ(KMeansClustering::run(row.points, row.k, 100, 0), row.result);
    EXPECT_EQ(KMeansClustering::runWithRestarts(row.points, row.k, 100, 10, 0), row.result);
}

// With more clusters than points each point is its own centroid, unscaled, and there are three
// centroids rather than five. A count of zero or less puts every point under label 0 and returns
// no centroids, and so do points without values even when one cluster is asked for.
INSTANTIATE_TEST_SUITE_P(Rows, KMeansEdges,
    testing::Values(KMeansEdgeCase { "NoPoints", {}, 3, {} },
        KMeansEdgeCase { "MoreClustersThanPoints", { { 3, 4 }, { 0, 2 }, { 1, 1 } }, 5,
            { { 0, 1, 2 }, { { 3, 4 }, { 0, 2 }, { 1, 1 } } } },
        KMeansEdgeCase { "ZeroClusters", { { 1, 0 }, { 0, 1 }, { 1, 1 }, { 2, 0 } }, 0, { { 0, 0, 0, 0 }, {} } },
        KMeansEdgeCase { "NegativeClusters", { { 1, 0 }, { 0, 1 } }, -2, { { 0, 0 }, {} } },
        KMeansEdgeCase { "DimensionZero", { {}, {} }, 1, { { 0, 0 }, {} } }),
    [](auto const& info) { return info.param.name; });

struct KMeansSet {
    std::string name;
    Points points;
    std::int64_t k;
    // Unsigned over the full 64 bits; one row uses 2^64 - 2, which a signed type could not hold.
    std::uint64_t seed;
    // With 1 the test calls the plain run, above 1 the version with restarts.
    std::int64_t restarts;
};

// Ten copies of each of two points: the initial centroids repeat one, whose cluster then empties and is refilled.
Points duplicatedPoints()
{
    Points points;
    for (int i = 0; i < 10; ++i) {
        points.push_back({ 1, 0.2, 0 });
        points.push_back({ 0, 1, 0.3 });
    }
    return points;
}

TEST(KMeansClustering, LabelsAndCentroidsMatchThePythonReference)
{
    std::vector<KMeansSet> const sets {
        { "ThreeSpeakersSeed0", test::plantedPoints(3, 20, 16, 0.4, 21), 3, 0, 1 },
        { "UnstructuredSeed7", test::plantedPoints(0, 60, 8, 1.0, 22), 5, 7, 1 },
        { "UnstructuredSeedBeyond63Bits", test::plantedPoints(0, 40, 4, 1.0, 23), 4, 0xFFFFFFFFFFFFFFFEULL, 1 },
        { "FourSpeakersRestarts", test::plantedPoints(4, 50, 256, 0.8, 24), 4, 0, 10 },
        { "UnstructuredRestarts", test::plantedPoints(0, 80, 6, 1.0, 25), 6, 3, 10 },
        { "EmptiedClusterRefilled", duplicatedPoints(), 3, 0, 1 },
    };
    nlohmann::json jobs = nlohmann::json::array();
    for (auto const& set : sets) {
        jobs.push_back({ { "kind", "kmeans" }, { "points", set.points }, { "k", set.k }, { "maxIterations", 100 },
            { "seed", set.seed }, { "restarts", set.restarts } });
    }
    auto const results = test::offlineClusteringReference(jobs);
    for (std::size_t s = 0; s < sets.size(); ++s) {
        auto const& set = sets[s];
        auto const result = set.restarts > 1
            ? KMeansClustering::runWithRestarts(set.points, set.k, 100, set.restarts, set.seed)
            : KMeansClustering::run(set.points, set.k, 100, set.seed);
        EXPECT_EQ(result.labels, results[s].at("labels").get<Labels>()) << set.name;
        auto const centroids = results[s].at("centroids").get<Points>();
        ASSERT_EQ(result.centroids.size(), centroids.size()) << set.name;
        // Each set has at least k points, so exactly k centroids are due, even where a cluster was
        // emptied on the way.
        ASSERT_EQ(result.centroids.size(), static_cast<std::size_t>(set.k)) << set.name;
        for (std::size_t c = 0; c < centroids.size(); ++c) {
            ASSERT_EQ(result.centroids[c].size(), centroids[c].size());
            for (std::size_t d = 0; d < centroids[c].size(); ++d) {
                EXPECT_NEAR(result.centroids[c][d], centroids[c][d], 1e-12) << set.name << " centroid " << c;
            }
        }
        if (set.restarts > 1) {
            // The kept run is the plain run of the winning seed.
            auto const seed = results[s].at("seed").get<std::uint64_t>();
            EXPECT_EQ(result, KMeansClustering::run(set.points, set.k, 100, seed)) << set.name;
        }
        // Confirms that the reference really met an empty cluster; without this the row could pass
        // without touching the refill. The check is tied to the row's name, so renaming the row
        // would skip it.
        if (set.name == "EmptiedClusterRefilled") {
            EXPECT_TRUE(results[s].at("refilled").get<bool>());
        }
    }
}

TEST(KMeansClustering, SameSeedSameResult)
{
    auto const points = test::plantedPoints(0, 50, 5, 1.0, 31);
    auto const first = KMeansClustering::run(points, 4, 100, 11);
    EXPECT_EQ(KMeansClustering::run(points, 4, 100, 11), first);
    // Leaving the seed out is the same as seed 0, so such runs are repeatable too.
    EXPECT_EQ(KMeansClustering::run(points, 4, 100, std::nullopt), KMeansClustering::run(points, 4, 100, 0));
}

TEST(KMeansGenerator, BoundedDrawsStayInRange)
{
    KMeansGenerator generator(0);
    EXPECT_EQ(generator.next(), 1442695040888963407ULL);
    // Bound 1 leaves 0 as the only result. The last bound is 2^63 + 1, which would be negative as
    // a signed number, and nearly half of all 64-bit values lie at or above it.
    for (std::uint64_t bound : { 1ULL, 2ULL, 3ULL, 1000ULL, 0x8000000000000001ULL }) {
        for (int i = 0; i < 50; ++i) {
            EXPECT_LT(generator.draw(bound), bound);
        }
    }
}

} // namespace
} // namespace velquor
