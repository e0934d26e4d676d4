/*
 * Runs the model store against packs that a Python script generates on disk, and checks what it
 * hands out before a load, after a good one and after a failed one. writePack has to fill the
 * folder given by root() before loadIfNeeded is called; a store made by the fixture uses that
 * folder but starts with nothing loaded. Accessors throw PocketTTSError while their part is
 * absent, and missing() turns that into text to compare. Log lines are matched whole, which shows
 * the file and compute units chosen.
 */
#include "engine/tts/pocket/PocketTtsModelStore.hpp"

#include "engine/HubFixture.hpp"
#include "engine/tts/pocket/PocketTTSError.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "runtime/SyncWait.hpp"
#include "support/SourceTree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace velquor {
namespace {

namespace fs = std::filesystem;

// Writes a designed pack of `layers` layers for `placement` into `root`, in place of what was there.
void writePack(fs::path const& root, int layers, std::string const& placement)
{
    // Clears the old pack first, so that files of another placement or layer count cannot satisfy
    // a later load.
    fs::remove_all(root);
    auto const script = lumora::test::sourceTree() / "tests/engine/tts/pocket/pocket_models.py";
    auto const command = "/usr/bin/python3 '" + script.string() + "' '" + root.string() + "' pack "
        + std::to_string(layers) + " " + placement;
    // A nonzero status covers both a shell that could not start and a script that failed. Throwing
    // ends the test before it runs against a missing or partial pack.
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("model script failed: " + command);
    }
}

class PocketModelStore : public test::HubTest {
protected:
    // Must match the folder the store works out for itself, since the tests compare it with
    // repoDir() and write their packs into it.
    fs::path root(PocketTtsLanguage language) const
    {
        return folder.path() / "Models" / "pocket-tts" / "v2.1" / std::string(rawValue(language));
    }

    std::unique_ptr<PocketTtsModelStore> store(
        PocketTtsLanguage language, PocketTtsPrecision precision, PocketTtsModelPlacement placement)
    {
        return std::make_unique<PocketTtsModelStore>(language, folder.path(), precision, placement, pool, clock);
    }

    bool logged(std::string const& line) const
    {
        auto const lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// Runs the call and returns the text of its PocketTTSError, checking the kind on the way. A call
// that throws nothing yields an empty string, which matches none of the expected messages, and an
// exception of another type passes through and fails the test.
template <typename Call>
std::string missing(Call call)
{
    try {
        call();
    } catch (PocketTTSError const& error) {
        EXPECT_EQ(error.kind(), PocketTTSError::Kind::modelNotFound);
        return error.text();
    }
    return "";
}

TEST_F(PocketModelStore, NothingIsHandedOutBeforeALoad)
{
    auto const empty = store(PocketTtsLanguage::english, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu);
    EXPECT_EQ(missing([&] { empty->condStep(); }), "PocketTTS cond_step model not loaded");
    EXPECT_EQ(missing([&] { empty->constants(); }), "PocketTTS constants not loaded");
    EXPECT_EQ(missing([&] { empty->flowlmKeys(); }), "PocketTTS flowlm_step layer keys not discovered");
    EXPECT_EQ(missing([&] { empty->mimiDecoderKeys(); }), "PocketTTS mimi_decoder keys not discovered");
    EXPECT_EQ(missing([&] { lumora::syncWait(empty->voiceData("alba")); }), "PocketTTS repository not loaded");
    // These two answer without throwing, so a caller can ask whether prefill is there before using
    // it.
    EXPECT_FALSE(empty->hasCondPrefill());
    EXPECT_FALSE(empty->condPrefillKeys());
}

TEST_F(PocketModelStore, ClassicPlacementsLoadTheirModelsAndLogTheirComputeUnits)
{
    struct Row {
        char const* name;
        PocketTtsLanguage language;
        int layers;
        PocketTtsPrecision precision;
        PocketTtsModelPlacement placement;
        std::string packPlacement;
        std::string removed; // a file the load must not need
        std::string stepLine;
    };
    // Taking a file away shows that the load does without it: int8 on gpu uses flowlm_stepv2 and
    // not flowlm_step, while fp16 on gpu does the reverse. On ane the step comes from
    // flowlm_step_ane, and nothing is removed.
    Row const rows[] = {
        { "int8 on gpu", PocketTtsLanguage::english, 6, PocketTtsPrecision::int8, PocketTtsModelPlacement::gpu, "gpu",
            "flowlm_step.mlmodelc", "Loaded flowlm_stepv2.mlmodelc (computeUnits=2)" },
        { "int8 on ane", PocketTtsLanguage::german24L, 24, PocketTtsPrecision::int8, PocketTtsModelPlacement::ane,
            "ane", "", "Loaded flowlm_step_ane.mlmodelc (computeUnits=3)" },
        { "24 layers on gpu", PocketTtsLanguage::german24L, 24, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu,
            "gpu", "flowlm_stepv2.mlmodelc", "Loaded flowlm_step.mlmodelc (computeUnits=2)" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        writePack(root(row.language), row.layers, row.packPlacement);
        if (!row.removed.empty()) {
            fs::remove_all(root(row.language) / row.removed);
        }
        auto const loaded = store(row.language, row.precision, row.placement);
        lumora::syncWait(loaded->loadIfNeeded());
        EXPECT_EQ(loaded->condStep(), loaded->condPrefill()); // one conditioning model serves both roles
        EXPECT_TRUE(loaded->hasCondPrefill());
        EXPECT_EQ(loaded->condKeys().cacheKeys.size(), static_cast<std::size_t>(row.layers));
        EXPECT_EQ(loaded->flowlmKeys().positionKeys.size(), static_cast<std::size_t>(row.layers));
        EXPECT_EQ(loaded->condPrefillKeys(), loaded->condKeys());
        EXPECT_EQ(loaded->repoDir(), root(row.language));
        EXPECT_TRUE(logged(row.stepLine));
        EXPECT_TRUE(logged("Loaded mimi_decoder.mlmodelc (computeUnits=0)"));
        EXPECT_TRUE(logged("PocketTTS constants loaded"));
        // Held for a comparison by pointer after the second load; a reload would give a different
        // object.
        auto const decoder = loaded->flowDecoder();
        lumora::syncWait(loaded->loadIfNeeded());
        EXPECT_EQ(loaded->flowDecoder(), decoder); // a second load keeps the first
        fs::remove_all(root(row.language));
    }
}

TEST_F(PocketModelStore, AFailedDiscoveryKeepsNothingSoTheNextLoadLoadsAgain)
{
    auto const language = PocketTtsLanguage::german24L;
    writePack(root(language), 6, "gpu"); // a pack of 6 layers where 24 are expected
    auto const loaded = store(language, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu);
    EXPECT_THROW(lumora::syncWait(loaded->loadIfNeeded()), PocketTtsLayerKeys::DiscoveryError);
    // The repository folder stays known after the failure, while the models and constants are
    // dropped.
    EXPECT_EQ(loaded->repoDir(), root(language));
    EXPECT_EQ(missing([&] { loaded->condStep(); }), "PocketTTS cond_step model not loaded");
    EXPECT_EQ(missing([&] { loaded->constants(); }), "PocketTTS constants not loaded");
    EXPECT_FALSE(loaded->hasCondPrefill());

    // Puts a pack of the right size in place and retries on the same store. Had the failed load
    // marked the store as loaded, the second call would do nothing and flowlmKeys() would throw.
    writePack(root(language), 24, "gpu");
    lumora::syncWait(loaded->loadIfNeeded());
    EXPECT_EQ(loaded->flowlmKeys().cacheKeys.size(), 24U);
    EXPECT_FALSE(loaded->constants().textEmbedTable.empty());
}

TEST_F(PocketModelStore, TheStatePlacementLoadsBothFunctionsAndTheMimiDecoderOnly)
{
    auto const language = PocketTtsLanguage::english;
    writePack(root(language), 6, "aneState");
    auto const loaded = store(language, PocketTtsPrecision::fp16, PocketTtsModelPlacement::aneState);
    lumora::syncWait(loaded->loadIfNeeded());
    auto const models = loaded->stateModels();
    // Both entries come from one model, pocket_state.mlmodelc, and are told apart by the function
    // they were loaded for.
    EXPECT_EQ(models.prefill->configuration().functionName, "prefill");
    EXPECT_EQ(models.generate->configuration().functionName, "generate");
    EXPECT_EQ(models.generate->configuration().computeUnits, lumora::coreml::MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(loaded->mimiDecoder()->configuration().computeUnits, lumora::coreml::MLComputeUnits::cpuOnly);
    EXPECT_FALSE(loaded->mimiDecoderKeys().stateMapping.empty());
    EXPECT_FALSE(loaded->constants().textEmbedTable.empty());
    // The classic accessors stay empty under this placement and fail with the same errors as
    // before a load.
    EXPECT_FALSE(loaded->hasCondPrefill());
    EXPECT_FALSE(loaded->condPrefillKeys());
    EXPECT_EQ(missing([&] { loaded->condStep(); }), "PocketTTS cond_step model not loaded");
    EXPECT_EQ(missing([&] { loaded->flowDecoder(); }), "PocketTTS flow_decoder model not loaded");
    EXPECT_EQ(missing([&] { loaded->flowlmKeys(); }), "PocketTTS flowlm_step layer keys not discovered");
    EXPECT_TRUE(logged("Loaded pocket_state.mlmodelc (functions: prefill, generate; computeUnits=cpuAndNeuralEngine)"));
    EXPECT_TRUE(logged("Loaded mimi_decoder.mlmodelc (computeUnits=cpuOnly)"));
    EXPECT_TRUE(logged("PocketTTS constants loaded"));
    lumora::syncWait(loaded->loadIfNeeded());
    EXPECT_EQ(loaded->stateModels().generate, models.generate); // a second load keeps the first

    // A store of a classic placement, not loaded here, answers a request for the state models with
    // an error rather than empty pointers.
    auto const classic = store(language, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu);
    EXPECT_EQ(missing([&] { classic->stateModels(); }), "PocketTTS state models not loaded");
}

TEST_F(PocketModelStore, AStateLoadThatFailsAtTheMimiDecoderKeepsNeitherSoTheNextLoadLoadsAgain)
{
    auto const language = PocketTtsLanguage::english;
    writePack(root(language), 6, "aneState");
    // Cuts the decoder's metadata down to a single brace: the file is still there but cannot be
    // parsed, while the state model in the pack is intact. The temporary stream closes at the end
    // of the statement, so the damage is on disk before the load.
    std::ofstream(root(language) / "mimi_decoder.mlmodelc" / "coremldata.bin", std::ios::trunc) << "{";
    auto const loaded = store(language, PocketTtsPrecision::fp16, PocketTtsModelPlacement::aneState);
    EXPECT_THROW(lumora::syncWait(loaded->loadIfNeeded()), lumora::coreml::MLModelError);
    EXPECT_EQ(missing([&] { loaded->stateModels(); }), "PocketTTS state models not loaded");
    EXPECT_EQ(loaded->repoDir(), root(language));

    // The whole pack is written again because the damaged file would fail the second load too.
    writePack(root(language), 6, "aneState");
    lumora::syncWait(loaded->loadIfNeeded());
    EXPECT_EQ(loaded->stateModels().prefill->configuration().functionName, "prefill");
}

TEST_F(PocketModelStore, AVoiceIsReadOnceAndTheEncoderLoadsOnRequest)
{
    auto const language = PocketTtsLanguage::english;
    writePack(root(language), 6, "gpu");
    auto const loaded = store(language, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu);
    EXPECT_FALSE(loaded->isMimiEncoderAvailable());
    EXPECT_EQ(
        missing([&] { loaded->mimiEncoder(); }), "Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first.");
    lumora::syncWait(loaded->loadIfNeeded());

    auto const voice = lumora::syncWait(loaded->voiceData("alba"));
    ASSERT_TRUE(voice.cacheSnapshot);
    EXPECT_EQ(voice.cacheSnapshot->layers.size(), 6U);
    fs::remove(root(language) / "constants_bin" / "alba.safetensors");
    auto const again = lumora::syncWait(loaded->voiceData("alba")); // kept: no file and no download needed
    EXPECT_EQ(again.cacheSnapshot->layers[5].cache, voice.cacheSnapshot->layers[5].cache);

    EXPECT_FALSE(loaded->isMimiEncoderAvailable());
    // Two levels above the language folder: the encoder is not part of a language pack, which is
    // why the load above left it unavailable.
    auto const encoders = folder.path() / "Models" / "pocket-tts";
    auto const script = lumora::test::sourceTree() / "tests/engine/tts/pocket/pocket_models.py";
    ASSERT_EQ(
        std::system(("/usr/bin/python3 '" + script.string() + "' '" + encoders.string() + "' encoder").c_str()), 0);
    // Availability turns true once the files exist, before the encoder is loaded; mimiEncoder()
    // still depends on the explicit load that follows.
    EXPECT_TRUE(loaded->isMimiEncoderAvailable());
    lumora::syncWait(loaded->loadMimiEncoderIfNeeded());
    auto const encoder = loaded->mimiEncoder();
    EXPECT_EQ(encoder->configuration().computeUnits, lumora::coreml::MLComputeUnits::cpuAndGPU);
    EXPECT_TRUE(logged("Loading Mimi encoder for voice cloning..."));
    lumora::syncWait(loaded->loadMimiEncoderIfNeeded());
    // The second request keeps the encoder already loaded, so pointers handed out earlier still
    // refer to the one in use.
    EXPECT_EQ(loaded->mimiEncoder(), encoder);
}

} // namespace
} // namespace velquor
