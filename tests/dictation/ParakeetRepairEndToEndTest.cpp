/*
 * Breaks the Parakeet models folder or the hub in a set way, lets a person's actions run, then
 * checks that the settings, the home page, the disk and the hub's requests agree. Each row
 * supplies functions for the damage, the actions and its own checks, while one test body runs them
 * and makes the shared checks. The damage must be done before start(), which builds the
 * application over the folder and notes how many requests the hub has already had. Later counts
 * begin from that mark, so downloads made to prepare a row are not taken for the application's
 * own.
 */
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/DictationModelFixture.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "dictation/ParakeetHubEnvironment.hpp"
#include "engine/HubFixture.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/asr/AsrModels.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/download/FileDownload.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "insertion/InsertionDesktopFixture.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/speech/PocketSphinxSpeechFramework.hpp"
#include "recognizers/ToneAudio.hpp"
#include "runtime/SyncWait.hpp"
#include "support/LoopbackHub.hpp"
#include "support/TemporaryFolder.hpp"
#include "system/ExternalApplicationTracker.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using velquor::Repo;

// Several rows damage this one file of the bundle, leaving the others whole to show that they are
// not fetched again.
constexpr char const* jointWeights = "JointDecisionv3.mlmodelc/model.onnx";

// Declared early because the rows' functions take the fixture, while the fixture's own base class
// needs the row type to be complete.
class ParakeetRepair;

// The expectations are read after `act` has returned. A missing message key in `settingsMessage`
// means that the message is not checked, whereas a missing `homeFailure` asserts that no failure
// is shown.
struct RepairRow {
    char const* name;
    std::function<void(ParakeetRepair&)> arrange; // the hub and the folder, before the application starts
    std::function<void(ParakeetRepair&)> act; // the person's actions
    std::string settings; // settingsState() at the end
    std::optional<std::string> settingsMessage; // the catalog key of the message under Parakeet
    std::optional<std::string> homeFailure; // the catalog key of the home page's failure, none: no failure shown
    std::function<void(ParakeetRepair&)> check; // the files on disk and the hub's requests
};

// A models folder broken as a hub, a crash or a planted link would break it, then the person's own actions: install
// and reinstall in the settings, the dictation shortcut. Each row checks what the settings and the home page say, the
// files on disk and what the loopback hub was asked.
class ParakeetRepair : public test::DictationModelFixture,
                       public test::ParakeetHubEnvironment,
                       public testing::WithParamInterface<RepairRow> {
public:
    // The model ends first, so no download of its own is running when the limits change. They are
    // static settings that would otherwise carry over to the tests that follow.
    ~ParakeetRepair() override
    {
        endDictationModel();
        velquor::DownloadUtils::setUnlistedSizeLimits({});
    }

    // Starts the application over the folder as the row left it.
    void start()
    {
        buildDictationModel({ desk.pasteboard, desk.access(), desk.inserter, tracker,
                                [this] { return desk.fields.isProcessTrusted(); } },
            audioPlatform(recording.file));
        model->engines().asrProviderPreference = ASRProviderPreference::localOnly;
        model->library().languageMode = LanguageMode::english;
        model->onboarding().microphoneGranted = true; // the home page shows what follows the permission
        // Looks at the folder as it is now, so that a row can read settingsState() before its
        // first action.
        model->engines().refreshLocalEngineAvailability();
        executor_.runUntilIdle();
        // Taken last, so the requests made by installOnDisk() during the arrangement are left out
        // of fileRequests().
        requestsBefore = hub.requests().size();
    }

    LumoraModel& app() { return *model; }

    fs::path repository() const { return velquor::MLModelConfigurationUtils::defaultModelsDirectory(Repo::parakeetV3); }

    // The bundle as an earlier run of the application left it.
    void installOnDisk()
    {
        // Downloads from the loopback hub without the application, so the files are complete but
        // no recogniser has loaded them. Damage meant for the served bundle must be set on the hub
        // before this call.
        syncWait(velquor::AsrModels::download(
            std::nullopt, false, velquor::AsrModelVersion::v3, velquor::ParakeetEncoderPrecision::int8));
    }

    void serveJointWithoutListedSize()
    {
        test::HubFile file;
        file.content = velquor::test::readFile(
            velquor::test::TdtTestModels::shared().folder() / "JointV3.mlmodelc" / "model.onnx");
        // The weights are the usual test ones; only their size is withheld from the listing, so
        // the download cannot check the length against it.
        file.listedSize = -1;
        hub.addFile(velquor::remotePath(Repo::parakeetV3), jointWeights, file);
    }

    void install()
    {
        model->engines().installParakeetEngine();
        // A failed ASSERT leaves only this helper and not the test, so the row's later steps still
        // run and may report failures that follow from this one.
        ASSERT_TRUE(runUntil([&] { return !*model->engines().isInstallingParakeet; }));
    }

    // Differs from install() in that files already present are not relied on: the rows that use it
    // see a file that was already on disk fetched again.
    void reinstall()
    {
        model->engines().reinstallParakeetEngine();
        ASSERT_TRUE(runUntil([&] { return !*model->engines().isInstallingParakeet; }));
    }

    // Makes one whole dictation, whether or not the recording can start, and returns once it has
    // ended in success or in failure.
    void dictate()
    {
        // The warm-up after a dictation would load the broken files again on a thread of its own, setting them aside
        // while the checks read them: it is left out, as it waits 300 s after the last one.
        model->dictation().lastModelPrewarm = executor_.clock().now();
        model->dictation().handleDictationTrigger(true);
        // A broken engine can keep the capture from opening, which leaves `engine` null, so the
        // recording is waited for only when one is playing.
        if (*model->dictation().isRecording && engine != nullptr) {
            engine->waitUntilSourceDrained();
        }
        executor_.runUntilIdle();
        // Asked again because a failure may have ended the recording in the meantime. The trigger
        // toggles, so a press at that point would start a second dictation.
        if (*model->dictation().isRecording) {
            model->dictation().handleDictationTrigger(true);
        }
        // Accepts both ends, idle or failed, since some rows expect the dictation to fail; waiting
        // for idle alone would not return for them.
        ASSERT_TRUE(runUntil([&] {
            auto const& status = *model->dictation().dictationStatus;
            return !*model->dictation().isRecording
                && (status == DictationStatus {} || std::holds_alternative<DictationStatus::Failed>(status.value));
        }));
    }

    // "installed", "failed" or "missing", as the settings' local engine line shows Parakeet.
    std::string settingsState() const
    {
        auto const& engines = model->engines();
        if (!*engines.localParakeetAvailable) {
            return "missing";
        }
        // A recorded failure counts only while the engine is not ready. After a repair that loaded
        // the engine, the state is "installed" even if the flag is still set.
        return *engines.parakeetFailed && !engines.parakeetRecognizer.engine().isReady() ? "failed" : "installed";
    }

    // The requests for a file of the bundle since the application started.
    std::vector<test::RecordedRequest> fileRequests(std::string const& path) const
    {
        // The path must match exactly, so "Decoder.mlmodelc/model.onnx" does not count requests
        // for another file of that folder.
        auto const wanted = "/" + velquor::remotePath(Repo::parakeetV3) + "/resolve/main/" + path;
        std::vector<test::RecordedRequest> found;
        auto const all = hub.requests();
        // Starts at the mark set by start(). If preparing a row made 20 requests, indices 0 to 19
        // are skipped.
        for (std::size_t i = requestsBefore; i < all.size(); ++i) {
            if (all[i].path == wanted) {
                found.push_back(all[i]);
            }
        }
        return found;
    }

    // Matches part of the name, so the ".partial.etag" and ".partial.lock" companions count as
    // leftovers too. A folder that cannot be read ends the walk without an exception and gives
    // false.
    bool anyPartialLeft() const
    {
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(dataFolder.path(), ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->path().filename().string().find(".partial") != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    velquor::test::ToneRecording const recording = velquor::test::ToneRecording::named("tones_12s");
    test::InsertionDesktopParts desk { executor_ };
    ExternalApplicationTracker tracker { desk.workspace, executor_ };
    std::size_t requestsBefore = 0;
};

// The order matters: the damage comes first, the application then starts over it, and the shared
// checks run before the row's own.
TEST_P(ParakeetRepair, TheSettingsTheHomePageTheFilesAndTheHubAgree)
{
    auto const& row = GetParam();
    auto& fixture = *this;
    row.arrange(fixture);
    start();
    row.act(fixture);
    auto& model = app();
    auto const language = uiLanguageCode();

    EXPECT_EQ(settingsState(), row.settings);
    if (row.settingsMessage) {
        EXPECT_EQ(*model.engines().parakeetMessage, localizedText(*row.settingsMessage, language));
    }
    auto const blocker = model.dictationBlocker();
    if (row.homeFailure) {
        ASSERT_TRUE(blocker.has_value());
        EXPECT_EQ(blocker->kind, DictationBlocker::Kind::failed);
        EXPECT_EQ(blocker->message, localizedText(*row.homeFailure, language));
        // The home page must use the catalog's words, without a trace of the transport's.
        EXPECT_EQ(blocker->message.find("HTTP"), std::string::npos);
    } else {
        // The message is streamed only if the check fails, and it can fail only when there is a
        // blocker, so an empty one is not read.
        EXPECT_FALSE(blocker && blocker->kind == DictationBlocker::Kind::failed) << blocker->message;
    }
    // Holds for rows that fail as well: an abandoned download must not leave partial files behind.
    EXPECT_FALSE(anyPartialLeft());
    EXPECT_FALSE(fs::exists(repository().string() + ".damaged")) << "nothing left set aside";
    row.check(fixture);
}

INSTANTIATE_TEST_SUITE_P(Rows, ParakeetRepair,
    testing::Values(RepairRow { "UnlistedEndlessFile",
                        [](ParakeetRepair& t) {
                            // The ceilings, 262144 and 65536, are lowered so that a body without
                            // end is cut off after little data and the row stays quick.
                            velquor::DownloadUtils::setUnlistedSizeLimits({ 256 * 1024, 64 * 1024 });
                            test::HubFile file;
                            file.content = test::LoopbackHub::binaryContent(16 * 1024);
                            file.endless = true;
                            file.listedSize = -1;
                            t.hub.addFile(velquor::remotePath(Repo::parakeetV3), jointWeights, file);
                        },
                        [](ParakeetRepair& t) { t.install(); }, "missing", "engine.failure.badAnswer", std::nullopt,
                        [](ParakeetRepair& t) {
                            EXPECT_FALSE(fs::exists(t.repository() / jointWeights));
                            EXPECT_EQ(t.fileRequests(jointWeights).size(), 4u) << "each attempt stopped at the ceiling";
                        } },
        RepairRow { "OverrunningResume206",
            [](ParakeetRepair& t) {
                // Must come before the installation on disk, and it also governs the application's
                // later download: with no listed size, only the answer itself can show that it is
                // too long.
                t.serveJointWithoutListedSize();
                t.installOnDisk();
                auto const weights = t.repository() / jointWeights;
                auto const bytes = velquor::test::readFile(weights);
                fs::remove(weights);
                // Sets up a download stopped after 100 bytes. The tag stored beside it matches the
                // one in the reply below, so the resumption is not turned down over a changed
                // file.
                velquor::test::writeFile(weights.string() + ".partial", bytes.substr(0, 100));
                velquor::test::writeFile(weights.string() + ".partial.etag", "\"v1\"");
                auto const total = std::to_string(bytes.size());
                // One reply whose body is twice as long as its header says. For a file of 1000
                // bytes the header announces 100-999/1000, which is 900 bytes, and the body holds
                // 1800. The next request gets the hub's normal file.
                t.hub.queueReply("/" + velquor::remotePath(Repo::parakeetV3) + "/resolve/main/" + jointWeights,
                    test::HubReply { 206,
                        { { "Content-Range", "bytes 100-" + std::to_string(bytes.size() - 1) + "/" + total },
                            { "ETag", "\"v1\"" } },
                        bytes.substr(100) + bytes.substr(100), "application/octet-stream" });
            },
            [](ParakeetRepair& t) { t.install(); }, "installed", "settings.localEngine.parakeetReady", std::nullopt,
            [](ParakeetRepair& t) {
                auto const requests = t.fileRequests(jointWeights);
                ASSERT_EQ(requests.size(), 2u);
                EXPECT_EQ(requests[0].header("Range"), "bytes=100-");
                EXPECT_EQ(requests[1].header("Range"), std::nullopt) << "fetched whole after the refused answer";
                // Compared with the source weights, since appending the repeated body would also
                // leave a file in place, only a wrong one.
                EXPECT_EQ(velquor::test::readFile(t.repository() / jointWeights),
                    velquor::test::readFile(
                        velquor::test::TdtTestModels::shared().folder() / "JointV3.mlmodelc" / "model.onnx"));
            } },
        RepairRow { "OneLayerDecoderThenReinstall",
            [](ParakeetRepair& t) {
                // These files arrive whole and pass the download, so the fault shows only when the
                // decoder is loaded. That is why the state is "failed" and not "missing".
                velquor::test::serveModelFolder(t.hub, Repo::parakeetV3, "Decoder.mlmodelc",
                    velquor::test::TdtTestModels::shared().folder() / "DecoderOneLayer.mlmodelc");
            },
            [](ParakeetRepair& t) {
                t.install();
                EXPECT_EQ(t.settingsState(), "failed");
                EXPECT_EQ(*t.app().engines().parakeetMessage,
                    localizedText("engine.failure.unusableFiles", uiLanguageCode()));
                // The hub must serve the good decoder again before the reinstallation, which would
                // otherwise fetch the same unusable one.
                velquor::test::serveV3Bundle(t.hub);
                t.reinstall();
                // A dictation that gives text shows that the new decoder is really in use, which
                // the state alone would not prove.
                t.dictate();
            },
            "installed", std::nullopt, std::nullopt,
            [](ParakeetRepair& t) {
                EXPECT_EQ(t.fileRequests("Decoder.mlmodelc/model.onnx").size(), 2u) << "installed, then again";
                // The folder used during the reinstallation must not outlive it.
                EXPECT_FALSE(fs::exists(t.repository().parent_path() / ".reinstall"));
                EXPECT_FALSE(t.desk.fieldText().empty());
            } },
        RepairRow { "MalformedVocabularyThenReinstall",
            [](ParakeetRepair& t) {
                // Valid JSON of the wrong shape, put on the hub before the installation, so that
                // the file on disk matches what was served.
                t.hub.addFile(velquor::remotePath(Repo::parakeetV3), "parakeet_vocab.json", "{\"1\": 2}");
                t.installOnDisk();
            },
            [](ParakeetRepair& t) {
                // Nothing has loaded the files before this dictation, so it is the step that
                // discovers the bad vocabulary.
                t.dictate();
                EXPECT_EQ(t.settingsState(), "failed");
                velquor::test::serveV3Bundle(t.hub);
                // This mends the settings, but the row still expects the failure on the home page,
                // because no dictation has been made since the one that failed.
                t.reinstall();
            },
            "installed", "settings.localEngine.parakeetReady", "engine.failure.unusableFiles",
            [](ParakeetRepair& t) {
                EXPECT_EQ(t.fileRequests("parakeet_vocab.json").size(), 1u) << "the reinstallation's";
                EXPECT_NE(velquor::test::readFile(t.repository() / "parakeet_vocab.json"), "{\"1\": 2}");
            } },
        RepairRow { "InterruptedLastFile",
            [](ParakeetRepair& t) {
                t.installOnDisk();
                auto const weights = t.repository() / jointWeights;
                auto const bytes = velquor::test::readFile(weights);
                fs::remove(weights);
                // Half the file under its partial name, with the final name absent: the state a
                // stopped download leaves.
                velquor::test::writeFile(weights.string() + ".partial", bytes.substr(0, bytes.size() / 2));
                velquor::test::writeFile(weights.string() + ".partial.etag", "\"v1\"");
            },
            [](ParakeetRepair& t) {
                EXPECT_EQ(t.settingsState(), "missing") << "a cut file is no installed engine";
                // Only the missing half should be asked for: for a file of 1000 bytes, the 500 on
                // disk are kept.
                t.install();
            },
            "installed", "settings.localEngine.parakeetReady", std::nullopt,
            [](ParakeetRepair& t) {
                auto const requests = t.fileRequests(jointWeights);
                ASSERT_EQ(requests.size(), 1u);
                EXPECT_NE(requests[0].header("Range"), std::nullopt) << "resumed where it stopped";
                EXPECT_TRUE(t.fileRequests("Decoder.mlmodelc/model.onnx").empty()) << "whole files are kept";
            } },
        RepairRow { "CutBetweenTwoFiles",
            [](ParakeetRepair& t) {
                // Queued for one request, so the first installation fails at this file and the
                // second gets the normal one.
                t.hub.queueReply("/" + velquor::remotePath(Repo::parakeetV3) + "/resolve/main/" + jointWeights,
                    { 404, {}, "gone for a moment" });
            },
            [](ParakeetRepair& t) {
                t.install();
                EXPECT_EQ(t.settingsState(), "missing") << "a folder without all its files is no installed engine";
                t.install();
            },
            "installed", "settings.localEngine.parakeetReady", std::nullopt,
            [](ParakeetRepair& t) {
                // One request from each installation, which also shows that the 404 was not tried
                // again within the first.
                EXPECT_EQ(t.fileRequests(jointWeights).size(), 2u);
                EXPECT_EQ(t.fileRequests("Decoder.mlmodelc/model.onnx").size(), 1u) << "whole files are kept";
            } },
        RepairRow { "CorruptFileOffline",
            [](ParakeetRepair& t) {
                // The file is still present under its name, so a check for missing files does not
                // notice the damage; loading does.
                t.installOnDisk();
                velquor::test::writeFile(t.repository() / "Decoder.mlmodelc" / "coremldata.bin", "damaged");
                // Set after the installation on disk, which needs the hub. From here on downloads
                // go to a loopback port instead of the hub, and the environment's destructor
                // restores the default.
                velquor::ModelRegistry::setBaseURL("https://127.0.0.1:9");
            },
            [](ParakeetRepair& t) { t.dictate(); }, "failed", "engine.failure.filesNeedNetwork",
            "engine.failure.filesNeedNetwork",
            [](ParakeetRepair& t) {
                EXPECT_EQ(velquor::test::readFile(t.repository() / "Decoder.mlmodelc" / "coremldata.bin"), "damaged")
                    << "kept for the person to repair";
                // The intact files must survive too: if the repair cannot fetch, deleting them
                // would leave the person worse off than before.
                EXPECT_TRUE(fs::exists(t.repository() / "Decoder.mlmodelc" / "model.onnx"));
                EXPECT_TRUE(fs::exists(t.repository() / "parakeet_vocab.json"));
            } },
        RepairRow { "CorruptFileOnline",
            [](ParakeetRepair& t) {
                t.installOnDisk();
                // The same damage as in the offline row, but with the hub within reach, so the
                // dictation can repair the bundle without the settings being opened.
                velquor::test::writeFile(t.repository() / "Decoder.mlmodelc" / "coremldata.bin", "damaged");
            },
            [](ParakeetRepair& t) { t.dictate(); }, "installed", std::nullopt, std::nullopt,
            [](ParakeetRepair& t) {
                EXPECT_FALSE(t.desk.fieldText().empty()) << "dictated once the bundle was fetched again";
                // A single request shows that one repair was enough and was not repeated while
                // dictating.
                EXPECT_EQ(t.fileRequests("Decoder.mlmodelc/coremldata.bin").size(), 1u);
            } },
        RepairRow { "PlantedLockLink",
            [](ParakeetRepair& t) {
                // The link takes the name of a download's lock file and points to a file outside
                // the models folder. Writing or truncating through it would change the "keep"
                // checked below.
                auto const victim = t.dataFolder.path() / "victim";
                velquor::test::writeFile(victim, "keep");
                auto const lock = t.repository() / "parakeet_vocab.json.partial.lock";
                // No bundle has been installed in this row, so the folder has to be created before
                // the link can be placed in it.
                fs::create_directories(lock.parent_path());
                fs::create_symlink(victim, lock);
            },
            [](ParakeetRepair& t) { t.install(); }, "installed", "settings.localEngine.parakeetReady", std::nullopt,
            [](ParakeetRepair& t) {
                EXPECT_EQ(velquor::test::readFile(t.dataFolder.path() / "victim"), "keep");
                EXPECT_EQ(t.fileRequests("parakeet_vocab.json").size(), 1u);
                // The installation must succeed and also get rid of the link, so that later
                // downloads do not meet it again.
                EXPECT_FALSE(fs::is_symlink(t.repository() / "parakeet_vocab.json.partial.lock"));
            } }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
