/*
 * Records dictations into a temporary folder through a DictationAudioStore and then looks at the
 * disk: the WAV bytes, the file names, and what remains after clean-up. A recording starts with
 * beginRecording, grows by append in one pending file, and becomes a retained file named by a UUID
 * when finishRecording succeeds. Retention, orphan removal and recovery then work on what such
 * recordings leave behind. The fixture shares one store and its folder, so the order of calls
 * inside a test decides which file is pending and which are retained. The last tests cover where
 * the store places its folder and how retention values are written and measured.
 */
#include "audio/DictationAudioStore.hpp"

#include "platform/files/FileError.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

namespace lumora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives an empty vector when the file can't be opened, because the stream iterator then starts at
// its end. Callers therefore assert the size before they index into the bytes.
std::vector<std::uint8_t> readAll(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// Reads a little-endian number, so E8 03 00 00 gives 0x03E8, or 1000. There is no bounds check:
// offset + 3 must lie inside the vector.
std::uint32_t read32(std::vector<std::uint8_t> const& bytes, std::size_t offset)
{
    // The bytes are promoted to int before the shift. The cast on the top byte keeps a value of
    // 128 or more from being shifted into the sign bit.
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16)
        | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

class DictationAudioStoreTest : public ::testing::Test {
protected:
    // Must stay above the store, whose initializer reads the folder's path. Members are destroyed
    // in reverse order, so the store also goes before the folder does.
    test::TemporaryFolder folder;
    DictationAudioStore store { folder.path() };
    UUID const id = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

    fs::path pending() const { return store.directory() / DictationAudioStore::pendingFileName; }

    // Runs one complete recording. The audio must not be empty, since finishRecording keeps
    // nothing for a bare header and its result is dereferenced here. EXPECT is used because a
    // fatal ASSERT can't appear in a function that returns a value.
    fs::path retainedFile(UUID const& uuid, std::vector<std::uint8_t> const& audio = { 1, 2, 3, 4 })
    {
        EXPECT_TRUE(store.beginRecording());
        store.append(audio);
        return *store.finishRecording(uuid);
    }

    // Counts the age back from the caller's `now`. Passing that same value to applyRetention makes
    // the boundary exact however long the test takes.
    void setAge(fs::path const& path, Date now, std::chrono::seconds age)
    {
        fs::last_write_time(path, std::chrono::file_clock::from_sys(now - age));
    }
};

TEST_F(DictationAudioStoreTest, RecordingBecomesAWavNamedByTheDictation)
{
    ASSERT_TRUE(store.beginRecording());
    auto const header = readAll(pending());
    // The header is on disk as soon as recording begins, before the first append, so an
    // interrupted run leaves a file that can be recognised and repaired.
    ASSERT_EQ(header.size(), 44U);
    EXPECT_EQ(read32(header, 40), 0U) << "0 data bytes while recording";

    store.append(std::vector<std::uint8_t>(1000, 7));
    // An empty append adds nothing: the file ends at 44 + 1000 = 1044 bytes.
    store.append({});
    auto const file = store.finishRecording(id);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filename(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav");
    EXPECT_FALSE(fs::exists(pending()));
    EXPECT_EQ(store.recordingURL(id), file);
    // The mask leaves just the read, write and execute bits, which must be owner read and write
    // with nothing for group or others.
    EXPECT_EQ(fs::status(*file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    auto const bytes = readAll(*file);
    ASSERT_EQ(bytes.size(), 1044U);
    // Both size fields are filled in by finishRecording: 0x03E8 is the 1000 audio bytes, and
    // 0x040C is 1036, those bytes plus 36.
    std::vector<std::uint8_t> const expectedHeader { 'R', 'I', 'F', 'F', 0x0C, 0x04, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm',
        't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0x3E, 0, 0, 0x00, 0x7D, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0xE8,
        0x03, 0, 0 };
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 44), expectedHeader);
}

TEST_F(DictationAudioStoreTest, NothingIsKeptWithoutAudioAnIdentifierOrASecondFinish)
{
    ASSERT_TRUE(store.beginRecording());
    EXPECT_FALSE(store.finishRecording(id)) << "a header alone (44 bytes) is not kept";
    EXPECT_FALSE(fs::exists(pending()));
    EXPECT_FALSE(store.finishRecording(id)) << "finishing twice";

    ASSERT_TRUE(store.beginRecording());
    store.append(std::vector<std::uint8_t> { 1, 2 });
    // Audio was recorded this time, so the absent identifier alone is why the file is dropped.
    EXPECT_FALSE(store.finishRecording(std::nullopt));
    EXPECT_FALSE(fs::exists(pending()));
    EXPECT_TRUE(store.storedRecordingURLs().empty());
}

// The 24-hour window is 86,400 s, and the two files sit one second to either side of it.
TEST_F(DictationAudioStoreTest, RetentionWindowBoundaries)
{
    Date const now = std::chrono::system_clock::now();
    auto const kept = retainedFile(UUID::random());
    auto const expired = retainedFile(UUID::random());
    setAge(kept, now, 86'399s);
    setAge(expired, now, 86'401s);
    // The name is a valid recording name but the link points nowhere, so reading its modification
    // time fails. The store must still remove it, or it would stay listed for good.
    fs::create_symlink(folder.path() / "missing", store.directory() / (UUID::random().uuidString() + ".wav"));

    store.applyRetention(DictationAudioRetention::twentyFourHours, now);
    EXPECT_EQ(store.storedRecordingURLs(), std::vector<fs::path> { kept }) << "an unreadable date counts as expired";

    // A thousand days is far past the longest finite window used here, so the file survives only
    // because `forever` sets no limit.
    setAge(kept, now, 1000 * 86'400s);
    store.applyRetention(DictationAudioRetention::forever, now);
    EXPECT_TRUE(fs::exists(kept));
}

TEST_F(DictationAudioStoreTest, OnlyUUIDNamedWavFilesAreRetainedRecordings)
{
    Date const now = std::chrono::system_clock::now();
    auto const keptID = UUID::random();
    auto const kept = retainedFile(keptID);
    auto const orphan = retainedFile(UUID::random());
    // The UUID is valid and only the case of the extension differs, which shows that the extension
    // match is case-sensitive.
    fs::path const upper = store.directory() / (UUID::random().uuidString() + ".WAV");
    fs::path const notAnID = store.directory() / "notes.wav";
    std::ofstream(upper) << "x";
    std::ofstream(notAnID) << "x";
    ASSERT_TRUE(store.beginRecording()); // a pending file is never a retained recording
    // The orphan is left out on purpose. It stays fresh, so its disappearance can only come from
    // removeOrphans, while `kept` is protected there by its identifier and falls to the seven-day
    // window instead.
    for (auto const& path : { kept, upper, notAnID, pending() }) {
        setAge(path, now, 365 * 86'400s);
    }

    store.removeOrphans({ keptID });
    store.applyRetention(DictationAudioRetention::sevenDays, now);
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(upper));
    EXPECT_TRUE(fs::exists(notAnID));
    EXPECT_TRUE(fs::exists(pending()));

    store.applyRetention(DictationAudioRetention::never, now);
    EXPECT_FALSE(fs::exists(store.directory())) << "never erases everything, the recording in progress included";
    // The pending file went with the folder, so finishing has nothing left to keep, even with a
    // valid identifier.
    EXPECT_FALSE(store.finishRecording(keptID));
}

// The leftover is 5000 bytes long, so a size of 44 proves that it was emptied and not merely
// overwritten at its start.
TEST_F(DictationAudioStoreTest, LeftoverPendingFileIsReplaced)
{
    fs::create_directories(store.directory());
    std::ofstream(pending()) << std::string(5000, 'x');
    ASSERT_TRUE(store.beginRecording());
    EXPECT_EQ(fs::file_size(pending()), 44U);
}

// A run that ended while recording: the writer's file as it stood, header still at 0 bytes.
struct LeftoverCase {
    // Becomes the suffix of the generated test name, so it must be unique and hold only characters
    // GoogleTest accepts there, such as letters and digits.
    char const* name;
    std::size_t audioBytes; // written after the header
    bool withIdentifier;
    std::uint32_t leftoverDataBytes; // whole samples
    std::uint32_t keptDataBytes; // 0: nothing kept
};

class LeftoverRecording : public DictationAudioStoreTest, public ::testing::WithParamInterface<LeftoverCase> { };

// Follows an interrupted recording through both steps: leftoverRecording describes the pending
// file without touching it, then recoverLeftoverRecording moves it to its final name or deletes
// it.
TEST_P(LeftoverRecording, IsRepairedAndKeptUnderTheIdentifierOrDeleted)
{
    auto const& row = GetParam();
    {
        // A second store on the same folder plays the earlier run. The fixture's store never
        // opened this file, so it sees it as a leftover.
        DictationAudioStore crashed { folder.path() };
        ASSERT_TRUE(crashed.beginRecording());
        crashed.append(std::vector<std::uint8_t>(row.audioBytes, 9));
    } // closed without its final header, as a killed process leaves it
    // A date well in the past can't be confused with the time at which recovery writes to the
    // file.
    Date const recordedAt = std::chrono::sys_days { std::chrono::year { 2025 } / 6 / 1 };
    fs::last_write_time(pending(), std::chrono::file_clock::from_sys(recordedAt));
    ASSERT_EQ(read32(readAll(pending()), 40), 0U);

    auto const leftover = store.leftoverRecording();
    ASSERT_TRUE(leftover);
    EXPECT_EQ(leftover->dataBytes, row.leftoverDataBytes);
    EXPECT_EQ(leftover->recordedAt, recordedAt);

    auto const kept = store.recoverLeftoverRecording(row.withIdentifier ? std::optional(id) : std::nullopt);
    EXPECT_FALSE(fs::exists(pending()));
    // Zero covers two reasons for deletion: no audio after the header, or audio without an
    // identifier to name it.
    if (row.keptDataBytes == 0) {
        EXPECT_FALSE(kept);
        EXPECT_TRUE(store.storedRecordingURLs().empty());
        return;
    }
    ASSERT_EQ(kept, store.directory() / (id.uuidString() + ".wav"));
    auto const bytes = readAll(*kept);
    ASSERT_EQ(bytes.size(), 44U + row.keptDataBytes) << "a half-written sample is cut";
    // The repaired header must match the shortened file: for 3201 leftover bytes it says 3200 of
    // data here and 3236 at offset 4.
    EXPECT_EQ(read32(bytes, 4), row.keptDataBytes + 36);
    EXPECT_EQ(read32(bytes, 40), row.keptDataBytes);
    // Repairing the header would refresh the modification time, so the old one has to survive it.
    // Otherwise an old recording would start its retention window again.
    EXPECT_EQ(std::chrono::file_clock::to_sys(fs::last_write_time(*kept)), recordedAt) << "retention counts from it";
}

INSTANTIATE_TEST_SUITE_P(DictationAudioStoreTest, LeftoverRecording,
    ::testing::Values(LeftoverCase { "audio", 3200, true, 3200, 3200 },
        LeftoverCase { "halfSample", 3201, true, 3200, 3200 }, LeftoverCase { "headerOnly", 0, true, 0, 0 },
        LeftoverCase { "noIdentifier", 3200, false, 3200, 0 }),
    [](auto const& info) { return std::string(info.param.name); });

// A pending file also exists during a normal recording. The store must tell its own open file from
// one left by another run, or recovery would take away the audio being written.
TEST_F(DictationAudioStoreTest, TheOpenRecordingIsNoLeftover)
{
    ASSERT_TRUE(store.beginRecording());
    store.append(std::vector<std::uint8_t>(100, 1));
    EXPECT_FALSE(store.leftoverRecording());
    EXPECT_FALSE(store.recoverLeftoverRecording(id));
    EXPECT_TRUE(fs::exists(pending()));
}

TEST(DictationAudioStoreCreation, MakesTheDataRootButNoFolderBeneathIt)
{
    test::TemporaryFolder folder;
    auto const dataRoot = folder / "share";
    files::ApplicationSupport const support(dataRoot, folder / "config");

    auto const store = DictationAudioStore::create(support);
    // The second call finds the data root already there, which must be no error and must lead to
    // the same directory.
    auto const again = DictationAudioStore::create(support);

    ASSERT_TRUE(store);
    EXPECT_EQ(store->directory(), dataRoot / "Lumora" / "DictationAudio");
    EXPECT_EQ(again->directory(), store->directory());
    EXPECT_TRUE(fs::is_directory(dataRoot));
    EXPECT_TRUE(fs::is_empty(dataRoot)) << "no \"Lumora\" folder yet";
    // The missing folders are made by beginRecording, so creating a store that is never used
    // leaves the data root empty.
    ASSERT_TRUE(store->beginRecording());
    EXPECT_TRUE(fs::exists(store->directory() / DictationAudioStore::pendingFileName));
}

TEST(DictationAudioStoreCreation, ThrowsWhenTheDataRootCannotBeMade)
{
    test::TemporaryFolder folder;
    std::ofstream(folder / "file") << "x";
    // The parent of the data root is a plain file, so the directory can't be created whatever the
    // user's permissions.
    files::ApplicationSupport const support(folder / "file" / "share", folder / "config");
    EXPECT_THROW(DictationAudioStore::create(support), files::FileError);
}

TEST(DictationAudioRetentionTest, RawValuesAndWindows)
{
    EXPECT_EQ(nlohmann::json(DictationAudioRetention::sevenDays), "sevenDays");
    EXPECT_EQ(nlohmann::json("thirtyDays").get<DictationAudioRetention>(), DictationAudioRetention::thirtyDays);
    // An unknown name must throw instead of falling back to some retention, which could delete
    // recordings the user meant to keep.
    EXPECT_ANY_THROW((void)nlohmann::json("fortnight").get<DictationAudioRetention>());
    // 30 days of 86,400 s make 2,592,000 s.
    EXPECT_EQ(retentionWindow(DictationAudioRetention::thirtyDays), 2'592'000s);
    EXPECT_EQ(title(DictationAudioRetention::twentyFourHours), "24 heures");
}

} // namespace
} // namespace lumora
