/*
 * Checks VBx, an iterative clustering that starts from given labels and refines soft assignments
 * (gamma), cluster weights (pi) and a history of ELBO values. Some tests go through cluster, which
 * smooths the starting labels, iterates and reports hard labels; others call the static runVBx on
 * flat buffers, to test its size checks or compare it with a numpy transcription. The last group
 * adds speaker-count constraints, where a count outside the bounds replaces the VBx labels with
 * k-means ones. Features come from planted speaker points with fixed seeds, and captured log lines
 * are compared in full.
 */
#include "engine/diarization/offline/VBxClustering.hpp"
#include "engine/OfflineDiarizerTestModels.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/diarization/offline/KMeansClustering.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace velquor {
namespace {

using Points = std::vector<std::vector<double>>;
using Labels = std::vector<std::int64_t>;

// A VBx stage over the designed PLDA model's psi (or another psi), recording its signposts.
struct VBxFixture {
    // A limit of 0 iterations makes cluster return the smoothed warm start, which is how some
    // tests look at it without the refinement. With no psi given, the designed model's own is
    // used.
    explicit VBxFixture(std::int64_t maxIterations = 20, std::optional<std::vector<double>> psi = std::nullopt)
        : vbx(configWith(maxIterations),
            PLDATransform(test::OfflineDiarizerTestModels::shared().model("PldaRho"),
                psi.value_or(test::OfflineDiarizerTestModels::shared().psi)),
            AppLogger(VBxClustering::loggerCategory),
            lumora::Signposter("com.velquor.diarization", "PointsOfInterest", signposts))
    {
    }

    static OfflineDiarizerConfig configWith(std::int64_t maxIterations)
    {
        auto config = OfflineDiarizerConfig::defaults();
        config.vbx.maxIterations = maxIterations;
        return config;
    }

    // Declared before vbx because members are initialised in this order and vbx's signposter is
    // handed this recorder; the other way round it would receive a pointer not yet set.
    std::shared_ptr<lumora::RecordingSignposts> signposts = std::make_shared<lumora::RecordingSignposts>();
    VBxClustering vbx;
};

// PLDA-like features: `speakers` planted directions in 128 dimensions (rho of norm about 11), interleaved.
Points rhoFeatures(
    std::size_t speakers, std::size_t perSpeaker, double noise, std::uint32_t seed, Labels* labels = nullptr)
{
    auto points = test::plantedPoints(speakers, perSpeaker, 128, noise, seed, labels);
    return points;
}

std::vector<std::string> messagesAt(lumora::CapturingLogSink const& sink, lumora::LogLevel level)
{
    std::vector<std::string> messages;
    for (auto const& record : sink.records()) {
        if (record.level == level) {
            messages.push_back(record.message);
        }
    }
    return messages;
}

TEST(VBxClustering, OneWarmStartClusterTakesEveryEmbedding)
{
    VBxFixture fixture;
    // Three speakers are planted but every label is 0. VBx does not add clusters to the warm
    // start, so with one column each gamma row normalises to exactly 1. Centroids stay empty here;
    // they appear in the tests where k-means has re-clustered.
    auto const output = fixture.vbx.cluster(rhoFeatures(3, 4, 0.5, 1), Labels(12, 0));
    EXPECT_EQ(output.numClusters, 1);
    EXPECT_EQ(output.pi, std::vector<double> { 1.0 });
    EXPECT_EQ(output.hardClusters, std::vector<Labels> { Labels(12, 0) });
    for (auto const& row : output.gamma) {
        EXPECT_EQ(row, std::vector<double> { 1.0 });
    }
    EXPECT_TRUE(output.centroids.empty());
    EXPECT_FALSE(output.wasAdjusted);
    EXPECT_EQ(fixture.signposts->events(),
        (std::vector<std::string> { "begin VBx Clustering Algorithm", "end VBx Clustering Algorithm" }));
}

TEST(VBxClustering, HistoryLengthFollowsTheIterationLimit)
{
    Labels planted;
    auto const features = rhoFeatures(3, 10, 0.8, 2, &planted);
    struct Case {
        std::string name;
        std::int64_t maxIterations;
        std::size_t fewest;
        std::size_t most;
    };
    // Twenty is a range because the iterations may stop early once the ELBO settles; the other two
    // limits leave no room and fix the length at 1 and 0.
    for (auto const& row : { Case { "Twenty", 20, 2, 20 }, Case { "One", 1, 1, 1 }, Case { "None", 0, 0, 0 } }) {
        VBxFixture fixture(row.maxIterations);
        auto const output = fixture.vbx.cluster(features, planted);
        EXPECT_GE(output.elbos.size(), row.fewest) << row.name;
        EXPECT_LE(output.elbos.size(), row.most) << row.name;
        EXPECT_EQ(output.hardClusters.front(), planted) << row.name;
        if (row.maxIterations == 0) {
            // The smoothed warm start: e^7 / (e^7 + 2) on the cluster, 1 / (e^7 + 2) elsewhere.
            auto const e7 = std::exp(7.0);
            // e^7 is about 1096.6, so a row holds about 0.9982 on its own cluster and 0.0009 on
            // each of the other two. pi is still uniform afterwards because no iteration has
            // updated it.
            for (std::size_t t = 0; t < features.size(); ++t) {
                for (std::size_t k = 0; k < 3; ++k) {
                    auto const expected = std::int64_t(k) == planted[t] ? e7 / (e7 + 2) : 1 / (e7 + 2);
                    EXPECT_NEAR(output.gamma[t][k], expected, 1e-15);
                }
            }
            EXPECT_EQ(output.pi, std::vector<double>(3, 1.0 / 3));
        }
    }
}

TEST(VBxClustering, WarmStartLabelsAreClampedIntoTheColumns)
{
    struct Case {
        std::string name;
        Labels labels;
        std::int64_t clusters;
        Labels hard; // of the smoothed warm start
    };
    // In both rows the column count is the number of distinct labels, and a label is then clamped
    // into those columns. { 0, 0, 2, 2 } has two, so 2 becomes 1; { -3, 0, 5, 5 } has three, so -3
    // becomes 0 and 5 becomes 2, leaving column 1 with no label.
    for (auto const& row : { Case { "ValueOneMissing", { 0, 0, 2, 2 }, 2, { 0, 0, 1, 1 } },
             Case { "OutsideTheRange", { -3, 0, 5, 5 }, 3, { 0, 0, 2, 2 } } }) {
        VBxFixture fixture(0);
        auto const output = fixture.vbx.cluster(rhoFeatures(2, 2, 0.5, 3), row.labels);
        EXPECT_EQ(output.numClusters, row.clusters) << row.name;
        ASSERT_EQ(output.gamma.size(), 4U) << row.name;
        EXPECT_EQ(output.gamma[2].size(), std::size_t(row.clusters)) << row.name;
        EXPECT_EQ(output.hardClusters.front(), row.hard) << row.name;
    }
}

TEST(VBxClustering, PsiOfAnotherLengthFallsBackToIdentity)
{
    auto const sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink const scope(sink);
    Labels planted;
    auto const features = rhoFeatures(3, 8, 0.7, 4, &planted);
    // Twice the expected length, with values of 3 so that using the first 128 of them would not
    // pass for the identity's ones.
    VBxFixture wrong(20, std::vector<double>(256, 3.0));
    VBxFixture identity(20, std::vector<double>(128, 1.0));
    auto const fallen = wrong.vbx.cluster(features, planted);
    // Read before identity runs, so the single line can only come from the mismatched psi.
    EXPECT_EQ(messagesAt(*sink, lumora::LogLevel::error),
        std::vector<std::string> {
            "PLDA psi dimension (256) mismatches rho dimension (128); falling back to identity" });
    auto const expected = identity.vbx.cluster(features, planted);
    EXPECT_EQ(fallen.gamma, expected.gamma);
    EXPECT_EQ(fallen.elbos, expected.elbos);
}

TEST(VBxClustering, NonFiniteFeaturesGiveUniformRows)
{
    auto features = rhoFeatures(2, 5, 0.5, 5);
    // One bad value in one frame is enough to make every row uniform, not just row 3, since the
    // frames share the clusters' statistics.
    features[3][17] = std::numeric_limits<double>::quiet_NaN();
    VBxFixture fixture;
    auto const output = fixture.vbx.cluster(features, { 0, 1, 0, 1, 0, 1, 0, 1, 0, 1 });
    for (auto const& row : output.gamma) {
        EXPECT_EQ(row, (std::vector<double> { 0.5, 0.5 }));
    }
    EXPECT_EQ(output.pi, (std::vector<double> { 0.5, 0.5 }));
}

TEST(VBxClustering, EmptyInputsGiveAnEmptyResult)
{
    auto const sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink const scope(sink);
    VBxFixture fixture;
    // No features at all is an ordinary empty result and logs nothing; the one error line expected
    // below belongs to the second call, whose two vectors have no elements.
    auto const none = fixture.vbx.cluster({}, {});
    EXPECT_EQ(none.numClusters, 0);
    EXPECT_TRUE(none.hardClusters.empty());
    auto const empty = fixture.vbx.cluster({ {}, {} }, { 0, 1 });
    EXPECT_EQ(empty.numClusters, 0);
    EXPECT_EQ(
        messagesAt(*sink, lumora::LogLevel::error), std::vector<std::string> { "VBx received empty feature vectors" });
    EXPECT_TRUE(fixture.signposts->events().empty());
}

struct OversizeCase {
    std::string name;
    std::function<Points()> features;
    Labels labels;
    std::string errorLine;
};

class VBxOversize : public testing::TestWithParam<OversizeCase> { };

// The input is refused before the first iteration, so cluster logs the reason and returns the warm
// start instead of throwing: hard labels as given, uniform pi over two clusters and no ELBO
// history.
TEST_P(VBxOversize, LogsAndKeepsTheWarmStart)
{
    auto const& row = GetParam();
    auto const sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink const scope(sink);
    VBxFixture fixture;
    auto const features = row.features();
    auto const output = fixture.vbx.cluster(features, row.labels);
    EXPECT_EQ(messagesAt(*sink, lumora::LogLevel::error), std::vector<std::string> { row.errorLine });
    // Labels without a feature are dropped: three labels over two features keep the first two.
    auto const kept = std::min(row.labels.size(), features.size());
    EXPECT_EQ(output.hardClusters.front(), Labels(row.labels.begin(), row.labels.begin() + std::ptrdiff_t(kept)));
    EXPECT_EQ(output.pi, (std::vector<double> { 0.5, 0.5 }));
    EXPECT_TRUE(output.elbos.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, VBxOversize,
    testing::Values(
        OversizeCase { "UnequalFeatureLengths",
            [] {
                auto features = rhoFeatures(2, 2, 0.5, 6);
                features[2].pop_back();
                return features;
            },
            { 0, 1, 0, 1 },
            "VBx failed to prepare BLAS arguments: ASR processing failed: VBx feature vectors differ in length (128 "
            "and 127)" },
        OversizeCase { "MoreLabelsThanFeatures", [] { return rhoFeatures(2, 1, 0.5, 7); }, { 0, 1, 1 },
            "VBx failed to prepare BLAS arguments: ASR processing failed: VBx label count (3) exceeds frame count "
            "(2)" }),
    [](auto const& info) { return info.param.name; });

struct RangeCase {
    std::string name;
    std::int64_t frames;
    std::int64_t dimension;
    std::int64_t speakers;
    std::string description;
};

class VBxIterationRange : public testing::TestWithParam<RangeCase> { };

TEST_P(VBxIterationRange, RefusesSizesBeyond32Bits)
{
    auto const& row = GetParam();
    try {
        // The buffers are empty, so the sizes have to be checked before a buffer is read. The
        // numbers after the speaker count are tolerance, fa, fb, smoothing and iteration limit, as
        // the job in IterationsMatchTheNumpyTranscription names them.
        VBxClustering::runVBx({}, row.frames, row.dimension, {}, {}, row.speakers, 1e-4, 0.07, 0.8, 7.0, 20);
        ADD_FAILURE() << "ran";
    } catch (ASRError const& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        EXPECT_EQ(std::string(error.what()), row.description);
    }
}

// One more than the largest signed 32-bit value, 2147483647.
constexpr std::int64_t past32Bits = std::int64_t { 1 } << 31;

// 65536 fits on its own, but 65536 x 65536 is 2^32, so the product needs its own check. The last
// row has acceptable sizes and gets as far as comparing them with the empty buffers.
INSTANTIATE_TEST_SUITE_P(Rows, VBxIterationRange,
    testing::Values(
        RangeCase { "Frames", past32Bits, 128, 2, "ASR processing failed: VBx frame count exceeds supported range" },
        RangeCase {
            "Speakers", 10, 128, past32Bits, "ASR processing failed: VBx speaker count exceeds supported range" },
        RangeCase {
            "Dimension", 10, past32Bits, 2, "ASR processing failed: VBx feature dimension exceeds supported range" },
        RangeCase { "SpeakersTimesDimension", 10, 65536, 65536,
            "ASR processing failed: VBx speaker count times feature dimension exceeds supported range" },
        RangeCase { "BuffersOfOtherSizes", 10, 128, 2,
            "ASR processing failed: VBx buffers do not match the frame count, dimension and speaker count" }),
    [](auto const& info) { return info.param.name; });

// gamma, pi and the ELBOs beside the numpy transcription, from the same unsmoothed warm start.
TEST(VBxClustering, IterationsMatchTheNumpyTranscription)
{
    struct Set {
        std::string name;
        Points features;
        Labels labels;
        std::vector<double> psi;
        std::int64_t maxIterations;
    };
    auto const& psi = test::OfflineDiarizerTestModels::shared().psi;
    Labels four;
    auto fourSpeakers = rhoFeatures(4, 50, 0.9, 11, &four);
    auto noisyStart = four;
    // Every seventh of the 200 labels moves to the next speaker, 3 wrapping to 0, so 29 start out
    // wrong.
    for (std::size_t i = 0; i < noisyStart.size(); i += 7) {
        noisyStart[i] = (noisyStart[i] + 1) % 4; // a warm start with errors
    }
    Labels one(60, 0);
    for (std::size_t i = 0; i < 10; ++i) {
        one[i] = 1; // a spurious second cluster that VBx empties
    }
    // The third set starts 90 points in a single cluster. The last gives 3 labels for 60 features,
    // which leaves 57 gamma rows all zero before smoothing.
    std::vector<Set> const sets {
        { "FourSpeakersNoisyStart", fourSpeakers, noisyStart, psi, 20 },
        { "OneSpeakerSplit", rhoFeatures(1, 60, 1.0, 12), one, psi, 20 },
        { "UnitPsiManyIterations", rhoFeatures(3, 30, 1.5, 13), Labels(90, 0), std::vector<double>(128, 1.0), 40 },
        { "ThreeSpeakersIdentityStart", rhoFeatures(3, 20, 0.6, 14), { 0, 1, 2 }, psi, 20 },
    };
    nlohmann::json jobs = nlohmann::json::array();
    std::vector<std::vector<double>> gammas;
    std::vector<std::int64_t> ks;
    for (auto const& set : sets) {
        // Columns are the highest label plus one here, { 0, 1, 2 } giving 3; runVBx is handed this
        // number directly, without the clamping that cluster does.
        std::int64_t k = 0;
        for (auto label : set.labels) {
            k = std::max(k, label + 1);
        }
        std::vector<double> gamma(set.features.size() * std::size_t(k), 0.0);
        // Row-major, one row of k values per frame: with k = 4, frame 2 and label 3 set element
        // 11. The loop runs over the labels, which may be fewer than the features.
        for (std::size_t j = 0; j < set.labels.size(); ++j) {
            gamma[j * std::size_t(k) + std::size_t(set.labels[j])] = 1.0;
        }
        jobs.push_back({ { "kind", "vbx" }, { "features", set.features }, { "gamma", gamma }, { "phi", set.psi },
            { "k", k }, { "tolerance", 1e-4 }, { "fa", 0.07 }, { "fb", 0.8 }, { "smoothing", 7.0 },
            { "maxIterations", set.maxIterations } });
        gammas.push_back(std::move(gamma));
        ks.push_back(k);
    }
    auto const results = test::offlineClusteringReference(jobs);
    for (std::size_t s = 0; s < sets.size(); ++s) {
        auto const& set = sets[s];
        std::vector<double> flat;
        for (auto const& row : set.features) {
            flat.insert(flat.end(), row.begin(), row.end());
        }
        // These constants must equal those in the job above, or the two sides solve different
        // problems.
        auto const ours = VBxClustering::runVBx(flat, std::int64_t(set.features.size()), 128, set.psi, gammas[s], ks[s],
            1e-4, 0.07, 0.8, 7.0, set.maxIterations);
        auto const gamma = results[s].at("gamma").get<std::vector<double>>();
        auto const pi = results[s].at("pi").get<std::vector<double>>();
        auto const elbos = results[s].at("elbos").get<std::vector<double>>();
        ASSERT_EQ(ours.gamma.size(), gamma.size()) << set.name;
        for (std::size_t i = 0; i < gamma.size(); ++i) {
            ASSERT_NEAR(ours.gamma[i], gamma[i], 1e-9) << set.name << " gamma " << i;
        }
        ASSERT_EQ(ours.pi.size(), pi.size()) << set.name;
        for (std::size_t i = 0; i < pi.size(); ++i) {
            EXPECT_NEAR(ours.pi[i], pi[i], 1e-9) << set.name << " pi " << i;
        }
        // An equal number of ELBOs shows that both sides stopped after the same iteration.
        ASSERT_EQ(ours.elbos.size(), elbos.size()) << set.name;
        for (std::size_t i = 0; i < elbos.size(); ++i) {
            EXPECT_NEAR(ours.elbos[i], elbos[i], 1e-9) << set.name << " ELBO " << i;
        }
        if (set.name == "OneSpeakerSplit") {
            EXPECT_LE(ours.pi[1], 1e-7); // the fixture the speaker-count rows rely on
        }
    }
}

struct ResolveCase {
    std::string name;
    std::int64_t count;
    std::optional<std::int64_t> numSpeakers;
    std::optional<std::int64_t> minSpeakers;
    std::optional<std::int64_t> maxSpeakers;
    SpeakerCountConstraints resolved;
    std::string warning; // empty: none
};

class SpeakerCountResolution : public testing::TestWithParam<ResolveCase> { };

TEST_P(SpeakerCountResolution, CapsRaisesAndRepairs)
{
    auto const& row = GetParam();
    auto const sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink const scope(sink);
    EXPECT_EQ(
        SpeakerCountConstraints::resolve(row.count, row.numSpeakers, row.minSpeakers, row.maxSpeakers), row.resolved);
    EXPECT_EQ(messagesAt(*sink, lumora::LogLevel::error),
        row.warning.empty() ? std::vector<std::string> {} : std::vector { row.warning });
}

// Bounds are capped at the count and raised to at least 1. An exact request overrides the bounds
// and sets both, and a maximum below the minimum wins, so 4 and 2 resolve to exactly 2 with one
// error line.
INSTANTIATE_TEST_SUITE_P(Rows, SpeakerCountResolution,
    testing::Values(
        ResolveCase { "NothingRequested", 5, std::nullopt, std::nullopt, std::nullopt, { std::nullopt, 1, 5 }, "" },
        ResolveCase { "ExactAboveCount", 5, 8, std::nullopt, std::nullopt, { 5, 5, 5 }, "" },
        ResolveCase { "MinAboveMax", 10, std::nullopt, 4, 2, { 2, 2, 2 },
            "minSpeakers (4) > maxSpeakers (2); clamping minSpeakers to 2" },
        ResolveCase { "MinZero", 10, std::nullopt, 0, std::nullopt, { std::nullopt, 1, 10 }, "" },
        ResolveCase { "ExactWinsOverBounds", 10, 3, 1, 8, { 3, 3, 3 }, "" }),
    [](auto const& info) { return info.param.name; });

TEST(SpeakerCountConstraints, TooFewClustersAreReclusteredByKMeans)
{
    auto const sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink const scope(sink);
    // k-means works on these 256-value embeddings, VBx on the separate 128-value features, so the
    // two are planted independently.
    auto const embeddings = test::plantedPoints(2, 10, 256, 0.3, 41);
    VBxFixture fixture;
    auto const features = rhoFeatures(2, 10, 0.3, 42);
    auto const plain = fixture.vbx.cluster(features, Labels(20, 0));
    // All 20 labels are 0, so VBx yields one cluster; the lower bound of 2 is the nearest allowed
    // count and becomes the k-means target.
    auto const output
        = fixture.vbx.cluster(features, embeddings, Labels(20, 0), SpeakerCountConstraints { std::nullopt, 2, 4 });
    EXPECT_EQ(messagesAt(*sink, lumora::LogLevel::info),
        std::vector<std::string> { "Speaker count 1 outside bounds [2, 4]; re-clustering to 2" });
    EXPECT_TRUE(output.wasAdjusted);
    EXPECT_EQ(output.originalClusterCount, 1);
    EXPECT_EQ(output.numClusters, 2);
    // The comparison is exact, so these arguments have to match those the stage passes itself.
    auto const kMeans = KMeansClustering::runWithRestarts(embeddings, 2, 100, 10, 0);
    EXPECT_EQ(output.hardClusters, std::vector<Labels> { kMeans.labels });
    EXPECT_EQ(output.centroids, kMeans.centroids);
    // The VBx outputs are left alone, so gamma still has a single column although numClusters is
    // now 2.
    EXPECT_EQ(output.gamma, plain.gamma);
    EXPECT_EQ(output.pi, plain.pi);
    EXPECT_EQ(output.elbos, plain.elbos);
}

TEST(SpeakerCountConstraints, CountsWithinBoundsKeepTheVBxResult)
{
    Labels planted;
    auto const features = rhoFeatures(3, 10, 0.5, 43, &planted);
    auto const embeddings = test::plantedPoints(3, 10, 256, 0.5, 44);
    VBxFixture fixture;
    auto const plain = fixture.vbx.cluster(features, planted);
    for (auto const& constraints :
        { std::optional<SpeakerCountConstraints> {}, std::optional(SpeakerCountConstraints { std::nullopt, 2, 4 }) }) {
        auto const output = fixture.vbx.cluster(features, embeddings, planted, constraints);
        EXPECT_FALSE(output.wasAdjusted);
        EXPECT_EQ(output.originalClusterCount, std::nullopt);
        EXPECT_EQ(output.numClusters, 3);
        EXPECT_EQ(output.hardClusters, plain.hardClusters);
        EXPECT_EQ(output.gamma, plain.gamma);
    }
}

// Two warm-start clusters of one speaker: VBx leaves one with no prior, so an exact request for two speakers must
// still be met by k-means.
TEST(SpeakerCountConstraints, AClusterVBxEmptiedDoesNotCountTowardsTheBounds)
{
    // The same arguments and the same split of ten and fifty labels as the OneSpeakerSplit set,
    // whose check that pi[1] vanishes covers this input too.
    auto const features = rhoFeatures(1, 60, 1.0, 12);
    auto const embeddings = test::plantedPoints(2, 30, 256, 0.3, 45);
    Labels split(60, 0);
    std::fill(split.begin(), split.begin() + 10, 1);
    VBxFixture fixture;
    auto const plain = fixture.vbx.cluster(features, split);
    // Without constraints the result still reports two clusters, though one has practically no
    // weight. Counting that one would make the exact request for 2 look met, and k-means would be
    // skipped.
    ASSERT_EQ(plain.numClusters, 2);
    ASSERT_LE(plain.pi[1], 1e-7);
    auto const output = fixture.vbx.cluster(features, embeddings, split, SpeakerCountConstraints { 2, 2, 2 });
    EXPECT_TRUE(output.wasAdjusted);
    EXPECT_EQ(output.originalClusterCount, 1);
    EXPECT_EQ(output.numClusters, 2);
    EXPECT_EQ(output.centroids.size(), 2U);
}

} // namespace
} // namespace velquor
