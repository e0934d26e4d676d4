/*
 * Pins the small types that the speech backends share: compute presets, error messages and the
 * cache folder. Presets are read from command-line values and raw values, which follow different
 * matching rules, and are mapped to compute units. The cache tests pass their own environment
 * lookup to the folder function, so the result depends on the row and not on the variables of the
 * machine running them.
 */
#include "engine/tts/pocket/PocketTTSError.hpp"
#include "engine/tts/text/TTSError.hpp"
#include "engine/tts/text/TtsBackend.hpp"
#include "engine/tts/text/TtsCacheDirectory.hpp"
#include "engine/tts/text/TtsComputeUnitPreset.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <type_traits>

namespace velquor {
namespace {

using lumora::coreml::MLComputeUnits;
using Preset = TtsComputeUnitPreset;

struct CliCase {
    char const* name;
    std::string value;
    // No value means that the text must be refused rather than mapped to the default preset.
    std::optional<Preset> preset;
};

class CliValues : public testing::TestWithParam<CliCase> { };

TEST_P(CliValues, AreLowerCasedThenMatched)
{
    EXPECT_EQ(ttsComputeUnitPresetFromCliValue(GetParam().value), GetParam().preset);
}

// Only letter case is forgiven: " cpu" fails on its leading blank and "all_ane" on its underscore.
// "allAne" is a raw value; lower-cased to "allane" it matches no command-line value.
INSTANTIATE_TEST_SUITE_P(TtsSharedTypes, CliValues,
    testing::Values(CliCase { "Ane", "ANE", Preset::allAne },
        CliCase { "NeuralEngine", "Neural-Engine", Preset::allAne }, CliCase { "Gpu", "GPU", Preset::cpuAndGpu },
        CliCase { "M5", "M5", Preset::aneTailGpu }, CliCase { "CpuOnlyAlias", "cpuonly", Preset::cpuOnly },
        CliCase { "Default", "Default", Preset::default_ }, CliCase { "LeadingBlank", " cpu", std::nullopt },
        CliCase { "Underscore", "all_ane", std::nullopt }, CliCase { "RawValueIsNoCliValue", "allAne", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(TtsSharedTypes, PresetsRoundTripAndKnowTheirUnits)
{
    // The default and the split preset have no single unit setting that holds for a whole model,
    // hence no value.
    std::map<Preset, std::optional<MLComputeUnits>> const units { { Preset::default_, std::nullopt },
        { Preset::allAne, MLComputeUnits::cpuAndNeuralEngine }, { Preset::cpuAndGpu, MLComputeUnits::cpuAndGPU },
        { Preset::cpuOnly, MLComputeUnits::cpuOnly }, { Preset::aneTailGpu, std::nullopt } };
    for (auto const preset : allTtsComputeUnitPresets) {
        EXPECT_EQ(ttsComputeUnitPresetFromCliValue(cliValue(preset)), preset) << rawValue(preset);
        EXPECT_EQ(ttsComputeUnitPresetFromRawValue(rawValue(preset)), preset) << rawValue(preset);
        // Looking up with at() throws for a preset without a row, so a preset added to the list
        // fails here until its units are stated.
        EXPECT_EQ(uniformUnits(preset), units.at(preset)) << rawValue(preset);
    }
    // Raw values are matched with their case, unlike command-line values.
    EXPECT_EQ(ttsComputeUnitPresetFromRawValue("allane"), std::nullopt);
    EXPECT_EQ(ttsComputeUnitPresetFromRawValue("aneTailGpu"), Preset::aneTailGpu);
    EXPECT_EQ(cliValue(Preset::aneTailGpu), "ane-tail-gpu");
}

TEST(TtsSharedTypes, ErrorsDescribeThemselves)
{
    EXPECT_STREQ(TTSError::modelNotFound("KokoroVocoder.mlmodelc").what(), "Model KokoroVocoder.mlmodelc not found");
    EXPECT_STREQ(TTSError::downloadFailed("offline").what(), "Download failed: offline");
    EXPECT_STREQ(TTSError::corruptedModel("x.bin").what(), "Model x.bin is corrupted");
    EXPECT_STREQ(TTSError::processingFailed("boom").what(), "Processing failed: boom");
    // text() gives back the bare detail, without the sentence that what() builds around it.
    EXPECT_EQ(TTSError::corruptedModel("x.bin").text(), "x.bin");
    // The two errors word their messages alike but must stay separate types, so a handler can name
    // one of them.
    static_assert(!std::is_same_v<TTSError, PocketTTSError>);
    // The detail goes into the sentence as it is, even when it is a sentence itself and the result
    // reads oddly.
    EXPECT_STREQ(PocketTTSError::modelNotFound("PocketTTS model not initialized").what(),
        "Model PocketTTS model not initialized not found");
    EXPECT_STREQ(PocketTTSError::processingFailed("Failed to create target audio format").what(),
        "Processing failed: Failed to create target audio format");
    EXPECT_STREQ(TtsConstants::recommendedVoice, "af_heart");
}

struct CacheFolderCase {
    char const* name;
    std::optional<std::string> cacheHome; // relative to the temporary folder unless it starts with "/" or is "~"
    bool hasHome;
    std::string expected; // relative to the temporary folder
};

class CacheFolders : public testing::TestWithParam<CacheFolderCase> { };

TEST_P(CacheFolders, AreCreatedWithTheirParents)
{
    auto const& row = GetParam();
    lumora::test::TemporaryFolder root("tts-cache");
    // Stands in for the environment: a name it does not know, or one the row leaves out, comes
    // back as unset.
    auto const lookup = [&](char const* name) -> std::optional<std::string> {
        if (std::string(name) == "HOME") {
            return row.hasHome ? std::optional((root.path() / "home").string()) : std::nullopt;
        }
        if (std::string(name) == "XDG_CACHE_HOME" && row.cacheHome) {
            // The word "relative" yields a path that is really relative; other values are placed
            // under the temporary folder and so become absolute.
            return *row.cacheHome == "relative" ? std::string("relative/cache")
                                                : (root.path() / *row.cacheHome).string();
        }
        return std::nullopt;
    };
    auto const folder = TtsCacheDirectory::ensure(lookup);
    // RelativeXdgIgnored lands in home/.cache/velquor, the same place as with no XDG_CACHE_HOME at
    // all.
    EXPECT_EQ(folder, root.path() / row.expected);
    // Nothing in the test creates home or xdg beforehand, so the parents must have been made too.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // A second call meets an existing folder and must return it instead of failing.
    EXPECT_EQ(TtsCacheDirectory::ensure(lookup), folder);
}

INSTANTIATE_TEST_SUITE_P(TtsSharedTypes, CacheFolders,
    testing::Values(CacheFolderCase { "HomeCache", std::nullopt, true, "home/.cache/velquor" },
        CacheFolderCase { "XdgCacheHome", "xdg", true, "xdg/velquor" },
        CacheFolderCase { "RelativeXdgIgnored", "relative", true, "home/.cache/velquor" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(TtsSharedTypes, CacheFolderErrorsAreThrown)
{
    lumora::test::TemporaryFolder root("tts-cache");
    // With neither variable set there is no place to build a path from.
    EXPECT_THROW(TtsCacheDirectory::ensure([](char const*) { return std::optional<std::string>(); }),
        std::filesystem::filesystem_error);
    // A regular file stands where a parent folder is needed, so velquor cannot be created below
    // it. The temporary stream closes at the end of the statement, which puts the file on disk
    // before the call.
    std::ofstream(root.path() / "file") << "x";
    auto const underFile = [&](char const* name) -> std::optional<std::string> {
        return std::string(name) == "XDG_CACHE_HOME" ? std::optional((root.path() / "file").string()) : std::nullopt;
    };
    EXPECT_THROW(TtsCacheDirectory::ensure(underFile), std::filesystem::filesystem_error);
}

} // namespace
} // namespace velquor
