/*
 * Tests loading the four offline models with the psi values, and reading those values from their
 * parameter file. The hub tests run the real loader against a loopback server, with a recorder
 * that notes each request and can drop models from the result. They cover compute units, the
 * default folder, a damaged cache, offline mode and cancellation. The psi tests need no hub: they
 * write parameter files into a temporary folder and check which one is read, how it is decoded and
 * which error a bad one gives.
 */
#include "engine/diarization/offline/OfflineDiarizerModels.hpp"

#include "engine/OfflineDiarizerBundleHub.hpp"
#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLModelConfiguration;
using test::thrownBy;

class OfflineDiarizerModelsHubTest : public test::HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        test::serveOfflineDiarizerBundle(hub);
    }

    // Runs the load to its end on the calling thread, through the recorder and with the fixture's
    // clock.
    OfflineDiarizerModels load(std::optional<MLModelConfiguration> configuration = std::nullopt)
    {
        return lumora::syncWait(OfflineDiarizerModels::load(models, configuration, {}, recorder.hub(), clock));
    }

    bool logged(std::string const& prefix) const
    {
        auto const lines = logLines();
        return std::any_of(lines.begin(), lines.end(), [&](auto const& line) { return line.starts_with(prefix); });
    }

    // Loads go to a folder inside the fixture's own, and the loader places the repository in a
    // subfolder of it. Tests damage or inspect files there between loads.
    fs::path const models = folder / "Models";
    fs::path const repoFolder = models / folderName(Repo::diarizer);
    test::RecordingHub recorder;
};

// The caller's compute units apply to three of the models. The fbank model stays on the CPU
// whatever is asked for, which is why one load needs two hub requests.
TEST_F(OfflineDiarizerModelsHubTest, LoadsTheFourModelsAndPsiWithTheirComputeUnits)
{
    struct Row {
        char const* name;
        std::optional<MLModelConfiguration> configuration;
        MLComputeUnits units;
        char const* unitsName;
    };
    MLModelConfiguration gpu;
    gpu.computeUnits = MLComputeUnits::cpuAndGPU;
    for (auto const& row : { Row { "noConfiguration", std::nullopt, MLComputeUnits::all, ".all" },
             Row { "cpuAndGPU", gpu, MLComputeUnits::cpuAndGPU, ".cpuAndGPU" } }) {
        // Clears the previous row's lines, which would otherwise satisfy the log checks of this
        // one.
        sink->clear();
        // The recorder keeps the requests of all rows, so this row's two start at this index.
        auto const before = recorder.requests().size();
        auto const loaded = load(row.configuration);
        ASSERT_TRUE(loaded.segmentationModel && loaded.fbankModel && loaded.embeddingModel && loaded.pldaRhoModel);
        EXPECT_EQ(loaded.segmentationModel->modelDescription().outputs.back().name, "segments") << row.name;
        EXPECT_EQ(loaded.fbankModel->modelDescription().outputs.at(0).name, "fbank_features") << row.name;
        EXPECT_EQ(loaded.embeddingModel->modelDescription().outputs.at(0).name, "embedding") << row.name;
        EXPECT_EQ(loaded.pldaRhoModel->modelDescription().outputs.at(0).name, "rho") << row.name;
        // The list holds addresses, so the loop looks at the loaded set's own members without
        // copying them. The fbank model is left out and checked separately.
        for (auto const* model : { &loaded.segmentationModel, &loaded.embeddingModel, &loaded.pldaRhoModel })
            EXPECT_EQ((*model)->configuration().computeUnits, row.units) << row.name;
        EXPECT_EQ(loaded.fbankModel->configuration().computeUnits, MLComputeUnits::cpuOnly) << row.name;
        auto const& psi = test::OfflineDiarizerTestModels::shared().psi;
        ASSERT_EQ(loaded.pldaPsi.size(), psi.size()) << row.name;
        // Compared exactly: the values are decoded from stored bits, so no rounding is expected.
        for (std::size_t i = 0; i < psi.size(); ++i)
            EXPECT_EQ(loaded.pldaPsi[i], psi[i]) << row.name;
        EXPECT_GE(loaded.compilationDuration, 0.0);

        auto const requests = recorder.requests();
        // One request names the three models that share their units and a second names the fbank
        // model, in that order.
        ASSERT_EQ(requests.size(), before + 2) << row.name;
        EXPECT_EQ(requests[before].names,
            (std::vector<std::string> { "Segmentation.mlmodelc", "Embedding.mlmodelc", "PldaRho.mlmodelc" }));
        EXPECT_EQ(requests[before].units, row.units);
        EXPECT_EQ(requests[before + 1].names, std::vector<std::string> { "FBank.mlmodelc" });
        EXPECT_EQ(requests[before + 1].units, MLComputeUnits::cpuOnly);
        // Covers the requests of earlier rows too; repository, folder and variant do not depend on
        // the units.
        for (auto const& request : requests) {
            EXPECT_EQ(request.repo, Repo::diarizer);
            EXPECT_EQ(request.directory, models);
            EXPECT_EQ(request.variant, std::optional<std::string>("offline"));
        }
        EXPECT_TRUE(logged("Loading offline diarization models from " + models.string())) << row.name;
        auto const lines = logLines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](auto const& line) {
            // The second piece ends in a backslash that escapes the leading dot of unitsName, so
            // ".all" is matched as "\.all". A name without that dot would change the meaning of
            // the pattern.
            return std::regex_match(line,
                std::regex(std::string(R"(Offline diarization models ready \(compile: \d+\.\d{3}s, computeUnits: )")
                    + R"(segmentation/embedding/plda=\)" + row.unitsName + R"(, fbank=\.cpuOnly\))"));
        })) << row.name;
    }
}

TEST_F(OfflineDiarizerModelsHubTest, WithoutADirectoryTheEnginesModelsFolderHoldsTheRepository)
{
    // The default folder is derived from this variable, so setting it keeps the test away from the
    // real data folder.
    environment.set("XDG_DATA_HOME", (folder / "data").string());
    EXPECT_EQ(OfflineDiarizerModels::defaultModelsDirectory(), folder / "data" / "Velquor" / "Models");
    auto const loaded = lumora::syncWait(OfflineDiarizerModels::load(std::nullopt, std::nullopt, {}, recorder.hub()));
    EXPECT_EQ(loaded.pldaPsi.size(), 128u);
    ASSERT_EQ(recorder.requests().size(), 2u);
    EXPECT_EQ(recorder.requests()[0].directory, folder / "data" / "Velquor" / "Models");
    EXPECT_TRUE(
        fs::exists(folder / "data" / "Velquor" / "Models" / folderName(Repo::diarizer) / "plda-parameters.json"));
}

// Each model is dropped in turn from an otherwise good result. The error must give the bare model
// name, without the ".mlmodelc" ending under which the hub files it.
TEST_F(OfflineDiarizerModelsHubTest, AModelMissingFromTheHubsResultIsNamed)
{
    for (auto const* name : { "Segmentation", "Embedding", "PldaRho", "FBank" }) {
        recorder.dropped = { std::string(name) + ".mlmodelc" };
        auto const error = thrownBy<OfflineDiarizationError>([&] { load(); });
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::modelNotLoaded) << name;
        EXPECT_EQ(std::string(error.what()), std::string("Model not loaded: ") + name);
    }
}

TEST_F(OfflineDiarizerModelsHubTest, AModelFolderWithoutItsDescriptionIsFetchedAgain)
{
    load();
    // Damages a cached model without removing its folder, so a check that only looks for the
    // folder would still accept it.
    fs::remove(repoFolder / "Embedding.mlmodelc" / "coremldata.bin");
    auto const loaded = load();
    EXPECT_TRUE(loaded.embeddingModel);
    // The damage is found by failing to load, and the retry downloads the file again.
    EXPECT_TRUE(logged("First load failed: "));
    EXPECT_TRUE(fs::exists(repoFolder / "Embedding.mlmodelc" / "coremldata.bin"));
}

TEST_F(OfflineDiarizerModelsHubTest, OfflineWithTheModelsAbsentFailsWithTheHubsErrorAndKeepsTheFolder)
{
    // Stands for an incomplete cache: the file exists but the models do not. It is also the marker
    // that shows whether the folder was cleared.
    test::writeFile(repoFolder / "plda-parameters.json", "{}");
    ModelHub::setOfflineMode(true);
    // The hub's own error type has to come through, not one wrapped as a diarization error.
    auto const error = thrownBy<DownloadError>([&] { load(); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::modelMissing);
    EXPECT_TRUE(logged("Offline mode: load failed and re-download blocked. "));
    EXPECT_TRUE(fs::exists(repoFolder / "plda-parameters.json"));
    // Offline mode must stop the download before any request reaches the server.
    EXPECT_TRUE(hub.requests().empty());
}

// A cancelled load also ends in an exception, but it says nothing about the state of the files.
// Treating it like a damaged cache would delete a good download.
TEST_F(OfflineDiarizerModelsHubTest, ACancelledLoadKeepsTheFolder)
{
    // Fills the cache first, so the checks at the end have files to find.
    load();
    lumora::ManualClock manual;
    lumora::MainExecutor main(manual);
    lumora::TaskHandle handle;
    // The caller cancels its task while the load runs, at its first progress report.
    DownloadProgressHandler const cancelling = [&handle](DownloadProgress const&) { handle.cancel(); };
    // The coroutine reads its captures from the closure, not from its own frame. The closure is
    // therefore kept in a named variable that lives until the task is done.
    auto const start
        = [&]() -> lumora::Task<void> { co_await OfflineDiarizerModels::load(models, std::nullopt, cancelling); };
    handle = lumora::spawn(main, start());
    // Runs the task on this thread until nothing is left to do. The assertion below makes sure it
    // finished, since the error is only read from a finished task.
    main.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_THROW(std::rethrow_exception(handle.error()), lumora::CancelledError);
    EXPECT_TRUE(logged("Load cancelled; preserving model cache. "));
    EXPECT_TRUE(fs::exists(repoFolder / "Segmentation.mlmodelc" / "model.onnx"));
    EXPECT_TRUE(fs::exists(repoFolder / "plda-parameters.json"));
}

// A parameter file whose "data_base64" holds `text`.
std::string parameters(std::string const& text)
{
    // The text goes into the JSON as it is, without escaping, so a caller can pass JSON escapes
    // such as \n inside the value.
    return R"({"tensors": {"psi": {"data_base64": ")" + text + R"("}}})";
}

// Files are written from the least preferred place to the most preferred, and each new one must
// win over those already there. The order of preference is thus the folder itself, the local
// folder name, the repository name, and the local name with "-offline". Neighbouring steps expect
// different values, so reading an older file would show.
TEST(OfflineDiarizerPsi, TheFirstParameterFileFoundIsDecoded)
{
    lumora::test::TemporaryFolder folder("offline-psi");
    auto const local = folderName(Repo::diarizer);
    auto const file = [&](fs::path const& in) { return folder.path() / in / "plda-parameters.json"; };
    // 1.0f and 2.0f, little-endian: 0000803f 00000040.
    test::writeFile(file(local + "-offline"), parameters("AACAPwAAAEA="));
    EXPECT_EQ(OfflineDiarizerModels::readPldaPsi(folder.path()), (std::vector<double> { 1.0, 2.0 }));
    test::writeFile(file(std::string(name(Repo::diarizer))), parameters("AACAPw=="));
    EXPECT_EQ(OfflineDiarizerModels::readPldaPsi(folder.path()), std::vector<double> { 1.0 });
    test::writeFile(file(local), parameters("AAAAQA=="));
    EXPECT_EQ(OfflineDiarizerModels::readPldaPsi(folder.path()), std::vector<double> { 2.0 });
    // Six bytes give one value; line breaks and padding are skipped wherever they stand.
    test::writeFile(file(""), parameters(R"(AACA\nPwAA==\r\n)"));
    EXPECT_EQ(OfflineDiarizerModels::readPldaPsi(folder.path()), std::vector<double> { 1.0 });
}

TEST(OfflineDiarizerPsi, ParameterFilesThatHoldNoPsiFail)
{
    // A row without content stands for a file that is not there at all.
    struct Row {
        char const* name;
        std::optional<std::string> content;
        std::string message;
    };
    lumora::test::TemporaryFolder folder("offline-psi");
    // Fewer than four bytes hold no float, which counts as an empty tensor and not as a decoding
    // error. In "strayBits" the last two characters carry 12 bits for one byte, and the 4 left
    // over must be zero: w is 48, binary 110000, and is accepted, while x is 49, binary 110001,
    // and is not. In "oneCharacterPast" eight of the nine characters form full groups, and the
    // last one's 6 bits cannot make a byte.
    for (auto const& row : {
             Row { "noFile", std::nullopt, "PLDA parameters file not found in " + folder.path().string() },
             Row { "threeBytes", parameters("AACA"), "PLDA psi tensor is empty" },
             Row { "nothing", parameters(""), "PLDA psi tensor is empty" },
             Row { "psiAString", R"({"tensors": {"psi": "AACAPw=="}})", "Failed to decode PLDA psi parameters" },
             Row { "noTensors", R"({"psi": {"data_base64": "AACAPw=="}})", "Failed to decode PLDA psi parameters" },
             Row { "aNumber", R"({"tensors": {"psi": {"data_base64": 5}}})", "Failed to decode PLDA psi parameters" },
             Row { "anArray", R"([{"tensors": {}}])", "Failed to decode PLDA psi parameters" },
             Row { "strayBits", parameters("AACAPx=="), "Failed to decode PLDA psi parameters" },
             Row { "oneCharacterPast", parameters("AACAPwAAA"), "Failed to decode PLDA psi parameters" },
         }) {
        // Removes the previous row's file and does not mind if there is none, so each row sees
        // only its own content.
        fs::remove_all(folder.path() / "plda-parameters.json");
        if (row.content)
            test::writeFile(folder.path() / "plda-parameters.json", *row.content);
        auto const error
            = thrownBy<OfflineDiarizationError>([&] { OfflineDiarizerModels::readPldaPsi(folder.path()); });
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed) << row.name;
        EXPECT_EQ(error.payload(), row.message) << row.name;
    }
    // Here the JSON error itself comes out unwrapped. That holds for text that does not parse and
    // for a bare number at the top level, whereas the array in the table above parses and is
    // reported as a failure to decode psi.
    for (auto const* text : { "not json", "5" }) {
        test::writeFile(folder.path() / "plda-parameters.json", text);
        EXPECT_THROW(OfflineDiarizerModels::readPldaPsi(folder.path()), lumora::json::JsonDecodeError) << text;
    }
}

} // namespace
} // namespace velquor
