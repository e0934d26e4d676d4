/*
 * Downloads and loads speech model bundles through a test hub, then checks the outcome from three
 * sides: the calls made through the recording hub, the requests that reached the served hub, and
 * the log lines. The base fixture fills the hub with two bundles before each test, and the two
 * helpers turn the asynchronous download and load into blocking calls. Most tests download first,
 * because a load then finds its files on disk and only the behaviour under test differs. The
 * marker tests near the end use no hub and work on small files in a temporary folder.
 */
#include "engine/ParakeetBundleHub.hpp"
#include "engine/asr/AsrModels.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLModelConfiguration;
using test::HubRequest;

constexpr auto cpuOnly = MLComputeUnits::cpuOnly;
constexpr auto neural = MLComputeUnits::cpuAndNeuralEngine;

// Shared by the hub tests and, through derivation, by the parameterised suites. GoogleTest builds
// a new fixture object per test, so the recorder starts without requests from an earlier one.
class AsrModelsHubTest : public test::HubTest {
protected:
    void SetUp() override
    {
        // The base setup runs first, then both bundles are added to its hub. Tests build on this
        // state, for example by replacing a listing or serving a CTC head as well.
        HubTest::SetUp();
        test::serveV3Bundle(hub);
        test::serveTdtCtc110mBundle(hub);
    }

    // Blocks until the download ends and returns the folder it reports. Mind the argument order:
    // force comes last here but second in AsrModels::download. Passing recorder.hub() is what
    // makes the calls visible in recorder.requests().
    fs::path download(fs::path const& at, AsrModelVersion version,
        ParakeetEncoderPrecision precision = ParakeetEncoderPrecision::int8, bool force = false)
    {
        return lumora::syncWait(AsrModels::download(at, force, version, precision, {}, recorder.hub()));
    }

    // The precision is fixed at int8, so a version 3 folder must have been downloaded with int8
    // before this is called. An absent configuration or encoderUnits leaves the choice to
    // AsrModels.
    AsrModels load(fs::path const& at, AsrModelVersion version, std::optional<MLModelConfiguration> configuration = {},
        std::optional<MLComputeUnits> encoderUnits = {})
    {
        return lumora::syncWait(AsrModels::load(
            at, configuration, version, ParakeetEncoderPrecision::int8, encoderUnits, {}, recorder.hub()));
    }

    // Matches a whole line exactly. Messages that end in a path or an error text are counted by
    // prefix with linesStartingWith instead.
    bool logged(std::string const& line) const
    {
        auto const lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::size_t linesStartingWith(std::string const& prefix) const
    {
        auto const lines = logLines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](std::string const& line) { return line.starts_with(prefix); }));
    }

    // These members are initialised in declaration order, so models must stay above the two
    // folders derived from it.
    fs::path const models = folder / "Models";
    fs::path const v3Folder = models / folderName(Repo::parakeetV3);
    fs::path const smallFolder = models / folderName(Repo::parakeetTdtCtc110m);
    // Records one request per model load or download asked of the hub, with its units and variant,
    // whereas hub.requests() holds the requests that reached the served hub. A test that wants no
    // traffic at all has to check both.
    test::RecordingHub recorder;
};

// One download and the exact requests it must cause. The name becomes the test's suffix, so it has
// to be unique and made of letters and digits; an empty variant means the request carries none.
struct DownloadCase {
    char const* name;
    AsrModelVersion version;
    ParakeetEncoderPrecision precision;
    std::vector<std::pair<std::string, MLComputeUnits>> requests; // file, units, in order
    std::optional<std::string> variant;
};

// WithParamInterface is used instead of TestWithParam because the fixture already derives from
// testing::Test, and a second copy of that base would be ambiguous.
class AsrModelsDownloadRequests : public AsrModelsHubTest, public testing::WithParamInterface<DownloadCase> { };

TEST_P(AsrModelsDownloadRequests, OneRequestPerFileWithItsUnitsAndTheVersionsVariant)
{
    auto const& row = GetParam();
    // The target carries the repository's own folder name, so its parent, models, is the directory
    // the hub is expected to work in.
    auto const target = models / folderName(sourceRepository(row.version));
    EXPECT_EQ(download(target, row.version, row.precision), target);

    auto const requests = recorder.requests();
    // This has to be an ASSERT: the loop indexes row.requests with the same i, so a longer list of
    // real requests would read past its end.
    ASSERT_EQ(requests.size(), row.requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(row.requests[i].first);
        EXPECT_EQ(requests[i].repo, sourceRepository(row.version));
        EXPECT_EQ(requests[i].names, std::vector<std::string> { row.requests[i].first });
        EXPECT_EQ(requests[i].units, row.requests[i].second);
        EXPECT_EQ(requests[i].variant, row.variant);
        EXPECT_EQ(requests[i].directory, models) << "the hub works in the models root";
    }
    // Presence also requires the vocabulary, which is not among the recorded model requests, so
    // this shows that the download brought it too.
    EXPECT_TRUE(AsrModels::modelsExist(target, row.version, row.precision));
    EXPECT_TRUE(logged("Successfully downloaded ASR models"));
}

// Int4 changes only the encoder's file name and the variant of a version 3 bundle. The 110M bundle
// has no encoder file, runs its preprocessor on the neural units instead of the CPU, and sends no
// variant even though int4 is asked for.
INSTANTIATE_TEST_SUITE_P(AsrModels, AsrModelsDownloadRequests,
    testing::Values(DownloadCase { "V3Int8", AsrModelVersion::v3, ParakeetEncoderPrecision::int8,
                        { { "Preprocessor.mlmodelc", cpuOnly }, { "Encoder.mlmodelc", neural },
                            { "Decoder.mlmodelc", neural }, { "JointDecisionv3.mlmodelc", neural } },
                        "int8" },
        DownloadCase { "V3Int4", AsrModelVersion::v3, ParakeetEncoderPrecision::int4,
            { { "Preprocessor.mlmodelc", cpuOnly }, { "EncoderInt4.mlmodelc", neural }, { "Decoder.mlmodelc", neural },
                { "JointDecisionv3.mlmodelc", neural } },
            "int4" },
        DownloadCase { "TdtCtc110mIgnoresThePrecision", AsrModelVersion::tdtCtc110m, ParakeetEncoderPrecision::int4,
            { { "Preprocessor.mlmodelc", neural }, { "Decoder.mlmodelc", neural },
                { "JointDecision.mlmodelc", neural } },
            std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(AsrModelsHubTest, APresentBundleIsReturnedWithOneLineAndNoRequest)
{
    download(v3Folder, AsrModelVersion::v3);
    // Both counts are taken after the first download, so the comparisons below measure the second
    // call alone.
    auto const requestsBefore = hub.requests().size();
    auto const hubCallsBefore = recorder.requests().size();

    EXPECT_EQ(download(v3Folder, AsrModelVersion::v3), v3Folder);
    EXPECT_EQ(hub.requests().size(), requestsBefore);
    EXPECT_EQ(recorder.requests().size(), hubCallsBefore);
    // A count of exactly one also shows that the first download, which started from an empty
    // place, did not report a present bundle.
    EXPECT_EQ(linesStartingWith("ASR models already present at: "), 1u);
    EXPECT_TRUE(logged("ASR models already present at: " + v3Folder.string()));
}

// Forcing must cope with having no old folder to remove. The four requests are the preprocessor,
// encoder, decoder and joint models.
TEST_F(AsrModelsHubTest, AForcedDownloadOfAMissingFolderFetchesEverything)
{
    EXPECT_EQ(download(v3Folder, AsrModelVersion::v3, ParakeetEncoderPrecision::int8, true), v3Folder);
    EXPECT_EQ(recorder.requests().size(), 4u);
    EXPECT_TRUE(AsrModels::modelsExist(v3Folder, AsrModelVersion::v3, ParakeetEncoderPrecision::int8));
}

TEST_F(AsrModelsHubTest, AFolderOfAnotherNameWorksThroughTheRepositoryFolderBesideIt)
{
    auto const mine = models / "my-parakeet";
    fs::create_directories(mine);
    // This file shows that neither the plain nor the forced download touches the folder the caller
    // named; the bundle goes to its sibling with the repository's name.
    test::writeFile(mine / "notes.txt", "the user's own");

    EXPECT_EQ(download(mine, AsrModelVersion::v3), mine) << "the given folder comes back";
    EXPECT_TRUE(fs::exists(v3Folder / "Encoder.mlmodelc" / "coremldata.bin"));
    EXPECT_TRUE(AsrModels::modelsExist(mine, AsrModelVersion::v3, ParakeetEncoderPrecision::int8));

    // A forced download empties the folder the files went to, not the caller's.
    test::writeFile(v3Folder / "stale.bin", "left from an older bundle");
    download(mine, AsrModelVersion::v3, ParakeetEncoderPrecision::int8, true);
    EXPECT_FALSE(fs::exists(v3Folder / "stale.bin"));
    EXPECT_EQ(test::readFile(mine / "notes.txt"), "the user's own");

    // Loading maps the folder to its sibling just as downloading and the presence check do. If the
    // three disagreed, a bundle could be downloaded and then not found.
    auto const bundle = load(mine, AsrModelVersion::v3);
    EXPECT_EQ(bundle.vocabulary.at(100), "\u2581hello");
    EXPECT_TRUE(bundle.encoder);
}

TEST_F(AsrModelsHubTest, AVocabularyTheListingLacksIsFetchedDirectlyAfterTheModels)
{
    // The repository lists its models only; the vocabulary is still there to fetch.
    std::string listing = "[";
    for (auto const* name :
        { "Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc" }) {
        // The listing holds only "[" before the first entry, so its size is 1 and no comma is
        // written; from the second entry on a comma comes first, which keeps the JSON valid.
        listing += std::string(listing.size() > 1 ? "," : "") + R"({"type":"directory","oid":"0","size":0,"path":")"
            + name + "\"}";
    }
    hub.setListing(remotePath(Repo::parakeetV3), "", listing + "]");
    // Two brackets, two quotes and 1496 letters give 1500 bytes. The log line checked at the end
    // reports this as 1 KB, so a size that is not a whole number of kilobytes is covered.
    std::string const vocabulary = "[\"" + std::string(1496, 'a') + "\"]";
    ASSERT_EQ(vocabulary.size(), 1500u);
    hub.addFile(remotePath(Repo::parakeetV3), "parakeet_vocab.json", vocabulary);

    download(v3Folder, AsrModelVersion::v3);
    auto const vocabularyPath
        = std::string("/").append(remotePath(Repo::parakeetV3)).append("/resolve/main/parakeet_vocab.json");
    auto const requests = hub.requests();
    // Guards the call to back() below, which is undefined on an empty vector.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().path, vocabularyPath) << "fetched after every model";
    EXPECT_EQ(hub.requestsFor(vocabularyPath).size(), 1u);
    EXPECT_EQ(test::readFile(v3Folder / "parakeet_vocab.json"), vocabulary);
    EXPECT_TRUE(logged("Vocabulary parakeet_vocab.json missing after model download; fetching directly"));
    EXPECT_TRUE(logged("Downloaded vocabulary parakeet_vocab.json (1 KB)"));
}

TEST_F(AsrModelsHubTest, LoadUnitsFollowTheConfigurationButTheEncoderAndASplitPreprocessor)
{
    download(v3Folder, AsrModelVersion::v3);
    // The recorder still holds the download's requests; everything from this index on belongs to
    // the load.
    auto const before = recorder.requests().size();
    MLModelConfiguration configuration;
    configuration.computeUnits = cpuOnly;
    // The configuration and the encoder units differ on purpose. A decoder or joint on neural
    // units, or an encoder on the CPU, would show that a file took its units from the wrong
    // argument.
    auto const bundle = load(v3Folder, AsrModelVersion::v3, configuration, neural);

    auto const requests = recorder.requests();
    ASSERT_EQ(requests.size() - before, 4u);
    std::vector<std::pair<std::string, MLComputeUnits>> seen;
    for (auto i = before; i < requests.size(); ++i) {
        seen.emplace_back(requests[i].names.at(0), requests[i].units);
    }
    EXPECT_EQ(seen,
        (std::vector<std::pair<std::string, MLComputeUnits>> { { "Preprocessor.mlmodelc", cpuOnly },
            { "Encoder.mlmodelc", neural }, { "Decoder.mlmodelc", cpuOnly },
            { "JointDecisionv3.mlmodelc", cpuOnly } }));
    EXPECT_TRUE(logged("Loaded Preprocessor.mlmodelc with compute units: cpuOnly"));
    EXPECT_TRUE(logged("Loaded Encoder.mlmodelc with compute units: cpuAndNeuralEngine"));
    EXPECT_TRUE(logged("Loaded JointDecisionv3.mlmodelc"));
    // The bundle keeps the configuration it was given, although its encoder ran on other units.
    EXPECT_EQ(bundle.configuration.computeUnits, cpuOnly);
    EXPECT_EQ(bundle.version, AsrModelVersion::v3);
    EXPECT_FALSE(bundle.ctcHead);
}

// A version, the joint file to withhold, and the detail expected after the error's general prefix.
struct JointCase {
    char const* name;
    AsrModelVersion version;
    std::string joint;
    std::string message;
};

class AsrModelsMissingJoint : public AsrModelsHubTest, public testing::WithParamInterface<JointCase> { };

TEST_P(AsrModelsMissingJoint, NamesTheFileAndForVersion3HowToRecover)
{
    auto const& row = GetParam();
    auto const at = models / folderName(sourceRepository(row.version));
    download(at, row.version);
    // Set only after the download, which therefore succeeds; the load is the step that finds the
    // joint model missing.
    recorder.dropped = { row.joint };
    auto const error = test::thrownBy<AsrModelsError>([&] { load(at, row.version); });
    EXPECT_EQ(error.kind(), AsrModelsError::Kind::loadingFailed);
    // The prefix and the detail are joined as they are, so the 110M case reads "Failed to load ASR
    // models: Failed to load joint model JointDecision.mlmodelc".
    EXPECT_EQ(std::string(error.what()), "Failed to load ASR models: " + row.message);
}

INSTANTIATE_TEST_SUITE_P(AsrModels, AsrModelsMissingJoint,
    testing::Values(JointCase { "V3", AsrModelVersion::v3, "JointDecisionv3.mlmodelc",
                        "Failed to load joint model JointDecisionv3.mlmodelc (required for v3; delete the models "
                        "directory to force a fresh download)" },
        JointCase { "TdtCtc110m", AsrModelVersion::tdtCtc110m, "JointDecision.mlmodelc",
            "Failed to load joint model JointDecision.mlmodelc" }),
    [](auto const& info) { return std::string(info.param.name); });

// Where a CTC head can be found, whether the hub may be used, and the outcome. The line is a
// prefix, since the message for a missing head goes on with the cause.
struct CtcHeadCase {
    char const* name;
    bool onHub;
    bool local;
    bool offline;
    bool loaded;
    std::string line;
};

class AsrModelsCtcHead : public AsrModelsHubTest, public testing::WithParamInterface<CtcHeadCase> { };

TEST_P(AsrModelsCtcHead, IsOptionalAndComesFromTheFolderOrTheHub)
{
    auto const& row = GetParam();
    if (row.onHub) {
        test::serveCtcHead(hub);
    }
    download(smallFolder, AsrModelVersion::tdtCtc110m);
    if (row.local) {
        // A generated model takes the head's file name. A compiled model is a folder, so the copy
        // is recursive; without that option its subfolders would be left out.
        fs::copy(lumora::test::GeneratedModels::shared().model("Dynamic"), smallFolder / "CtcHead.mlmodelc",
            fs::copy_options::recursive);
    }
    // Offline mode starts only now because the download above needs the hub. Each row sets it
    // explicitly, false included.
    ModelHub::setOfflineMode(row.offline);

    auto const bundle = load(smallFolder, AsrModelVersion::tdtCtc110m);
    EXPECT_EQ(static_cast<bool>(bundle.ctcHead), row.loaded);
    // This version has its encoder fused into the preprocessor, so an empty encoder is part of a
    // successful load. A missing head likewise leaves the bundle usable and only logs a line.
    EXPECT_FALSE(bundle.encoder);
    EXPECT_FALSE(bundle.usesSplitFrontend());
    EXPECT_EQ(linesStartingWith(row.line), 1u) << row.line;
    if (row.offline) {
        EXPECT_EQ(linesStartingWith("Offline mode: load failed and re-download blocked. "), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(AsrModels, AsrModelsCtcHead,
    testing::Values(CtcHeadCase { "FromTheHub", true, false, false, true, "[Beta] Loaded CTC head model from HF repo" },
        CtcHeadCase { "FromTheFolder", false, true, false, true, "[Beta] Loaded CTC head model from local directory" },
        CtcHeadCase { "OfflineWithoutAHead", false, false, true, false, "CTC head model not available: " }),
    [](auto const& info) { return std::string(info.param.name); });

struct MarkerCase {
    char const* name;
    char const* folder;
    bool present;
};

class AsrModelsMarkers : public testing::TestWithParam<MarkerCase> {
protected:
    lumora::test::TemporaryFolder root { "velquor-markers" };
};

// Uses the overload that takes nothing but a path and infers the version from it. Since only the
// 110M bundle is complete, a result of true can come only from picking that version.
TEST_P(AsrModelsMarkers, TheFirstMarkerInThePathPicksTheVersionElseV3Int8)
{
    // Only the 110M bundle is complete; the version 3 folder holds the int4 encoder alone.
    auto const place = [&](Repo repo, std::vector<std::string> const& names) {
        for (auto const& name : names) {
            test::writeFile(root.path() / folderName(repo) / name, "x");
        }
    };
    place(Repo::parakeetTdtCtc110m,
        { "Preprocessor.mlmodelc/coremldata.bin", "Decoder.mlmodelc/coremldata.bin",
            "JointDecision.mlmodelc/coremldata.bin", "parakeet_vocab.json" });
    place(Repo::parakeetV3,
        { "Preprocessor.mlmodelc/coremldata.bin", "EncoderInt4.mlmodelc/coremldata.bin",
            "Decoder.mlmodelc/coremldata.bin", "JointDecisionv3.mlmodelc/coremldata.bin", "parakeet_vocab.json" });
    EXPECT_EQ(AsrModels::modelsExist(root.path() / GetParam().folder), GetParam().present);
}

// "mine" falls back to version 3 with int8 and fails because only EncoderInt4.mlmodelc is there.
// In the third row the v3 marker stands first in the text, yet the 110M one wins, so the order of
// the checks decides and not the position in the name.
INSTANTIATE_TEST_SUITE_P(AsrModels, AsrModelsMarkers,
    testing::Values(MarkerCase { "NoMarkerReadsAsV3Int8", "mine", false },
        MarkerCase { "TdtCtc110mInAnyCase", "Parakeet-TDT-CTC-110M-copy", true },
        MarkerCase { "TdtCtc110mBeforeV3", "parakeet-tdt-0.6b-v3+parakeet-tdt-ctc-110m", true },
        MarkerCase { "V2WithoutItsFiles", "parakeet-tdt-0.6b-v2-coreml", false },
        MarkerCase { "JapaneseWithoutItsFiles", "parakeet-ja", false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(AsrModelsTest, ThisHostRunsEveryBundle)
{
    EXPECT_TRUE(lumora::syncWait(AsrModels::isModelValid(AsrModelVersion::v3, ParakeetEncoderPrecision::int4)));
}

} // namespace
} // namespace velquor
