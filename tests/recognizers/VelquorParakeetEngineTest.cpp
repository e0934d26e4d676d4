/*
 * Runs the real engine against small test models served by a loopback hub, from download through
 * loading to transcription. A gate in front of the hub holds requests until a test opens it, so
 * two callers can be made to wait on one preparation. A recorder counts what the engine asks of
 * the hub, which shows whether work was shared, repeated or skipped. The failure tests spoil one
 * part of the served bundle, then check the error, what is left on disk and whether a new attempt
 * or a reinstallation works. The last table covers the language hint by itself.
 */
#include "recognizers/local/VelquorParakeetEngine.hpp"
#include "engine/AsrTestBundle.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "engine/foundation/download/CocoaError.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "recognizers/ToneAudio.hpp"
#include "recognizers/local/ParakeetSpeechRecognizer.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <future>

namespace lumora {
namespace {

namespace fs = std::filesystem;
using velquor::Language;

using test::ToneAudio;

// Makes the join a Task that `syncWait` can take. The handle is held by reference, so it has to
// outlive the wait.
Task<void> joinedTranscription(TaskHandle const& handle) { co_await handle.join(); }

// The decoder's folder as the hub lists it, with or without its description.
void listDecoder(test::LoopbackHub& hub, bool withDescription)
{
    auto const model = velquor::test::TdtTestModels::shared().folder() / "Decoder.mlmodelc";
    std::string listing = "[";
    for (auto const* file : { "model.onnx", "coremldata.bin" }) {
        if (std::string(file) == "coremldata.bin" && !withDescription) {
            continue;
        }
        // The opening bracket alone has length 1, so the comma is left out before the first entry.
        // The sizes come from the real files, so the listing agrees with what the test models
        // hold.
        listing += std::string(listing.size() > 1 ? "," : "")
            + nlohmann::json {
                  { "type", "file" }, { "oid", "0" }, { "size", fs::file_size(model / file) },
                  { "path", std::string("Decoder.mlmodelc/") + file }
              }.dump();
    }
    hub.setListing(velquor::remotePath(velquor::Repo::parakeetV3), "Decoder.mlmodelc", listing + "]");
}

class VelquorParakeetEngineTest : public velquor::test::HubTest {
protected:
    void SetUp() override
    {
        // The base goes first, so that the bundle is added to a hub that has been set up.
        HubTest::SetUp();
        velquor::test::serveV3Bundle(hub);
    }

    std::shared_ptr<VelquorParakeetEngine> makeEngine(velquor::BundleHub bundleHub)
    {
        return VelquorParakeetEngine::create({ repository, &pool, std::move(bundleHub) });
    }

    // The real hub behind a gate that holds the first request until `open` is set.
    velquor::BundleHub gatedHub()
    {
        auto hub = recorder.hub();
        // `inner` is initialized before the assignment replaces `loadModels`, so it holds the
        // ungated function and not this lambda. Both captures are copies, which lets the returned
        // hub outlive this function's local one.
        hub.loadModels = [inner = hub.loadModels, gate = gate](velquor::Repo repo, std::vector<std::string> names,
                             fs::path directory, coreml::MLComputeUnits units, std::optional<std::string> variant,
                             velquor::DownloadProgressHandler progress) {
            // Once `open` is set the shared future stays ready, so every later request passes
            // without waiting.
            gate.wait();
            return inner(repo, std::move(names), std::move(directory), units, std::move(variant), std::move(progress));
        };
        return hub;
    }

    // Two transcriptions started on the main executor before any preparation; each keeps its outcome.
    struct Outcome {
        std::string text;
        std::exception_ptr error;
    };
    std::vector<Outcome> transcribeTwiceAtOnce(VelquorParakeetEngine& engine, std::vector<float> const& samples)
    {
        ManualClock mainClock;
        MainExecutor main(mainClock);
        // Sized at once and never grown, because each task keeps a reference to its element.
        std::vector<Outcome> outcomes(2);
        std::vector<TaskHandle> handles;
        for (auto& outcome : outcomes) {
            // The lambda captures nothing and takes all it needs as parameters. A coroutine keeps
            // its parameters in its own frame, whereas captures would die with the lambda at the
            // end of each loop pass. The samples are copied for the same reason.
            auto task = [](VelquorParakeetEngine& engine, std::vector<float> samples, Outcome& into) -> Task<void> {
                try {
                    into.text = co_await engine.transcribe(std::move(samples), std::string("en"));
                } catch (...) {
                    // Kept in the outcome, so that one failed transcription doesn't hide the
                    // result of the other.
                    into.error = std::current_exception();
                }
            };
            handles.push_back(spawn(main, task(engine, samples, outcome)));
        }
        main.runUntilIdle(); // both wait on the one preparation, held at the hub
        // A promise takes a value only once, so a test may call this helper once and must not open
        // the gate itself as well.
        open.set_value();
        // Both tasks must end before this function does, since they refer to `outcomes` and run on
        // the local executor.
        for (auto const& handle : handles) {
            syncWait(joinedTranscription(handle));
        }
        return outcomes;
    }

    fs::path const repository = folder / "Models" / velquor::folderName(velquor::Repo::parakeetV3);
    velquor::test::RecordingHub recorder;
    // Declared before `gate`, whose initializer takes the future from it.
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
};

TEST_F(VelquorParakeetEngineTest, TwoTranscriptionsBeforePreparationShareOneDownloadAndLoad)
{
    auto const engine = makeEngine(gatedHub());
    EXPECT_FALSE(engine->isInstalled());
    auto const audio = ToneAudio::named("tones_12s");

    auto const outcomes = transcribeTwiceAtOnce(*engine, floatSamples(audio.pcm));
    for (auto const& outcome : outcomes) {
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.text, audio.text);
    }
    EXPECT_EQ(recorder.requests().size(), 8u) << "four files fetched, then the same four loaded, once";
    EXPECT_TRUE(engine->isReady());
    EXPECT_TRUE(engine->isInstalled());

    // Both counts are compared, so a second `prepare` may neither ask for the models again nor
    // send a request to the loopback hub.
    auto const before = hub.requests().size();
    syncWait(engine->prepare());
    EXPECT_EQ(recorder.requests().size(), 8u) << "a ready engine returns at once";
    EXPECT_EQ(hub.requests().size(), before);
}

TEST_F(VelquorParakeetEngineTest, AFailedDownloadFailsEveryWaiterAndTheNextCallDownloadsAgain)
{
    // Without the description in the listing, the preparation fails at the decoder, after the
    // files before it have been fetched.
    listDecoder(hub, false);
    auto const engine = makeEngine(gatedHub());
    auto const audio = ToneAudio::named("tones_12s");

    for (auto const& outcome : transcribeTwiceAtOnce(*engine, floatSamples(audio.pcm))) {
        // This must stop the test, because rethrowing an empty exception pointer is undefined.
        ASSERT_TRUE(outcome.error);
        try {
            std::rethrow_exception(outcome.error);
        } catch (velquor::CocoaError const& error) {
            EXPECT_STREQ(error.what(), "Missing coremldata.bin in model: Decoder.mlmodelc");
        }
    }
    auto const afterFailure = recorder.requests().size();
    EXPECT_EQ(afterFailure, 3u) << "one preparation: two files, then the decoder that fails";
    EXPECT_FALSE(engine->isReady());

    listDecoder(hub, true);
    // The same engine is used again: a failed preparation must not be remembered as the answer to
    // later calls.
    EXPECT_EQ(syncWait(engine->transcribe(floatSamples(audio.pcm), std::nullopt)), audio.text);
    EXPECT_GT(recorder.requests().size(), afterFailure) << "a new preparation";
    auto const description = std::string("/")
                                 .append(velquor::remotePath(velquor::Repo::parakeetV3))
                                 .append("/resolve/main/Decoder.mlmodelc/coremldata.bin");
    // Exactly one request means the failed attempt didn't ask for this file, and the new one
    // fetched it once.
    EXPECT_EQ(hub.requestsFor(description).size(), 1u) << "the decoder's description fetched at last";
}

struct BadBundleCase {
    char const* name;
    // Changes what the hub serves. It runs after the good bundle is in place and before the engine
    // asks for anything.
    std::function<void(test::LoopbackHub&)> damage;
    std::string message; // found in the error's description
};

class VelquorParakeetEngineBadBundle : public VelquorParakeetEngineTest,
                                       public testing::WithParamInterface<BadBundleCase> { };

// The person's repair is "Reinstall": it downloads the bundle afresh whatever is on disk, and nobody deletes a folder.
TEST_P(VelquorParakeetEngineBadBundle, EndsThePreparationWithItsErrorAndReinstallingRepairsIt)
{
    auto const& row = GetParam();
    row.damage(hub);
    // Opened beforehand, because `syncWait` blocks this thread and nobody else would open the
    // gate.
    open.set_value();
    auto const engine = makeEngine(gatedHub());
    try {
        syncWait(engine->prepare());
        FAIL() << "prepared over a bad bundle";
    } catch (std::exception const& error) {
        EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos) << error.what();
    }
    EXPECT_FALSE(engine->isReady());

    // The damage may lie in the served files or in the decoder's listing, so both are put right
    // before the reinstallation.
    velquor::test::serveV3Bundle(hub);
    listDecoder(hub, true);
    // Taken after the failed attempt, since how far that got depends on the row. Only the
    // reinstallation's own requests are then counted: four files fetched and four loaded.
    auto const before = recorder.requests().size();
    syncWait(engine->reinstall());
    EXPECT_TRUE(engine->isReady());
    EXPECT_EQ(recorder.requests().size() - before, 8u) << "downloaded and loaded again";
    EXPECT_TRUE(engine->isInstalled());
    EXPECT_FALSE(fs::exists(repository.parent_path() / ".reinstall")) << "nothing staged is left";
    auto const audio = ToneAudio::named("tones_12s");
    EXPECT_EQ(syncWait(engine->transcribe(floatSamples(audio.pcm), std::nullopt)), audio.text);
}

// Each row fails at a different point: a file missing from the listing, a model that can't be
// parsed, a decoder that parses but has the wrong shape, and a vocabulary that is valid JSON with
// a number where it doesn't fit.
INSTANTIATE_TEST_SUITE_P(Parakeet, VelquorParakeetEngineBadBundle,
    testing::Values(BadBundleCase { "ModelWithoutDescription", [](test::LoopbackHub& hub) { listDecoder(hub, false); },
                        "Missing coremldata.bin in model: Decoder.mlmodelc" },
        BadBundleCase { "MisshapenModel",
            [](test::LoopbackHub& hub) {
                hub.addFile(velquor::remotePath(velquor::Repo::parakeetV3), "Decoder.mlmodelc/model.onnx",
                    test::LoopbackHub::binaryContent(4096));
            },
            "failed:Protobuf parsing failed." },
        BadBundleCase { "OneLayerDecoder",
            [](test::LoopbackHub& hub) {
                velquor::test::serveModelFolder(hub, velquor::Repo::parakeetV3, "Decoder.mlmodelc",
                    velquor::test::TdtTestModels::shared().folder() / "DecoderOneLayer.mlmodelc");
            },
            "feature mismatch" },
        BadBundleCase { "MalformedVocabulary",
            [](test::LoopbackHub& hub) {
                hub.addFile(velquor::remotePath(velquor::Repo::parakeetV3), "parakeet_vocab.json", "{\"1\": 2}");
            },
            "Failed to load ASR models: Vocabulary file has unexpected format" }),
    [](auto const& info) { return std::string(info.param.name); });

// A reinstallation the hub spoils leaves the installed bundle in place and the engine working on it.
TEST_F(VelquorParakeetEngineTest, AFailedReinstallationKeepsTheInstalledBundleWorking)
{
    open.set_value();
    auto const engine = makeEngine(gatedHub());
    syncWait(engine->prepare());
    auto const vocabulary = repository / "parakeet_vocab.json";
    // The file's content is kept from before the hub is spoiled, so a vocabulary replaced by the
    // bad one would show in the comparison below.
    auto const installed = velquor::test::readFile(vocabulary);

    hub.addFile(velquor::remotePath(velquor::Repo::parakeetV3), "parakeet_vocab.json", "{\"1\": 2}");
    EXPECT_THROW(syncWait(engine->reinstall()), std::exception);
    EXPECT_TRUE(engine->isReady());
    EXPECT_EQ(velquor::test::readFile(vocabulary), installed);
    // The staging folder lies beside the installed bundle and must be gone after a failure too,
    // not just after a success.
    EXPECT_FALSE(fs::exists(repository.parent_path() / ".reinstall"));
    auto const audio = ToneAudio::named("tones_12s");
    EXPECT_EQ(syncWait(engine->transcribe(floatSamples(audio.pcm), std::nullopt)), audio.text);
}

TEST_F(VelquorParakeetEngineTest, EachCallStartsFromAFreshStateWhateverTheCodeAndTheEnginesTextStaysAsItIs)
{
    open.set_value();
    auto const engine = makeEngine(gatedHub());
    auto const audio = ToneAudio::named("tones_12s");
    // None of these spellings yields a language hint in the table below, and the text must be the
    // same for each. Using one engine for all of them would also show any decoder state left over
    // from the call before.
    for (auto const* code : { "fr-FR", "FR", "auto" }) {
        EXPECT_EQ(syncWait(engine->transcribe(floatSamples(audio.pcm), std::string(code))), audio.text) << code;
    }
    try {
        syncWait(engine->transcribe(std::vector<float>(100, 0.1F), std::nullopt));
        FAIL() << "a tenth of a second was transcribed";
    } catch (velquor::ASRError const& error) {
        EXPECT_EQ(error.kind(), velquor::ASRError::Kind::invalidAudioData);
    }
    EXPECT_EQ(syncWait(engine->transcribe(floatSamples(audio.pcm), std::nullopt)), audio.text)
        << "nothing of the failed call is carried over";
}

struct HintCase {
    char const* name;
    std::optional<std::string> code;
    std::optional<Language> hint;
};

class ParakeetLanguageHint : public testing::TestWithParam<HintCase> { };

TEST_P(ParakeetLanguageHint, IsTheLanguageOfExactlyThatCode)
{
    EXPECT_EQ(parakeetLanguageHint(GetParam().code), GetParam().hint);
}

// The code is matched exactly, with no cutting or change of case: "fr" gives a hint, "fr-FR" and
// "FR" don't. The recognizer's `languageCode` does that cleaning, turning both into "fr". A
// well-formed code such as "zh" may still have no hint.
INSTANTIATE_TEST_SUITE_P(Parakeet, ParakeetLanguageHint,
    testing::Values(HintCase { "French", "fr", Language::french }, HintCase { "Greek", "el", Language::greek },
        HintCase { "Ukrainian", "uk", Language::ukrainian }, HintCase { "Bosnian", "bs", Language::bosnian },
        HintCase { "Locale", "fr-FR", std::nullopt }, HintCase { "UpperCase", "FR", std::nullopt },
        HintCase { "ThreeLetters", "fra", std::nullopt }, HintCase { "Auto", "auto", std::nullopt },
        HintCase { "Unsupported", "zh", std::nullopt }, HintCase { "Empty", "", std::nullopt },
        HintCase { "None", std::nullopt, std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
