/*
 * Covers the parts of AsrModels that work without a hub: finding a bundle on disk, the figures
 * tied to each version, the compute configurations and the reading of the vocabulary. The disk
 * tests build a small tree in a temporary folder, under the name that folderName gives the
 * version's repository. They then pass either that folder or a differently named sibling, because
 * both must lead to the same files. Vocabulary failures arrive as AsrModelsError, whose kind and
 * detail tell an absent file from one that cannot be used.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/CapturedOutput.hpp"
#include "engine/ScopedEnvironment.hpp"
#include "engine/asr/AsrModels.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "support/TemporaryFolder.hpp"

namespace velquor {
namespace {

namespace fs = std::filesystem;

// A set of files and whether it makes a complete bundle for the version and precision.
struct PresenceCase {
    char const* name;
    AsrModelVersion version;
    ParakeetEncoderPrecision precision;
    std::vector<std::string> files; // under the version's repository folder; names ending in "/" are folders
    bool present;
};

// Each case gets its own temporary folder, so files from one row cannot complete the bundle of
// another.
class AsrModelsPresenceTest : public testing::TestWithParam<PresenceCase> {
protected:
    lumora::test::TemporaryFolder models { "velquor-models" };
};

TEST_P(AsrModelsPresenceTest, EveryModelAndTheVocabularyMustExist)
{
    auto const& row = GetParam();
    auto const repository = models / folderName(sourceRepository(row.version));
    // An empty list creates nothing, not even the repository folder, so the last row also covers a
    // path that does not exist.
    for (auto const& file : row.files) {
        auto const path = repository / file;
        if (file.ends_with('/')) {
            fs::create_directories(path);
        } else {
            fs::create_directories(path.parent_path());
            // The stream is a temporary and closes at the end of this statement, so the file is
            // complete before the presence checks run.
            std::ofstream(path) << "x";
        }
    }
    // The caller names the repository folder; a folder of another name beside it reaches the same files.
    EXPECT_EQ(AsrModels::modelsExist(repository, row.version, row.precision), row.present);
    // The folder "elsewhere" is never created. Only its parent matters, as the lookup goes from
    // there to the repository's folder.
    EXPECT_EQ(AsrModels::modelsExist(models / "elsewhere", row.version, row.precision), row.present);
}

// Shared by several rows and by the trailing separator test, so a change here alters all of them.
std::vector<std::string> const v3Int8 { "Preprocessor.mlmodelc/", "Encoder.mlmodelc/", "Decoder.mlmodelc/",
    "JointDecisionv3.mlmodelc/", "parakeet_vocab.json" };

// Rows expecting false with files present lack a single required name. For instance, v3 with int4
// finds Encoder.mlmodelc but needs EncoderInt4.mlmodelc. Version 2 gives the same answer for int4
// with the plain encoder, and the Japanese bundle has its own decoder, joint and vocabulary names.
// Plain files in place of model folders count as well, so the check is about existence and not
// about content.
INSTANTIATE_TEST_SUITE_P(Versions, AsrModelsPresenceTest,
    testing::Values(
        PresenceCase { "v3Int8Complete", AsrModelVersion::v3, ParakeetEncoderPrecision::int8, v3Int8, true },
        PresenceCase { "v3Int4WantsItsOwnEncoder", AsrModelVersion::v3, ParakeetEncoderPrecision::int4, v3Int8, false },
        PresenceCase { "v3Int4Complete", AsrModelVersion::v3, ParakeetEncoderPrecision::int4,
            { "Preprocessor.mlmodelc/", "EncoderInt4.mlmodelc/", "Decoder.mlmodelc/", "JointDecisionv3.mlmodelc/",
                "parakeet_vocab.json" },
            true },
        PresenceCase { "v3WithoutVocabulary", AsrModelVersion::v3, ParakeetEncoderPrecision::int8,
            { "Preprocessor.mlmodelc/", "Encoder.mlmodelc/", "Decoder.mlmodelc/", "JointDecisionv3.mlmodelc/" },
            false },
        PresenceCase { "v3WithoutJoint", AsrModelVersion::v3, ParakeetEncoderPrecision::int8,
            { "Preprocessor.mlmodelc/", "Encoder.mlmodelc/", "Decoder.mlmodelc/", "parakeet_vocab.json" }, false },
        PresenceCase { "ModelsAsPlainFilesCount", AsrModelVersion::v3, ParakeetEncoderPrecision::int8,
            { "Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc",
                "parakeet_vocab.json" },
            true },
        PresenceCase { "v2IgnoresThePrecision", AsrModelVersion::v2, ParakeetEncoderPrecision::int4,
            { "Preprocessor.mlmodelc/", "Encoder.mlmodelc/", "Decoder.mlmodelc/", "JointDecision.mlmodelc/",
                "parakeet_vocab.json" },
            true },
        PresenceCase { "FusedHasNoEncoder", AsrModelVersion::tdtCtc110m, ParakeetEncoderPrecision::int8,
            { "Preprocessor.mlmodelc/", "Decoder.mlmodelc/", "JointDecision.mlmodelc/", "parakeet_vocab.json" }, true },
        PresenceCase { "JapaneseWantsVocabJson", AsrModelVersion::tdtJa, ParakeetEncoderPrecision::int8,
            { "Preprocessor.mlmodelc/", "Encoder.mlmodelc/", "Decoderv2.mlmodelc/", "Jointerv2.mlmodelc/",
                "parakeet_vocab.json" },
            false },
        PresenceCase { "JapaneseComplete", AsrModelVersion::tdtJa, ParakeetEncoderPrecision::int8,
            { "Preprocessor.mlmodelc/", "Encoder.mlmodelc/", "Decoderv2.mlmodelc/", "Jointerv2.mlmodelc/",
                "vocab.json" },
            true },
        PresenceCase { "NothingThere", AsrModelVersion::v3, ParakeetEncoderPrecision::int8, {}, false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(AsrModelsTest, ATrailingSeparatorStillNamesTheRepositoryFolder)
{
    lumora::test::TemporaryFolder models { "velquor-models" };
    auto const repository = models / folderName(Repo::parakeetV3);
    for (auto const& file : v3Int8) {
        // Every entry becomes a folder here, the vocabulary included, which is enough for a check
        // of existence.
        fs::create_directories(repository / file);
    }
    // Appending "" adds a separator, which leaves the path's filename() empty. If that were taken
    // for a foreign name, the lookup would search for a repository folder inside the repository
    // itself and find nothing.
    EXPECT_TRUE(AsrModels::modelsExist(repository / "", AsrModelVersion::v3, ParakeetEncoderPrecision::int8));
}

// The constants expected for a version. A wrong blank id or layer count would not match the model
// files the version names.
struct VersionCase {
    char const* name;
    AsrModelVersion version;
    std::int64_t blankId;
    std::int64_t decoderLayers;
    std::int64_t encoderHiddenSize;
    bool fused;
};

class AsrModelVersions : public testing::TestWithParam<VersionCase> { };

TEST_P(AsrModelVersions, CarryTheirModelGeometry)
{
    auto const& row = GetParam();
    EXPECT_EQ(blankId(row.version), row.blankId);
    EXPECT_EQ(decoderLayers(row.version), row.decoderLayers);
    EXPECT_EQ(encoderHiddenSize(row.version), row.encoderHiddenSize);
    EXPECT_EQ(hasFusedEncoder(row.version), row.fused);
    // A default bundle with only its version set is enough: whether the frontend is split follows
    // from the version and not from the models loaded.
    AsrModels bundle;
    bundle.version = row.version;
    EXPECT_EQ(bundle.usesSplitFrontend(), !row.fused);
}

// The 110M version stands apart with one decoder layer, a hidden size of 512 and a fused encoder.
// It shares blank id 1024 with version 2, so the blank id alone does not identify a version.
INSTANTIATE_TEST_SUITE_P(AsrModels, AsrModelVersions,
    testing::Values(VersionCase { "v2", AsrModelVersion::v2, 1024, 2, 1024, false },
        VersionCase { "v3", AsrModelVersion::v3, 8192, 2, 1024, false },
        VersionCase { "tdtCtc110m", AsrModelVersion::tdtCtc110m, 1024, 1, 512, true },
        VersionCase { "tdtJa", AsrModelVersion::tdtJa, 3072, 2, 1024, false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(AsrModelsTest, ConfigurationsRunOnTheCpuAloneUnderCi)
{
    using lumora::coreml::MLComputeUnits;
    {
        test::ScopedEnvironment const ci(test::ScopedEnvironment::Values { { "CI", std::string() } });
        // The argument only controls low precision accumulation. The CPU restriction comes from CI
        // being set, as the same function returns neural units further down once it is unset.
        auto const configuration = AsrModels::optimizedConfiguration(false);
        EXPECT_EQ(configuration.computeUnits, MLComputeUnits::cpuOnly);
        EXPECT_FALSE(configuration.allowLowPrecisionAccumulationOnGPU);
    }
    test::ScopedEnvironment const local(test::ScopedEnvironment::Values { { "CI", std::nullopt } });
    auto const configuration = AsrModels::optimizedConfiguration(true);
    EXPECT_EQ(configuration.computeUnits, MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(configuration.allowLowPrecisionAccumulationOnGPU);
    // The defaults equal the optimised configuration with low precision allowed. These checks also
    // depend on CI, so they must run while local is still alive.
    EXPECT_EQ(AsrModels::defaultConfiguration().computeUnits, MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(AsrModels::defaultConfiguration().allowLowPrecisionAccumulationOnGPU);
    EXPECT_TRUE(AsrModels::optimizedPredictionOptions().outputBackings.empty());
}

// A vocabulary document with either the pieces it yields or the failure's detail. Rows that fail
// leave pieces empty, and it is not looked at.
struct VocabularyCase {
    char const* name;
    std::string document;
    TokenVocabulary pieces;
    std::string error; // the loading failure's message; empty: read
};

class AsrVocabulary : public testing::TestWithParam<VocabularyCase> { };

TEST_P(AsrVocabulary, ReadsArraysAndIntegerKeyedObjects)
{
    auto const& row = GetParam();
    lumora::test::TemporaryFolder models { "velquor-models" };
    auto const repository = models / folderName(Repo::parakeetV3);
    fs::create_directories(repository);
    std::ofstream(repository / "parakeet_vocab.json") << row.document;
    if (row.error.empty()) {
        test::CapturedOutput const quiet(2);
        // Reading goes through a sibling folder that does not exist, while the failing rows pass
        // the repository folder itself, so both routes are used.
        EXPECT_EQ(AsrModels::loadVocabulary(models / "other", AsrModelVersion::v3), row.pieces);
        return;
    }
    try {
        test::CapturedOutput const quiet(2);
        AsrModels::loadVocabulary(repository, AsrModelVersion::v3);
        // Reached only if the read did not throw. An exception of another type passes the handler
        // below and fails the test too.
        FAIL() << "read";
    } catch (AsrModelsError const& error) {
        EXPECT_EQ(error.kind(), AsrModelsError::Kind::loadingFailed);
        EXPECT_EQ(error.detail(), row.error);
    }
}

// In an array the position is the id, so an empty piece still takes id 1 and "c" stays at 2. In an
// object the key must be a whole integer: "-3" and "+7" give -3 and 7, while "x" and "1 " are
// skipped. The key 9223372036854775808 is one above the largest signed 64-bit value and is
// skipped, not reported. Bad JSON and a bare number fail as parsing; a container holding a
// non-string fails as an unexpected format.
INSTANTIATE_TEST_SUITE_P(AsrModels, AsrVocabulary,
    testing::Values(
        VocabularyCase { "arrayWithAnEmptyPiece", R"(["a", "", "c"])", { { 0, "a" }, { 1, "" }, { 2, "c" } }, "" },
        VocabularyCase { "objectSkipsOtherKeys", R"({"0": "a", "x": "b", "-3": "c", "+7": "d", "1 ": "e"})",
            { { 0, "a" }, { -3, "c" }, { 7, "d" } }, "" },
        VocabularyCase { "emptyArray", "[]", {}, "" },
        VocabularyCase { "keyBeyond64Bits", R"({"9223372036854775808": "a", "1": "b"})", { { 1, "b" } }, "" },
        VocabularyCase { "topLevelNumber", "42", {}, "Vocabulary parsing failed" },
        VocabularyCase { "notJson", "[\"a\",", {}, "Vocabulary parsing failed" },
        VocabularyCase { "arrayWithANumber", R"(["a", 1])", {}, "Vocabulary file has unexpected format" },
        VocabularyCase { "objectWithANumber", R"({"0": 1})", {}, "Vocabulary file has unexpected format" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(AsrModelsTest, AMissingVocabularyNamesItsFileAndTheJapaneseOneIsVocabJson)
{
    lumora::test::TemporaryFolder models { "velquor-models" };
    auto const japanese = models / folderName(Repo::parakeetJa);
    fs::create_directories(japanese);
    // A readable vocabulary under the name other versions use. If the Japanese version fell back
    // to it, the call below would succeed and reach FAIL.
    std::ofstream(japanese / "parakeet_vocab.json") << R"(["a"])";
    try {
        test::CapturedOutput const quiet(2);
        AsrModels::loadVocabulary(japanese, AsrModelVersion::tdtJa);
        FAIL() << "read the wrong file";
    } catch (AsrModelsError const& error) {
        // An absent file has its own kind, unlike a file that is there but unusable. The detail
        // holds the bare name and the location the full path, and the message joins the two.
        EXPECT_EQ(error.kind(), AsrModelsError::Kind::modelNotFound);
        EXPECT_EQ(error.detail(), "vocab.json");
        EXPECT_EQ(error.location(), japanese / "vocab.json");
        EXPECT_EQ(
            std::string(error.what()), "ASR model 'vocab.json' not found at: " + (japanese / "vocab.json").string());
    }
    std::ofstream(japanese / "vocab.json") << R"(["b"])";
    // Both files exist now, and the piece "b" proves which of them was read.
    EXPECT_EQ(AsrModels::loadVocabulary(japanese, AsrModelVersion::tdtJa), (TokenVocabulary { { 0, "b" } }));
}

TEST(AsrModelsTest, AnUnreadableVocabularyFailsToParse)
{
    lumora::test::TemporaryFolder models { "velquor-models" };
    // A folder takes the vocabulary's place: the path exists, so this is not the missing file
    // case, but it has no content to read. Unlike removed permissions, this also works for a
    // privileged user.
    fs::create_directories(models / folderName(Repo::parakeetV2) / "parakeet_vocab.json");
    test::CapturedOutput const quiet(2);
    EXPECT_THROW(AsrModels::loadVocabulary(models / "v2", AsrModelVersion::v2), AsrModelsError);
}

} // namespace
} // namespace velquor
