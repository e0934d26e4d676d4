/*
 * Checks how the model store places its stages on compute units, loads a variant from disk or from
 * a test hub, and recovers or refuses when files are bad. Tests put stage files and a voice in the
 * variant's folder, or serve them from the hub, then build a store and await loadIfNeeded. What
 * the store hands out and the hub's list of requests together show where the data came from. The
 * parameterised test at the end carries a downloaded store on through vocabulary, voice pack and
 * synthesizer, and checks the sound that results.
 */
#include "KokoroFixtures.hpp"
#include "engine/HubFixture.hpp"
#include "engine/foundation/ModelNames+Synthesis.hpp"
#include "engine/foundation/download/AssetDownloader.hpp"
#include "engine/tts/kokoro/VovoziVerComputeUnits.hpp"
#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "engine/tts/kokoro/VovoziVerModelStore.hpp"
#include "engine/tts/kokoro/VovoziVerSynthesizer.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;
using test::KokoroStages;
using test::KokoroVoices;

constexpr char const* kokoroStoreRepository = "Brenmoor/kokoro-82m-coreml";

// The expected units are positional, one per stage, so reordering the fields of
// VovoziVerComputeUnits changes what each row means. The default and aneTailGpu rows are equal on
// purpose of the check: changing one preset alone fails here.
TEST(KokoroComputeUnits, PresetsPlaceEachStage)
{
    using Units = MLComputeUnits;
    auto const ane = Units::cpuAndNeuralEngine;
    auto const gpu = Units::cpuAndGPU;
    struct Row {
        TtsComputeUnitPreset preset;
        VovoziVerComputeUnits units;
    };
    for (auto const& row : { Row { TtsComputeUnitPreset::default_, { ane, ane, ane, ane, gpu, ane, gpu } },
             Row { TtsComputeUnitPreset::aneTailGpu, { ane, ane, ane, ane, gpu, ane, gpu } },
             Row { TtsComputeUnitPreset::allAne, { ane, ane, ane, ane, ane, ane, ane } },
             Row { TtsComputeUnitPreset::cpuAndGpu, { gpu, gpu, gpu, gpu, gpu, gpu, gpu } },
             Row { TtsComputeUnitPreset::cpuOnly,
                 { Units::cpuOnly, Units::cpuOnly, Units::cpuOnly, Units::cpuOnly, Units::cpuOnly, Units::cpuOnly,
                     Units::cpuOnly } } }) {
        SCOPED_TRACE(std::string(rawValue(row.preset)));
        EXPECT_EQ(VovoziVerComputeUnits::fromPreset(row.preset), row.units);
    }
    // A value-initialised set of units must match the default preset. The two lookups by stage
    // then tie names to positions, since the tail must give the GPU and the vocoder the neural
    // engine, which a shifted order would not.
    EXPECT_EQ(VovoziVerComputeUnits {}, VovoziVerComputeUnits::defaultUnits());
    EXPECT_EQ(VovoziVerComputeUnits::aneTailGpu().units(VovoziVerStage::tail), gpu);
    EXPECT_EQ(VovoziVerComputeUnits::aneTailGpu().units(VovoziVerStage::vocoder), ane);
}

// The hub, temporary folder, pool and clock used below are inherited from the hub fixture. Tests
// prepare files first and build the store afterwards, because loading is what looks for them.
class KokoroStore : public test::HubTest {
protected:
    fs::path models() const { return folder.path() / "models"; }
    // The store is given models() and finds the variant in a subfolder named after its repository,
    // so files must be put here and not directly in models().
    fs::path variantFolder(VovoziVerVariant variant) const { return models() / folderName(repo(variant)); }

    // The designed stages and the voice in the variant's folder, as a finished download leaves them.
    void installEnglish(std::string const& except = {})
    {
        // The stages are installed before the voice is copied, as the copy needs the variant's
        // folder to exist already.
        KokoroStages::shared().install(variantFolder(VovoziVerVariant::english), except);
        fs::copy(KokoroVoices::shared().file("af_heart"), variantFolder(VovoziVerVariant::english) / "af_heart.bin");
    }

    std::unique_ptr<VovoziVerModelStore> makeStore(VovoziVerVariant variant = VovoziVerVariant::english,
        VovoziVerComputeUnits units = VovoziVerComputeUnits::cpuOnly())
    {
        return std::make_unique<VovoziVerModelStore>(models(), units, variant, pool, clock);
    }

    // Serves the designed stages but `except`, the vocabulary and the real `voice` as `voiceFile` in the variant's
    // folder of the hub.
    void serveVariant(std::string const& folderOnHub, std::string const& voiceFile, std::string const& voice,
        std::string const& except = "-")
    {
        test::serveKokoroVariant(hub, kokoroStoreRepository, folderOnHub, voiceFile, voice, except);
    }

    // Counts requests for one file of the repository. The path starts with the variant's folder on
    // the hub, as in "ANE/vocab.json", which is not the name of the local folder.
    std::size_t requestsFor(std::string const& path) const
    {
        return hub.requestsFor(std::string("/") + kokoroStoreRepository + "/resolve/main/" + path).size();
    }
};

TEST_F(KokoroStore, BeforeTheFirstLoadNothingIsHandedOut)
{
    auto const store = makeStore();
    EXPECT_FALSE(store->isLoaded());
    // FAIL returns from the enclosing function, here the lambda, so one accessor that wrongly
    // succeeds does not stop the checks of the others. An exception of another type passes the
    // catch and fails the whole test.
    auto const expectNotLoaded = [](auto work, std::string const& name) {
        try {
            work();
            FAIL() << "handed out " << name;
        } catch (VovoziVerError const& error) {
            EXPECT_EQ(error.kind(), VovoziVerError::Kind::modelNotLoaded);
            EXPECT_EQ(error.text(), name);
        }
    };
    expectNotLoaded([&] { store->model(VovoziVerStage::noise); }, "KokoroNoise_v2.mlmodelc");
    expectNotLoaded([&] { store->vocabulary(); }, "vocab.json");
    // The voice pack comes through a task, so its error reaches the test through syncWait. Its
    // text is a phrase rather than a file name, because the store has no repository folder yet.
    expectNotLoaded([&] { lumora::syncWait(store->voicePack("af_heart")); }, "voice pack (repo not initialized)");
    // Asking too early must fail at once and not start a download.
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(KokoroStore, LoadsEachStageOnItsUnitsAndALoadedStoreTouchesNothing)
{
    installEnglish();
    auto const store = makeStore(VovoziVerVariant::english, VovoziVerComputeUnits::aneTailGpu());
    lumora::syncWait(store->loadIfNeeded());
    ASSERT_TRUE(store->isLoaded());
    for (auto const stage : allVovoziVerStages) {
        auto const& configuration = store->model(stage)->configuration();
        EXPECT_EQ(configuration.computeUnits, VovoziVerComputeUnits::aneTailGpu().units(stage)) << rawValue(stage);
        EXPECT_TRUE(configuration.allowLowPrecisionAccumulationOnGPU);
    }
    EXPECT_EQ(store->repoDirectory(), variantFolder(VovoziVerVariant::english));
    EXPECT_GT(store->vocabulary().map().size(), 100u);

    // With the folder gone, a second load that read the disk again would fail or turn to the hub.
    // Success with no requests shows that the stages and the default voice are held in memory
    // after the first load.
    fs::remove_all(models());
    lumora::syncWait(store->loadIfNeeded());
    EXPECT_TRUE(store->isLoaded());
    EXPECT_EQ(lumora::syncWait(store->voicePack("af_heart")).storage(),
        VovoziVerVoicePack::load(KokoroVoices::shared().file("af_heart")).storage());
    EXPECT_TRUE(hub.requests().empty());
}

// Albert to prosody load before the noise stage fails: none of them is kept.
TEST_F(KokoroStore, ANoiseStageThatCannotBeHadCommitsNothing)
{
    struct Row {
        char const* name;
        bool onDisk; // a damaged bundle on disk, else a hub whose folder lacks it
    };
    for (auto const& row : { Row { "Damaged", true }, Row { "NotOnTheHub", false } }) {
        SCOPED_TRACE(row.name);
        // Clears what the row before left behind. Otherwise the second row would find a folder on
        // disk and never depend on the hub.
        fs::remove_all(models());
        auto const noise = variantFolder(VovoziVerVariant::english) / "KokoroNoise_v2.mlmodelc";
        if (row.onDisk) {
            installEnglish();
            // Overwrites the file after the install, so the bundle is complete but its description
            // is malformed: "inputs" is a number.
            test::writeFile(noise / "coremldata.bin", "{\"inputs\": 3}");
        } else {
            serveVariant("ANE", "af_heart.bin", "af_heart", "KokoroNoise_v2.mlmodelc");
        }
        auto const store = makeStore();
        try {
            lumora::syncWait(store->loadIfNeeded());
            FAIL() << "loaded";
        } catch (std::exception const& error) {
            // The name of the stage is required in the message when the hub lacks it. For the
            // damaged bundle any standard exception will do.
            if (!row.onDisk) {
                EXPECT_NE(std::string(error.what()).find("KokoroNoise_v2.mlmodelc"), std::string::npos) << error.what();
            }
        }
        // A failed load must leave no partial state. stageModel is used because it answers null
        // for an absent stage, where model() throws modelNotLoaded.
        EXPECT_FALSE(store->isLoaded());
        EXPECT_EQ(store->stageModel(VovoziVerStage::albert), nullptr);
        EXPECT_EQ(store->repoDirectory(), std::nullopt);
    }
}

TEST_F(KokoroStore, AMalformedVocabularyFailsTheLoadAndLeavesItEmpty)
{
    installEnglish();
    // Valid JSON of the wrong shape: an array where a map from characters to ids is needed. The
    // stages on disk are sound, yet none may be kept once the vocabulary fails.
    test::writeFile(variantFolder(VovoziVerVariant::english) / "vocab.json", "[\"a\"]");
    auto const store = makeStore();
    try {
        lumora::syncWait(store->loadIfNeeded());
        FAIL() << "loaded";
    } catch (VovoziVerError const& error) {
        EXPECT_EQ(error.kind(), VovoziVerError::Kind::vocabParseFailed);
    }
    EXPECT_FALSE(store->isLoaded());
    EXPECT_EQ(store->stageModel(VovoziVerStage::tail), nullptr);
}

// An empty default voice is fetched again; when the hub has none the load fails, yet the store stays loaded and
// the next load does not try again.
TEST_F(KokoroStore, ADefaultVoiceThatCannotBeHadLeavesTheStoreLoaded)
{
    installEnglish();
    test::writeFile(variantFolder(VovoziVerVariant::english) / "af_heart.bin", "");
    auto const store = makeStore();
    // The downloader's own error type comes through the load unchanged, not wrapped in a
    // VovoziVerError.
    EXPECT_THROW(lumora::syncWait(store->loadIfNeeded()), AssetDownloader::Error);
    EXPECT_TRUE(store->isLoaded());
    EXPECT_EQ(requestsFor("ANE/af_heart.bin"), 1u);
    // This call must return without throwing, and the count below must stay at one. A store that
    // took the missing voice for an unfinished load would ask the hub again.
    lumora::syncWait(store->loadIfNeeded());
    EXPECT_EQ(requestsFor("ANE/af_heart.bin"), 1u);
}

TEST_F(KokoroStore, OverlappingCallsForOneNewVoiceFetchItOnce)
{
    installEnglish();
    hub.addFile(kokoroStoreRepository, "ANE/bf_emma.bin", KokoroVoices::shared().bytes("bf_emma"));
    auto const store = makeStore();
    lumora::syncWait(store->loadIfNeeded());
    std::promise<VovoziVerVoicePack> first;
    std::promise<VovoziVerVoicePack> second;
    // The lambda captures nothing and takes the store and promise as parameters, because a
    // coroutine does not keep its closure's captures alive. Each failure goes into the promise, so
    // the waiting get() rethrows it rather than blocking for good.
    auto fetch = [](VovoziVerModelStore& store, std::promise<VovoziVerVoicePack>& into) -> lumora::Task<void> {
        try {
            into.set_value(co_await store.voicePack("bf_emma"));
        } catch (...) {
            into.set_exception(std::current_exception());
        }
    };
    auto one = lumora::spawn(pool, fetch(*store, first));
    auto two = lumora::spawn(pool, fetch(*store, second));
    // Both results are awaited before any check, so neither task still uses the store or its
    // promise when the test ends.
    auto const a = first.get_future().get();
    auto const b = second.get_future().get();
    EXPECT_EQ(a.storage(), b.storage());
    EXPECT_EQ(a.storage(), VovoziVerVoicePack::load(KokoroVoices::shared().file("bf_emma")).storage());
    // Two callers but one request: the second either shares the fetch under way or finds its
    // result.
    EXPECT_EQ(requestsFor("ANE/bf_emma.bin"), 1u);
}

TEST_F(KokoroStore, OverlappingFirstLoadsDownloadTheVariantOnce)
{
    // Nothing is on disk, so both loads start out needing the whole variant. One loose file and
    // one file inside a stage bundle are counted afterwards, and each must have been asked for
    // once.
    serveVariant("ANE", "af_heart.bin", "af_heart");
    auto const store = makeStore();
    std::promise<void> first;
    std::promise<void> second;
    auto load = [](VovoziVerModelStore& store, std::promise<void>& done) -> lumora::Task<void> {
        try {
            co_await store.loadIfNeeded();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    };
    auto one = lumora::spawn(pool, load(*store, first));
    auto two = lumora::spawn(pool, load(*store, second));
    first.get_future().get();
    second.get_future().get();
    EXPECT_TRUE(store->isLoaded());
    EXPECT_EQ(requestsFor("ANE/vocab.json"), 1u);
    EXPECT_EQ(requestsFor("ANE/KokoroTail.mlmodelc/model.onnx"), 1u);
}

TEST_F(KokoroStore, CleanupEmptiesTheStoreAndALaterLoadFindsTheFilesAgain)
{
    installEnglish();
    auto const store = makeStore();
    lumora::syncWait(store->loadIfNeeded());
    lumora::syncWait(store->cleanup());
    EXPECT_FALSE(store->isLoaded());
    EXPECT_EQ(store->stageModel(VovoziVerStage::albert), nullptr);
    // The voice's file is still on disk, but after cleanup the store refuses it just as it does
    // before the first load. The variant and directory survive, being what the later load needs.
    EXPECT_THROW(lumora::syncWait(store->voicePack("af_heart")), VovoziVerError);
    EXPECT_EQ(store->variant(), VovoziVerVariant::english);
    EXPECT_EQ(store->directory(), models());
    lumora::syncWait(store->loadIfNeeded());
    EXPECT_TRUE(store->isLoaded());
    // Cleanup empties memory and leaves the files, so the second load needs no hub.
    EXPECT_TRUE(hub.requests().empty());
}

// voiceFile is the path below the variant's folder, the same on the hub and on disk. voice names
// the real pack whose bytes are served there, and the two names may differ, as they do for
// Mandarin.
struct KokoroEndToEndCase {
    char const* name;
    VovoziVerVariant variant;
    std::string folderOnHub;
    std::string voiceFile;
    std::string voice;
    std::string phonemes;
};

class KokoroEndToEnd : public KokoroStore, public testing::WithParamInterface<KokoroEndToEndCase> { };

// From an empty models folder: the variant comes from the hub, and the seven stages turn the phonemes, styled by the
// default voice's row for their length, into the tones the stages were designed to give.
TEST_P(KokoroEndToEnd, DownloadsTheVariantAndSpeaksThePhonemes)
{
    auto const& row = GetParam();
    serveVariant(row.folderOnHub, row.voiceFile, row.voice);
    if (row.variant == VovoziVerVariant::mandarin) {
        // The polyphone model belongs to the Mandarin set; any compiled model stands in for it here.
        auto const stand = KokoroStages::shared().folder() / "KokoroTail.mlmodelc";
        for (auto const* file : { "coremldata.bin", "model.onnx" })
            hub.addFile(
                kokoroStoreRepository, row.folderOnHub + "/g2pw/g2pw.mlmodelc/" + file, test::readFile(stand / file));
    }
    // No clock is passed, unlike in makeStore, since the checks below want a time above zero for
    // each stage.
    VovoziVerModelStore store(models(), VovoziVerComputeUnits::defaultUnits(), row.variant, pool);
    lumora::syncWait(store.loadIfNeeded());
    ASSERT_TRUE(store.isLoaded());
    EXPECT_TRUE(fs::exists(variantFolder(row.variant) / row.voiceFile));

    auto const ids = store.vocabulary().encode(row.phonemes);
    // Encoding adds a marker at each end, so the count of ids less two is the phoneme length that
    // selects the voice pack's row.
    auto const length = static_cast<long long>(ids.size()) - 2;
    auto const slice = lumora::syncWait(store.voicePack(std::string(defaultVoice(row.variant)))).slice(length);
    auto const result
        = lumora::syncWait(VovoziVerSynthesizer::synthesize(ids, slice.styleS, slice.styleTimbre, 1.0f, store));
    EXPECT_EQ(result.encoderTokens, static_cast<int>(ids.size()));
    // The expected levels come from the fixture's own voice file and not from the store, so a
    // wrong file served or loaded would show up here.
    test::expectSpelled(result, ids, VovoziVerVoicePack::load(KokoroVoices::shared().file(row.voice)).slice(length));
    for (auto const stage : { result.timings.albert, result.timings.postAlbert, result.timings.alignment,
             result.timings.prosody, result.timings.noise, result.timings.vocoder, result.timings.tail })
        EXPECT_GT(stage, 0);
    EXPECT_DOUBLE_EQ(result.timings.totalMs(),
        result.timings.albert + result.timings.postAlbert + result.timings.alignment + result.timings.prosody
            + result.timings.noise + result.timings.vocoder + result.timings.tail);
}

// The name field becomes part of each test's name, so it must be unique and hold letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(KokoroStore, KokoroEndToEnd,
    testing::Values(KokoroEndToEndCase { "English", VovoziVerVariant::english, "ANE", "af_heart.bin", "af_heart",
                        "\u00f0\u026as \u026az \u0259 t\u02c8\u025bst." },
        KokoroEndToEndCase { "Japanese", VovoziVerVariant::japanese, "ANE-ja", "voices/jf_alpha.bin", "jf_alpha",
            "ko\u0272\u0272i\u02a8iwa" },
        // The Mandarin default voice is not among the real packs: a real Mandarin pack is served under its name.
        KokoroEndToEndCase { "Mandarin", VovoziVerVariant::mandarin, "ANE-zh", "voices/zf_001.bin", "zf_xiaoni",
            "\u310b\u3127\u2193 \u310f\u3120\u2193" }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace velquor
