#include "meetings/MeetingEncodingError.hpp"
#include "meetings/MeetingStore.hpp"
#include "meetings/MeetingStoreError.hpp"

#include "platform/files/FileError.hpp"
#include "platform/json/JsonDocument.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <map>

#include "MeetingFixtures.hpp"

namespace lumora::test {
namespace {

namespace fs = std::filesystem;
using json::Json;

std::string readText(fs::path const& path)
{
    std::ifstream stream(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(stream), {} };
}

void writeText(fs::path const& path, std::string const& text) { std::ofstream(path, std::ios::binary) << text; }

// Every file under `folder` with its content, links as "-> target".
std::map<std::string, std::string> snapshot(fs::path const& folder)
{
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        auto const relative = fs::relative(it->path(), folder).string();
        if (it->is_symlink()) {
            files[relative] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            files[relative] = readText(it->path());
        } else {
            files[relative] = "<folder>";
        }
    }
    return files;
}

Json validDocument()
{
    auto meeting = sampleMeeting();
    meeting.audio = MeetingAudioRetention::retained("A.wav", 44);
    return json::parseJson(MeetingStore::encodeLibrary({ meeting }, LoadedMeetingLibrary::defaultRetentionPolicy()));
}

// A copy of the valid document with one change applied to its first meeting.
std::string damagedMeeting(std::function<void(Json&)> const& change)
{
    auto document = validDocument();
    change(document["meetings"][0]);
    return document.dump();
}

TEST(MeetingLibraryFileTest, DamagedDocumentsGiveTheirErrorAndTouchNoFile)
{
    using Kind = MeetingStoreError::Kind;
    struct Row {
        char const* name;
        std::string bytes;
        Kind kind;
    };
    Row const rows[] = {
        { "zero bytes", "", Kind::corrupted },
        { "not JSON", "{\"version\": 1", Kind::corrupted },
        { "an array", "[1]", Kind::corrupted },
        { "no version", "{\"meetings\": []}", Kind::corrupted },
        { "version as text", "{\"version\": \"1\"}", Kind::corrupted },
        { "version 1.0", "{\"version\": 1.0}", Kind::corrupted },
        { "version past any integer", "{\"version\": 18446744073709551615}", Kind::corrupted },
        { "version 2", "{\"version\": 2, \"meetings\": \"anything\"}", Kind::unsupportedVersion },
        { "version 0", "{\"version\": 0}", Kind::unsupportedVersion },
        { "meeting without consent", damagedMeeting([](Json& m) { m.erase("consent"); }), Kind::consentMissing },
        { "meeting with a null consent", damagedMeeting([](Json& m) { m["consent"] = nullptr; }),
            Kind::consentMissing },
        { "consent without basis", damagedMeeting([](Json& m) { m["consent"].erase("basis"); }), Kind::corrupted },
        { "unknown audio state", damagedMeeting([](Json& m) { m["audio"]["state"] = "archived"; }), Kind::corrupted },
        { "file name with a slash", damagedMeeting([](Json& m) { m["audio"]["fileName"] = "x/A.wav"; }),
            Kind::corrupted },
        { "file name with a backslash", damagedMeeting([](Json& m) { m["audio"]["fileName"] = "x\\A.wav"; }),
            Kind::corrupted },
        { "file name ..", damagedMeeting([](Json& m) { m["audio"]["fileName"] = ".."; }), Kind::corrupted },
        { "file name with NUL", damagedMeeting([](Json& m) { m["audio"]["fileName"] = std::string("A\0.wav", 6); }),
            Kind::corrupted },
        { "fractional date", damagedMeeting([](Json& m) { m["createdAt"] = "2023-11-14T22:13:20.250Z"; }),
            Kind::corrupted },
        { "bad identifier", damagedMeeting([](Json& m) { m["id"] = "not-a-uuid"; }), Kind::corrupted },
        { "wrong type", damagedMeeting([](Json& m) { m["participants"] = "Zoé"; }), Kind::corrupted },
        { "seconds past any double",
            [] {
                auto bytes = damagedMeeting([](Json& m) {
                    m["segments"] = Json::array({ Json { { "id", "55555555-1111-4111-8111-111111111111" },
                        { "startSeconds", 0.25 }, { "endSeconds", 1 }, { "text", "x" } } });
                });
                return bytes.replace(bytes.find("0.25"), 4, "1e400");
            }(),
            Kind::corrupted },
        { "policy of the wrong type", "{\"version\": 1, \"retentionPolicy\": {\"keepAudio\": 1}}", Kind::corrupted },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        TemporaryFolder folder;
        MeetingStore const store(folder.path());
        fs::create_directories(store.stagedAudioDirectoryURL());
        writeText(store.fileURL(), row.bytes);
        writeText(store.audioDirectory() / "A.wav", "kept");
        writeText(store.audioDirectory() / "orphan.wav", "orphan");
        writeText(store.stagedAudioDirectoryURL() / "A.wav", "staged");
        auto const before = snapshot(folder.path());

        std::function<void()> const operations[] = {
            [&] { (void)store.readLibrary(); },
            [&] { store.recoverStagedAudio(); },
            [&] { store.purgeOrphanAudio(); },
        };
        for (auto const& operation : operations) {
            try {
                operation();
                ADD_FAILURE() << "read";
            } catch (MeetingStoreError const& error) {
                EXPECT_EQ(error.kind(), row.kind);
            }
        }
        EXPECT_EQ(snapshot(folder.path()), before);
    }
}

TEST(MeetingLibraryFileTest, ErrorTexts)
{
    auto const newer = MeetingStoreError::unsupportedVersion(2);
    EXPECT_STREQ(
        newer.what(), "Ce fichier de réunions est en version 2 ; cette version de Orvalin lit les versions 1 à 1.");
    EXPECT_EQ(newer.foundVersion(), 2);
    EXPECT_STREQ(MeetingStoreError::corrupted().what(), "Les réunions locales Orvalin sont illisibles.");
    EXPECT_STREQ(MeetingStoreError::consentMissing().what(),
        "Ce fichier contient une réunion sans trace de consentement : Orvalin refuse de la charger.");
}

TEST(MeetingLibraryFileTest, FailuresAreToldInFrench)
{
    struct Row {
        char const* name;
        std::exception_ptr error;
        std::string text;
    };
    Row const rows[] = {
        { "store error", std::make_exception_ptr(MeetingStoreError::corrupted()),
            "Les réunions locales Orvalin sont illisibles." },
        { "folder check",
            std::make_exception_ptr(
                files::FileError(files::FileError::Kind::invalidPath, "check", "/x/MeetingAudio", 0)),
            "nom de fichier ou de dossier invalide (« MeetingAudio »)." },
        { "place taken",
            std::make_exception_ptr(
                files::FileError(files::FileError::Kind::alreadyExists, "move", "/x/A.wav", EEXIST)),
            "un fichier existe déjà à cet emplacement (« A.wav »)." },
        { "anything else", std::make_exception_ptr(std::runtime_error("boom")), "erreur inattendue." },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            std::rethrow_exception(row.error);
        } catch (std::exception const& error) {
            EXPECT_EQ(describeMeetingStoreFailure(error), row.text);
        }
    }
}

TEST(MeetingLibraryFileTest, MissingKeysFallBackInOrder)
{
    struct Row {
        char const* name;
        char const* bytes;
        std::vector<std::string> fallbacks;
        MeetingRetentionPolicy policy;
    };
    Row const rows[] = {
        { "version alone", "{\"version\":1}", { "meetings", "retentionPolicy" },
            LoadedMeetingLibrary::defaultRetentionPolicy() },
        { "null keys", "{\"version\":1,\"meetings\":null,\"retentionPolicy\":null}", { "meetings", "retentionPolicy" },
            LoadedMeetingLibrary::defaultRetentionPolicy() },
        { "empty policy", "{\"version\":1,\"meetings\":[],\"retentionPolicy\":{}}", {}, MeetingRetentionPolicy {} },
        { "meetings alone", "{\"version\":1,\"meetings\":[]}", { "retentionPolicy" },
            LoadedMeetingLibrary::defaultRetentionPolicy() },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto const library = MeetingStore::decodeLibrary(row.bytes);
        EXPECT_EQ(library.version, 1);
        EXPECT_TRUE(library.meetings.empty());
        EXPECT_EQ(library.appliedFallbacks, row.fallbacks);
        EXPECT_EQ(library.retentionPolicy, row.policy);
    }
    EXPECT_NE(MeetingRetentionPolicy {}, LoadedMeetingLibrary::defaultRetentionPolicy()) << "7 days of audio";
}

TEST(MeetingLibraryFileTest, OutputIsCompactSortedAndReadsBackEqual)
{
    auto meeting = sampleMeeting();
    meeting.title = "Budget 2024/2025";
    meeting.endedAt = unixDate(1'700'003'600);
    meeting.language = "fr-FR";
    meeting.summary = Summary { Summary::Origin::manual, unixDate(1'700'004'000), "Vue d'ensemble", { "un", "deux" } };
    meeting.segments = { { sampleUUID('5'), sampleUUID('B'), 0.25, 3.5, "Bonjour à tous", 0.875 } };
    meeting.decisions = { { sampleUUID('6'), "On signe", sampleUUID('C'), 12.5, { sampleUUID('5') } } };
    meeting.actionItems = { { sampleUUID('7'), "Envoyer", std::nullopt, unixDate(1'700'100'000), false, {} } };
    MeetingRetentionPolicy const policy { 30, true, std::nullopt };
    auto kept = sampleMeeting('8');
    kept.audio = MeetingAudioRetention::retained("8.wav", 320'044, unixDate(1'702'592'000));
    kept.actionItems = { { sampleUUID('9'), "Relire", sampleUUID('B'), std::nullopt, true, { sampleUUID('5') } } };
    kept.segments = { { sampleUUID('4'), std::nullopt, 2.0, 1e21, "", std::nullopt } };
    auto deleted = sampleMeeting('D');
    deleted.audio = MeetingAudioRetention::deletedByUser(unixDate(1'700'000'500));

    auto const bytes = MeetingStore::encodeLibrary({ meeting, kept, deleted }, policy);
    EXPECT_EQ(bytes, json::parseJson(bytes).dump()) << "compact with sorted keys at every level";
    EXPECT_TRUE(bytes.starts_with(
        "{\"meetings\":[{\"actionItems\":[{\"dueDate\":\"2023-11-16T02:00:00Z\",\"id\":\"77777777-1111-4111-8111-"
        "111111111111\",\"isDone\":false,\"sourceSegmentIDs\":[],\"text\":\"Envoyer\"}],\"audio\":{\"state\":"
        "\"neverRetained\"},\"consent\""))
        << bytes;
    EXPECT_NE(bytes.find("\"Budget 2024/2025\""), std::string::npos) << "slashes unescaped";
    EXPECT_TRUE(bytes.ends_with(",\"retentionPolicy\":{\"keepAudio\":true,\"transcriptRetentionDays\":30},"
                                "\"version\":1}"));

    auto const library = MeetingStore::decodeLibrary(bytes);
    EXPECT_EQ(library.meetings, (std::vector { meeting, kept, deleted }));
    MeetingRetentionPolicy const bothLimits { 30, true, 7 };
    auto const policyBytes = MeetingStore::encodeLibrary({}, bothLimits);
    EXPECT_EQ(policyBytes, json::parseJson(policyBytes).dump());
    EXPECT_EQ(MeetingStore::decodeLibrary(policyBytes).retentionPolicy, bothLimits);
    EXPECT_EQ(library.retentionPolicy, policy);
    EXPECT_TRUE(library.appliedFallbacks.empty());
}

TEST(MeetingLibraryFileTest, TextsAreEscapedAsTheJsonDumpDoes)
{
    struct Row {
        char const* name;
        std::string text;
    };
    Row const rows[] = {
        { "plain", "Réunion d'équipe 🙂" },
        { "quote and backslash", "dit « \"oui\" » \\ fin" },
        { "line breaks and tab", "un\ndeux\r\ttrois" },
        { "control characters",
            std::string("a\x01"
                        "b\x1f"
                        "\x7f\b\f\0z",
                9) },
        { "ill-formed UTF-8", "caf\xC3 \xFF\xFE fin \xE2\x82" },
        { "empty", "" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto meeting = sampleMeeting();
        meeting.title = row.text;
        auto const bytes = MeetingStore::encodeLibrary({ meeting }, {});
        auto const title = json::serializeJson(Json(row.text));
        EXPECT_NE(bytes.find(",\"title\":" + title + ","), std::string::npos) << bytes;
    }
}

TEST(MeetingLibraryFileTest, ANumberThatIsNotFiniteIsNotWritten)
{
    TemporaryFolder folder;
    MeetingStore const store(folder.path());
    auto meeting = sampleMeeting();
    meeting.segments = { { sampleUUID('5'), std::nullopt, 0, std::numeric_limits<double>::infinity(), "x", {} } };
    EXPECT_THROW(store.writeLibrary({ meeting }, {}, unixDate(1'700'000'000)), MeetingEncodingError);
    EXPECT_FALSE(fs::exists(store.fileURL()));
}

TEST(MeetingLibraryFileTest, ReadingWithoutADocumentGivesNothing)
{
    TemporaryFolder folder;
    MeetingStore const store(folder.path());
    EXPECT_EQ(store.readLibrary(), std::nullopt);
    fs::create_symlink(folder.path() / "elsewhere.json", store.fileURL());
    EXPECT_THROW((void)store.readLibrary(), MeetingStoreError) << "a link to nothing is unreadable, not absent";
}

TEST(MeetingLibraryFileTest, AnAudioFolderThatIsNotARealFolderStopsEveryOperation)
{
    struct Row {
        char const* name;
        std::function<void(MeetingStore const&, fs::path const& outside)> make;
    };
    Row const rows[] = {
        { "link to a folder elsewhere",
            [](auto const& store, auto const& outside) {
                fs::create_directory_symlink(outside, store.audioDirectory());
            } },
        { "plain file", [](auto const& store, auto const&) { writeText(store.audioDirectory(), "not a folder"); } },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        TemporaryFolder folder;
        TemporaryFolder outside;
        MeetingStore const store(folder.path());
        fs::create_directories(outside.path() / ".staged");
        fs::create_directories(outside.path() / ".transcription");
        writeText(outside.path() / "A.wav", "audio");
        writeText(outside.path() / ".staged" / "B.wav", "staged");
        row.make(store, outside.path());
        auto const before = snapshot(folder.path());
        auto const outsideBefore = snapshot(outside.path());

        std::function<void()> const operations[] = {
            [&] { store.prepareAudioDirectory(); },
            [&] { store.prepareTranscriptionArtifactsDirectory(); },
            [&] { store.purgeOrphanAudio(); },
            [&] { store.recoverStagedAudio(); },
            [&] { store.removeTranscriptionArtifacts(); },
            [&] { (void)store.stageAudioFiles({ "A.wav" }); },
            [&] { store.deleteAudioFiles({ "A.wav" }); },
            [&] { store.writeLibrary({}, {}, unixDate(1'700'000'000)); },
        };
        for (auto const& operation : operations) {
            try {
                operation();
                ADD_FAILURE() << "passed";
            } catch (files::FileError const& error) {
                EXPECT_EQ(error.kind(), files::FileError::Kind::invalidPath);
            }
        }
        EXPECT_EQ(snapshot(folder.path()), before);
        EXPECT_EQ(snapshot(outside.path()), outsideBefore);
    }
}

} // namespace
} // namespace lumora::test
