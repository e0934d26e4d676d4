/*
 * Runs the meetings library inside a whole model, with real files, a file-backed keychain and
 * HTTPS to loopback servers, and checks both what it reports and what reaches disk or the network.
 * A test seeds the store or keychain, calls library() to build the model on first use, acts on it,
 * then compares the library's cached view with a fresh read of the file. Asynchronous work moves
 * forward while syncWait drives the main actor, so a test must wait for a task or for tasksIdle()
 * before it looks at the outcome. Consent and the team policy are changed on the live model
 * between calls, which shows that the library consults them at the time of use.
 */
#include "meetings/MeetingsLibrary.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "MeetingFixtures.hpp"
#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/AccountTestEnvironment.hpp"
#include "account/SupabaseSession.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "library/KeychainItems.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "meetings/MeetingStoreError.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/calendar/EventKitMeetingCalendar.hpp"
#include "platform/calendar/ScriptedEventStore.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/files/Files.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/keychain/FailingKeychainBackend.hpp"
#include "platform/keychain/FileKeychainBackend.hpp"
#include "platform/log/LogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "platform/speech/ScriptedSpeechFramework.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/FakeBackend.hpp"
#include "support/FileSizeLimit.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestCertificateAuthority.hpp"
#include "ui/pages/meetings/MeetingsPage.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::sampleMeeting;
using test::sampleUUID;
using test::unixDate;

// Serves three ends at once: the peer's certificate and the client's routing use this host, and
// the webhooks saved by the tests are built from it. A webhook on another host counts as no
// webhook.
constexpr char const* slackHost = "hooks.slack.com";
// The peer's handler is registered under this path, and the log test searches for it, since
// whoever knows a webhook's path can post to it.
constexpr char const* slackPath = "/services/T0/B1/secret";

// Passing false gives a policy that differs from the default in no other field, so a table row can
// lift the block left by the row before it.
TeamPolicy blockingPolicy(bool blocks)
{
    TeamPolicy policy;
    policy.disableCloudTranscription = blocks;
    return policy;
}

// A model over a meeting store in a temporary folder, the keychain's file backend, the loopback backend and a
// loopback peer on Slack's host, with the calendar stand-in; the main actor driven by hand.
class MeetingsLibraryTest : public ::testing::Test {
protected:
    // Everything the model depends on is ready before any test builds it: the language, both
    // servers, the client and the stored backend address.
    MeetingsLibraryTest()
    {
        // The override is stored before the model exists, because the tests compare messages with
        // the French catalogue texts.
        LanguageOverrideBox::shared().setStored("fr");
        backend.start();
        // The handler reads slackStatus and slackBody when a request arrives, so a test can change
        // the peer's answer halfway through, as from 200 to 404.
        slack.post(slackPath, [this](httplib::Request const&, httplib::Response& response) {
            response.status = slackStatus;
            response.set_content(slackBody, "text/plain");
        });
        slack.start();
        // Both servers are started before this point because the routes below need the ports they
        // listen on.
        auto configuration = backend.server().clientConfiguration();
        // Connections to port 443 of either name go to the loopback port instead. The code under
        // test keeps its real https addresses, and the names still match the certificate made for
        // them.
        configuration.connectTo = {
            { test::FakeBackend::host, 443, "127.0.0.1", static_cast<std::uint16_t>(backend.server().port()) },
            { slackHost, 443, "127.0.0.1", static_cast<std::uint16_t>(slack.port()) },
        };
        // The client is an optional member because its configuration exists only once the servers
        // run, after the members have been constructed.
        http.emplace(net::HttpClient::create(configuration));
        defaults.set("lumora.backend-url", backend.baseURL());
    }

    // The model is destroyed while the language override and the members it was built over still
    // exist. The override is process-wide, so clearing it keeps French from leaking into other
    // tests.
    ~MeetingsLibraryTest() override
    {
        model.reset();
        LanguageOverrideBox::shared().setStored(std::nullopt);
    }

    // The library of a model built now, with a store unless told otherwise.
    MeetingsLibrary& library(bool withStore = true)
    {
        // Only the first call builds a model. Later calls return the same library and ignore
        // withStore, and a test that assigned model itself gets that one. Anything the model
        // should find at start-up must be written before the first call.
        if (!model) {
            auto const hardware = std::make_shared<audio::InMemoryAudioHardware>();
            AudioPlatform platform { hardware, hardware, [] { return nullptr; },
                std::make_shared<speech::ScriptedSpeechFramework>() };
            // The model gets its own MeetingStore object copied from the fixture's, so onDisk()
            // checks the files without going through the library's cache.
            model = std::make_unique<LumoraModel>(
                LumoraModel::Services { defaults, executor, [] { return false; }, std::move(platform) }, nullptr,
                withStore ? std::make_shared<MeetingStore>(store) : nullptr, LocalUsageStore(defaults), nullptr);
            // The account services bring the keychain and the HTTP client, so saving a webhook,
            // asking a question and sending a report depend on this step.
            model->account().attachAccountServices(std::make_shared<AccountServices>(
                AccountServices { bundle, keychain, *http, pool, [](std::string const&) { return false; }, nullptr }));
            // Consent starts as given, so tests of ordinary sends need no set-up and tests of
            // refusal withdraw it explicitly.
            model->engines().cloudTranscriptionConsent = true;
            // The calendar shares the main actor's clock, so an event placed around clock.now() is
            // current for the library as well.
            model->dictation().destinationCalendarSource
                = std::make_shared<calendar::EventKitMeetingCalendar>(calendarStore, clock);
        }
        return model->meetingsLibrary();
    }

    // Writes a library file directly, behind the back of any library already built. One that has
    // cached its meetings keeps showing the old list until the cache is emptied.
    void storeLibrary(std::vector<Meeting> const& meetings, MeetingRetentionPolicy const& policy = {})
    {
        fs::create_directories(store.audioDirectory());
        for (auto const& meeting : meetings) {
            // Only a meeting whose audio is marked as retained gets a file. The four bytes are a
            // placeholder, enough for tests that ask whether the file exists.
            if (auto const* file = meeting.audio.retainedFile()) {
                std::ofstream(store.audioDirectory() / file->fileName) << "RIFF";
            }
        }
        files::atomicWrite(store.fileURL(), MeetingStore::encodeLibrary(meetings, policy));
    }

    // Reads the file anew on each call. If no library can be read, value() throws and the test
    // fails there.
    LoadedMeetingLibrary onDisk() const { return store.readLibrary().value(); }

    // Both halves are needed: the session in the keychain gives the model a token to send, and the
    // backend must be told to accept that same token. The tests call this before library(), so the
    // session is there when the model is built.
    void signIn()
    {
        SupabaseSession const session { "access-meetings-secret", "refresh-secret", "ana@orvalin.test" };
        keychain.saveKeychainValue(json::serializeJson(nlohmann::json(session)), sessionKeychainAccount);
        backend.acceptToken("access-meetings-secret");
    }

    // Runs the main actor until `task` ends, and gives what it threw.
    template <class T>
    std::exception_ptr failureOf(Task<T> task)
    {
        // syncWait rethrows what the task threw, on this thread. A null result means the task
        // ended normally, so EXPECT_FALSE(failureOf(...)) asserts success.
        try {
            syncWait(executor, std::move(task));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    static std::string describe(std::exception_ptr const& error)
    {
        // Rethrowing a null exception_ptr is undefined, so null becomes a text that matches no
        // catalogue entry. A refusal that did not happen then shows up as a readable mismatch.
        if (!error) {
            return "(no failure)";
        }
        try {
            std::rethrow_exception(error);
        } catch (std::exception const& thrown) {
            return thrown.what();
        }
    }

    std::vector<test::RecordedRequest> slackPosts() const { return slack.requests(); }
    std::size_t answerRequests() const
    {
        // Counts by path, so other requests the model may make to the backend do not disturb the
        // figure.
        auto const all = backend.requests();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(),
            [](test::RecordedRequest const& request) { return request.path == "/api/meeting-answer"; }));
    }

    // A meeting that passes the content checks: one segment for questions and one action item for
    // Slack. Both name participant C, so renaming C must show up in the transcript sent to the
    // backend and in the report.
    static Meeting withTranscript(char digit)
    {
        auto meeting = sampleMeeting(digit);
        meeting.endedAt = meeting.startedAt + std::chrono::minutes(30);
        meeting.segments = { { sampleUUID('1'), sampleUUID('C'), 0, 4, "On valide le budget.", std::nullopt } };
        meeting.actionItems = { { sampleUUID('5'), "Envoyer le devis", sampleUUID('C'), std::nullopt, false, {} } };
        return meeting;
    }

    test::TemporaryFolder folder;
    // The keychain's files live apart from the meeting store, so neither can appear in the other's
    // folder.
    test::TemporaryFolder keychainFolder;
    MeetingStore store { folder.path() };
    // One authority vouches for both host names. It is declared before the two servers because
    // they are constructed from it, and members are initialised in declaration order.
    test::TestCertificateAuthority authority
        = test::TestCertificateAuthority::create({ test::FakeBackend::host, slackHost });
    test::FakeBackend backend { authority };
    test::LoopbackServer slack { authority };
    int slackStatus = 200;
    std::string slackBody = "ok";
    std::optional<net::HttpClient> http;
    BundleInfo bundle = test::bundleAllowing({ test::FakeBackend::host });
    InMemoryUserDefaults defaults;
    std::shared_ptr<keychain::KeychainBackend> keychainBackend
        = std::make_shared<keychain::FileKeychainBackend>(keychainFolder.path());
    KeychainItems keychain { keychainBackend };
    ThreadPool pool { 2 };
    // Time moves only when a test advances it, which lets the tests compare stored dates with
    // clock.now() exactly.
    ManualClock clock { unixDate(1'800'000'000) };
    MainExecutor executor { clock };
    std::shared_ptr<calendar::ScriptedEventStore> calendarStore = std::make_shared<calendar::ScriptedEventStore>();
    std::unique_ptr<LumoraModel> model;
};

// Without a store the changes are refused by returning false, with no message, and no library file
// appears as a side effect.
TEST_F(MeetingsLibraryTest, WithoutAStoreNothingIsAvailableAndNothingIsWritten)
{
    auto& meetings = library(false);
    EXPECT_FALSE(meetings.isAvailable());
    EXPECT_TRUE(meetings.meetings().empty());
    EXPECT_FALSE(meetings.deleteAudio(sampleMeeting()));
    EXPECT_FALSE(meetings.renameSpeaker(sampleMeeting(), sampleUUID('B'), "Ana"));
    EXPECT_FALSE(meetings.saveRetentionPolicy({ 30, true, 7 }));
    EXPECT_FALSE(*meetings.message);
    EXPECT_FALSE(fs::exists(store.fileURL()));
}

// Three states of the file are told apart: no file is an empty library, an empty file is a
// corrupted one, and a valid file is listed by start date.
TEST_F(MeetingsLibraryTest, ReadingTheFile)
{
    auto& meetings = library();
    EXPECT_TRUE(meetings.isAvailable()) << "no file is no failure";
    EXPECT_TRUE(meetings.meetings().empty());
    EXPECT_EQ(meetings.retentionPolicy(), LoadedMeetingLibrary::defaultRetentionPolicy());

    // Opening the stream creates the file with no content, which is a different case from the
    // absent file above.
    std::ofstream(store.fileURL()).flush();
    meetings.discardCapture(); // empties the cache
    EXPECT_FALSE(meetings.isAvailable()) << "an empty file";
    EXPECT_EQ(*meetings.message, MeetingStoreError::corrupted().what());

    auto first = sampleMeeting('1');
    auto second = sampleMeeting('2');
    auto later = sampleMeeting('3');
    // The meeting written last in the file starts one second after the first, so finding it at the
    // head shows that the newest start comes first and that file order does not decide.
    later.startedAt = first.startedAt + std::chrono::seconds(1);
    storeLibrary({ first, second, later });
    meetings.discardCapture();
    ASSERT_TRUE(meetings.isAvailable());
    std::vector<UUID> order;
    for (auto const& meeting : meetings.meetings()) {
        order.push_back(meeting.id);
    }
    EXPECT_EQ(order, (std::vector<UUID> { later.id, first.id, second.id }));
}

TEST_F(MeetingsLibraryTest, RenamingASpeaker)
{
    storeLibrary({ sampleMeeting('A') });
    auto& meetings = library();
    // Moves time off its starting value, so the updatedAt check below matches only a date taken
    // from here on.
    clock.advance(std::chrono::minutes(1));
    // The argument is a freshly made sample, not the stored object, so the meeting is found by its
    // identifier. Participant C sits at index 1 of the sample.
    ASSERT_TRUE(meetings.renameSpeaker(sampleMeeting('A'), sampleUUID('C'), " \n "));
    EXPECT_EQ(*meetings.message, localizedText("meetings.speakers.renamed", "fr"));
    auto const renamed = onDisk().meetings.at(0);
    EXPECT_FALSE(renamed.participants.at(1).displayName) << "a blank name removes the display name";
    EXPECT_EQ(renamed.updatedAt, clock.now());

    // The message is cleared between steps, otherwise the text from the previous rename would
    // satisfy the next check.
    meetings.message = std::nullopt;
    // No participant has this identifier. The rename still succeeds and reports so, and the
    // meeting's content stays equal to what was stored before.
    ASSERT_TRUE(meetings.renameSpeaker(sampleMeeting('A'), sampleUUID('9'), "Ana"));
    EXPECT_EQ(*meetings.message, localizedText("meetings.speakers.renamed", "fr")) << "rewritten all the same";
    EXPECT_EQ(meetings.meetings().at(0), renamed) << "the cache was emptied and read again";

    meetings.message = std::nullopt;
    EXPECT_FALSE(meetings.renameSpeaker(sampleMeeting('Z'), sampleUUID('C'), "Ana")) << "no such meeting";
    EXPECT_FALSE(*meetings.message);
}

TEST_F(MeetingsLibraryTest, DeletingAudio)
{
    auto kept = sampleMeeting('A');
    kept.audio = MeetingAudioRetention::retained("A.wav", 4);
    auto gone = sampleMeeting('B');
    gone.audio = MeetingAudioRetention::deletedByUser(unixDate(1'700'000'500));
    // The second policy field is true, so audio may be kept. With false, the write itself could
    // let A.wav go and the test would no longer show that deleteAudio did it.
    storeLibrary({ kept, gone }, { std::nullopt, true, std::nullopt });
    auto& meetings = library();

    ASSERT_TRUE(meetings.deleteAudio(kept));
    EXPECT_FALSE(fs::exists(store.audioDirectory() / "A.wav"));
    // The deletion is dated by the model's clock, not by the system's.
    EXPECT_EQ(onDisk().meetings.at(0).audio, MeetingAudioRetention::deletedByUser(clock.now()));
    EXPECT_EQ(*meetings.message, localizedText("meetings.audio.deleted", "fr"));

    meetings.message = std::nullopt;
    // This audio carries a deletion date well before the clock's time. Finding that date unchanged
    // shows that a second deletion does not stamp it again, although it reports success.
    ASSERT_TRUE(meetings.deleteAudio(gone));
    EXPECT_EQ(onDisk().meetings.at(1).audio, gone.audio) << "already deleted: as recorded";
    EXPECT_EQ(*meetings.message, localizedText("meetings.audio.deleted", "fr"));
}

TEST_F(MeetingsLibraryTest, AFailedWritePutsTheAudioBackAndKeepsTheOldFile)
{
    auto kept = sampleMeeting('A');
    kept.endedAt = kept.startedAt;
    kept.audio = MeetingAudioRetention::retained("A.wav", 4);
    storeLibrary({ kept }, { std::nullopt, true, std::nullopt });
    // The raw bytes are kept, so the later comparison would catch even a rewrite with equivalent
    // content.
    auto const before = files::readFile(store.fileURL());
    auto& meetings = library();
    // Loads the library while files can still be written, so the limit below affects the save
    // alone.
    ASSERT_TRUE(meetings.isAvailable());
    bool saved = true;
    {
        // The limit of 1 makes writing the library file fail. It ends with this block, so the
        // checks afterwards run without it.
        test::FileSizeLimit const diskFull(1);
        // Not keeping audio lets the kept file go at this write: it is staged, then put back.
        saved = meetings.saveRetentionPolicy({ std::nullopt, false, 7 });
    }
    EXPECT_FALSE(saved);
    EXPECT_TRUE(fs::exists(store.audioDirectory() / "A.wav"));
    // An abandoned staging folder would mean that putting the audio back was left half done.
    EXPECT_FALSE(fs::exists(store.stagedAudioDirectoryURL()));
    EXPECT_EQ(files::readFile(store.fileURL()), before);
    ASSERT_TRUE(*meetings.message);
    // Some message must be shown, but not the one for success. The exact text is left open because
    // it comes from the failed write.
    EXPECT_NE(*meetings.message, localizedText("meetings.retention.saved", "fr"));
    // The policy shown is again the one on disk, not the one whose save failed.
    EXPECT_EQ(meetings.retentionPolicy(), (MeetingRetentionPolicy { std::nullopt, true, std::nullopt }));
}

TEST_F(MeetingsLibraryTest, EveryWriteAppliesTheRetentionPolicy)
{
    auto old = sampleMeeting('A');
    old.endedAt = old.startedAt;
    auto recent = sampleMeeting('B');
    // One day before the clock, so this meeting outlives the policy, while the old one keeps the
    // sample's own date and does not.
    recent.startedAt = clock.now() - std::chrono::hours(24);
    recent.endedAt = recent.startedAt;
    storeLibrary({ old, recent }, { 30, false, 7 });
    auto& meetings = library();
    ASSERT_EQ(meetings.meetings().size(), 2u) << "reading changes nothing";
    // The rename concerns the recent meeting only. The old one disappears in the same write,
    // because retention is applied to the whole library whatever change caused the save.
    ASSERT_TRUE(meetings.renameSpeaker(recent, sampleUUID('B'), "Ana"));
    auto const left = onDisk().meetings;
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, recent.id);
    EXPECT_EQ(meetings.meetings().size(), 1u);
}

// The checks run in the order block, consent, transcript. The first row fails all three and the
// second fails the last two, so the reported reason proves which check comes first.
TEST_F(MeetingsLibraryTest, QuestionAvailabilityInBothOrders)
{
    auto& meetings = library();
    auto const untranscribed = sampleMeeting();
    auto const transcribed = withTranscript('A');
    struct Row {
        char const* name;
        bool consent;
        bool blocked;
        // The row refers to the meeting without copying it, so the meetings are named locals that
        // outlive the table.
        Meeting const& meeting;
        MeetingQuestionAvailability availability;
    };
    Row const rows[] = {
        { "blocked beats no consent and no transcript", false, true, untranscribed,
            MeetingQuestionAvailability::blockedByOrganization },
        { "no consent beats no transcript", false, false, untranscribed, MeetingQuestionAvailability::cloudRefused },
        { "no transcript", true, false, untranscribed, MeetingQuestionAvailability::noTranscript },
        { "ready", true, false, transcribed, MeetingQuestionAvailability::ready },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // Nothing tells the library about these changes. It has to read consent and policy again
        // on each call.
        model->engines().cloudTranscriptionConsent = row.consent;
        model->account().teamPolicy = blockingPolicy(row.blocked);
        EXPECT_EQ(meetings.questionAvailability(row.meeting), row.availability);
    }
    // Consent is still given from the last row and the meeting has a transcript, so the block is
    // the one reason left to refuse. answer() makes the check itself and does not rely on the page
    // having asked first.
    model->account().teamPolicy = blockingPolicy(true);
    auto const refused = failureOf(meetings.answer("Qui ?", transcribed));
    EXPECT_EQ(describe(refused), localizedText("meetings.question.blockedByOrganization", "fr"));
}

// The order here is block, consent, webhook, content. Each refused row also fails the later checks
// that its name says it beats.
TEST_F(MeetingsLibraryTest, SlackAvailabilityInBothOrders)
{
    auto& meetings = library();
    ASSERT_EQ(meetings.saveSlackWebhook(std::string("https://") + slackHost + slackPath), std::nullopt);
    auto bare = sampleMeeting();
    // Only the transcript is taken over. The action item, the summary and the decision are then
    // added to separate copies, so each is shown to be enough by itself.
    bare.segments = withTranscript('A').segments;
    auto oneItem = bare;
    oneItem.actionItems = withTranscript('A').actionItems;
    auto summarized = bare;
    summarized.summary = Summary { Summary::Origin::local, unixDate(0), "", {} };
    auto decided = bare;
    decided.decisions = { { sampleUUID('6'), "Oui.", std::nullopt, std::nullopt, {} } };
    struct Row {
        char const* name;
        bool consent;
        bool blocked;
        std::string webhook;
        Meeting const& meeting;
        MeetingSlackAvailability availability;
    };
    std::string const valid = std::string("https://") + slackHost + slackPath;
    Row const rows[] = {
        { "blocked beats the rest", false, true, "", bare, MeetingSlackAvailability::blockedByOrganization },
        { "no consent beats no webhook", false, false, "", bare, MeetingSlackAvailability::cloudRefused },
        { "no webhook beats nothing to send", true, false, "", bare, MeetingSlackAvailability::missingWebhook },
        { "another host is no webhook", true, false, "https://hooks.example.test/services/T/B/X", oneItem,
            MeetingSlackAvailability::missingWebhook },
        { "a transcript alone is nothing to send", true, false, valid, bare, MeetingSlackAvailability::nothingToSend },
        { "one action item", true, false, valid, oneItem, MeetingSlackAvailability::ready },
        { "a summary", true, false, valid, summarized, MeetingSlackAvailability::ready },
        { "a decision", true, false, valid, decided, MeetingSlackAvailability::ready },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        model->engines().cloudTranscriptionConsent = row.consent;
        model->account().teamPolicy = blockingPolicy(row.blocked);
        // Set directly and not through saveSlackWebhook, which would refuse the address on another
        // host. That way the availability check has to recognise the bad address itself.
        meetings.slackWebhook = row.webhook;
        EXPECT_EQ(meetings.slackAvailability(row.meeting), row.availability);
    }
    // Consent is given, the block is lifted and there is an item to send, so the refusal can only
    // come from the empty webhook.
    model->engines().cloudTranscriptionConsent = true;
    model->account().teamPolicy = TeamPolicy {};
    meetings.slackWebhook = "";
    auto const refused = failureOf(meetings.sendToSlack(oneItem));
    EXPECT_EQ(describe(refused), localizedText("meetings.slack.missingWebhook", "fr"));
    EXPECT_TRUE(slackPosts().empty());
}

TEST_F(MeetingsLibraryTest, SavingTheWebhook)
{
    auto& meetings = library();
    std::string const valid = std::string("https://") + slackHost + slackPath;
    // Surrounding spaces, tabs and line breaks are dropped before the address is stored. An empty
    // optional means success, while a failure is returned as the text to show.
    EXPECT_EQ(meetings.saveSlackWebhook(" \n" + valid + "\t "), std::nullopt);
    EXPECT_EQ(*meetings.slackWebhook, valid);
    EXPECT_EQ(keychain.queryKeychainValue(KeychainItems::slackWebhookAccount), valid);
    EXPECT_EQ(*meetings.message, localizedText("meetings.slack.saved", "fr"));

    EXPECT_EQ(meetings.saveSlackWebhook("https://hooks.example.test/services/T/B/X"),
        localizedText("meetings.slack.invalidURL", "fr"));
    EXPECT_EQ(*meetings.slackWebhook, valid) << "the previous address stays";
    EXPECT_EQ(keychain.queryKeychainValue(KeychainItems::slackWebhookAccount), valid);

    // A blank entry is a request to clear: the keychain item is removed, not overwritten with an
    // empty string.
    EXPECT_EQ(meetings.saveSlackWebhook("  "), std::nullopt);
    EXPECT_EQ(*meetings.slackWebhook, "");
    EXPECT_FALSE(keychain.queryKeychainValue(KeychainItems::slackWebhookAccount));
    EXPECT_EQ(*meetings.message, localizedText("meetings.slack.cleared", "fr"));
}

TEST_F(MeetingsLibraryTest, AWebhookThatCannotBeDeletedIsNotReportedAsCleared)
{
    auto const failing = std::make_shared<keychain::FailingKeychainBackend>();
    KeychainItems failingKeychain { failing };
    std::string const valid = std::string("https://") + slackHost + slackPath;
    // Stored before the backend is told to fail, so there is an address to lose when the removal
    // goes wrong.
    failingKeychain.saveKeychainValue(valid, KeychainItems::slackWebhookAccount);
    auto const hardware = std::make_shared<audio::InMemoryAudioHardware>();
    // Built by hand because library() would attach the fixture's own keychain, and this test needs
    // the one that can fail.
    model = std::make_unique<LumoraModel>(
        LumoraModel::Services { defaults, executor, [] { return false; },
            { hardware, hardware, [] { return nullptr; }, std::make_shared<speech::ScriptedSpeechFramework>() } },
        nullptr, std::make_shared<MeetingStore>(store), LocalUsageStore(defaults), nullptr);
    model->account().attachAccountServices(std::make_shared<AccountServices>(
        AccountServices { bundle, failingKeychain, *http, pool, [](std::string const&) { return false; }, nullptr }));
    auto& meetings = model->meetingsLibrary();
    ASSERT_EQ(*meetings.slackWebhook, valid);

    // Only removal fails, so the address can still be read and the check on the stored item below
    // remains meaningful.
    failing->failing(keychain::FailingKeychainBackend::Operation::remove, -25293);
    auto const failure = meetings.saveSlackWebhook("");
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, localizedText("keychain.error.operationFailed", "fr"));
    // The address in memory must stay in step with the keychain: showing it as cleared would
    // mislead the user while the item is still stored.
    EXPECT_EQ(*meetings.slackWebhook, valid);
    EXPECT_NE(*meetings.message, localizedText("meetings.slack.cleared", "fr"));
    EXPECT_TRUE(failing->item(KeychainItems::service, KeychainItems::slackWebhookAccount)) << "the secret stays";
    // The keychain is a local of this test and ends before the fixture does, so the model built
    // over it is released first.
    model.reset();
}

TEST_F(MeetingsLibraryTest, AStoredWebhookThatIsNotUtf8ReadsAsNone)
{
    // The host is the right one, so the byte 0xFF, which cannot occur in UTF-8, is what makes the
    // value unusable. It is stored before library() so that the model finds it.
    keychain.saveKeychainValue("https://hooks.slack.com/\xff", KeychainItems::slackWebhookAccount);
    EXPECT_EQ(*library().slackWebhook, "");
}

TEST_F(MeetingsLibraryTest, TheCalendarSwitch)
{
    auto& meetings = library();
    // The event began five minutes ago and ends in twenty-five, so it is in progress at
    // clock.now() throughout the test.
    calendarStore->addEvent({ "E1", "Revue budget", clock.now() - std::chrono::minutes(5),
        clock.now() + std::chrono::minutes(25), false, calendar::EventParticipant { "Ana" }, std::nullopt });
    calendarStore->setRequestAnswer(false);
    // Switching on only starts the permission request. The switch, the stored default and the
    // message settle when the task ends, hence the wait below.
    meetings.setCalendarEnabled(true);
    EXPECT_FALSE(*meetings.calendarMessage) << "nothing changes before the answer";
    syncWait(executor, meetings.tasksIdle());
    EXPECT_FALSE(*meetings.calendarEnabled);
    EXPECT_EQ(defaults.boolForKey(MeetingsLibrary::calendarDefaultsKey), false);
    EXPECT_EQ(*meetings.calendarMessage, localizedText("meetings.calendar.denied", "fr"));

    // Access is granted in the system's calendar while the switch is still off, so the empty
    // answer below is due to the switch alone.
    calendarStore->setAuthorizationStatus(calendar::AuthorizationStatus::fullAccess);
    EXPECT_FALSE(meetings.currentCalendarEvent(clock.now())) << "none while the switch is off";

    calendarStore->setRequestAnswer(true);
    meetings.setCalendarEnabled(true);
    syncWait(executor, meetings.tasksIdle());
    EXPECT_TRUE(*meetings.calendarEnabled);
    EXPECT_EQ(defaults.boolForKey(MeetingsLibrary::calendarDefaultsKey), true);
    EXPECT_EQ(*meetings.calendarMessage, localizedText("meetings.calendar.granted", "fr"));
    auto const suggestion = meetings.currentCalendarEvent(clock.now());
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(suggestion->title, "Revue budget");
    EXPECT_EQ(suggestion->attendeeNames, std::vector<std::string> { "Ana" });

    // Gives the list some content, so that switching off can be seen to empty it.
    meetings.setSpeakerNameSuggestions({ "Ana" });
    // Switching off needs no permission and takes effect at once, so no wait follows.
    meetings.setCalendarEnabled(false);
    EXPECT_FALSE(*meetings.calendarEnabled);
    EXPECT_TRUE(meetings.speakerNameSuggestions->empty());
    EXPECT_FALSE(*meetings.calendarMessage);
    EXPECT_FALSE(meetings.currentCalendarEvent(clock.now()));
}

TEST_F(MeetingsLibraryTest, WithoutACalendarTheSwitchSaysSo)
{
    // Stored before the model is built, as if the switch had been on in an earlier run.
    defaults.set(MeetingsLibrary::calendarDefaultsKey, true);
    auto const hardware = std::make_shared<audio::InMemoryAudioHardware>();
    // Built by hand because library() would set a calendar source. No account services are
    // attached either, as the switch does not need them.
    model = std::make_unique<LumoraModel>(
        LumoraModel::Services { defaults, executor, [] { return false; },
            { hardware, hardware, [] { return nullptr; }, std::make_shared<speech::ScriptedSpeechFramework>() } },
        nullptr, std::make_shared<MeetingStore>(store), LocalUsageStore(defaults), nullptr);
    auto& meetings = model->meetingsLibrary();
    EXPECT_FALSE(*meetings.calendarEnabled) << "the stored switch needs a calendar";
    meetings.setCalendarEnabled(true);
    // With no calendar to ask there is no request to wait for, so the message is there as soon as
    // the call returns.
    EXPECT_EQ(*meetings.calendarMessage, localizedText("meetings.calendar.unavailable", "fr"));
    EXPECT_FALSE(*meetings.calendarEnabled);
}

// The list is read once to fill the cache and the file is then replaced underneath it. The new
// meeting can appear only if the stop emptied the cache.
TEST_F(MeetingsLibraryTest, StoppingEmptiesTheCacheEvenWhenTheStopFails)
{
    auto& meetings = library();
    ASSERT_TRUE(meetings.meetings().empty());
    storeLibrary({ sampleMeeting('A') });
    EXPECT_TRUE(meetings.meetings().empty()) << "cached";
    int changes = 0;
    // A page redraws on this signal, so emptying the cache without it would leave the old list on
    // screen.
    auto const watched = meetings.objectChanged().connect([&changes] { ++changes; });
    meetings.stopCapture(); // nothing is being recorded: the recorder refuses the stop
    syncWait(executor, meetings.tasksIdle());
    EXPECT_GE(changes, 1);
    EXPECT_EQ(meetings.meetings().size(), 1u);
    EXPECT_TRUE(meetings.recorder()->lastError->has_value());
}

TEST_F(MeetingsLibraryTest, AWithdrawnConsentOrANewBlockStopsTheNextSend)
{
    signIn();
    auto const meeting = withTranscript('A');
    storeLibrary({ meeting });
    auto& meetings = library();
    ASSERT_EQ(meetings.saveSlackWebhook(std::string("https://") + slackHost + slackPath), std::nullopt);
    // This first send succeeds, which shows that the session, webhook and content are in order.
    // The refusals that follow can then be put down to consent or policy.
    EXPECT_FALSE(failureOf(meetings.sendToSlack(meeting)));
    EXPECT_EQ(slackPosts().size(), 1u);

    model->engines().cloudTranscriptionConsent = false;
    EXPECT_EQ(meetings.questionAvailability(meeting), MeetingQuestionAvailability::cloudRefused);
    EXPECT_EQ(meetings.slackAvailability(meeting), MeetingSlackAvailability::cloudRefused);
    EXPECT_EQ(describe(failureOf(meetings.sendToSlack(meeting))), localizedText("meetings.slack.cloudRefused", "fr"));
    EXPECT_EQ(
        describe(failureOf(meetings.answer("Qui ?", meeting))), localizedText("meetings.question.cloudRefused", "fr"));

    // Consent is given back, so the block is the one obstacle left and its own text must appear.
    model->engines().cloudTranscriptionConsent = true;
    model->account().teamPolicy = blockingPolicy(true);
    EXPECT_EQ(describe(failureOf(meetings.sendToSlack(meeting))),
        localizedText("meetings.slack.blockedByOrganization", "fr"));
    // The count still stands at one from the first send: the refusals happen before any request is
    // made, not after an answer.
    EXPECT_EQ(slackPosts().size(), 1u) << "nothing more left the device";
    EXPECT_EQ(answerRequests(), 0u);
}

// Every log line, to show that no address or token reaches the log.
struct MeetingLogLines final : LogSink {
    // Guards lines, since log entries may also come from the pool's threads.
    std::mutex mutex;
    std::vector<std::string> lines;
    void write(LogEntry const& entry) override
    {
        std::lock_guard lock(mutex);
        // Makes a string of its own, so the line stays valid after the entry is gone.
        lines.emplace_back(entry.message);
    }
};

// Follows one meeting through rename, audio deletion, question and report, then through refusal
// and server errors, and finally searches the collected log for the token and the webhook's path.
TEST_F(MeetingsLibraryTest, AStoredMeetingIsRenamedQuestionedAndReportedUntilConsentIsWithdrawn)
{
    auto const logged = std::make_shared<MeetingLogLines>();
    // Installed before signing in and before the model is built, so the search at the end also
    // covers those steps.
    ScopedLogSink const scoped(logged);
    signIn();
    // The padding around the answer is deliberate: the text handed back below has lost its leading
    // space and line break.
    backend.setMeetingAnswer(" Zoé envoie le devis.\n");
    auto meeting = withTranscript('A');
    meeting.audio = MeetingAudioRetention::retained("A.wav", 4);
    storeLibrary({ meeting }, { std::nullopt, true, std::nullopt });
    auto& meetings = library();
    std::string const webhook = std::string("https://") + slackHost + slackPath;
    ASSERT_EQ(meetings.saveSlackWebhook(webhook), std::nullopt);

    ASSERT_TRUE(meetings.renameSpeaker(meetings.meetings().at(0), sampleUUID('C'), "  Zoé Martin "));
    ASSERT_TRUE(meetings.deleteAudio(meetings.meetings().at(0)));
    // Taken after both writes, so this copy carries the new name and the deletion. It is the copy
    // handed to the question and the report.
    auto const stored = meetings.meetings().at(0);
    EXPECT_EQ(stored.participants.at(1).displayName, "Zoé Martin");
    EXPECT_EQ(stored.audio.state(), MeetingAudioRetention::State::deletedByUser);
    EXPECT_FALSE(fs::exists(store.audioDirectory() / "A.wav"));

    EXPECT_EQ(syncWait(executor, meetings.answer("Qui envoie le devis ?", stored)), "Zoé envoie le devis.");
    auto const asked = backend.requests();
    auto const question = std::find_if(asked.begin(), asked.end(),
        [](test::RecordedRequest const& request) { return request.path == "/api/meeting-answer"; });
    ASSERT_NE(question, asked.end());
    // The segment holds only participant C's identifier. The transcript sent must turn it into the
    // trimmed new name, followed by a space and a colon.
    EXPECT_EQ(nlohmann::json::parse(question->body)["transcript"], "Zoé Martin : On valide le budget.");

    syncWait(executor, meetings.sendToSlack(stored));
    EXPECT_EQ(*meetings.message, localizedText("meetings.slack.sent", "fr"));
    ASSERT_EQ(slackPosts().size(), 1u);
    auto const report = nlohmann::json::parse(slackPosts()[0].body)["text"].get<std::string>();
    // The action item's owner is also stored as an identifier, so the name in the report shows
    // that the rename reached it.
    EXPECT_NE(report.find("\u2022 Envoyer le devis \u2014 Zoé Martin"), std::string::npos) << report;

    model->engines().cloudTranscriptionConsent = false;
    EXPECT_EQ(describe(failureOf(meetings.sendToSlack(stored))), localizedText("meetings.slack.cloudRefused", "fr"));
    EXPECT_EQ(slackPosts().size(), 1u);

    // The peer reads these two values on the next request, so the same webhook now answers with an
    // error.
    slackStatus = 404;
    slackBody = "no_service\n";
    model->engines().cloudTranscriptionConsent = true;
    // Failures come back to the main actor too: the wait below drives only the main actor.
    backend.respondWith("/api/meeting-answer", 500, R"({"error":"Le modèle est saturé."})");
    // The backend's own error text is passed on to the user as it stands, without a status code or
    // a general message.
    EXPECT_EQ(describe(failureOf(meetings.answer("Et ensuite ?", stored))), "Le modèle est saturé.");
    auto const refused = failureOf(meetings.sendToSlack(stored));
    // The peer's body ended with a line break, and the error carries it without one.
    EXPECT_EQ(describe(refused), MeetingSlackError::requestFailed(404, "no_service").what());
    // The sink is still installed at this point, so the lock keeps a late log entry from changing
    // the list during the search.
    std::lock_guard lock(logged->mutex);
    for (auto const& line : logged->lines) {
        for (auto const* secret : { "access-meetings-secret", slackPath }) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

// The meetings page over this model: the detail's question reaches the backend and its report the Slack peer.
TEST_F(MeetingsLibraryTest, TheDetailAsksTheBackendAndSendsTheReportToTheSlackPeer)
{
    signIn();
    storeLibrary({ withTranscript('A') });
    auto& meetings = library();
    ASSERT_EQ(meetings.saveSlackWebhook(std::string("https://") + slackHost + slackPath), std::nullopt);
    backend.respondWith("/api/meeting-answer", 200, R"({"answer":"Le budget est validé."})");
    // The deleter does nothing because the fixture's unique_ptr still owns the model. This pointer
    // and the graph are locals, so they end before the fixture destroys the model.
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::ViewGraph graph { ui::View(ProductPages::Meetings {}).environmentObject(shared) };
    ui::Inspector ui { graph, { 1100, 4000 } };

    // The question field belongs to this tab, so the tab is selected before the field is looked
    // up.
    ui.byId("meeting-tabs").select("question");
    ui.byId("meeting-question-field").type("Qu’a-t-on décidé ?");
    ui.byId("meeting-question-ask").press();
    // Pressing the button only starts the request. Waiting for the library's tasks lets the answer
    // arrive and the page take it in before the checks.
    syncWait(executor, meetings.tasksIdle());
    EXPECT_EQ(answerRequests(), 1u);
    EXPECT_TRUE(ui.hasText("Le budget est validé."));

    ui.byId("meeting-tabs").select("summary");
    ui.byId("meeting-slack-send").press();
    syncWait(executor, meetings.tasksIdle());
    auto const posts = slackPosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_NE(posts[0].body.find("Envoyer le devis"), std::string::npos) << posts[0].body;
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.id == "meeting-slack-sent"; }));

    // A second send that fails must replace the earlier success mark, so the page does not show
    // both outcomes at once.
    slackStatus = 500;
    ui.byId("meeting-slack-send").press();
    syncWait(executor, meetings.tasksIdle());
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.id == "meeting-slack-failure"; }));
    EXPECT_FALSE(ui.exists([](ui::Node const& n) { return n.id == "meeting-slack-sent"; }));
}

} // namespace
} // namespace lumora
