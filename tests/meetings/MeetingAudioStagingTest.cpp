/*
 * Checks how MeetingStore keeps the library document and the audio files in step when a write
 * makes audio expire or drops a meeting. Such a write moves the files to a staging folder,
 * replaces the document, and then deletes the staged files; if the replacement fails, they are
 * moved back. After a crash, recoverStagedAudio lets the document decide: a file it still names
 * returns to the audio folder, and another is deleted. The tests stop this sequence at different
 * steps, and also cover the retention limits, the purge of orphans and deletions by the user.
 */
#include "meetings/MeetingCaptureMachine.hpp"
#include "meetings/MeetingStore.hpp"
#include "meetings/MeetingStoreError.hpp"

#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"
#include "support/CrashDuringWrite.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "MeetingFixtures.hpp"

namespace lumora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fixed time passed to the store, so day limits can be tested to the second without reading the
// clock.
Date const now = unixDate(1'800'000'000);
// The fields are the days a meeting is kept, whether audio is kept at all, and the days audio is
// kept. An empty day count means no limit.
MeetingRetentionPolicy const keepsAudioForever { std::nullopt, true, std::nullopt };
// The 7 days do not delay anything here: with audio not kept, even the audio of a meeting that
// ended at this moment expires.
MeetingRetentionPolicy const keepsNoAudio { std::nullopt, false, 7 };

void writeFile(fs::path const& path, std::string const& text) { std::ofstream(path, std::ios::binary) << text; }

// A finished meeting whose audio is kept under `fileName`, ended at `endedAt`.
Meeting meetingWithAudio(char digit, std::string const& fileName, Date endedAt = unixDate(1'700'000'000))
{
    auto meeting = sampleMeeting(digit);
    meeting.endedAt = endedAt;
    // The 44 bytes are only recorded. The files that storeLibrary writes have four, and
    // markMissingAudio still takes them as present.
    meeting.audio = MeetingAudioRetention::retained(fileName, 44);
    return meeting;
}

class MeetingAudioStagingTest : public ::testing::Test {
protected:
    // Declared before the store, which takes its path while being constructed.
    TemporaryFolder folder;
    MeetingStore store { folder.path() };

    // The document holds these meetings (with their audio files) under `policy`.
    void storeLibrary(std::vector<Meeting> const& meetings, MeetingRetentionPolicy const& policy = keepsAudioForever)
    {
        // Builds the state on disk without writeLibrary, so no retention rule is applied and a
        // test can store meetings that are already due.
        fs::create_directories(store.audioDirectory());
        for (auto const& meeting : meetings) {
            // Meetings without retained audio get no file.
            if (auto const* file = meeting.audio.retainedFile()) {
                writeFile(store.audioDirectory() / file->fileName, "RIFF");
            }
        }
        files::atomicWrite(store.fileURL(), MeetingStore::encodeLibrary(meetings, policy));
    }

    // Throws when there is no document, so a test cannot go on with an empty library by mistake.
    LoadedMeetingLibrary reload() const { return store.readLibrary().value(); }
    bool inAudio(std::string const& name) const { return fs::exists(store.audioDirectory() / name); }
    bool stagingExists() const { return fs::exists(store.stagedAudioDirectoryURL()); }
};

TEST_F(MeetingAudioStagingTest, ACrashAfterStagingPutsTheFilesBackAtTheNextRepair)
{
    storeLibrary({ meetingWithAudio('A', "A.wav") });
    auto const loaded = reload();
    // The policy keeps no audio, so the write stages A.wav first and is then cut off before the
    // new document is in place.
    crashDuringWrite([&] { store.writeLibrary(loaded.meetings, keepsNoAudio, now); });
    ASSERT_TRUE(fs::exists(store.stagedAudioDirectoryURL() / "A.wav")) << "the crash came after the staging";
    ASSERT_EQ(reload(), loaded) << "the old document is in place";

    // The old document still names A.wav, so the file goes back and the emptied staging folder is
    // removed.
    store.recoverStagedAudio();
    EXPECT_TRUE(inAudio("A.wav"));
    EXPECT_FALSE(stagingExists());
}

TEST_F(MeetingAudioStagingTest, ACrashAfterTheReplacementDeletesTheFilesAtTheNextRepair)
{
    storeLibrary({ meetingWithAudio('A', "A.wav"), meetingWithAudio('B', "B.wav") });
    // The write's own steps, stopped before the discard.
    auto const staged = store.stageAudioFiles({ "A.wav" });
    // The new document holds only meeting B, so nothing names the staged A.wav any more and the
    // repair has to delete it.
    auto second = reload().meetings[1];
    files::atomicWrite(store.fileURL(), MeetingStore::encodeLibrary({ second }, keepsAudioForever));

    store.recoverStagedAudio();
    EXPECT_FALSE(inAudio("A.wav"));
    EXPECT_TRUE(inAudio("B.wav"));
    EXPECT_FALSE(stagingExists());
}

TEST_F(MeetingAudioStagingTest, AFailedReplacementPutsTheAudioBack)
{
    fs::create_directories(store.audioDirectory());
    writeFile(store.audioDirectory() / "A.wav", "RIFF");
    // The document is a link whose target folder does not exist, so the replacement fails after
    // the audio has been staged. Unlike a crash, this error is handled within writeLibrary, which
    // puts the file back and passes the error on.
    fs::create_symlink(folder.path() / "gone" / "meetings.json", store.fileURL());
    try {
        store.writeLibrary({ meetingWithAudio('A', "A.wav") }, keepsNoAudio, now);
        FAIL() << "written";
    } catch (files::FileError const& error) {
        EXPECT_EQ(error.kind(), files::FileError::Kind::danglingLink);
    }
    EXPECT_TRUE(inAudio("A.wav"));
    EXPECT_FALSE(stagingExists());
}

TEST_F(MeetingAudioStagingTest, AWriteThatDropsAMeetingLeavesNeitherItNorItsAudio)
{
    // A ended 31 days ago and is past the limit of 30; B ended just now and stays.
    storeLibrary({ meetingWithAudio('A', "A.wav", now - 31 * 86400s), meetingWithAudio('B', "B.wav", now) });
    MeetingRetentionPolicy const thirtyDays { 30, true, std::nullopt };
    store.writeLibrary(reload().meetings, thirtyDays, now);
    auto const library = reload();
    ASSERT_EQ(library.meetings.size(), 1u);
    EXPECT_EQ(library.meetings[0].id, sampleUUID('B'));
    EXPECT_FALSE(inAudio("A.wav"));
    EXPECT_TRUE(inAudio("B.wav"));
    EXPECT_FALSE(stagingExists());
}

TEST_F(MeetingAudioStagingTest, TwoMeetingsNamingOneFileExpireInOneWrite)
{
    storeLibrary({ meetingWithAudio('A', "A.wav"), meetingWithAudio('B', "A.wav") });
    // The shared file can be moved only once, and the second mention of it must not make the write
    // fail. Both meetings are still marked, as the check of the second one shows.
    store.writeLibrary(reload().meetings, keepsNoAudio, now);
    EXPECT_EQ(reload().meetings[1].audio, MeetingAudioRetention::deletedByPolicy(now));
    EXPECT_FALSE(inAudio("A.wav"));
    EXPECT_FALSE(stagingExists());
}

TEST_F(MeetingAudioStagingTest, AudioNotKeptExpiresAllKeptAudioAtTheNextWrite)
{
    storeLibrary({ meetingWithAudio('A', "A.wav"), meetingWithAudio('B', "B.wav") });
    store.writeLibrary(reload().meetings, keepsNoAudio, now);
    auto const library = reload();
    ASSERT_EQ(library.meetings.size(), 2u);
    for (auto const& meeting : library.meetings) {
        EXPECT_EQ(meeting.audio, MeetingAudioRetention::deletedByPolicy(now));
        // Expiry counts as a change to the meeting, so its update time moves too.
        EXPECT_EQ(meeting.updatedAt, now);
    }
    EXPECT_FALSE(inAudio("A.wav") || inAudio("B.wav"));
    EXPECT_FALSE(stagingExists());
}

TEST_F(MeetingAudioStagingTest, RetentionBoundaries)
{
    // Has no end, so its audio days can only be counted from the start, 400 days ago.
    auto const inProgress = [] {
        auto meeting = meetingWithAudio('P', "P.wav");
        meeting.endedAt = std::nullopt;
        meeting.startedAt = now - 400 * 86400s;
        return meeting;
    }();
    // A dropped meeting is not counted among the expired ones as well: its audio goes with it, so
    // a row has at most one of the two flags set.
    struct Row {
        char const* name;
        MeetingRetentionPolicy policy;
        Meeting meeting;
        bool dropped;
        bool audioExpired;
    };
    // The limits include their last second: 30 days are 2592000 seconds, so that age is dropped
    // and 2591999 is kept. For the unended meeting, 400 days pass a limit of 399 but not one of
    // 401. A day count of 0 does not drop it but does expire its audio.
    Row const rows[] = {
        { "30 days exactly", { 30, true, std::nullopt }, meetingWithAudio('A', "A.wav", now - 2'592'000s), true,
            false },
        { "a second less", { 30, true, std::nullopt }, meetingWithAudio('A', "A.wav", now - 2'591'999s), false, false },
        { "day count 0 drops an ended meeting", { 0, true, std::nullopt }, meetingWithAudio('A', "A.wav", now), true,
            false },
        { "an unended meeting is never dropped", { 0, true, std::nullopt }, inProgress, false, true },
        { "audio days from the start of an unended meeting", { std::nullopt, true, 399 }, inProgress, false, true },
        { "audio days not yet reached", { std::nullopt, true, 401 }, inProgress, false, false },
        { "its own expiry without day limits", { std::nullopt, true, std::nullopt },
            [] {
                auto meeting = meetingWithAudio('A', "A.wav");
                // The expiry time stored with the audio equals the present moment, which already
                // counts as reached.
                meeting.audio = MeetingAudioRetention::retained("A.wav", 44, now);
                return meeting;
            }(),
            false, true },
        { "no limit at all", { std::nullopt, true, std::nullopt }, meetingWithAudio('A', "A.wav"), false, false },
        { "audio not kept", keepsNoAudio, meetingWithAudio('A', "A.wav", now), false, true },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // Works on the values it is given and only reports what has to be deleted, so this test
        // puts no files on disk.
        auto const result = MeetingStore::applyRetentionPolicy(row.policy, { row.meeting }, now);
        EXPECT_EQ(result.meetings.empty(), row.dropped);
        EXPECT_EQ(result.droppedMeetingIDs.size(), row.dropped ? 1u : 0u);
        EXPECT_EQ(result.expiredAudioMeetingIDs.size(), row.audioExpired ? 1u : 0u);
        // The file name is reported in both cases, whether the meeting goes or only its audio. The
        // name is taken from the row, because the meeting in the result no longer holds it.
        auto const names = row.dropped || row.audioExpired
            ? std::vector<std::string> { row.meeting.audio.retainedFile()->fileName }
            : std::vector<std::string> {};
        EXPECT_EQ(result.audioFileNamesToDelete, names);
        if (row.audioExpired) {
            // Reached only when the meeting was kept, as a dropped one leaves the list empty.
            EXPECT_EQ(result.meetings[0].audio, MeetingAudioRetention::deletedByPolicy(now));
        }
    }
}

TEST_F(MeetingAudioStagingTest, ThePurgeDeletesOrphansOnly)
{
    storeLibrary({ meetingWithAudio('A', "A.wav") });
    writeFile(store.audioDirectory() / "orphan.wav", "RIFF");
    writeFile(store.audioDirectory() / ".hidden", "RIFF");
    fs::create_directories(store.transcriptionArtifactsURL());
    fs::create_directories(store.audioDirectory() / "folder");
    writeFile(store.audioDirectory() / "folder" / "inside.wav", "RIFF");
    // A link to the document itself. The purge has to leave it alone, along with folders and what
    // is inside them; plain files without a meeting go, hidden ones included.
    fs::create_symlink(store.fileURL(), store.audioDirectory() / "link.wav");

    store.purgeOrphanAudio();
    EXPECT_TRUE(inAudio("A.wav"));
    EXPECT_FALSE(inAudio("orphan.wav"));
    EXPECT_FALSE(inAudio(".hidden"));
    EXPECT_TRUE(fs::exists(store.transcriptionArtifactsURL()));
    EXPECT_TRUE(inAudio("folder/inside.wav"));
    EXPECT_TRUE(fs::is_symlink(store.audioDirectory() / "link.wav"));

    // A missing document counts as an empty library and not as an error, so the purge then deletes
    // A.wav as well.
    fs::remove(store.fileURL());
    store.purgeOrphanAudio();
    EXPECT_FALSE(inAudio("A.wav")) << "without a document nothing is referenced";
}

TEST_F(MeetingAudioStagingTest, TheRepairOfTheStagingFolder)
{
    fs::create_directories(store.stagedAudioDirectoryURL());
    store.recoverStagedAudio();
    EXPECT_FALSE(stagingExists()) << "an empty staging folder goes";
    // Cannot be decoded, so a repair that read the document would throw.
    writeFile(store.fileURL(), "damaged");
    EXPECT_NO_THROW(store.recoverStagedAudio()) << "without a staging folder the document is not read";

    storeLibrary({ meetingWithAudio('A', "A.wav") });
    fs::create_directories(store.stagedAudioDirectoryURL());
    // The same name now exists in both places. The document names it, so it should go back, but
    // its place is taken; the repair stops and does not choose between the two contents.
    writeFile(store.stagedAudioDirectoryURL() / "A.wav", "staged");
    try {
        store.recoverStagedAudio();
        FAIL() << "repaired";
    } catch (files::FileError const& error) {
        EXPECT_EQ(error.kind(), files::FileError::Kind::alreadyExists);
    }
    EXPECT_TRUE(inAudio("A.wav") && fs::exists(store.stagedAudioDirectoryURL() / "A.wav")) << "both stay";

    fs::remove(store.stagedAudioDirectoryURL() / "A.wav");
    // The name contains a backslash. No meeting names this file, yet the repair reports it and
    // does not delete it as unreferenced.
    writeFile(store.stagedAudioDirectoryURL() / "a\\b.wav", "odd");
    try {
        store.recoverStagedAudio();
        FAIL() << "repaired";
    } catch (files::FileError const& error) {
        EXPECT_EQ(error.kind(), files::FileError::Kind::invalidPath);
    }
}

TEST_F(MeetingAudioStagingTest, StagingMovesOnlyWhatExistsAndPutsBackOnAFailure)
{
    fs::create_directories(store.audioDirectory());
    // An absent file and names that are not a plain file name are passed over without an error,
    // and the staging folder is not created when nothing is moved.
    EXPECT_TRUE(store.stageAudioFiles({ "absent.wav", "x/y.wav", "..", "" }).empty());
    EXPECT_FALSE(stagingExists());

    writeFile(store.audioDirectory() / "A.wav", "a");
    writeFile(store.audioDirectory() / "B.wav", "b");
    fs::create_directories(store.stagedAudioDirectoryURL());
    // Blocks the second of the two moves. A.wav has been moved by then, so the failure has to
    // bring it back for both files to be in the audio folder again.
    writeFile(store.stagedAudioDirectoryURL() / "B.wav", "earlier");
    try {
        (void)store.stageAudioFiles({ "A.wav", "B.wav" });
        FAIL() << "staged";
    } catch (files::FileError const& error) {
        EXPECT_EQ(error.kind(), files::FileError::Kind::alreadyExists);
    }
    EXPECT_TRUE(inAudio("A.wav") && inAudio("B.wav"));
    EXPECT_FALSE(fs::exists(store.stagedAudioDirectoryURL() / "A.wav"));

    fs::remove(store.stagedAudioDirectoryURL() / "B.wav");
    auto const staged = store.stageAudioFiles({ "A.wav", "B.wav" });
    ASSERT_EQ(staged.size(), 2u);
    EXPECT_EQ(staged[0].home, store.audioDirectory() / "A.wav");
    // Takes the home of the second file after staging. The restore works in order, so A.wav is
    // back before the error, and B.wav stays staged without overwriting the new file.
    writeFile(store.audioDirectory() / "B.wav", "taken");
    EXPECT_THROW(store.restoreStagedAudio(staged), files::FileError);
    EXPECT_TRUE(inAudio("A.wav")) << "the files before the taken place are back";
    EXPECT_TRUE(fs::exists(store.stagedAudioDirectoryURL() / "B.wav"));
    // The list still contains A.wav, which has already left the staging folder. The discard
    // accepts that, deletes B.wav and removes the folder.
    store.discardStagedAudio(staged);
    EXPECT_FALSE(stagingExists());
}

TEST_F(MeetingAudioStagingTest, UserDeletionsAndMissingFiles)
{
    storeLibrary({ meetingWithAudio('A', "A.wav"), meetingWithAudio('B', "B.wav") });
    auto meetings = reload().meetings;
    // Deletes the file and marks the meeting passed in, but does not write the document. Saving
    // the changed list is up to the caller.
    store.deleteAudio(meetings[0], now);
    EXPECT_FALSE(inAudio("A.wav"));
    EXPECT_EQ(meetings[0].audio, MeetingAudioRetention::deletedByUser(now));
    EXPECT_EQ(meetings[0].updatedAt, now);

    auto gone = meetingWithAudio('C', "C.wav");
    store.deleteAudio(gone, now);
    EXPECT_EQ(gone.audio, MeetingAudioRetention::deletedByUser(now)) << "a file already gone is still recorded";

    fs::remove(store.audioDirectory() / "B.wav");
    // Read again from disk, where A is still recorded as kept because the deletion above was not
    // saved. Both files are gone by now, so both meetings are marked.
    auto const marked = store.markMissingAudio(reload().meetings, now);
    EXPECT_EQ(marked[0].audio, MeetingAudioRetention::missing(now));
    EXPECT_EQ(marked[1].audio, MeetingAudioRetention::missing(now));
    storeLibrary({ meetingWithAudio('D', "D.wav") });
    // With its file in place a meeting comes back unchanged, update time included.
    EXPECT_EQ(store.markMissingAudio(reload().meetings, now), reload().meetings);
}

TEST_F(MeetingAudioStagingTest, ACapturedMeetingIsAppendedAndExpiresUnderItsPolicy)
{
    MeetingRetentionPolicy const thirtyDays { 30, true, std::nullopt };
    storeLibrary({ meetingWithAudio('A', "A.wav", now - 86400s) }, thirtyDays);

    MeetingCaptureMachine machine;
    // The machine is taken through its steps in order: consent, start, stop, persist. The policy
    // agreed here is the one that sets the expiry of the audio.
    machine.recordConsent({ sampleUUID('E'), { "Comité", MeetingSource::microphone, std::nullopt }, thirtyDays,
        { RecordingConsent::Basis::writtenAgreementOnFile, now, 5, true } });
    machine.start(now + 250ms, true, "E.wav");
    writeFile(store.prepareAudioDirectory() / "E.wav", std::string(44, '\0'));
    machine.stop(now + 3600s);
    auto const meeting = machine.persist(44, {}, {});

    // The document is read again and extended, because writeLibrary replaces the whole list and a
    // meeting left out would be lost.
    auto library = reload();
    library.meetings.push_back(meeting);
    store.writeLibrary(library.meetings, library.retentionPolicy, now + 3600s);
    auto const stored = reload();
    ASSERT_EQ(stored.meetings.size(), 2u);
    EXPECT_EQ(stored.meetings[1], meeting);
    // The expiry counts from the end of the meeting and not from its start: the stop at 3600
    // seconds plus 30 days of 86400 seconds.
    EXPECT_EQ(meeting.audio, MeetingAudioRetention::retained("E.wav", 44, now + 3600s + 2'592'000s));

    // Exactly 30 days after the new meeting ended, which is the first moment at which it is
    // dropped. Meeting A ended more than a day earlier and is due as well.
    store.writeLibrary(stored.meetings, stored.retentionPolicy, now + 3600s + 2'592'000s);
    EXPECT_TRUE(reload().meetings.empty()) << "both ended 30 days ago or more";
    EXPECT_FALSE(inAudio("E.wav") || inAudio("A.wav"));
}

} // namespace
} // namespace lumora::test
