/*
 * Checks where the default models folder lies, with and without a data home in the environment,
 * and what the default model configuration holds. The environment is overridden per test, so the
 * results do not depend on the user's own settings.
 */
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/ScopedEnvironment.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

using test::ScopedEnvironment;

TEST(MLModelConfigurationUtils, ModelsFolderIsUnderTheDataHomeAndNothingIsCreated)
{
    lumora::test::TemporaryFolder data;
    ScopedEnvironment environment({ { "XDG_DATA_HOME", data.path().string() } });

    EXPECT_EQ(MLModelConfigurationUtils::defaultModelsDirectory(), data / "Velquor" / "Models");
    EXPECT_EQ(MLModelConfigurationUtils::defaultModelsDirectory(Repo::lseendCallHome),
        data / "Velquor" / "Models" / "ls-eend" / "ch");
    EXPECT_EQ(MLModelConfigurationUtils::defaultModelsDirectory(Repo::kokoro), data / "Velquor" / "Models" / "kokoro");
    // Asking for a path must not touch the disk, so even the top folder is still absent after
    // three calls.
    EXPECT_FALSE(std::filesystem::exists(data / "Velquor"));
}

TEST(MLModelConfigurationUtils, WithoutDataHomeTheFolderIsUnderTheHomeFolder)
{
    // The paths are compared as values, so this home folder need not exist.
    ScopedEnvironment environment({ { "XDG_DATA_HOME", std::nullopt }, { "HOME", "/home/someone" } });
    EXPECT_EQ(MLModelConfigurationUtils::defaultModelsDirectory(Repo::vad),
        std::filesystem::path("/home/someone/.local/share/Velquor/Models/silero-vad"));
}

TEST(MLModelConfigurationUtils, DefaultConfigurationKeepsTheUnitsAndAllowsLowPrecision)
{
    auto configuration
        = MLModelConfigurationUtils::defaultConfiguration(lumora::coreml::MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(configuration.computeUnits, lumora::coreml::MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(configuration.allowLowPrecisionAccumulationOnGPU);
}

} // namespace
} // namespace velquor
