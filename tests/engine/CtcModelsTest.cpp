/*
 * Checks how the CTC model bundles and their vocabulary are downloaded, loaded and read from disk.
 * A fixture serves a repository from a test hub and puts a recorder between it and the loader, so
 * tests can count the requests and inspect their arguments. Most tests download first, then
 * damage, remove or add files and call again, comparing the request count with the two a fresh
 * download makes. Direct loading and vocabulary parsing skip the hub and work on the folder alone.
 */
#include "engine/vocabulary/CtcModels.hpp"
#include "engine/CtcVocabularyFixture.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "runtime/Errors.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;

class CtcModelsTest : public test::HubTest {
protected:
    void SetUp() override
    {
        // Overriding replaces the base's setup, so it is called explicitly, before the repository
        // is added to the hub.
        HubTest::SetUp();
        test::serveCtcRepository(hub);
    }

    fs::path download(fs::path const& at, bool force = false)
    {
        // Going through the recorder's hub is what makes the request counts in the tests
        // meaningful.
        return lumora::syncWait(CtcModels::download(at, CtcModelVariant::ctc110m, force, recorder.hub()));
    }

    CtcModels load(fs::path const& at)
    {
        return lumora::syncWait(CtcModels::load(at, CtcModelVariant::ctc110m, recorder.hub()));
    }

    CtcModels loadDirect(fs::path const& at)
    {
        return lumora::syncWait(CtcModels::loadDirect(at, CtcModelVariant::ctc110m));
    }

    bool logged(std::string const& line) const
    {
        // The whole line must match; a line that merely contains the text does not count.
        auto const lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Members are initialised in declaration order, so this path must stay above `ctcFolder`,
    // which is built from it.
    fs::path const models = folder / "Models";
    fs::path const ctcFolder = models / "parakeet-ctc-110m-coreml";
    test::RecordingHub recorder;
};

TEST(CtcModelVariant, TwoCasesWithTheirRepositoriesAndNames)
{
    auto const all = allCtcModelVariants();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(rawValue(all[0]), "ctc110m");
    EXPECT_EQ(rawValue(all[1]), "ctc06b");
    EXPECT_EQ(repo(CtcModelVariant::ctc110m), Repo::parakeetCtc110m);
    EXPECT_EQ(repo(CtcModelVariant::ctc06b), Repo::parakeetCtc06b);
    EXPECT_EQ(displayName(CtcModelVariant::ctc110m), "Parakeet CTC 110M (hybrid)");
    EXPECT_EQ(displayName(CtcModelVariant::ctc06b), "Parakeet CTC 0.6B (pure)");
    EXPECT_EQ(ctcModelVariantFromRaw("ctc06b"), CtcModelVariant::ctc06b);
    // Parsing is case-sensitive, and unknown or empty text gives no variant instead of a default.
    EXPECT_FALSE(ctcModelVariantFromRaw("CTC110M"));
    EXPECT_FALSE(ctcModelVariantFromRaw(""));
}

TEST_F(CtcModelsTest, ADownloadAsksOnceForEachBundleAndThenFindsThemPresent)
{
    EXPECT_EQ(download(ctcFolder), ctcFolder);
    auto const requests = recorder.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].names, std::vector<std::string> { "MelSpectrogram.mlmodelc" });
    EXPECT_EQ(requests[1].names, std::vector<std::string> { "AudioEncoder.mlmodelc" });
    for (auto const& request : requests) {
        EXPECT_EQ(request.repo, Repo::parakeetCtc110m);
        // The hub gets the parent folder and not `ctcFolder`: the repository's own folder name is
        // added below it.
        EXPECT_EQ(request.directory, models);
        EXPECT_EQ(request.units, MLComputeUnits::cpuAndNeuralEngine);
        EXPECT_FALSE(request.variant);
    }
    EXPECT_TRUE(CtcModels::modelsExist(ctcFolder));
    EXPECT_TRUE(logged("Preparing CTC models (Parakeet CTC 110M (hybrid)) at: " + ctcFolder.string()));
    EXPECT_TRUE(logged("Successfully downloaded CTC models (Parakeet CTC 110M (hybrid))"));

    // Both counters are compared, one for calls to the hub interface and one for network traffic,
    // so a silent check against the server would also show.
    auto const networkBefore = hub.requests().size();
    EXPECT_EQ(download(ctcFolder), ctcFolder);
    EXPECT_EQ(recorder.requests().size(), 2u) << "present: no hub call";
    EXPECT_EQ(hub.requests().size(), networkBefore);
    EXPECT_TRUE(logged("CTC models already present at: " + ctcFolder.string()));
}

TEST_F(CtcModelsTest, AForcedDownloadEmptiesTheFolderAndFetchesAgain)
{
    // The folder does not exist yet, so forcing must cope with having nothing to delete.
    download(ctcFolder, true);
    EXPECT_EQ(recorder.requests().size(), 2u) << "nothing to remove: the fetch runs";
    test::writeFile(ctcFolder / "stale.bin", "from an older bundle");
    download(ctcFolder, true);
    EXPECT_FALSE(fs::exists(ctcFolder / "stale.bin"));
    // Two requests from the first forced download and two from the second: intact bundles do not
    // spare a forced call the fetch.
    EXPECT_EQ(recorder.requests().size(), 4u);
    EXPECT_TRUE(CtcModels::modelsExist(ctcFolder));
}

TEST_F(CtcModelsTest, BundlesWithoutTheirVocabularyAreNotPresentAndTheVocabularyComesBack)
{
    download(ctcFolder);
    // Both model bundles stay in place; losing this one file is enough to make the folder count as
    // incomplete.
    fs::remove(ctcFolder / "vocab.json");
    EXPECT_FALSE(CtcModels::modelsExist(ctcFolder));
    download(ctcFolder);
    // The presence check covers the folder as a whole, so both bundles are requested again, 2 + 2,
    // and the vocabulary returns with them.
    EXPECT_EQ(recorder.requests().size(), 4u) << "the hub is called again";
    EXPECT_TRUE(CtcModels::modelsExist(ctcFolder));
}

TEST_F(CtcModelsTest, AFolderOfAnotherNameWorksThroughTheRepositoryFolderBesideIt)
{
    auto const mine = models / "my-ctc";
    test::writeFile(mine / "notes.txt", "the user's own");
    // A decoy: if the loader read the vocabulary from the folder it was given, id 37 would be
    // missing below.
    test::writeFile(mine / "vocab.json", R"({"0": "not the model's"})");

    // The models land in the repository folder under the same parent, while the caller gets its
    // own path back. That path can be passed to `load`, which resolves it to the same neighbour.
    EXPECT_EQ(download(mine, true), mine) << "the given folder comes back";
    EXPECT_EQ(test::readFile(mine / "notes.txt"), "the user's own")
        << "a forced download removes only the files' folder";
    EXPECT_TRUE(CtcModels::modelsExist(ctcFolder));

    auto const bundle = load(mine);
    EXPECT_EQ(bundle.vocabulary.at(37), "\u2581mirlo") << "the vocabulary of the models loaded";
    // The bundle reports where the files really are, not the path that was passed in.
    EXPECT_EQ(bundle.folder, ctcFolder);
    EXPECT_TRUE(bundle.melSpectrogram && bundle.encoder);
    EXPECT_EQ(bundle.configuration.computeUnits, MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(bundle.configuration.allowLowPrecisionAccumulationOnGPU);
    EXPECT_TRUE(logged("Successfully loaded CTC models (Parakeet CTC 110M (hybrid)) and vocabulary"));
}

TEST_F(CtcModelsTest, ADamagedBundleIsRecoveredByTheHubInOneCall)
{
    download(ctcFolder);
    // The bundle folder still exists, so a check for presence alone would not notice the damage;
    // it surfaces when the model is opened.
    test::writeFile(ctcFolder / "MelSpectrogram.mlmodelc" / "model.onnx", "not a model");
    auto const bundle = load(ctcFolder);
    EXPECT_TRUE(bundle.melSpectrogram);
    // A load asks for both models in a single request, unlike a download, which makes one per
    // bundle.
    EXPECT_EQ(recorder.requests().size(), 3u) << "two for the download, one for the load: no recovery of our own";
}

TEST_F(CtcModelsTest, ModelsTheHubHandsBackShortFailTheLoad)
{
    download(ctcFolder);
    // The files are intact on disk; the hub just leaves the encoder out of what it returns, so the
    // load has to check the result and not the folder.
    recorder.dropped = { "AudioEncoder.mlmodelc" };
    auto const error = test::thrownBy<AsrModelsError>([&] { load(ctcFolder); });
    EXPECT_EQ(error.kind(), AsrModelsError::Kind::loadingFailed);
    EXPECT_STREQ(error.what(), "Failed to load ASR models: Failed to load CTC MelSpectrogram or AudioEncoder models");
}

TEST_F(CtcModelsTest, OfflineOrCancelledLoadsKeepTheRepositoryFolder)
{
    download(ctcFolder);
    test::writeFile(ctcFolder / "MelSpectrogram.mlmodelc" / "model.onnx", "not a model");
    // Offline mode is a process-wide switch. The expectation below does not end the test on
    // failure, so the switch is turned back either way.
    ModelHub::setOfflineMode(true);
    EXPECT_ANY_THROW(load(ctcFolder));
    ModelHub::setOfflineMode(false);
    // The encoder was never damaged. Its survival shows that a failed load does not clear the
    // folder, which could not be fetched again while offline.
    EXPECT_TRUE(fs::exists(ctcFolder / "AudioEncoder.mlmodelc" / "coremldata.bin"));

    std::atomic<int> calls = 0;
    BundleHub cancelling = BundleHub::standard();
    // The lambda has no co_return or co_await, so it is an ordinary function: the exception leaves
    // the call itself, before any task exists.
    cancelling.loadModels
        = [&calls](Repo, std::vector<std::string>, fs::path, MLComputeUnits, std::optional<std::string>,
              DownloadProgressHandler) -> lumora::Task<ModelHub::LoadedModels> {
        ++calls;
        throw lumora::CancelledError();
    };
    // Cancellation keeps its own type here and is not turned into a loading error.
    EXPECT_THROW(
        lumora::syncWait(CtcModels::load(ctcFolder, CtcModelVariant::ctc110m, cancelling)), lumora::CancelledError);
    EXPECT_EQ(calls.load(), 1) << "no second attempt";
    EXPECT_TRUE(fs::exists(ctcFolder / "AudioEncoder.mlmodelc" / "coremldata.bin"));
}

TEST_F(CtcModelsTest, ADirectLoadTakesTheFolderAsItIsMelFirst)
{
    download(ctcFolder);
    auto const bundle = loadDirect(ctcFolder);
    EXPECT_EQ(bundle.vocabulary.size(), 44u);
    EXPECT_TRUE(logged("CTC models loaded with computeUnits: cpuAndNeuralEngine"));
    EXPECT_TRUE(logged("Successfully loaded CTC models directly (44 vocab tokens)"));

    // This folder lacks the vocabulary as well, yet the error names the encoder, so the models are
    // looked for before the vocabulary.
    auto const noEncoder = folder / "no-encoder";
    fs::create_directories(noEncoder);
    // A compiled model is a directory, so the copy has to be recursive to bring its subfolders
    // along.
    fs::copy(ctcFolder / "MelSpectrogram.mlmodelc", noEncoder / "MelSpectrogram.mlmodelc", fs::copy_options::recursive);
    auto const missingEncoder = test::thrownBy<AsrModelsError>([&] { loadDirect(noEncoder); });
    EXPECT_EQ(missingEncoder.kind(), AsrModelsError::Kind::modelNotFound);
    EXPECT_EQ(missingEncoder.detail(), "AudioEncoder");
    // The line is logged although the load fails as a whole, which proves that the mel model was
    // opened before the encoder was sought.
    EXPECT_TRUE(logged("Loaded MelSpectrogram directly from: " + (noEncoder / "MelSpectrogram.mlmodelc").string()));

    auto const empty = folder / "empty";
    fs::create_directories(empty);
    // With nothing in the folder the first model in the order is the one reported.
    auto const missingMel = test::thrownBy<AsrModelsError>([&] { loadDirect(empty); });
    EXPECT_EQ(missingMel.detail(), "MelSpectrogram");
    EXPECT_EQ(
        missingMel.what(), "ASR model 'MelSpectrogram' not found at: " + (empty / "MelSpectrogram.mlmodelc").string());
}

// The document is the JSON text of the vocabulary file; `pieces` is the complete map expected from
// it, so an extra entry fails too.
struct CtcVocabularyCase {
    char const* name;
    char const* document;
    std::unordered_map<std::int64_t, std::string> pieces;
};

class CtcVocabularyFiles : public testing::TestWithParam<CtcVocabularyCase> { };

TEST_P(CtcVocabularyFiles, DecimalKeysNameIdsAndOtherKeysAreSkipped)
{
    lumora::test::TemporaryFolder folder("ctc-vocabulary");
    test::writeFile(folder.path() / "vocab.json", GetParam().document);
    EXPECT_EQ(CtcModels::loadVocabulary(folder.path()), GetParam().pieces);
}

// Signs and leading zeros are accepted, so "+7" and "007" both mean 7 and the piece of "+7" is
// kept. A plain "7" beats "07" although it comes later in the document. Trailing letters, an empty
// key, a leading space and a number too large for 64 bits are skipped without failing the file,
// and an empty object gives an empty map.
INSTANTIATE_TEST_SUITE_P(CtcModels, CtcVocabularyFiles,
    testing::Values(
        CtcVocabularyCase { "SignsAndZeros", R"({"+7": "plus", "007": "zeros", "-1": "minus", "3": "three"})",
            { { 7, "plus" }, { -1, "minus" }, { 3, "three" } } },
        CtcVocabularyCase { "PlainSpellingWins", R"({"07": "zero", "7": "plain"})", { { 7, "plain" } } },
        CtcVocabularyCase { "SkippedKeys", R"({"7a": "x", "": "y", " 1": "z", "99999999999999999999": "w", "2": "b"})",
            { { 2, "b" } } },
        CtcVocabularyCase { "EmptyObject", "{}", {} }),
    [](auto const& info) { return std::string(info.param.name); });

struct RefusedVocabularyCase {
    char const* name;
    char const* document;
};

// These documents are valid JSON of the wrong shape. Unlike an odd key, a value that is not a
// string is not skipped: the good entry "1" does not save the file with the number.
class RefusedCtcVocabularies : public testing::TestWithParam<RefusedVocabularyCase> { };

TEST_P(RefusedCtcVocabularies, AnyOtherShapeFailsNamingTheFile)
{
    lumora::test::TemporaryFolder folder("ctc-vocabulary");
    test::writeFile(folder.path() / "vocab.json", GetParam().document);
    auto const error = test::thrownBy<AsrModelsError>([&] { CtcModels::loadVocabulary(folder.path()); });
    EXPECT_EQ(error.kind(), AsrModelsError::Kind::loadingFailed);
    // The message is searched for the full path and not compared whole, so its wording may change
    // as long as the file is named.
    EXPECT_NE(std::string(error.what()).find((folder.path() / "vocab.json").string()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(CtcModels, RefusedCtcVocabularies,
    testing::Values(RefusedVocabularyCase { "NumberValue", R"({"1": "a", "2": 3})" },
        RefusedVocabularyCase { "NullValue", R"({"1": null})" }, RefusedVocabularyCase { "Array", R"(["a", "b"])" },
        RefusedVocabularyCase { "String", R"("a")" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CtcModels, AMissingOrBrokenVocabularyIsReported)
{
    lumora::test::TemporaryFolder folder("ctc-vocabulary");
    auto const missing = test::thrownBy<AsrModelsError>([&] { CtcModels::loadVocabulary(folder.path()); });
    EXPECT_EQ(missing.kind(), AsrModelsError::Kind::modelNotFound);
    EXPECT_EQ(missing.detail(), "vocab.json");
    // The text ends where a value should follow. Broken syntax surfaces as the JSON decoder's own
    // exception, while a wrong shape or a missing file is reported as a models error.
    test::writeFile(folder.path() / "vocab.json", "{\"1\": ");
    EXPECT_THROW(CtcModels::loadVocabulary(folder.path()), lumora::json::JsonDecodeError);
}

} // namespace
} // namespace velquor
