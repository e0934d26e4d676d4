#include <gtest/gtest.h>

#include <fstream>

#include "engine/asr/AsrModels.hpp"
#include "support/TemporaryFolder.hpp"

namespace velquor {
namespace {

namespace fs = std::filesystem;

struct PresenceCase {
    char const* name;
    AsrModelVersion version;
    ParakeetEncoderPrecision precision;
    std::vector<std::string> files; // under the version's repository folder; names ending in "/" are folders
    bool present;
};

class AsrModelsPresenceTest : public testing::TestWithParam<PresenceCase> {
protected:
    lumora::test::TemporaryFolder models { "velquor-models" };
};

TEST_P(AsrModelsPresenceTest, EveryModelAndTheVocabularyMustExist)
{
    auto const& row = GetParam();
    auto const repository = models / folderName(sourceRepository(row.version));
    for (auto const& file : row.files) {
        auto const path = repository / file;
        if (file.ends_with('/')) {
            fs::create_directories(path);
        } else {
            fs::create_directories(path.parent_path());
            std::ofstream(path) << "x";
        }
    }
    // The caller names the repository folder; a folder of another name beside it reaches the same files.
    EXPECT_EQ(AsrModels::modelsExist(repository, row.version, row.precision), row.present);
    EXPECT_EQ(AsrModels::modelsExist(models / "elsewhere", row.version, row.precision), row.present);
}

std::vector<std::string> const v3Int8 { "Preprocessor.mlmodelc/", "Encoder.mlmodelc/", "Decoder.mlmodelc/",
    "JointDecisionv3.mlmodelc/", "parakeet_vocab.json" };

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
        fs::create_directories(repository / file);
    }
    EXPECT_TRUE(AsrModels::modelsExist(repository / "", AsrModelVersion::v3, ParakeetEncoderPrecision::int8));
}

} // namespace
} // namespace velquor
