/*
 * Tests how the Paraformer and SenseVoice bundles are recognised on disk, fetched from a loopback
 * hub and loaded. The hub tests work in the repository folder below the test's own data folder:
 * some place a designed bundle there and remove or rename part of it, others start with no folder.
 * They judge the outcome by the returned path or models, the file requests the hub saw and the
 * exact log lines. The vocabulary tests skip the hub and load from a bundle copied to a temporary
 * folder, and the precision test only converts between text and enum values.
 */
#include "engine/HubFixture.hpp"
#include "engine/OfflineAsrTestModels.hpp"
#include "engine/ProcessingFailure.hpp"
#include "engine/asr/paraformer/ParaformerManager.hpp"
#include "engine/asr/paraformer/ParaformerModels.hpp"
#include "engine/asr/sensevoice/SenseVoiceModels.hpp"
#include "platform/files/FileError.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;
using test::OfflineAsrTestModels;

// Compares whole lines, so a message that merely contains the text does not count, and a path
// inside it has to match character for character.
bool loggedLine(std::vector<std::string> const& lines, std::string const& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class OfflineBundlesTest : public test::OfflineBundlesHubTest {
protected:
    // Has to mirror the folder the engine derives from XDG_DATA_HOME, which the base fixture sets
    // to "data" in the test's folder. If the two differed, a placed bundle would go unnoticed and
    // be downloaded again.
    fs::path modelsFolder(Repo repo) const { return folder.path() / "data" / "Velquor" / "Models" / folderName(repo); }

    // A copy of a designed bundle in its repository folder, as an earlier download would have left it.
    fs::path placed(Repo repo, fs::path const& bundle) const
    {
        auto const at = modelsFolder(repo);
        // Only the parent is created here; the recursive copy makes the last folder itself and
        // puts the bundle's contents directly in it. Existing files are not overwritten, so
        // placing the same repository twice in one test throws.
        fs::create_directories(at.parent_path());
        fs::copy(bundle, at, fs::copy_options::recursive);
        return at;
    }

    std::size_t hubFileRequests() const
    {
        std::size_t count = 0;
        for (auto const& request : hub.requests()) {
            // File downloads have "/resolve/" in their path, so requests of other kinds, such as
            // listing a repository, leave the count alone.
            count += request.path.find("/resolve/") != std::string::npos ? 1 : 0;
        }
        return count;
    }
};

TEST_F(OfflineBundlesTest, OnePrecisionCompleteIsPresentAndTheMissingOneIsDownloaded)
{
    auto const at = placed(Repo::paraformerLargeZh, OfflineAsrTestModels::shared().paraformer());
    // Takes away one int8 part only. The fp16 encoder is a separate folder without a suffix, so
    // the same repository folder is complete for one precision and incomplete for the other.
    fs::remove_all(at / "ParaformerEncoder_int8.mlmodelc");
    EXPECT_TRUE(ParaformerModels::modelsExist(at, ParaformerPrecision::fp16));
    EXPECT_FALSE(ParaformerModels::modelsExist(at, ParaformerPrecision::int8));

    EXPECT_EQ(lumora::syncWait(ParaformerModels::download(ParaformerPrecision::fp16)), at);
    // Has to be read before the int8 download below, which is expected to fetch files and raise
    // the count.
    EXPECT_EQ(hubFileRequests(), 0U);
    EXPECT_TRUE(loggedLine(logLines(), "Paraformer models already present at: " + at.string()));

    EXPECT_EQ(lumora::syncWait(ParaformerModels::download(ParaformerPrecision::int8)), at);
    EXPECT_GT(hubFileRequests(), 0U);
    EXPECT_TRUE(ParaformerModels::modelsExist(at, ParaformerPrecision::int8));
    EXPECT_TRUE(loggedLine(logLines(), "Downloading Paraformer models from HuggingFace..."));
    EXPECT_TRUE(loggedLine(logLines(), "Successfully downloaded Paraformer models"));
}

TEST_F(OfflineBundlesTest, AnEncoderFoundOnlyAsAPackageIsNotPresentButLoadsCompiled)
{
    auto const at = placed(Repo::paraformerLargeZh, OfflineAsrTestModels::shared().paraformer());
    // Only the extension changes. modelsExist accepts the compiled name alone, while load also
    // takes a package, so a folder can be reported as not present and still load.
    fs::rename(at / "ParaformerEncoder.mlmodelc", at / "ParaformerEncoder.mlpackage");
    EXPECT_FALSE(ParaformerModels::modelsExist(at, ParaformerPrecision::fp16));

    ParaformerManager manager(ParaformerModels::load(at, ParaformerPrecision::fp16));
    EXPECT_EQ(manager.transcribe(OfflineAsrTestModels::shared().recording("paraformer")), "\u4f60\u597d \u4e16\u754c");
    EXPECT_TRUE(fs::is_directory(at / "ParaformerEncoder.mlpackage"));
    EXPECT_FALSE(fs::exists(at / "ParaformerEncoder.mlmodelc")) << "the compiled copy stays out of the repository";
    EXPECT_TRUE(loggedLine(logLines(), "Loaded Paraformer (encoder/decoder: fp16, vocab: 7)"));
}

TEST_F(OfflineBundlesTest, AModelInNeitherFormNamesItsStem)
{
    auto const paraformer = placed(Repo::paraformerLargeZh, OfflineAsrTestModels::shared().paraformer());
    fs::remove_all(paraformer / "ParaformerDecoder_int8.mlmodelc");
    // The message carries the stem with its precision suffix but no extension, because neither the
    // compiled folder nor the package was found.
    EXPECT_EQ(test::processingFailureDetail([&] { ParaformerModels::load(paraformer, ParaformerPrecision::int8); }),
        "Paraformer model not found: ParaformerDecoder_int8");
    auto const senseVoice = placed(Repo::senseVoiceSmall, OfflineAsrTestModels::shared().senseVoice());
    fs::remove_all(senseVoice / "SenseVoiceSmall_fp32.mlmodelc");
    EXPECT_EQ(
        test::processingFailureDetail([&] { SenseVoiceModels::load(senseVoice, SenseVoiceEncoderPrecision::fp32); }),
        "SenseVoice model not found: SenseVoiceSmall_fp32");
}

// Preprocessors stay on the CPU. The encoders vary with precision: SenseVoice's fp32 encoder may
// use all units, while its fp16 encoder and the three other Paraformer models are limited to the
// CPU and Neural Engine, which computes in 16-bit floats.
TEST_F(OfflineBundlesTest, EachModelGetsTheComputeUnitsOfItsRole)
{
    auto const senseVoice = placed(Repo::senseVoiceSmall, OfflineAsrTestModels::shared().senseVoice());
    auto const fp32 = SenseVoiceModels::load(senseVoice, SenseVoiceEncoderPrecision::fp32);
    EXPECT_EQ(fp32.preprocessor->configuration().computeUnits, MLComputeUnits::cpuOnly);
    EXPECT_EQ(fp32.encoder->configuration().computeUnits, MLComputeUnits::all);
    // The output type shows that the encoder file of the requested precision was opened, which the
    // compute units alone would not prove.
    EXPECT_EQ(
        fp32.encoder->modelDescription().output("ctc_logits")->dataType, lumora::coreml::MLMultiArrayDataType::float32);
    auto const fp16 = SenseVoiceModels::load(senseVoice, SenseVoiceEncoderPrecision::fp16);
    EXPECT_EQ(fp16.encoder->configuration().computeUnits, MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(
        fp16.encoder->modelDescription().output("ctc_logits")->dataType, lumora::coreml::MLMultiArrayDataType::float16);
    EXPECT_TRUE(loggedLine(logLines(), "Loaded SenseVoice (encoder: fp32, vocab: 25055)"));

    auto const paraformer = ParaformerModels::load(
        placed(Repo::paraformerLargeZh, OfflineAsrTestModels::shared().paraformer()), ParaformerPrecision::int8);
    EXPECT_EQ(paraformer.preprocessor->configuration().computeUnits, MLComputeUnits::cpuOnly);
    for (auto const& model : { paraformer.encoder, paraformer.cifAlphas, paraformer.decoder }) {
        EXPECT_EQ(model->configuration().computeUnits, MLComputeUnits::cpuAndNeuralEngine);
    }
}

TEST_F(OfflineBundlesTest, AForcedDownloadWithNoFolderYetStillDownloads)
{
    ASSERT_FALSE(fs::exists(modelsFolder(Repo::senseVoiceSmall)));
    // Atomic, so the count holds even if progress is reported from another thread.
    std::atomic<int> reports { 0 };
    auto const at = lumora::syncWait(SenseVoiceModels::download(
        SenseVoiceEncoderPrecision::int8, true, [&](DownloadProgress const&) { ++reports; }));
    EXPECT_GT(reports.load(), 0) << "the hub's progress reaches the caller";
    EXPECT_EQ(at, modelsFolder(Repo::senseVoiceSmall));
    EXPECT_TRUE(SenseVoiceModels::modelsExist(at, SenseVoiceEncoderPrecision::int8));
    // The hub serves the encoders of every precision, so a missing fp32 folder means the download
    // chose its files rather than taking the whole repository.
    EXPECT_FALSE(fs::exists(at / "SenseVoiceSmall_fp32.mlmodelc")) << "only the precision's encoder is fetched";
}

TEST_F(OfflineBundlesTest, WithoutADataFolderTheDownloadFailsAndNothingGoesToTheTemporaryFolder)
{
    // An empty folder of the test's own stands in as the system's temporary folder, so anything
    // written there as a fallback would show up in the check below.
    auto const temporary = folder.path() / "tmp";
    fs::create_directories(temporary);
    environment.set("TMPDIR", temporary.string());
    environment.set("XDG_DATA_HOME", std::nullopt);
    // HOME has to go as well, since the XDG convention falls back to a folder below it when
    // XDG_DATA_HOME is unset.
    environment.set("HOME", std::nullopt);
    EXPECT_THROW(
        lumora::syncWait(ParaformerModels::download(ParaformerPrecision::fp16, true)), lumora::files::FileError);
    EXPECT_THROW(
        lumora::syncWait(SenseVoiceModels::download(SenseVoiceEncoderPrecision::fp16)), lumora::files::FileError);
    EXPECT_TRUE(fs::is_empty(temporary));
    EXPECT_EQ(hubFileRequests(), 0U);
}

// One vocab.json text and the id-to-piece map it should load as. Because an empty map stands for
// failure, a document that loads successfully with no pieces cannot be expressed as a row.
struct OfflineVocabularyCase {
    char const* name;
    char const* document;
    std::unordered_map<std::int64_t, std::string> pieces; // empty: the parse failure
    // Makes GoogleTest print the row's name in its output instead of the raw bytes of the struct.
    friend void PrintTo(OfflineVocabularyCase const& row, std::ostream* out) { *out << row.name; }
};

class OfflineVocabularies : public testing::TestWithParam<OfflineVocabularyCase> { };

TEST_P(OfflineVocabularies, ReadBothFormsAndRefuseTheRest)
{
    auto const& row = GetParam();
    lumora::test::TemporaryFolder const home("offline-vocab");
    auto const at = home.path() / "bundle";
    fs::copy(OfflineAsrTestModels::shared().senseVoice(), at, fs::copy_options::recursive);
    // Replaces the vocabulary after the copy, so the models stay intact and the document alone
    // decides the result.
    test::writeFile(at / "vocab.json", row.document);
    if (row.pieces.empty()) {
        EXPECT_EQ(test::processingFailureDetail([&] { SenseVoiceModels::load(at, SenseVoiceEncoderPrecision::int8); }),
            "Failed to parse vocab.json (expected array or dict)");
        return;
    }
    EXPECT_EQ(SenseVoiceModels::load(at, SenseVoiceEncoderPrecision::int8).vocabulary, row.pieces);
}

// In an array the position is the id, so "b" gets 1. In an object the key is parsed as an integer:
// "+2" becomes 2, and the entry under "x" is dropped without failing the load. Values that are not
// strings, and text that is not JSON, fail with one shared message.
INSTANTIATE_TEST_SUITE_P(Documents, OfflineVocabularies,
    testing::Values(OfflineVocabularyCase { "ArrayOfStrings", R"(["a", "b"])", { { 0, "a" }, { 1, "b" } } },
        OfflineVocabularyCase { "IntegerKeys", R"({"0": "a", "+2": "b", "x": "c"})", { { 0, "a" }, { 2, "b" } } },
        OfflineVocabularyCase { "ArrayOfNumbers", "[1, 2]", {} },
        OfflineVocabularyCase { "ObjectOfNumbers", R"({"0": 1})", {} },
        OfflineVocabularyCase { "NotJson", "vocabulary", {} }),
    [](auto const& info) { return info.param.name; });

TEST(OfflineVocabulary, AMissingFileFailsWithTheReadError)
{
    lumora::test::TemporaryFolder const home("offline-vocab");
    auto const at = home.path() / "bundle";
    fs::copy(OfflineAsrTestModels::shared().paraformer(), at, fs::copy_options::recursive);
    fs::remove(at / "vocab.json");
    // A try block rather than EXPECT_THROW, because the error's kind is checked too: a missing
    // file surfaces as the file layer's notFound, not as the parse failure that malformed text
    // gives.
    try {
        ParaformerModels::load(at, ParaformerPrecision::int8);
        FAIL() << "loaded without a vocabulary";
    } catch (lumora::files::FileError const& error) {
        EXPECT_EQ(error.kind(), lumora::files::FileError::Kind::notFound);
    }
}

// Matching is case-sensitive and separate for each model: "fp32" names a SenseVoice precision but
// yields no value for Paraformer, and "FP32" yields none for SenseVoice.
TEST(OfflinePrecisions, AreBuiltFromTheirRawTextsOnly)
{
    EXPECT_EQ(paraformerPrecision("int8"), ParaformerPrecision::int8);
    EXPECT_EQ(paraformerPrecision("fp16"), ParaformerPrecision::fp16);
    EXPECT_EQ(paraformerPrecision("fp32"), std::nullopt);
    EXPECT_EQ(senseVoiceEncoderPrecision("fp32"), SenseVoiceEncoderPrecision::fp32);
    EXPECT_EQ(senseVoiceEncoderPrecision("FP32"), std::nullopt);
    EXPECT_EQ(rawValue(SenseVoiceEncoderPrecision::int8), "int8");
    EXPECT_EQ(rawValue(ParaformerPrecision::fp16), "fp16");
}

} // namespace
} // namespace velquor
