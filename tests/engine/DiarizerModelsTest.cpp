/*
 * Checks how DiarizerModels gets its two models, from a hub or from local paths. A local test hub
 * serves model folders, and a recorder in front of it keeps the requests that reach it and can
 * drop files from its answer. The tests follow a download from the folder and compute units asked
 * for to the loaded models, then look at the request count, the files on disk and the log. The
 * failure tests tell apart the errors of the hub, the diarizer and the model runtime.
 */
#include "engine/diarization/DiarizerModels.hpp"
#include "engine/DiarizerTestModels.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/diarization/DiarizerError.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLModelError;
using test::DiarizerTestModels;
using test::thrownBy;

// The folder names in the repository; the test models' path() adds the same extension itself.
constexpr char const* segmentationFile = "pyannote_segmentation.mlmodelc";
constexpr char const* embeddingFile = "wespeaker_v2.mlmodelc";

class DiarizerModelsHubTest : public test::HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        // Removes CI from the environment, so the default compute units do not depend on the
        // machine that runs the tests.
        environment.set("CI", std::nullopt);
        auto const& models = DiarizerTestModels::shared();
        test::serveModelFolder(hub, Repo::diarizer, segmentationFile, models.path("pyannote_segmentation"));
        test::serveModelFolder(hub, Repo::diarizer, embeddingFile, models.path("wespeaker_v2"));
    }

    DiarizerModels download(fs::path const& to)
    {
        // Goes through the recorder, so a test can see what was asked of the hub, and waits until
        // the download has finished.
        return lumora::syncWait(DiarizerModels::download(to, std::nullopt, {}, recorder.hub(), clock));
    }

    fs::path const models = folder / "Models";
    // Built from models, which must therefore stay declared above it.
    fs::path const repoFolder = models / folderName(Repo::diarizer);
    test::RecordingHub recorder;
};

TEST_F(DiarizerModelsHubTest, ASecondDownloadFindsBothModelsAndMakesNoRequest)
{
    auto const first = download(repoFolder);
    ASSERT_TRUE(first.segmentationModel && first.embeddingModel);
    EXPECT_EQ(first.segmentationModel->modelDescription().outputs.at(0).name, "segments");
    EXPECT_EQ(first.embeddingModel->modelDescription().outputs.at(0).name, "embedding");
    auto const requestsBefore = hub.requests().size();
    EXPECT_GT(requestsBefore, 0u);

    auto const second = download(repoFolder);
    EXPECT_TRUE(second.segmentationModel && second.embeddingModel);
    // An unchanged count shows that the second call used the files on disk and did not even ask
    // the hub for a listing.
    EXPECT_EQ(hub.requests().size(), requestsBefore);
    auto const lines = logLines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Found " + folderName(Repo::diarizer) + " locally, no download needed"),
        lines.end());
    // Both calls log this line, also the one that finds everything in place.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Checking for diarizer models..."), 2);
}

TEST_F(DiarizerModelsHubTest, TheFoldersParentHoldsTheRepositoryWhateverItsLastComponent)
{
    download(folder / "Elsewhere" / "any-name");

    ASSERT_EQ(recorder.requests().size(), 1u);
    // Only the parent of the given path counts. The repository's own folder name is added below
    // it, so "any-name" is never created.
    EXPECT_EQ(recorder.requests()[0].directory, folder / "Elsewhere");
    EXPECT_EQ(recorder.requests()[0].repo, Repo::diarizer);
    EXPECT_TRUE(fs::exists(folder / "Elsewhere" / folderName(Repo::diarizer) / segmentationFile / "model.onnx"));
    EXPECT_FALSE(fs::exists(folder / "Elsewhere" / "any-name"));
}

struct ComputeUnitsCase {
    char const* name;
    std::optional<std::string> ci;
    MLComputeUnits units;

    friend void PrintTo(ComputeUnitsCase const& row, std::ostream* out) { *out << row.name; }
};

class DiarizerModelsConfiguration : public DiarizerModelsHubTest,
                                    public testing::WithParamInterface<ComputeUnitsCase> { };

TEST_P(DiarizerModelsConfiguration, TheDefaultConfigurationFollowsCIAndReachesTheHub)
{
    // Runs after SetUp has removed the variable, so the row's value is the one in force.
    environment.set("CI", GetParam().ci);
    auto const configuration = DiarizerModels::defaultConfiguration();
    EXPECT_EQ(configuration.computeUnits, GetParam().units);
    EXPECT_TRUE(configuration.allowLowPrecisionAccumulationOnGPU);

    download(repoFolder);
    ASSERT_EQ(recorder.requests().size(), 1u);
    // The recorded request must carry the same units as the default configuration, which shows
    // that the choice is not lost on the way to the hub.
    EXPECT_EQ(recorder.requests()[0].units, GetParam().units);
}

// Without the variable all units are allowed; once it is set, the GPU is left out.
INSTANTIATE_TEST_SUITE_P(Rows, DiarizerModelsConfiguration,
    testing::Values(ComputeUnitsCase { "WithoutCIAllUnits", std::nullopt, MLComputeUnits::all },
        ComputeUnitsCase { "WithCICpuAndNeuralEngine", "true", MLComputeUnits::cpuAndNeuralEngine },
        ComputeUnitsCase { "WithAnEmptyCI", "", MLComputeUnits::cpuAndNeuralEngine }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(DiarizerModelsHubTest, AHubResultOfOneModelFailsTheDownload)
{
    // The hub answers as if it had succeeded but without the embedding model, and the download
    // must then throw instead of returning half a pair.
    recorder.dropped = { embeddingFile };
    auto const error = thrownBy<DiarizerError>([&] { download(repoFolder); });
    EXPECT_EQ(error.kind(), DiarizerError::Kind::modelDownloadFailed);
    EXPECT_STREQ(error.what(), "Failed to download required models.");
}

// Stands apart from DiarizerModelsHubTest, whose SetUp would serve the second model too.
class DiarizerModelsOneModelHubTest : public test::HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        test::serveModelFolder(
            hub, Repo::diarizer, segmentationFile, DiarizerTestModels::shared().path("pyannote_segmentation"));
    }
};

TEST_F(DiarizerModelsOneModelHubTest, AHubHoldingOneModelFailsWithTheHubsError)
{
    auto const to = folder / "Models" / folderName(Repo::diarizer);
    // The hub's own error comes through unchanged, not as a DiarizerError, and its text names the
    // file that could not be found.
    auto const error = thrownBy<DownloadError>([&] { lumora::syncWait(DiarizerModels::download(to)); });
    EXPECT_NE(std::string(error.what()).find(embeddingFile), std::string::npos) << error.what();
}

TEST_F(DiarizerModelsHubTest, TheLocalLoaderLoadsBothOrFailsWithTheRuntimesErrorAfterOneLine)
{
    auto const& models = DiarizerTestModels::shared();
    auto const loaded = DiarizerModels::load(models.path("pyannote_segmentation"), models.path("wespeaker_v2"));
    EXPECT_TRUE(loaded.segmentationModel && loaded.embeddingModel);
    EXPECT_GE(loaded.compilationDuration, 0.0);

    // Forgets the lines of the successful load, so the log check below covers the failing one
    // alone.
    sink->clear();
    auto const error = thrownBy<MLModelError>(
        [&] { DiarizerModels::load(folder / "missing.mlmodelc", models.path("wespeaker_v2")); });
    EXPECT_EQ(error.kind(), MLModelError::Kind::io);
    // The line is written before the models are opened, so it appears even though the load fails,
    // and nothing follows it.
    EXPECT_EQ(logLines(), std::vector<std::string> { "Loading predownloaded models" });
}

} // namespace
} // namespace velquor
