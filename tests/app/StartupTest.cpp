#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "account/AccountState.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/defaults/FileUserDefaults.hpp"
#include "platform/log/LogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

namespace lumora::test {
namespace {

class StartupTest : public LibraryModelFixture {
protected:
    StartupTest()
    {
        Transcript entry;
        entry.id = UUID::random();
        entry.date = startDate();
        entry.text = "stored entry";
        LibraryPayload payload;
        payload.history = { entry };
        payload.asrProviderPreference = ASRProviderPreference::localOnly;
        writeDocument(encodeLibraryPayload(payload));
        defaults_.set("lumora.supabase-url", std::string("https://auth.orvalin.test"));
        defaults_.set("lumora.supabase-anon-key", std::string("anon"));
    }

    // Puts the start-up log lines into the same record as the property changes, as they happen.
    struct StepSink : LogSink {
        std::vector<std::string>& steps;
        explicit StepSink(std::vector<std::string>& steps)
            : steps(steps)
        {
        }
        void write(LogEntry const& entry) override
        {
            if (entry.message.starts_with("prepare:")) {
                steps.emplace_back(entry.message);
            }
        }
    };

    // The steps as they show: the log lines and the first change of each property they fill.
    std::vector<std::string> recordPrepare(LumoraModel& model)
    {
        std::vector<std::string> steps;
        std::vector<ui::Connection> connections;
        auto watch = [&](auto& property, std::string name) {
            connections.push_back(property.changed().connect([&steps, name](auto const&) {
                if (steps.empty() || steps.back() != name) {
                    steps.push_back(name);
                }
            }));
        };
        watch(model.library().history, "library");
        watch(model.library().dictionaryWords, "developer packs");
        watch(model.account().backendURL, "backend address");
        watch(model.account().supabaseURL, "authentication address");
        watch(model.account().supabaseAnonKey, "authentication key");
        ScopedLogSink scoped(std::make_shared<StepSink>(steps));
        model.prepare();
        return steps;
    }
};

TEST_F(StartupTest, FirstRunLoadsRepairsAndResolvesInOrder)
{
    auto model = makeModel();
    auto const steps = recordPrepare(*model);
    EXPECT_EQ(steps,
        (std::vector<std::string> { "prepare:début", "library", "developer packs", "backend address",
            "authentication address", "authentication key", "prepare:avant restoreSession" }));
    EXPECT_EQ(*model->engines().asrProviderPreference, ASRProviderPreference::automatic)
        << "no local engine is installed";
    EXPECT_EQ(defaults_.boolForKey("lumora.asr-automatic-default-migrated-v1"), true);
    EXPECT_EQ(defaults_.stringForKey("lumora.backend-url"), *model->account().backendURL);
    EXPECT_EQ(*model->account().supabaseURL, "https://auth.orvalin.test");
}

TEST_F(StartupTest, RunningAgainOnlyRefreshesAndKeepsWorkInProgress)
{
    auto model = makeModel();
    model->prepare();
    executor_.runUntilIdle();

    auto entries = *model->library().history;
    entries.front().text = "unsaved change of a running dictation";
    model->library().history = entries;
    model->engines().asrProviderPreference = ASRProviderPreference::localOnly;
    auto const kept = retainedAudio(entries.front().id);
    model->library().dictationAudioRetention = DictationAudioRetention::never;

    model->prepare();
    executor_.runUntilIdle();
    EXPECT_EQ(model->library().history->front().text, "unsaved change of a running dictation");
    EXPECT_EQ(*model->engines().asrProviderPreference, ASRProviderPreference::localOnly) << "the migration ran once";
    EXPECT_TRUE(std::filesystem::exists(kept)) << "no audio is deleted when the window reappears";
}

TEST_F(StartupTest, LibraryThatDidNotLoadKeepsItsRetainedAudio)
{
    struct Case {
        char const* name;
        std::string document;
    };
    Case const cases[] = {
        { "damaged", "{\"version\": 26, \"hist" },
        { "newer", R"({"version":27,"history":[],"dictionaryWords":[],"snippets":[]})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        writeDocument(c.document);
        auto const recording = retainedAudio(UUID::random());
        auto model = makeModel();
        model->prepare();
        executor_.runUntilIdle();
        EXPECT_TRUE(std::filesystem::exists(recording)) << "a library that did not load prunes no audio";
    }
}

TEST_F(StartupTest, UnwritableSettingsStopNoStepAndAreToldOnce)
{
    auto const configFolder = folder_ / "config";
    auto settings = FileUserDefaults::load(configFolder / "defaults.json");
    settings->set("lumora.dictionary", std::vector<std::string> { "Kubernetes" });
    settings->set("lumora.supabase-url", "https://auth.orvalin.test");
    // The folder becomes a file: every later change of the settings fails to be written.
    std::filesystem::remove_all(configFolder);
    std::ofstream(configFolder) << "not a folder";
    std::filesystem::remove(documentPath()); // the legacy migration runs, and removing its key fails
    LumoraModel model(LumoraModel::Services { *settings, executor_, trustProvider_ },
        std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder_ / "Lumora")), nullptr,
        LocalUsageStore(*settings), audio_);

    ASSERT_NO_THROW(model.prepare());
    executor_.runUntilIdle();

    EXPECT_NE(readDocument().find("Kubernetes"), std::string::npos) << "the library was migrated";
    EXPECT_TRUE(settings->isPresent("lumora.dictionary")) << "the legacy value stays where it was";
    EXPECT_EQ(*model.account().supabaseURL, "https://auth.orvalin.test") << "the steps after the failures ran";
    EXPECT_FALSE(model.account().backendURL->empty());
    auto const notSaved = message("settings.error.notSaved");
    EXPECT_EQ(*model.authorizationMessage, notSaved) << "told once, however many settings failed";
}

TEST_F(StartupTest, UnwritableSettingsBeforePrepareAreToldOnceWithTheRest)
{
    auto const configFolder = folder_ / "config";
    auto settings = FileUserDefaults::load(configFolder / "defaults.json");
    std::filesystem::remove_all(configFolder);
    std::ofstream(configFolder) << "not a folder";
    LumoraModel model(LumoraModel::Services { *settings, executor_, trustProvider_ },
        std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder_ / "Lumora")), nullptr,
        LocalUsageStore(*settings), audio_);
    model.mouseTriggerButton = 99;

    // The application applies the stored mouse settings as it attaches the desktop, before the start-up sequence.
    ASSERT_NO_THROW(model.applyMouseTriggerSettings());
    EXPECT_EQ(*model.mouseTriggerButton, 31) << "the setting still takes effect";
    auto const notSaved = message("settings.error.notSaved");
    EXPECT_EQ(*model.authorizationMessage, notSaved);

    ASSERT_NO_THROW(model.prepare());
    executor_.runUntilIdle();
    EXPECT_EQ(*model.authorizationMessage, notSaved) << "told once for the whole start";
}

TEST_F(StartupTest, ManagedConfigurationWinsOverStoredValues)
{
    InMemoryUserDefaults managed(ManagedDefaults({
        { "orvalin.managed.disable-cloud-transcription", DefaultsValue(true) },
        { "orvalin.managed.disable-context-awareness", DefaultsValue(true) },
        { "orvalin.managed.zero-data-retention", DefaultsValue(true) },
        { "orvalin.managed.backend-url", DefaultsValue(std::string("http://not-secure.test")) },
    }));
    LumoraModel model(LumoraModel::Services { managed, executor_, trustProvider_ }, nullptr, nullptr,
        LocalUsageStore(managed), nullptr);
    model.engines().asrProviderPreference = ASRProviderPreference::cloudOnly;
    model.personalSyncEnabled = true;
    model.dictation().developerContextEnabled = true;
    model.account().backendURL = std::string("https://app.orvalin.com");
    model.applyManagedConfiguration();
    EXPECT_FALSE(*model.engines().cloudTranscriptionConsent);
    EXPECT_EQ(*model.engines().asrProviderPreference, ASRProviderPreference::localOnly);
    EXPECT_FALSE(*model.library().contextAwarenessEnabled);
    EXPECT_FALSE(*model.dictation().developerContextEnabled);
    EXPECT_EQ(*model.localRetentionMode, LocalRetentionMode::never);
    EXPECT_FALSE(*model.personalSyncEnabled);
    EXPECT_EQ(*model.account().backendURL, "https://app.orvalin.com") << "an invalid managed address is ignored";
}

} // namespace
} // namespace lumora::test
