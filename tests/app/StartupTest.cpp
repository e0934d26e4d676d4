/*
 * Runs the model's start-up sequence against stored settings, a library document and a meeting
 * store in a temporary folder. The fixtures write what an earlier run would have left behind; a
 * test then makes a model, calls prepare and checks the properties, the settings and the files.
 * The files must be in place before prepare, because that is when they are read. Several tests
 * damage one part and check that the later steps still run and that the user is told.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "account/AccountState.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "meetings/MeetingStore.hpp"
#include "platform/defaults/FileUserDefaults.hpp"
#include "platform/log/LogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

namespace lumora::test {
namespace {

// Leaves behind a library with one entry and the authentication settings, so each test's model
// starts as on a later launch.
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
        // Differs from the automatic preference that the first start is expected to choose, so the
        // migration shows.
        payload.asrProviderPreference = ASRProviderPreference::localOnly;
        writeDocument(encodeLibraryPayload(payload));
        defaults_.set("lumora.supabase-url", std::string("https://auth.orvalin.test"));
        defaults_.set("lumora.supabase-anon-key", std::string("anon"));
    }

    // Puts the start-up log lines into the same record as the property changes, as they happen.
    struct StepSink : LogSink {
        // Refers to the caller's vector, so the sink must not be used after that vector is gone.
        std::vector<std::string>& steps;
        explicit StepSink(std::vector<std::string>& steps)
            : steps(steps)
        {
        }
        void write(LogEntry const& entry) override
        {
            // Other log lines would make the recorded order depend on unrelated messages.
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
        // Generic because the watched properties hold different types. The handler refers to
        // `steps` but copies `name`, which is gone once this lambda returns.
        auto watch = [&](auto& property, std::string name) {
            connections.push_back(property.changed().connect([&steps, name](auto const&) {
                // Merges only changes that follow each other directly. A property that changed
                // again after another step would be listed twice and so fail the comparison of the
                // order.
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
        // Declared after `steps`, so it is taken down first and the sink stops writing before the
        // vector goes.
        ScopedLogSink scoped(std::make_shared<StepSink>(steps));
        model.prepare();
        return steps;
    }
};

// Fixes the order of the steps: the library comes first, the addresses follow, and restoring the
// session is announced only once the addresses and key it depends on are set.
TEST_F(StartupTest, FirstRunLoadsRepairsAndResolvesInOrder)
{
    auto model = makeModel();
    auto const steps = recordPrepare(*model);
    EXPECT_EQ(steps,
        (std::vector<std::string> { "prepare:début", "library", "developer packs", "backend address",
            "authentication address", "authentication key", "prepare:avant restoreSession" }));
    EXPECT_EQ(*model->engines().asrProviderPreference, ASRProviderPreference::automatic)
        << "no local engine is installed";
    // The stored flag marks the migration as done, so a preference the user picks later is not
    // changed again at the next start.
    EXPECT_EQ(defaults_.boolForKey("lumora.asr-automatic-default-migrated-v1"), true);
    // The address the start settled on is also written to the settings.
    EXPECT_EQ(defaults_.stringForKey("lumora.backend-url"), *model->account().backendURL);
    EXPECT_EQ(*model->account().supabaseURL, "https://auth.orvalin.test");
}

// Calls prepare twice on one model, as when the window reappears. The second call must not reload
// the library over changes in memory, repeat the migration or clean up audio.
TEST_F(StartupTest, RunningAgainOnlyRefreshesAndKeepsWorkInProgress)
{
    auto model = makeModel();
    model->prepare();
    executor_.runUntilIdle();

    auto entries = *model->library().history;
    entries.front().text = "unsaved change of a running dictation";
    model->library().history = entries;
    // The same value that the first start turned into automatic; if the migration ran again, it
    // would change here too.
    model->engines().asrProviderPreference = ASRProviderPreference::localOnly;
    auto const kept = retainedAudio(entries.front().id);
    // Under this setting a cleanup would delete the kept recording, so the file's survival shows
    // that none ran.
    model->library().dictationAudioRetention = DictationAudioRetention::never;

    model->prepare();
    executor_.runUntilIdle();
    EXPECT_EQ(model->library().history->front().text, "unsaved change of a running dictation");
    EXPECT_EQ(*model->engines().asrProviderPreference, ASRProviderPreference::localOnly) << "the migration ran once";
    EXPECT_TRUE(std::filesystem::exists(kept)) << "no audio is deleted when the window reappears";
}

// Without a loaded library, every recording looks as if it belonged to no entry. Pruning then
// would destroy audio that the unread document may still refer to.
TEST_F(StartupTest, LibraryThatDidNotLoadKeepsItsRetainedAudio)
{
    struct Case {
        char const* name;
        std::string document;
    };
    // One document is cut off in the middle of a key and cannot be parsed; the other is
    // well-formed JSON but has a version the model does not accept.
    Case const cases[] = {
        { "damaged", "{\"version\": 26, \"hist" },
        { "newer", R"({"version":27,"history":[],"dictionaryWords":[],"snippets":[]})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        writeDocument(c.document);
        // The random id matches no history entry, so a prune would pick this file.
        auto const recording = retainedAudio(UUID::random());
        auto model = makeModel();
        model->prepare();
        executor_.runUntilIdle();
        EXPECT_TRUE(std::filesystem::exists(recording)) << "a library that did not load prunes no audio";
    }
}

// Settings that can be read but no longer written must not stop the start. The values already in
// memory still serve, the library is migrated from its legacy key, and one notice covers the
// failed writes.
TEST_F(StartupTest, UnwritableSettingsStopNoStepAndAreToldOnce)
{
    auto const configFolder = folder_ / "config";
    // Loaded and filled while the folder can still be written; the test breaks the storage only
    // afterwards.
    auto settings = FileUserDefaults::load(configFolder / "defaults.json");
    settings->set("lumora.dictionary", std::vector<std::string> { "Kubernetes" });
    settings->set("lumora.supabase-url", "https://auth.orvalin.test");
    // The folder becomes a file: every later change of the settings fails to be written.
    std::filesystem::remove_all(configFolder);
    // A plain file with the folder's name means that defaults.json can no longer be created under
    // that path.
    std::ofstream(configFolder) << "not a folder";
    std::filesystem::remove(documentPath()); // the legacy migration runs, and removing its key fails
    LumoraModel model(LumoraModel::Services { *settings, executor_, trustProvider_ },
        std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder_ / "Lumora")), nullptr,
        LocalUsageStore(*settings), audio_);

    ASSERT_NO_THROW(model.prepare());
    executor_.runUntilIdle();

    EXPECT_NE(readDocument().find("Kubernetes"), std::string::npos) << "the library was migrated";
    // Its removal could not be saved, so the key remains although the words are already in the
    // library document.
    EXPECT_TRUE(settings->isPresent("lumora.dictionary")) << "the legacy value stays where it was";
    EXPECT_EQ(*model.account().supabaseURL, "https://auth.orvalin.test") << "the steps after the failures ran";
    EXPECT_FALSE(model.account().backendURL->empty());
    auto const notSaved = message("settings.error.notSaved");
    EXPECT_EQ(*model.authorizationMessage, notSaved) << "told once, however many settings failed";
}

// A write can fail even before prepare, when the mouse settings are applied. The notice must be
// the same after both calls, neither lost nor doubled.
TEST_F(StartupTest, UnwritableSettingsBeforePrepareAreToldOnceWithTheRest)
{
    auto const configFolder = folder_ / "config";
    auto settings = FileUserDefaults::load(configFolder / "defaults.json");
    std::filesystem::remove_all(configFolder);
    std::ofstream(configFolder) << "not a folder";
    LumoraModel model(LumoraModel::Services { *settings, executor_, trustProvider_ },
        std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder_ / "Lumora")), nullptr,
        LocalUsageStore(*settings), audio_);
    // Above the highest accepted button number: applying the settings brings 99 down to 31, and
    // storing that correction is the write that fails.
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

// Values forced by an administrator replace the user's own choices, except for an address that is
// not acceptable.
TEST_F(StartupTest, ManagedConfigurationWinsOverStoredValues)
{
    InMemoryUserDefaults managed(ManagedDefaults({
        { "orvalin.managed.disable-cloud-transcription", DefaultsValue(true) },
        { "orvalin.managed.disable-context-awareness", DefaultsValue(true) },
        { "orvalin.managed.zero-data-retention", DefaultsValue(true) },
        { "orvalin.managed.backend-url", DefaultsValue(std::string("http://not-secure.test")) },
    }));
    // Built without a library store, as applyManagedConfiguration is called directly and prepare
    // never runs here.
    LumoraModel model(LumoraModel::Services { managed, executor_, trustProvider_ }, nullptr, nullptr,
        LocalUsageStore(managed), nullptr);
    // The values set from here on go against the managed ones, so each check below shows a change:
    // cloudOnly, for example, must become localOnly.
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
    // The managed address uses plain http, so the address set above stays.
    EXPECT_EQ(*model.account().backendURL, "https://app.orvalin.com") << "an invalid managed address is ignored";
}

// Adds a meeting store in the same "Lumora" folder as the library; tests pass it to makeModel so
// that prepare also repairs the meetings.
class StartupMeetingsTest : public StartupTest {
protected:
    std::shared_ptr<MeetingStore> meetings_ = std::make_shared<MeetingStore>(folder_.path() / "Lumora");

    // Binary mode keeps the bytes as given. It creates no folders, so the parent must already
    // exist.
    static void writeFile(std::filesystem::path const& path, std::string const& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Builds a meeting of one hour that ends at the given time, which is what decides its age
    // under the retention policy. It only names the audio file; the test writes the file itself.
    Meeting meetingEndedAt(UUID id, Date endedAt, std::string const& fileName) const
    {
        Meeting meeting;
        meeting.id = id;
        meeting.title = "Réunion";
        meeting.startedAt = endedAt - std::chrono::hours(1);
        meeting.endedAt = endedAt;
        meeting.consent = { RecordingConsent::Basis::announcedInMeeting, meeting.startedAt, 2, true };
        meeting.audio = MeetingAudioRetention::retained(fileName, 44);
        meeting.createdAt = meeting.startedAt;
        meeting.updatedAt = endedAt;
        return meeting;
    }
};

// Gives the repair one file for each case. The audio of the expired meeting, the file no meeting
// names and the leftover scratch file must go, while the staged audio of the kept meeting must
// return to the audio folder.
TEST_F(StartupMeetingsTest, PrepareRepairsTheAudioFolderAndRewritesTheLibraryUnderItsPolicy)
{
    using namespace std::chrono_literals;
    auto const now = clock_.now();
    // With 30 days of retention, a meeting that ended 31 days ago is past the limit, and the one
    // from yesterday is kept.
    auto const old = meetingEndedAt(UUID::random(), now - 31 * 86400s, "old.wav");
    auto const recent = meetingEndedAt(UUID::random(), now - 86400s, "recent.wav");
    auto const bytes = MeetingStore::encodeLibrary({ old, recent }, { 30, true, std::nullopt });
    std::filesystem::create_directories(meetings_->stagedAudioDirectoryURL());
    std::filesystem::create_directories(meetings_->transcriptionArtifactsURL());
    writeFile(meetings_->fileURL(), nlohmann::json::parse(bytes).dump(2)); // indented: the rewrite is compact
    writeFile(meetings_->audioDirectory() / "old.wav", "RIFF");
    writeFile(meetings_->stagedAudioDirectoryURL() / "recent.wav", "RIFF");
    writeFile(meetings_->audioDirectory() / "orphan.wav", "RIFF");
    writeFile(meetings_->transcriptionArtifactsURL() / "scratch.wav", "RIFF");

    auto model = makeModel(true, meetings_);
    model->prepare();
    EXPECT_EQ(*model->operationMessage, std::nullopt);
    auto const library = meetings_->readLibrary();
    ASSERT_TRUE(library);
    EXPECT_EQ(library->meetings, std::vector { recent }) << "the meeting past 30 days is dropped";
    auto const written = files::readFile(meetings_->fileURL());
    // The file was written indented, so equality with the compact encoding proves that it was
    // rewritten, with the dropped meeting gone and the policy kept.
    EXPECT_EQ(std::string(written.begin(), written.end()),
        MeetingStore::encodeLibrary({ recent }, { 30, true, std::nullopt }));
    EXPECT_TRUE(std::filesystem::exists(meetings_->audioDirectory() / "recent.wav")) << "staged audio came back";
    EXPECT_FALSE(std::filesystem::exists(meetings_->audioDirectory() / "old.wav"));
    EXPECT_FALSE(std::filesystem::exists(meetings_->audioDirectory() / "orphan.wav"));
    EXPECT_FALSE(std::filesystem::exists(meetings_->stagedAudioDirectoryURL()));
    EXPECT_FALSE(std::filesystem::exists(meetings_->transcriptionArtifactsURL()));
}

// A repair that fails reports its reason in the operation message, and prepare goes on to the
// later steps, here shown by the authentication address.
TEST_F(StartupMeetingsTest, AFailedRepairIsToldAndTheStartGoesOn)
{
    struct Row {
        char const* name;
        std::function<void(MeetingStore const&)> damage;
        std::string message;
    };
    Row const rows[] = {
        { "unreadable document",
            [](MeetingStore const& store) {
                std::filesystem::create_directories(store.audioDirectory());
                writeFile(store.fileURL(), "{\"version\": 1, \"meet");
            },
            "La récupération des réunions a échoué : Les réunions locales Orvalin sont illisibles." },
        { "audio folder as a link",
            [](MeetingStore const& store) {
                // The link points outside the audio folder, to the parent of the store's own
                // folder. The repair must refuse it, or its cleanup could delete files there.
                std::filesystem::create_directory_symlink(store.folder().parent_path(), store.audioDirectory());
            },
            "La récupération des réunions a échoué : nom de fichier ou de dossier invalide (« MeetingAudio »)." },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // Undoes the previous row. remove_all deletes a link itself without following it, and both
        // calls accept a path that does not exist.
        std::filesystem::remove_all(meetings_->audioDirectory());
        std::filesystem::remove(meetings_->audioDirectory());
        std::filesystem::remove(meetings_->fileURL());
        // The damage functions write into this folder and do not create it themselves.
        std::filesystem::create_directories(meetings_->folder());
        row.damage(*meetings_);
        auto model = makeModel(true, meetings_);
        model->prepare();
        EXPECT_EQ(*model->operationMessage, row.message);
        EXPECT_EQ(*model->account().supabaseURL, "https://auth.orvalin.test") << "the later steps ran";
    }
}

// A first start has no meetings yet: the missing document gives no message, and the repair does
// not create one.
TEST_F(StartupMeetingsTest, NoDocumentIsNoFailure)
{
    auto model = makeModel(true, meetings_);
    model->prepare();
    EXPECT_EQ(*model->operationMessage, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(meetings_->fileURL()));
}

} // namespace
} // namespace lumora::test
