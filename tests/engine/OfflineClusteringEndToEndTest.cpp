/*
 * Runs the offline clustering steps together on planted speakers and compares the labels with the
 * planted ones. The fixture makes the embeddings once per test; run() projects them with PLDA,
 * clusters the same embeddings for a warm start, and hands both to VBx. One test leaves the
 * speaker count open, the other forces it below the number planted.
 */
#include "engine/OfflineDiarizerTestModels.hpp"
#include "engine/diarization/offline/AHCClustering.hpp"
#include "engine/diarization/offline/PLDATransform.hpp"
#include "engine/diarization/offline/VBxClustering.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace velquor {
namespace {

// Embeddings of four planted speakers through the designed PLDA projection, the agglomerative warm start at the
// default threshold, VBx and the speaker-count correction, as the pipeline chains them.
class OfflineClusteringChain : public testing::Test {
protected:
    OfflineClusteringChain()
        : embeddings(test::plantedPoints(4, 100, 256, 0.5, 77, &planted))
        , transform(
              test::OfflineDiarizerTestModels::shared().model("PldaRho"), test::OfflineDiarizerTestModels::shared().psi)
    {
        for (auto const& embedding : embeddings) {
            // The PLDA transform takes floats, while the warm start and VBx take the doubles, so
            // both forms are kept in the same order.
            floats.emplace_back(embedding.begin(), embedding.end());
        }
    }

    VBxOutput run(std::optional<std::int64_t> numSpeakers) const
    {
        auto const config = OfflineDiarizerConfig::defaults();
        auto const rho = lumora::syncWait(transform.transform(floats));
        AHCClustering const ahc(
            AppLogger("OfflineAHC"), lumora::Signposter("com.velquor.diarization", "PointsOfInterest"));
        auto const warmStart = ahc.cluster(embeddings, config.clustering.threshold);
        VBxClustering const vbx(config, transform, AppLogger(VBxClustering::loggerCategory),
            lumora::Signposter("com.velquor.diarization", "PointsOfInterest"));
        // Left empty when no count is asked for, so VBx settles the number of clusters itself.
        std::optional<SpeakerCountConstraints> constraints;
        if (numSpeakers) {
            constraints = SpeakerCountConstraints::resolve(
                std::int64_t(embeddings.size()), numSpeakers, std::nullopt, std::nullopt);
        }
        return vbx.cluster(rho, embeddings, warmStart, constraints);
    }

    // Must stay declared before embeddings: members are built in declaration order, and the
    // initializer of embeddings fills this one.
    std::vector<std::int64_t> planted;
    std::vector<std::vector<double>> embeddings;
    std::vector<std::vector<float>> floats;
    PLDATransform transform;
};

TEST_F(OfflineClusteringChain, FindsThePlantedSpeakers)
{
    auto const output = run(std::nullopt);
    EXPECT_EQ(output.numClusters, 4);
    EXPECT_FALSE(output.wasAdjusted);
    ASSERT_EQ(output.hardClusters.size(), 1U);
    // Compares the numbers themselves, so the right grouping under other cluster numbers would
    // fail.
    EXPECT_EQ(output.hardClusters.front(), planted);
}

TEST_F(OfflineClusteringChain, AnExactCountOfThreeGivesThree)
{
    auto const output = run(3);
    EXPECT_TRUE(output.wasAdjusted);
    EXPECT_EQ(output.originalClusterCount, 4);
    EXPECT_EQ(output.numClusters, 3);
    auto const& labels = output.hardClusters.front();
    // The labels must be renumbered without gaps after the correction.
    EXPECT_EQ(std::set<std::int64_t>(labels.begin(), labels.end()), (std::set<std::int64_t> { 0, 1, 2 }));
    // Each planted speaker stays whole: k-means only joins two of them.
    for (std::int64_t speaker = 0; speaker < 4; ++speaker) {
        std::set<std::int64_t> given;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (planted[i] == speaker) {
                given.insert(labels[i]);
            }
        }
        // With three labels in use and one label per speaker, exactly two of the four speakers
        // share a label.
        EXPECT_EQ(given.size(), 1U) << "speaker " << speaker;
    }
}

} // namespace
} // namespace velquor
