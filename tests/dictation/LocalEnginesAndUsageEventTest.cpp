/*
 * Checks the usage events recorded when a dictation finishes, then how the local Parakeet and
 * Whisper engines are installed, reported as failed and removed. The model runs on a test clock
 * that moves only when a test advances the executor, so timings and waits have exact values. Usage
 * events are written through the model and read back from its usage store. In the engine tests a
 * coroutine stands in for Parakeet's preparation and a scripted manager for Whisper's, so no
 * download is made. Those tests start an action, advance the clock past any wait, let the tasks
 * finish and, for Whisper, await the availability refresh before they read messages and flags.
 */
#include "library/LibraryModelFixture.hpp"

#include <chrono>
#include <fstream>
#include <functional>

#include "app/LocalizedCatalogStore.hpp"
#include "diagnostics/ASRRoutingDecision.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/net/HttpError.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/LocalWhisperModelManager.hpp"
#include "runtime/Errors.hpp"
#include "runtime/SleepFor.hpp"
#include "runtime/SyncWait.hpp"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

// Holds a loaded model and reads its finished-dictation events back from the usage store, so the
// tests see what was stored and not what was passed in.
class FinishedDictationEventTest : public LibraryModelFixture {
protected:
    std::unique_ptr<LumoraModel> model = loadedModel();

    // Keeps the stored order, so index 0 is the first dictation recorded; events of other kinds
    // are left out of the count.
    std::vector<LocalUsageEvent> finishedEvents() const
    {
        std::vector<LocalUsageEvent> found;
        for (auto const& event : model->usageStore.loadEvents()) {
            if (event.kind == LocalUsageEvent::Kind::dictationFinished) {
                found.push_back(event);
            }
        }
        return found;
    }
};

TEST_F(FinishedDictationEventTest, TheEventCarriesTheTimingsOnceThenTheRoutingProvider)
{
    auto const start = clock_.now();
    model->dictation().recognitionStartedAt = start;
    // The two offsets are chosen off the millisecond: 1234567 µs must be stored as 1234 and not
    // rounded to 1235, and the 3500999 µs advanced below must be stored as 3500.
    model->dictation().firstRecognitionResultAt = start + 1234567us;
    model->dictation().recognitionProviderIdentifier = std::string("cloudStreaming");
    model->dictation().elapsed = 4;
    executor_.advance(3500999us);

    // The first call consumes the start time, the first-result time and the provider identifier.
    // The second call, made with nothing set again, shows that a later event cannot inherit the
    // timings of an earlier dictation.
    model->recordUsageEvent(std::string("pasted"));
    model->recordUsageEvent(std::string("not_inserted"));

    auto const events = finishedEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].outcome, std::optional<std::string>("pasted"));
    // Both sides are cut to whole milliseconds, so a difference smaller than that between the
    // stored date and the clock does not fail the test.
    EXPECT_EQ(std::chrono::floor<std::chrono::milliseconds>(events[0].date),
        std::chrono::floor<std::chrono::milliseconds>(clock_.now()));
    EXPECT_EQ(events[0].durationMilliseconds, std::optional<std::int64_t>(4000));
    EXPECT_EQ(events[0].firstResultMilliseconds, std::optional<std::int64_t>(1234)) << "truncated";
    EXPECT_EQ(events[0].finalResultMilliseconds, std::optional<std::int64_t>(3500));
    EXPECT_EQ(events[0].language, std::optional(model->engines().recognitionLanguageIdentifier()));
    EXPECT_EQ(events[0].provider, std::optional<std::string>("cloudStreaming"));
    EXPECT_EQ(events[0].applicationBundleIdentifier, std::nullopt);

    EXPECT_EQ(events[1].outcome, std::optional<std::string>("not_inserted"));
    EXPECT_EQ(events[1].firstResultMilliseconds, std::nullopt);
    EXPECT_EQ(events[1].finalResultMilliseconds, std::nullopt);
    // The duration comes from `elapsed`, 4 s here, which recording does not clear, so both events
    // carry 4000.
    EXPECT_EQ(events[1].durationMilliseconds, std::optional<std::int64_t>(4000));
    // With the provider identifier already consumed, the event falls back on the provider that the
    // current routing decision names.
    EXPECT_EQ(events[1].provider, std::optional(std::string(rawValue(model->engines().asrRoutingDecision().provider))));
    EXPECT_FALSE(model->dictation().recognitionStartedAt.has_value());
    EXPECT_FALSE(model->dictation().firstRecognitionResultAt.has_value());
    EXPECT_FALSE(model->dictation().recognitionProviderIdentifier.has_value());
}

TEST_F(FinishedDictationEventTest, WithoutAFirstResultOnlyTheFinalTimingIsKept)
{
    // Only the start is set: the final timing needs nothing more, while the first-result timing
    // must stay empty and not become zero.
    model->dictation().recognitionStartedAt = clock_.now();
    executor_.advance(2s);
    model->recordUsageEvent(std::string("failed"));
    auto const events = finishedEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].firstResultMilliseconds, std::nullopt);
    EXPECT_EQ(events[0].finalResultMilliseconds, std::optional<std::int64_t>(2000));
}

TEST_F(FinishedDictationEventTest, TheLogKeepsTheNewest2000)
{
    std::vector<LocalUsageEvent> stored;
    // Outcomes "0" to "1999" mark the order and fill the log to its limit. One more event makes
    // 2001, so "0" is dropped, "1" becomes the oldest and the new event is last.
    for (int index = 0; index < 2000; ++index) {
        stored.push_back(LocalUsageEvent::make(LocalUsageEvent::Kind::insertion, clock_.now(), std::to_string(index)));
    }
    model->usageStore.saveEvents(stored);
    model->recordUsageEvent(std::string("pasted"));
    auto const events = model->usageStore.loadEvents();
    ASSERT_EQ(events.size(), 2000u);
    EXPECT_EQ(events.front().outcome, std::optional<std::string>("1"));
    EXPECT_EQ(events.back().kind, LocalUsageEvent::Kind::dictationFinished);
}

// --- Local engines --------------------------------------------------------------------------------------

// A Whisper manager whose installation waits for the clock and then gives a folder, or fails like the shell.
class ScriptedWhisperManager final : public LocalWhisperModelManager {
public:
    // The executor is kept by reference and must outlive the manager; the root goes to the real
    // manager, which still works out the folders.
    ScriptedWhisperManager(std::filesystem::path root, MainExecutor& main)
        : LocalWhisperModelManager(std::move(root))
        , main_(main)
    {
    }

    // Counts the call and notes its arguments before suspending, so a test can check them whatever
    // the outcome. After the wait, `failure` is tried before `fails`, and with neither set the
    // result is the installation from installed().
    Task<Installation> install(std::string localeIdentifier, LocalWhisperModelVariant variant) override
    {
        ++installs;
        requested = { std::move(localeIdentifier), variant };
        // The wait keeps the installation in flight until the test advances the clock by 1 s,
        // which leaves time to read the progress message or to ask for a second installation.
        co_await sleepFor(main_, 1s);
        if (failure) {
            std::rethrow_exception(failure);
        }
        if (fails) {
            // Runs the real installation, so the error is the one that manager raises itself; the
            // test that sets `fails` expects it to be the missing verification key.
            co_return co_await LocalWhisperModelManager::install(requested.first, variant);
        }
        co_return installed();
    }

    void removeInstallation() override
    {
        // Noted before the real removal runs, so the value tells which executor the folder is
        // deleted on.
        removedOnMain = main_.isCurrent();
        LocalWhisperModelManager::removeInstallation();
    }

    // Builds the same value at each call without touching the disk, so a test can compare it with
    // what the recogniser holds. A test that needs the folder to exist must create it.
    Installation installed() const
    {
        Installation installation;
        installation.runtimeURL = currentFolder() / "lumora-whisper";
        return installation;
    }

    int installs = 0;
    // Empty until a removal is asked for, which tells "never called" apart from "called off the
    // main executor".
    std::optional<bool> removedOnMain;
    bool fails = false;
    std::exception_ptr failure; // thrown by the installation when set
    std::pair<std::string, LocalWhisperModelVariant> requested;

private:
    MainExecutor& main_;
};

class LocalEnginesTest : public FinishedDictationEventTest {
protected:
    // The base class has loaded the model and `whisper` is initialised by the time this body runs,
    // so the scripted manager is in place before a test can start an installation.
    LocalEnginesTest() { model->engines().localWhisperManager = whisper; }

    // Runs the executor until the insertion state's transform tasks are idle. It is called after
    // an installation or a removal is started, since the outcome is not there before.
    void finish() { syncWait(executor_, model->insertion().transformTasksIdle()); }
    // Awaits the availability refresh, a step apart from the tasks above; the Whisper tests call
    // it after finish() and before they read the availability or the message.
    void refreshed() { syncWait(executor_, model->engines().localEngineAvailabilityRefreshed()); }

    std::vector<LocalUsageEvent> errorEvents() const
    {
        std::vector<LocalUsageEvent> found;
        for (auto const& event : model->usageStore.loadEvents()) {
            if (event.kind == LocalUsageEvent::Kind::error) {
                found.push_back(event);
            }
        }
        return found;
    }

    std::shared_ptr<ScriptedWhisperManager> whisper
        = std::make_shared<ScriptedWhisperManager>(folder_ / "LocalWhisper", executor_);
};

// Covers the two refusals, while recording and while an installation is running, then the state
// left by a success.
TEST_F(LocalEnginesTest, ParakeetInstallsOnceAtATimeAndNotWhileRecording)
{
    int preparations = 0;
    // The captures live in the closure and not in the coroutine's frame, so the stored function
    // must stay in place until the 1 s wait has ended.
    model->engines().parakeetEnginePreparation = [&]() -> Task<void> {
        ++preparations;
        co_await sleepFor(executor_, 1s);
    };
    model->dictation().isRecording = true;
    model->engines().installParakeetEngine();
    // A refused request leaves no trace: neither the flag nor a message is set.
    EXPECT_FALSE(*model->engines().isInstallingParakeet);
    EXPECT_FALSE(model->engines().parakeetMessage->has_value());

    model->dictation().isRecording = false;
    model->engines().installParakeetEngine();
    // This second request comes while the first is waiting, and `preparations` must still be 1 at
    // the end.
    model->engines().installParakeetEngine();
    EXPECT_TRUE(*model->engines().isInstallingParakeet);
    EXPECT_EQ(*model->engines().parakeetMessage,
        std::optional<std::string>("Téléchargement du moteur Parakeet (Neural Engine)…"));
    executor_.advance(1s);
    finish();
    EXPECT_EQ(preparations, 1);
    EXPECT_TRUE(*model->engines().localParakeetAvailable);
    EXPECT_FALSE(*model->engines().isInstallingParakeet);
    EXPECT_EQ(*model->engines().parakeetMessage,
        std::optional<std::string>("Parakeet local est prêt. C’est le moteur hors-ligne par défaut."));
    EXPECT_EQ(model->dictation().lastModelPrewarm, clock_.now()) << "the engines are warmed once installed";
}

// Offline, an install says that the download server cannot be reached, never the transport's name for it nor the
// address; the engine's other failures are said from the catalog too, and any other failure keeps its own words.
struct OfflineInstallCase {
    std::string name;
    std::function<std::exception_ptr()> failure;
    std::optional<std::string> catalogKey; // none: the failure's own description
};

// Runs each failure through both engines, which have to word it alike.
class OfflineInstall : public LocalEnginesTest, public testing::WithParamInterface<OfflineInstallCase> { };

TEST_P(OfflineInstall, SaysPlainlyWhatTheDownloadMet)
{
    auto const& row = GetParam();
    auto const failure = row.failure();
    model->engines().parakeetEnginePreparation = [failure]() -> Task<void> {
        std::rethrow_exception(failure);
        // Never reached, but it makes the lambda a coroutine: the exception then travels through
        // the Task, as a real preparation's would, and does not leave the call itself.
        co_return;
    };
    model->engines().installParakeetEngine();
    finish();
    ASSERT_TRUE(model->engines().parakeetMessage->has_value());
    auto const& shown = **model->engines().parakeetMessage;
    if (row.catalogKey) {
        EXPECT_EQ(shown, localizedText(*row.catalogKey, uiLanguageCode()));
        // The failing address holds this word, so finding it in the message would mean that the
        // transport's own description had leaked through.
        EXPECT_EQ(shown.find("huggingface"), std::string::npos) << shown;
    } else {
        EXPECT_EQ(shown, describeException(failure, ""));
    }

    // The same exception now goes through Whisper. Its scripted installation throws only after 1
    // s, hence the advance that Parakeet did not need.
    whisper->failure = failure;
    model->engines().installLocalWhisper();
    executor_.advance(1s);
    finish();
    refreshed();
    EXPECT_EQ(*model->engines().localWhisperMessage, std::optional<std::string>(shown)) << "the same for Whisper";
}

std::string const hubFile = "https://huggingface.co/velquor/parakeet/resolve/main/encoder.onnx";

INSTANTIATE_TEST_SUITE_P(Transport, OfflineInstall,
    testing::Values(
        OfflineInstallCase { "nameNotResolved",
            [] { return std::make_exception_ptr(net::HttpError(net::HttpError::Kind::nameNotResolved, hubFile, "")); },
            "desktop.install.unreachable" },
        OfflineInstallCase { "cannotConnect",
            [] { return std::make_exception_ptr(net::HttpError(net::HttpError::Kind::cannotConnect, hubFile, "")); },
            "desktop.install.unreachable" },
        OfflineInstallCase { "timedOut",
            [] { return std::make_exception_ptr(net::HttpError(net::HttpError::Kind::timedOut, hubFile, "")); },
            "desktop.install.timedOut" },
        OfflineInstallCase { "unreachableInsideADownloadFailure",
            [] {
                // The transport error is wrapped as the cause of a download failure. The message
                // must follow the cause, so this row expects the same key as the bare error.
                return std::make_exception_ptr(velquor::DownloadError::downloadFailed("encoder.onnx",
                    std::make_exception_ptr(net::HttpError(net::HttpError::Kind::nameNotResolved, hubFile, ""))));
            },
            "desktop.install.unreachable" },
        OfflineInstallCase { "tlsFailure",
            [] { return std::make_exception_ptr(net::HttpError(net::HttpError::Kind::tlsFailure, hubFile, "")); },
            "desktop.install.unreachable" },
        OfflineInstallCase { "refusedAnswer",
            [] {
                // The server did answer here, but with content that was refused, so the message
                // speaks of a bad answer and not of an unreachable server.
                return std::make_exception_ptr(velquor::DownloadError::invalidArtifact(
                    "Decoder.mlmodelc/weight.bin", "body runs past the listed size of 1000 bytes"));
            },
            "engine.failure.badAnswer" },
        OfflineInstallCase { "otherFailureKeepsItsWords",
            [] { return std::make_exception_ptr(std::runtime_error("Le trousseau est verrouillé.")); }, std::nullopt }),
    [](testing::TestParamInfo<OfflineInstallCase> const& info) { return info.param.name; });

// Parakeet fails on its files and Whisper on its missing key. Each must clear its installing flag,
// stay unavailable and leave one error event.
TEST_F(LocalEnginesTest, FailedInstallationsSayWhyAndRecordAnEngineInstallEvent)
{
    model->engines().parakeetEnginePreparation = []() -> Task<void> {
        throw velquor::AsrModelsError::loadingFailed("Vocabulary parsing failed");
        co_return;
    };
    model->engines().installParakeetEngine();
    finish();
    EXPECT_EQ(*model->engines().parakeetMessage, localizedText("engine.failure.unusableFiles", uiLanguageCode()));
    EXPECT_TRUE(*model->engines().parakeetFailed);
    EXPECT_FALSE(*model->engines().isInstallingParakeet);
    EXPECT_FALSE(*model->engines().localParakeetAvailable);

    whisper->fails = true;
    model->engines().installLocalWhisper();
    EXPECT_EQ(*model->engines().localWhisperMessage,
        std::optional<std::string>("Téléchargement et vérification du moteur local…"));
    executor_.advance(1s);
    finish();
    refreshed();
    EXPECT_EQ(*model->engines().localWhisperMessage,
        std::optional<std::string>(LocalWhisperError(LocalWhisperError::Kind::noVerificationKey).what()))
        << "a manager without a key";
    EXPECT_FALSE(*model->engines().isInstallingLocalWhisper);
    EXPECT_FALSE(*model->engines().localWhisperAvailable);

    auto const errors = errorEvents();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].outcome, std::optional<std::string>("engine_install"));
    EXPECT_EQ(errors[1].outcome, std::optional<std::string>("engine_install"));
}

// Follows one Whisper installation from the request to its removal, with a refused second request
// and a refused removal on the way.
TEST_F(LocalEnginesTest, WhisperInstallsForTheLanguageAndSizeThenIsRemoved)
{
    // English mode must reach the manager as "en-US", and the chosen size must be passed on
    // unchanged.
    model->library().languageMode = LanguageMode::english;
    model->engines().localWhisperModelVariant = LocalWhisperModelVariant::accurate;
    model->engines().installLocalWhisper();
    model->engines().installLocalWhisper();
    executor_.advance(1s);
    finish();
    EXPECT_EQ(whisper->installs, 1);
    EXPECT_EQ(whisper->requested.first, "en-US");
    EXPECT_EQ(whisper->requested.second, LocalWhisperModelVariant::accurate);
    EXPECT_TRUE(*model->engines().localWhisperAvailable);
    // The recogniser receives the very installation the manager returned, so it has no need to
    // look one up.
    EXPECT_EQ(model->engines().localWhisperRecognizer.verifiedInstallation, std::optional(whisper->installed()));
    EXPECT_EQ(*model->engines().localWhisperMessage,
        std::optional<std::string>("Whisper local est installé et sa signature a été vérifiée."));

    // The scripted installation names paths without creating them. Without a real folder and file
    // here, the later checks that the folder is kept and then deleted would prove nothing.
    std::filesystem::create_directories(whisper->currentFolder() / "model");
    std::ofstream(whisper->currentFolder() / "model" / "weights.bin") << "poids";
    model->dictation().isRecording = true;
    // Cleared first, or the message left by the installation would hide whether the refused
    // removal said something.
    model->engines().localWhisperMessage = std::nullopt;
    model->engines().removeLocalWhisper();
    EXPECT_TRUE(std::filesystem::exists(whisper->currentFolder())) << "not while recording";
    EXPECT_FALSE(model->engines().localWhisperMessage->has_value());

    model->dictation().isRecording = false;
    model->engines().removeLocalWhisper();
    finish();
    refreshed();
    EXPECT_EQ(whisper->removedOnMain, std::optional(false)) << "up to 2 GB, deleted off the main actor";
    EXPECT_FALSE(std::filesystem::exists(whisper->currentFolder()));
    // Only the current installation's folder goes; the root stays for a later one.
    EXPECT_TRUE(std::filesystem::exists(whisper->root()));
    EXPECT_FALSE(*model->engines().localWhisperAvailable);
    EXPECT_FALSE(model->engines().localWhisperRecognizer.verifiedInstallation.has_value());
    EXPECT_EQ(*model->engines().localWhisperMessage, std::optional(message("whisper.toast.removed")));
}

TEST_F(LocalEnginesTest, ASizeChangeMakesTheRecogniserLookItsInstallationUpAgain)
{
    // Planted for the earlier size, so that its disappearance below shows the reset; left in
    // place, the recogniser would go on using files of the wrong size.
    model->engines().localWhisperRecognizer.verifiedInstallation = whisper->installed();
    model->engines().localWhisperModelVariant = LocalWhisperModelVariant::fast;
    model->engines().applyLocalWhisperVariant();
    refreshed();
    EXPECT_EQ(model->engines().localWhisperRecognizer.variant, LocalWhisperModelVariant::fast);
    EXPECT_FALSE(model->engines().localWhisperRecognizer.verifiedInstallation.has_value());
    EXPECT_FALSE(*model->engines().localWhisperAvailable);
    // The choice must also reach the saved document, or it would be lost at the next start.
    EXPECT_EQ(nlohmann::json::parse(readDocument())["localWhisperModelVariant"], "fast");
}

} // namespace
} // namespace lumora::test
