/*
 * Checks how a language model description is validated, how its files are fetched and loaded, and
 * how its vocabulary is read, with a made-up language as the subject. The download and load tests
 * share a fixture that serves generated model folders from a test hub and passes the code a
 * recording hub, so a test can compare what was asked for, what reached the disk and what was
 * logged. The presence, vocabulary and description tests need no hub and work on a temporary
 * folder or on the description alone. Where a behaviour has variants, a table row alters the
 * description or the files and holds the expected outcome.
 */
#include "engine/asr/ParakeetLanguageModels.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "engine/foundation/download/CocoaError.hpp"
#include "platform/files/FileError.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;

// A made-up language kept in the Japanese repository: an int8 and a full-precision encoder, and a joint.
ParakeetLanguageModelConfig madeUpLanguage()
{
    // The id 3 is the last index of the four-entry vocabulary the fixture serves, where "<b>"
    // stands; "<blank>" stands at 0. Designated initialisers must follow the order in which the
    // fields are declared, so reordering the fields of the struct stops this from compiling.
    return { .blankId = 3,
        .repo = Repo::parakeetJa,
        .displayName = "Made-up",
        .logCategory = "MadeUpParakeet",
        .preprocessorFile = "Preprocessor.mlmodelc",
        .encoderFile = "Encoder.mlmodelc",
        .decoderFile = "Decoderv2.mlmodelc",
        .vocabularyFile = "tokens.json",
        .jointFile = "Jointerv2.mlmodelc",
        .supportsInt8Encoder = true,
        .fp32EncoderFile = "EncoderFp32.mlmodelc" };
}

// Ties three views of one call together: the requests kept by the recorder, the files under the
// repository folder and the captured log lines. GoogleTest builds a new fixture object for each
// test, so counts and folders start afresh.
class ParakeetLanguageModelsTest : public test::HubTest {
protected:
    void SetUp() override
    {
        // GoogleTest calls just the most derived SetUp(), so the base one has to be called by
        // hand, and before the hub is given its files.
        HubTest::SetUp();
        // One generated model stands behind all five names. The served models therefore differ by
        // name alone, and a test tells which encoder was taken from the names and folders, not
        // from what the model computes.
        auto const model = lumora::test::GeneratedModels::shared().model("Dynamic");
        for (auto const* name : { "Preprocessor.mlmodelc", "Encoder.mlmodelc", "EncoderFp32.mlmodelc",
                 "Decoderv2.mlmodelc", "Jointerv2.mlmodelc" }) {
            test::serveModelFolder(hub, Repo::parakeetJa, name, model);
        }
        // In an array the position is the token id, so this gives ids 0 to 3. Other tests rely on
        // it: the load line reports 4 tokens and id 3 reads back as "<b>".
        hub.addFile(remotePath(Repo::parakeetJa), "tokens.json", R"(["<blank>","a","b","<b>"])");
    }

    // Blocks until the download ends, which keeps the referenced arguments alive for the whole
    // task. The result is the folder the download reports, which the tests compare with the one
    // passed in.
    fs::path download(ParakeetLanguageModelConfig const& config, fs::path const& at, bool useInt8 = true,
        bool both = false, bool force = false)
    {
        return lumora::syncWait(ParakeetLanguageModels::download(
            config, at, useInt8, both, force, [this](DownloadProgress) { ++progressReports; }, recorder.hub()));
    }

    // A load fetches what is missing by itself: tests call this on an empty repository folder and
    // find the model files there afterwards.
    ParakeetLanguageModels load(ParakeetLanguageModelConfig const& config, fs::path const& at, bool useInt8 = true)
    {
        return lumora::syncWait(ParakeetLanguageModels::load(config, at, useInt8, std::nullopt, {}, recorder.hub()));
    }

    // Matches the start of a line, so the varying tail can be left out. The prefix must be long
    // enough to tell lines apart: "Loaded preprocessor, encoder (int8), decoder" would also count
    // the line that goes on with ", and joint".
    std::size_t linesStartingWith(std::string const& prefix) const
    {
        auto const lines = logLines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](std::string const& line) { return line.starts_with(prefix); }));
    }

    std::vector<std::string> requestedNames() const
    {
        std::vector<std::string> names;
        for (auto const& request : recorder.requests()) {
            names.insert(names.end(), request.names.begin(), request.names.end());
        }
        return names;
    }

    // Built when the fixture is constructed, before SetUp() runs, so the inherited folder must be
    // valid by then. The repository path is derived from this one and has to stay declared after
    // it.
    fs::path const models = folder / "Models";
    fs::path const repository = models / folderName(Repo::parakeetJa);
    // Records one entry for each request for a set of models, while the inherited hub counts the
    // requests for single files. A test that must prove nothing was fetched checks both.
    test::RecordingHub recorder;
    // Atomic, so the progress callback can count from another thread while the test waits.
    std::atomic<int> progressReports { 0 };
};

struct LanguageEncoderCase {
    char const* name;
    bool supportsInt8;
    bool fp32Named;
    bool useInt8;
    std::string encoder;
    std::string label;
};

class ParakeetLanguageEncoder : public ParakeetLanguageModelsTest,
                                public testing::WithParamInterface<LanguageEncoderCase> { };

// The int8 encoder is taken when the description supports it and the caller asks for it. When int8
// is supported but declined, the full-precision file is taken if it is named, else the plain
// encoder file. Without int8 support the plain file is used and the label is "default".
TEST_P(ParakeetLanguageEncoder, FollowsTheDescriptionAndTheLoadLineNamesIt)
{
    auto const& row = GetParam();
    auto config = madeUpLanguage();
    config.supportsInt8Encoder = row.supportsInt8;
    if (!row.fp32Named) {
        config.fp32EncoderFile.reset();
    }
    auto const bundle = load(config, repository, row.useInt8);

    auto const requests = recorder.requests();
    // Stops the test here when the count is wrong, since the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u) << "one hub request for every model";
    // The order is part of the check: a load asks for the encoder before the decoder, while a
    // download asks for the decoder first.
    EXPECT_EQ(requests[0].names,
        (std::vector<std::string> {
            "Preprocessor.mlmodelc", row.encoder, "Decoderv2.mlmodelc", "Jointerv2.mlmodelc" }));
    EXPECT_EQ(requests[0].repo, Repo::parakeetJa);
    // The request carries the parent folder, not the repository folder the caller passed. The
    // files still land in the repository folder, which is the parent plus the folder name of the
    // repository.
    EXPECT_EQ(requests[0].directory, models);
    EXPECT_EQ(requests[0].units, MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(requests[0].variant, std::nullopt);
    EXPECT_TRUE(fs::exists(repository / row.encoder / "coremldata.bin"));
    EXPECT_TRUE(bundle.encoder && bundle.preprocessor && bundle.decoder && bundle.joint);
    EXPECT_EQ(bundle.blankId, 3);
    EXPECT_EQ(linesStartingWith("Loaded preprocessor, encoder (" + row.label + "), decoder, and joint"), 1u);
    EXPECT_EQ(linesStartingWith("Successfully loaded Made-up models with 4 tokens"), 1u);
}

// The third row supports int8, declines it and has no full-precision name, so it falls back to
// "Encoder.mlmodelc" while the label still says "fp32". In the fourth row the full-precision name
// is set but plays no part, because int8 is not supported. The case names become parts of test
// names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(ParakeetLanguageModels, ParakeetLanguageEncoder,
    testing::Values(LanguageEncoderCase { "Int8", true, true, true, "Encoder.mlmodelc", "int8" },
        LanguageEncoderCase { "Fp32", true, true, false, "EncoderFp32.mlmodelc", "fp32" },
        LanguageEncoderCase { "Fp32WithoutItsNameTakesTheOnlyEncoder", true, false, false, "Encoder.mlmodelc", "fp32" },
        LanguageEncoderCase { "DefaultWhateverIsAsked", false, true, false, "Encoder.mlmodelc", "default" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ParakeetLanguageModelsTest, WithoutAJointFileTheBundleHasNoJoint)
{
    auto config = madeUpLanguage();
    config.jointFile.reset();
    auto const bundle = load(config, repository);

    EXPECT_FALSE(bundle.joint);
    EXPECT_EQ(recorder.requests().at(0).names.size(), 3u);
    auto const lines = logLines();
    // Compares the whole line, because as a prefix this text would also match the line that
    // mentions a joint.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Loaded preprocessor, encoder (int8), decoder"), lines.end());
    EXPECT_EQ(linesStartingWith("Loaded preprocessor, encoder (int8), decoder, and joint"), 0u);
}

// The preprocessor, encoder and decoder share one message that doesn't say which of them is
// missing, while the joint has a message of its own. Both reach the caller as the same error type,
// so the text is what tells them apart.
TEST_F(ParakeetLanguageModelsTest, AModelTheHubDoesNotHandBackFailsTheLoadByName)
{
    recorder.dropped = { "Decoderv2.mlmodelc" };
    auto error = test::thrownBy<AsrModelsError>([&] { load(madeUpLanguage(), repository); });
    EXPECT_EQ(std::string(error.what()),
        "Failed to load ASR models: Failed to load Made-up models (preprocessor, encoder, or decoder missing)");

    // Replaces the earlier set, so the decoder is handed back again and the load gets as far as
    // the joint.
    recorder.dropped = { "Jointerv2.mlmodelc" };
    error = test::thrownBy<AsrModelsError>([&] { load(madeUpLanguage(), repository); });
    EXPECT_EQ(std::string(error.what()), "Failed to load ASR models: Failed to load Made-up joint model");
}

struct LanguageDownloadCase {
    char const* name;
    bool useInt8;
    bool both;
    std::vector<std::string> names;
};

class ParakeetLanguageDownload : public ParakeetLanguageModelsTest,
                                 public testing::WithParamInterface<LanguageDownloadCase> { };

// With both encoders asked for, the int8 flag decides just their order: true gives the int8 file
// first, false the full-precision one. The joint comes last in either case.
TEST_P(ParakeetLanguageDownload, RequestsTheChosenEncoderThenTheOtherWhenBothAreAsked)
{
    auto const& row = GetParam();
    EXPECT_EQ(download(madeUpLanguage(), repository, row.useInt8, row.both), repository);

    auto const requests = recorder.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].names, row.names);
    EXPECT_EQ(requests[0].units, MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(requests[0].directory, models);
    // Both sides are booleans, so this holds in two directions: the full-precision folder exists
    // if the row lists it and is absent if it doesn't, as for "Int8Alone".
    EXPECT_EQ(fs::exists(repository / "EncoderFp32.mlmodelc"),
        std::find(row.names.begin(), row.names.end(), "EncoderFp32.mlmodelc") != row.names.end())
        << "an encoder nobody asked for is not fetched";
    EXPECT_TRUE(ParakeetLanguageModels::modelsExist(madeUpLanguage(), repository));
    EXPECT_EQ(linesStartingWith("Successfully downloaded Made-up models"), 1u);
}

INSTANTIATE_TEST_SUITE_P(ParakeetLanguageModels, ParakeetLanguageDownload,
    testing::Values(LanguageDownloadCase { "Int8Alone", true, false,
                        { "Preprocessor.mlmodelc", "Decoderv2.mlmodelc", "Encoder.mlmodelc", "Jointerv2.mlmodelc" } },
        LanguageDownloadCase { "BothFromInt8", true, true,
            { "Preprocessor.mlmodelc", "Decoderv2.mlmodelc", "Encoder.mlmodelc", "EncoderFp32.mlmodelc",
                "Jointerv2.mlmodelc" } },
        LanguageDownloadCase { "BothFromFp32", false, true,
            { "Preprocessor.mlmodelc", "Decoderv2.mlmodelc", "EncoderFp32.mlmodelc", "Encoder.mlmodelc",
                "Jointerv2.mlmodelc" } }),
    [](auto const& info) { return std::string(info.param.name); });

// The first download fills the folder and the second one must find it complete. The counts taken
// in between are the baseline, so the test doesn't depend on how many requests a full download
// needs.
TEST_F(ParakeetLanguageModelsTest, APresentFolderIsReturnedWithoutTheHubOrProgress)
{
    download(madeUpLanguage(), repository);
    auto const hubCalls = recorder.requests().size();
    auto const requests = hub.requests().size();
    // Cleared after the first download, whose own reports would otherwise be counted.
    progressReports = 0;

    EXPECT_EQ(download(madeUpLanguage(), repository), repository);
    EXPECT_EQ(recorder.requests().size(), hubCalls);
    EXPECT_EQ(hub.requests().size(), requests);
    EXPECT_EQ(progressReports, 0);
    EXPECT_EQ(linesStartingWith("Made-up models already present at: " + repository.string()), 1u);
}

// The caller passes "my-language", but the files go to its sibling named after the repository,
// since the parent is what counts for the target. Forcing therefore clears the repository folder,
// where "stale.bin" disappears, and leaves the caller's notes alone. The returned path is still
// the one passed in.
TEST_F(ParakeetLanguageModelsTest, AForcedDownloadEmptiesTheFolderTheFilesGoToAndFetchesEverything)
{
    download(madeUpLanguage(), repository);
    test::writeFile(repository / "stale.bin", "left from an older set");
    auto const mine = models / "my-language";
    test::writeFile(mine / "notes.txt", "the user's own");
    // Taken before the forced run, so that exactly one more request shows that the vocabulary was
    // fetched again and not kept from the first download.
    auto const fetchedBefore = hub.requestsFor("/" + remotePath(Repo::parakeetJa) + "/resolve/main/tokens.json").size();

    EXPECT_EQ(download(madeUpLanguage(), mine, true, false, true), mine);
    EXPECT_FALSE(fs::exists(repository / "stale.bin"));
    EXPECT_TRUE(fs::exists(repository / "Encoder.mlmodelc" / "coremldata.bin"));
    EXPECT_EQ(
        hub.requestsFor("/" + remotePath(Repo::parakeetJa) + "/resolve/main/tokens.json").size(), fetchedBefore + 1);
    EXPECT_EQ(test::readFile(mine / "notes.txt"), "the user's own") << "the caller's folder is not the files' folder";
}

TEST_F(ParakeetLanguageModelsTest, OfflineAFailingLoadThrowsTheHubsErrorAndKeepsTheCache)
{
    download(madeUpLanguage(), repository);
    // Damages one model but leaves its folder in place. This and the download above must come
    // before offline mode is switched on, as the cache has to be filled first.
    fs::remove(repository / "Decoderv2.mlmodelc" / "coremldata.bin");
    ModelHub::setOfflineMode(true);

    // The hub's own error type reaches the caller and is not wrapped in an AsrModelsError. The
    // cache must survive because offline there is no way to fetch it again, hence the checks on
    // the log and on the encoder file.
    test::thrownBy<CocoaError>([&] { load(madeUpLanguage(), repository); });
    EXPECT_EQ(linesStartingWith("Offline mode: load failed and re-download blocked. "), 1u);
    EXPECT_EQ(linesStartingWith("Deleting cache"), 0u);
    EXPECT_TRUE(fs::exists(repository / "Encoder.mlmodelc" / "coremldata.bin"));
}

// Passing false for int8 makes both steps choose the full-precision encoder. If they chose
// differently, the load would look for an encoder the download had not fetched.
TEST_F(ParakeetLanguageModelsTest, DownloadAndLoadLoadsFromTheFolderItFilled)
{
    auto const bundle = lumora::syncWait(
        ParakeetLanguageModels::downloadAndLoad(madeUpLanguage(), repository, false, std::nullopt, {}, recorder.hub()));
    EXPECT_TRUE(bundle.encoder);
    EXPECT_EQ(bundle.vocabulary.at(3), "<b>");
    EXPECT_EQ(bundle.configuration.computeUnits, MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(bundle.configuration.allowLowPrecisionAccumulationOnGPU);
    EXPECT_TRUE(fs::exists(repository / "EncoderFp32.mlmodelc"));
    // The load goes through the hub even when the files are already on the disk, so two requests
    // are right here.
    EXPECT_EQ(recorder.requests().size(), 2u) << "one request to download, one to load";
}

// The encoder name climbs out of the repository folder with "..". Both entry points must refuse it
// before a request is made, as the empty record shows.
TEST_F(ParakeetLanguageModelsTest, ABadDescriptionIsRefusedBeforeTheHub)
{
    auto config = madeUpLanguage();
    config.encoderFile = "../Encoder.mlmodelc";
    EXPECT_THROW(load(config, repository), std::invalid_argument);
    EXPECT_THROW(download(config, repository), std::invalid_argument);
    EXPECT_TRUE(recorder.requests().empty());
}

struct LanguagePresenceCase {
    char const* name;
    bool fp32Named;
    bool jointNamed;
    std::vector<std::string> files;
    bool present;
};

class ParakeetLanguagePresence : public testing::TestWithParam<LanguagePresenceCase> {
protected:
    lumora::test::TemporaryFolder root { "velquor-language" };
};

// Each file holds a single "x" and still counts, so the check looks at presence and doesn't open
// the models or parse the vocabulary.
TEST_P(ParakeetLanguagePresence, NeedsEveryModelAndTheVocabularyInTheFolder)
{
    auto const& row = GetParam();
    auto config = madeUpLanguage();
    if (!row.fp32Named) {
        config.fp32EncoderFile.reset();
    }
    if (!row.jointNamed) {
        config.jointFile.reset();
    }
    for (auto const& file : row.files) {
        test::writeFile(root.path() / file, "x");
    }
    EXPECT_EQ(ParakeetLanguageModels::modelsExist(config, root.path()), row.present);
}

// Lists the files of a folder that is complete but for what the arguments leave out. A model is a
// folder represented by its "coremldata.bin", while the vocabulary is a plain file; no encoders at
// all is a valid argument and gives the "NoEncoder" row.
std::vector<std::string> languageFilesWith(std::vector<std::string> encoders, bool joint = true, bool vocabulary = true)
{
    std::vector<std::string> files { "Preprocessor.mlmodelc/coremldata.bin", "Decoderv2.mlmodelc/coremldata.bin" };
    for (auto const& encoder : encoders) {
        files.push_back(encoder + "/coremldata.bin");
    }
    if (joint) {
        files.push_back("Jointerv2.mlmodelc/coremldata.bin");
    }
    if (vocabulary) {
        files.push_back("tokens.json");
    }
    return files;
}

// Either encoder is enough, but the full-precision one counts just when the description names it:
// in the third row its folder is there, its name is not, and the answer is false. A missing joint
// matters in the same way, false when it is named and true when it isn't.
INSTANTIATE_TEST_SUITE_P(ParakeetLanguageModels, ParakeetLanguagePresence,
    testing::Values(
        LanguagePresenceCase { "Int8EncoderAlone", true, true, languageFilesWith({ "Encoder.mlmodelc" }), true },
        LanguagePresenceCase { "Fp32EncoderAlone", true, true, languageFilesWith({ "EncoderFp32.mlmodelc" }), true },
        LanguagePresenceCase {
            "Fp32EncoderAloneWithoutItsName", false, true, languageFilesWith({ "EncoderFp32.mlmodelc" }), false },
        LanguagePresenceCase { "NoEncoder", true, true, languageFilesWith({}), false },
        LanguagePresenceCase {
            "NoVocabulary", true, true, languageFilesWith({ "Encoder.mlmodelc" }, true, false), false },
        LanguagePresenceCase {
            "NamedJointMissing", true, true, languageFilesWith({ "Encoder.mlmodelc" }, false), false },
        LanguagePresenceCase { "NoJointNamed", true, false, languageFilesWith({ "Encoder.mlmodelc" }, false), true }),
    [](auto const& info) { return std::string(info.param.name); });

struct LanguageVocabularyCase {
    char const* name;
    std::string document;
    std::map<std::int64_t, std::string> pieces; // empty: the parse error
};

class ParakeetLanguageVocabulary : public testing::TestWithParam<LanguageVocabularyCase> {
protected:
    lumora::test::TemporaryFolder root { "velquor-vocabulary" };
};

TEST_P(ParakeetLanguageVocabulary, ReadsAnArrayOrIntegerKeysOfStrings)
{
    auto const& row = GetParam();
    test::writeFile(root.path() / "tokens.json", row.document);
    // An empty map stands for a refused document, so a row can't express a vocabulary that is read
    // successfully but has no entries.
    if (row.pieces.empty()) {
        auto const error = test::thrownBy<AsrModelsError>(
            [&] { ParakeetLanguageModels::loadVocabulary(madeUpLanguage(), root.path()); });
        EXPECT_EQ(error.kind(), AsrModelsError::Kind::loadingFailed);
        // The text says vocab.json although the description names "tokens.json", so the wording
        // doesn't follow the configured file name.
        EXPECT_EQ(error.detail(), "Failed to parse vocab.json - expected array or dictionary format");
        return;
    }
    auto const vocabulary = ParakeetLanguageModels::loadVocabulary(madeUpLanguage(), root.path());
    // Copied into an ordered map so that the comparison doesn't depend on the container the loader
    // returns.
    EXPECT_EQ((std::map<std::int64_t, std::string>(vocabulary.begin(), vocabulary.end())), row.pieces);
}

// Keys may carry a sign: "+2" becomes 2 and "-1" stays -1, while the key "x" is skipped without an
// error. A value that is not a string is stricter and fails the whole document, even next to a
// good one as in ["a",1]. The key 9223372036854775808 is one more than a signed 64-bit integer
// holds, so it is skipped rather than wrapped to a negative id.
INSTANTIATE_TEST_SUITE_P(ParakeetLanguageModels, ParakeetLanguageVocabulary,
    testing::Values(LanguageVocabularyCase { "ArrayOfThree", R"(["a","","c"])", { { 0, "a" }, { 1, "" }, { 2, "c" } } },
        LanguageVocabularyCase { "SignedKeysAndAWordSkipped", R"({"0":"a","+2":"b","x":"c","-1":"d"})",
            { { 0, "a" }, { 2, "b" }, { -1, "d" } } },
        LanguageVocabularyCase { "NumberValues", R"({"0":1,"1":2})", {} },
        LanguageVocabularyCase { "ArrayWithANumber", R"(["a",1])", {} },
        LanguageVocabularyCase { "KeyPastSixtyFourBits", R"({"9223372036854775808":"a","1":"b"})", { { 1, "b" } } },
        LanguageVocabularyCase { "NotJson", "[\"a\"", {} }, LanguageVocabularyCase { "AString", R"("a")", {} }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ParakeetLanguageVocabularyFile, AbsentIsNamedVocabJsonAndUnreadableIsTheReadError)
{
    lumora::test::TemporaryFolder root { "velquor-vocabulary" };
    auto const missing = test::thrownBy<AsrModelsError>(
        [&] { ParakeetLanguageModels::loadVocabulary(madeUpLanguage(), root.path()); });
    // The detail holds the fixed name vocab.json, while the location holds the real path, so the
    // location is what leads to the file.
    EXPECT_EQ(missing.kind(), AsrModelsError::Kind::modelNotFound);
    EXPECT_EQ(missing.detail(), "vocab.json");
    EXPECT_EQ(missing.location(), root.path() / "tokens.json");

    // A folder at the file's path exists but can't be read as a file, which separates a read error
    // from an absent vocabulary.
    fs::create_directories(root.path() / "tokens.json");
    EXPECT_THROW(ParakeetLanguageModels::loadVocabulary(madeUpLanguage(), root.path()), lumora::files::FileError);
}

struct LanguageDescriptionCase {
    char const* name;
    std::function<void(ParakeetLanguageModelConfig&)> change;
    std::string field; // empty: valid
};

class ParakeetLanguageDescription : public testing::TestWithParam<LanguageDescriptionCase> { };

// FAIL() returns from the test and throws nothing, so the handler below sees just what validate()
// threw. An exception of another type escapes and fails the test too.
TEST_P(ParakeetLanguageDescription, ValidateNamesTheBadField)
{
    auto config = madeUpLanguage();
    GetParam().change(config);
    if (GetParam().field.empty()) {
        EXPECT_NO_THROW(config.validate());
        return;
    }
    try {
        config.validate();
        FAIL() << "accepted";
    } catch (std::invalid_argument const& error) {
        // The space after the field name closes it, so a longer field name with the same start
        // would not pass.
        EXPECT_TRUE(std::string(error.what()).starts_with("ParakeetLanguageModelConfig." + GetParam().field + " "))
            << error.what();
    }
}

// Names may lie in a subfolder but must be relative and stay inside the repository. "a/../../d"
// goes down one level and up two, which ends above the start, so it is refused. The joint and
// full-precision names may be unset, but once set they follow the same rules, so an empty joint
// name is an error.
INSTANTIATE_TEST_SUITE_P(ParakeetLanguageModels, ParakeetLanguageDescription,
    testing::Values(LanguageDescriptionCase { "MadeUp", [](auto&) {}, "" },
        LanguageDescriptionCase { "NoFp32NorJoint",
            [](auto& c) {
                c.fp32EncoderFile.reset();
                c.jointFile.reset();
            },
            "" },
        LanguageDescriptionCase { "NameInASubfolder", [](auto& c) { c.decoderFile = "v2/Decoder.mlmodelc"; }, "" },
        LanguageDescriptionCase { "EmptyDisplayName", [](auto& c) { c.displayName.clear(); }, "displayName" },
        LanguageDescriptionCase { "EmptyLogCategory", [](auto& c) { c.logCategory.clear(); }, "logCategory" },
        LanguageDescriptionCase {
            "AbsolutePreprocessor", [](auto& c) { c.preprocessorFile = "/tmp/p"; }, "preprocessorFile" },
        LanguageDescriptionCase { "DecoderAbove", [](auto& c) { c.decoderFile = "a/../../d"; }, "decoderFile" },
        LanguageDescriptionCase { "EmptyVocabulary", [](auto& c) { c.vocabularyFile.clear(); }, "vocabularyFile" },
        LanguageDescriptionCase { "EmptyJoint", [](auto& c) { c.jointFile = ""; }, "jointFile" },
        LanguageDescriptionCase { "Fp32Above", [](auto& c) { c.fp32EncoderFile = ".."; }, "fp32EncoderFile" }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor
