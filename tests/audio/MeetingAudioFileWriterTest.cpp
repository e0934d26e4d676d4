/*
 * Writes 16 kHz, 16-bit WAV files with a MeetingAudioFileWriter and reads them back to compare
 * header, size and samples. The constructor creates the file with a provisional header, append
 * adds audio and refreshes that header as each second fills up, and finish writes the final sizes.
 * After finish or discard the writer takes no more audio. Other tests bring in a full disk, a size
 * limit, an occupied path and a file that can't be deleted.
 */
#include "audio/MeetingAudioFileWriter.hpp"
#include "audio/MeetingAudioFileWriterError.hpp"
#include "support/FileSizeLimit.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/WavContents.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace lumora {
namespace {

using test::WavContents;

std::vector<std::uint8_t> silenceBytes(std::size_t count) { return std::vector<std::uint8_t>(count, 0); }

class MeetingAudioFileWriterTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
    std::filesystem::path path = folder.path() / "meeting.wav";
};

TEST_F(MeetingAudioFileWriterTest, AnEmptyRecordingIsAFortyFourByteFileThatFinishesOnce)
{
    MeetingAudioFileWriter writer(path, 1);
    // Read while the writer is still open, so the header must already have reached the disk.
    EXPECT_TRUE(WavContents::read(path).describes(0, 1)) << "the provisional header reads 36 and 0";
    auto const finished = writer.finish();
    EXPECT_EQ(finished.totalSize, 44u);
    EXPECT_FALSE(finished.wasAlreadyFinished);
    auto const wav = WavContents::read(path);
    EXPECT_EQ(wav.fileSize, 44u);
    EXPECT_TRUE(wav.describes(0, 1));

    EXPECT_TRUE(writer.finish().wasAlreadyFinished);
    // An append after finish is ignored without an error, and neither the file nor the byte count
    // may change.
    writer.append(silenceBytes(64));
    EXPECT_EQ(WavContents::read(path).fileSize, 44u) << "nothing is written after finish";
    EXPECT_EQ(writer.dataByteCount(), 0u);
}

TEST_F(MeetingAudioFileWriterTest, AChannelCountBelowOneIsWrittenAsOne)
{
    struct Row {
        char const* name;
        int given;
        std::uint16_t written;
    };
    // Each row writes to the same path, which works because a new writer replaces the file it
    // finds there.
    for (auto const& row : { Row { "zero", 0, 1 }, Row { "negative", -3, 1 }, Row { "stereo", 2, 2 } }) {
        MeetingAudioFileWriter writer(path, row.given);
        writer.append(silenceBytes(8));
        writer.finish();
        EXPECT_TRUE(WavContents::read(path).describes(8, row.written)) << row.name;
        EXPECT_EQ(writer.channelCount(), row.written) << row.name;
    }
}

// A recording cut short (the process killed before finish) must still read as the audio it holds.
TEST_F(MeetingAudioFileWriterTest, TheHeaderTellsTheAudioWrittenAfterEachSecondBeforeFinish)
{
    // One row appends equal chunks and compares the header of the still open file with the audio
    // written so far.
    struct Row {
        char const* name;
        int channels;
        std::size_t chunkBytes;
        int chunks;
        std::uint32_t headerData; // what the open file's header says afterwards
    };
    // A mono second is 16,000 × 2 = 32,000 bytes, so 49 chunks of 640 (31,360) leave the header at
    // 0 and the 50th updates it. Chunks of 3,000 pass the first second at 33,000 and the next at
    // 66,000. The remaining 15,000 bytes don't complete another, so 66,000 stays in the header.
    // Stereo doubles the second to 64,000 bytes.
    Row const rows[] = {
        { "mono, under a second", 1, 640, 49, 0 },
        { "mono, the chunk that ends the first second", 1, 640, 50, 32'000 },
        { "mono, past the first second", 1, 640, 51, 32'000 },
        { "mono, chunks that straddle the seconds", 1, 3'000, 27, 66'000 },
        { "stereo, one second", 2, 1'280, 50, 64'000 },
        { "stereo, just short of two seconds", 2, 1'280, 99, 64'000 },
    };
    for (auto const& row : rows) {
        MeetingAudioFileWriter writer(path, row.channels);
        for (int chunk = 0; chunk < row.chunks; ++chunk) {
            writer.append(silenceBytes(row.chunkBytes));
        }
        auto const open = WavContents::read(path);
        EXPECT_TRUE(open.describes(row.headerData, std::uint16_t(row.channels)))
            << row.name << ": data size " << open.dataSize;
        // The file itself holds all the audio at this point. Only the header lags, by less than
        // one second.
        EXPECT_EQ(open.fileSize, 44 + row.chunkBytes * std::size_t(row.chunks)) << row.name;
        writer.finish();
        // The final header counts the part of a second that the open one left out, for instance
        // 31,360 bytes in the first row.
        EXPECT_TRUE(
            WavContents::read(path).describes(std::uint32_t(row.chunkBytes) * row.chunks, std::uint16_t(row.channels)))
            << row.name;
    }
}

// Both appends inside the block are larger than the room left. What they wrote before failing must
// be cut off again, or the sample 10 written later would follow stray bytes and be read at an odd
// offset.
TEST_F(MeetingAudioFileWriterTest, WritesThatFailOnAFullDiskAreNotCountedAndLeaveNoPartOfThemselves)
{
    MeetingAudioFileWriter writer(path, 1);
    writer.append(test::int16Bytes({ 1, 2, 3 }));
    {
        // The limit applies to the whole file: 44 header bytes, 6 bytes already written and 3 to
        // spare. It ends with this scope.
        test::FileSizeLimit full(44 + 6 + 3); // room for a sample and a half more
        writer.append(test::int16Bytes({ 4, 5, 6, 7 }));
        writer.append(test::int16Bytes({ 8, 9 }));
    }
    EXPECT_EQ(writer.dataByteCount(), 6u);
    writer.append(test::int16Bytes({ 10 })); // room again
    writer.finish();
    auto const wav = WavContents::read(path);
    // 6 bytes from before the failure and 2 from after it. The failed appends add nothing to the
    // header.
    EXPECT_TRUE(wav.describes(8, 1)) << "data size " << wav.dataSize;
    EXPECT_EQ(wav.samples, (std::vector<std::int16_t> { 1, 2, 3, 10 }));
}

TEST_F(MeetingAudioFileWriterTest, AtItsLimitTheWriterTakesTheWholeFramesThatFitAndThenNothing)
{
    // The limit of 13 counts audio bytes without the header. A stereo frame takes 4 bytes, so
    // three frames (12 bytes) fit and the last byte stays unused.
    MeetingAudioFileWriter writer(path, 2, 13);
    writer.append(test::int16Bytes({ 1, -1, 2, -2 }));
    EXPECT_FALSE(writer.isFull());
    writer.append(test::int16Bytes({ 3, -3, 4, -4 })); // 8 bytes asked, 5 left: one more frame fits
    EXPECT_TRUE(writer.isFull()) << "no room for another frame";
    // Smaller than the earlier appends, but still a whole frame, so nothing of it is taken.
    writer.append(test::int16Bytes({ 5, -5 }));
    writer.finish();
    auto const wav = WavContents::read(path);
    EXPECT_TRUE(wav.describes(12, 2));
    EXPECT_EQ(wav.samples, (std::vector<std::int16_t> { 1, -1, 2, -2, 3, -3 }));

    // 2^40 can't be held by the header's 32-bit size fields, so the writer has to lower the limit
    // itself and still record normally.
    MeetingAudioFileWriter unlimited(folder.path() / "capped.wav", 1, 1ull << 40);
    unlimited.append(silenceBytes(2));
    EXPECT_EQ(unlimited.finish().totalSize, 46u) << "a limit past the header's reach is the header's limit";
}

TEST_F(MeetingAudioFileWriterTest, AFileThatCannotBeCreatedNamesItsPathInFrench)
{
    // A plain file stands where a folder is needed, so creation fails even for a user with full
    // permissions.
    std::ofstream(folder.path() / "plain") << "not a folder";
    auto const inside = folder.path() / "plain" / "meeting.wav";
    try {
        MeetingAudioFileWriter writer(inside, 1);
        FAIL() << "created under a file";
    } catch (MeetingAudioFileWriterError const& error) {
        EXPECT_EQ(error.kind(), MeetingAudioFileWriterError::Kind::cannotCreate);
        EXPECT_EQ(error.path(), inside);
        EXPECT_EQ(std::string(error.what()),
            "Le fichier audio de la réunion n'a pas pu être créé (" + inside.string() + ").");
    }
}

// Opening the path directly would follow the link and overwrite its target. The writer has to
// remove the entry first and create a new file, which leaves the target's text as it was.
TEST_F(MeetingAudioFileWriterTest, AnExistingEntryIsReplacedAndALinkIsNotWrittenThrough)
{
    auto const target = folder.path() / "elsewhere.txt";
    std::ofstream(target) << "keep me";
    std::filesystem::create_symlink(target, path);
    MeetingAudioFileWriter writer(path, 1);
    writer.finish();
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_TRUE(WavContents::read(path).describes(0, 1));
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
}

// The caller gets a path back only if something is still there to deal with. A file that has
// already gone counts as deleted.
TEST_F(MeetingAudioFileWriterTest, DiscardDeletesTheFileAndReportsOnlyADeletionThatFailed)
{
    struct Row {
        char const* name;
        // Runs between the last append and discard, while the writer still has its file open, to
        // change what discard finds at the path.
        std::function<void(std::filesystem::path const&)> before;
        bool reported;
    };
    Row const rows[] = {
        { "deleted", [](auto const&) {}, false },
        { "already gone", [](auto const& p) { std::filesystem::remove(p); }, false },
        { "cannot be deleted",
            [](auto const& p) {
                std::filesystem::remove(p);
                // Removing a folder that is not empty fails, so discard meets an error that
                // doesn't depend on permissions.
                std::filesystem::create_directories(p / "kept"); // a non-empty folder in its place
            },
            true },
    };
    for (auto const& row : rows) {
        auto const file = folder.path() / (std::string(row.name) + ".wav");
        MeetingAudioFileWriter writer(file, 1);
        writer.append(silenceBytes(4));
        row.before(file);
        auto const failed = writer.discard();
        EXPECT_EQ(failed.has_value(), row.reported) << row.name;
        if (failed) {
            EXPECT_EQ(*failed, file) << row.name;
        } else {
            EXPECT_FALSE(std::filesystem::exists(file)) << row.name;
        }
        writer.append(silenceBytes(4));
        EXPECT_EQ(writer.dataByteCount(), 4u) << row.name << ": nothing written after discard";
        // Discard closes the writer for good, even when the deletion failed, so a later finish has
        // nothing to write.
        EXPECT_TRUE(writer.finish().wasAlreadyFinished) << row.name;
    }
}

} // namespace
} // namespace lumora
