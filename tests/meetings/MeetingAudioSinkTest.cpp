/*
 * Checks how chunks from the microphone and the system audio become one WAV file. The flag of
 * append tells the side: in stereo, samples wait until the other side has as many and are then
 * written as frames, while in mono a chunk goes straight to the file. finish pads the shorter side
 * and closes a retained file, and discard deletes what was written. The tests read the file back,
 * some of them before finish, so they also depend on frames reaching the disk during the capture.
 */
#include "meetings/MeetingAudioSink.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/WavContents.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace lumora {
namespace {

using test::int16Bytes;
using test::WavContents;
using Samples = std::vector<std::int16_t>;

class MeetingAudioSinkTest : public ::testing::Test {
protected:
    // The limit counts bytes of sound without the 44-byte header. A small one lets a test fill the
    // file with a few frames.
    std::shared_ptr<MeetingAudioFileWriter> makeWriter(
        std::string const& name, int channels, std::uint64_t limit = MeetingAudioFileWriter::maximumDataBytes)
    {
        return std::make_shared<MeetingAudioFileWriter>(folder.path() / name, channels, limit);
    }
    WavContents read(std::string const& name) const { return WavContents::read(folder.path() / name); }

    test::TemporaryFolder folder;
};

TEST_F(MeetingAudioSinkTest, StereoWritesCompleteFramesAtOnceAndPadsTheSideThatFellBehindAtTheEnd)
{
    // The arguments are the retained writer, the channel count and the transcription writer; an
    // optional fourth is called when the file is full.
    MeetingAudioSink sink(makeWriter("m.wav", 2), 2, nullptr);
    sink.append(int16Bytes({ 1, 2, 3 }), true);
    EXPECT_TRUE(read("m.wav").samples.empty()) << "no frame before the system audio's first chunk";
    sink.append(int16Bytes({ -1, -2, -3, -4, -5 }), false);
    // The two system samples left over wait in the sink for the microphone.
    EXPECT_EQ(read("m.wav").samples, (Samples { 1, -1, 2, -2, 3, -3 })) << "three frames at once";

    // Five frames of four bytes after the 44-byte header. The microphone has three samples against
    // five, so finish adds two zeros on its side.
    EXPECT_EQ(sink.finish(), 44u + 20u);
    auto const wav = read("m.wav");
    EXPECT_TRUE(wav.describes(20, 2));
    EXPECT_EQ(wav.channel(0), (Samples { 1, 2, 3, 0, 0 }));
    EXPECT_EQ(wav.channel(1), (Samples { -1, -2, -3, -4, -5 }));
    EXPECT_EQ(sink.finish(), std::nullopt) << "finished once";
}

TEST_F(MeetingAudioSinkTest, ChunksAreDecodedTwoBytesAtATime)
{
    struct Row {
        char const* name;
        std::vector<std::uint8_t> microphone;
        Samples left;
    };
    Row const rows[] = {
        { "an odd byte count loses its last byte", { 0x01, 0x00, 0xFF, 0xFF, 0x7F }, { 1, -1 } },
        { "a single byte gives no sample", { 0x05 }, {} },
        { "an empty chunk gives nothing", {}, {} },
        { "low byte first", { 0x34, 0x12, 0x00, 0x80 }, { 0x1234, -32768 } },
    };
    for (auto const& row : rows) {
        auto const name = std::string(row.name) + ".wav";
        MeetingAudioSink sink(makeWriter(name, 2), 2, nullptr);
        sink.append(row.microphone, true);
        // The system side gets exactly as many samples as the microphone should give. If the
        // microphone chunk gave one more, finish would pad the system side and channel 0 would be
        // longer than expected.
        sink.append(int16Bytes(Samples(row.left.size(), 7)), false);
        sink.finish();
        EXPECT_EQ(read(name).channel(0), row.left) << row.name;
    }
}

TEST_F(MeetingAudioSinkTest, MonoWritesEachChunkAsItComesWhateverItsSource)
{
    // A channel count of 0 is taken as 1, as the next line expects.
    MeetingAudioSink sink(makeWriter("m.wav", 1), 0, nullptr);
    EXPECT_EQ(sink.channelCount(), 1);
    sink.append(int16Bytes({ 1, 2 }), true);
    sink.append(int16Bytes({ 3 }), false);
    // An empty chunk is accepted and adds nothing, so the count below stays at four samples.
    sink.append({}, true);
    sink.append(int16Bytes({ 4 }), true);
    EXPECT_EQ(sink.finish(), 44u + 8u);
    EXPECT_EQ(read("m.wav").samples, (Samples { 1, 2, 3, 4 }));
}

TEST_F(MeetingAudioSinkTest, TheRetainedWriterWinsAndTheTranscriptionWriterIsLeftToItsOwner)
{
    {
        MeetingAudioSink both(makeWriter("kept.wav", 1), 1, makeWriter("transcription.wav", 1));
        // With both writers given, the sink uses the retained one and offers no transcription
        // writer. The second file therefore stays without samples.
        EXPECT_EQ(both.transcriptionWriter(), nullptr);
        both.append(int16Bytes({ 9 }), true);
        EXPECT_EQ(both.finish(), 46u);
        EXPECT_EQ(read("kept.wav").samples, (Samples { 9 }));
        EXPECT_TRUE(read("transcription.wav").samples.empty());
    }
    {
        MeetingAudioSink transcriptionOnly(nullptr, 2, makeWriter("only.wav", 2));
        transcriptionOnly.append(int16Bytes({ 5 }), false);
        // There is no retained file whose size could be returned, but the call still matters: it
        // pads the missing microphone sample with 0 and writes the waiting frame { 0, 5 }. Without
        // it the writer would be finished without that frame.
        EXPECT_EQ(transcriptionOnly.finish(), std::nullopt);
        auto const writer = transcriptionOnly.transcriptionWriter();
        EXPECT_EQ(writer->finish().totalSize, 48u) << "the tail went in and the writer stayed open";
        EXPECT_EQ(read("only.wav").samples, (Samples { 0, 5 }));
    }
    MeetingAudioSink neither(nullptr, 2, nullptr);
    neither.append(int16Bytes({ 1 }), true);
    EXPECT_EQ(neither.finish(), std::nullopt);
    EXPECT_TRUE(neither.discard().empty());
}

TEST_F(MeetingAudioSinkTest, DiscardDeletesBothFilesAndReportsThoseThatStayed)
{
    // A second owner of the writer, so that its byte count can still be read after the sink has
    // let go of the file.
    auto kept = makeWriter("kept.wav", 2);
    MeetingAudioSink sink(kept, 2, nullptr);
    sink.append(int16Bytes({ 1, 2 }), true);
    std::filesystem::remove(folder.path() / "kept.wav");
    // A folder with something in it takes the place of the file. It cannot be removed like a file,
    // which makes the deletion fail and the path appear in the answer.
    std::filesystem::create_directories(folder.path() / "kept.wav" / "busy");
    EXPECT_EQ(sink.discard(), std::vector { folder.path() / "kept.wav" });
    // The microphone samples 1 and 2 were waiting, so in a live sink this chunk would complete a
    // frame and the count would be 4.
    sink.append(int16Bytes({ 3 }), false);
    EXPECT_EQ(kept->dataByteCount(), 0u) << "a discarded sink writes nothing";

    MeetingAudioSink other(nullptr, 1, makeWriter("t.wav", 1));
    EXPECT_TRUE(other.discard().empty());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "t.wav"));
}

TEST_F(MeetingAudioSinkTest, AFullFileTakesNoFramePastItsLimitAndIsReportedOnce)
{
    std::atomic<int> reports = 0;
    // 14 bytes hold three frames of four bytes, and the two bytes left cannot take a fourth. The
    // report is expected as soon as that is so, after three frames that all fitted, and not first
    // when a frame is refused.
    MeetingAudioSink sink(makeWriter("m.wav", 2, 14), 2, nullptr, [&] { ++reports; });
    sink.append(int16Bytes({ 1, 2, 3, 4, 5 }), true);
    sink.append(int16Bytes({ -1, -2, -3 }), false); // three frames fit in 14 bytes
    EXPECT_EQ(reports, 1);
    // These samples would complete the frames 4 and 5. They are refused without a second report.
    sink.append(int16Bytes({ -4, -5 }), false);
    EXPECT_EQ(reports, 1);
    sink.finish();
    auto const wav = read("m.wav");
    EXPECT_TRUE(wav.describes(12, 2));
    EXPECT_EQ(wav.channel(0), (Samples { 1, 2, 3 }));
}

// Each side counts up by one, wrapping at 16 bits: any chunk out of order breaks a count in the file.
TEST_F(MeetingAudioSinkTest, TwoCaptureThreadsKeepTheOrderInWhichFramesWereDrained)
{
    constexpr int chunks = 100'000;
    MeetingAudioSink sink(makeWriter("m.wav", 2), 2, nullptr);
    std::atomic<int> ready = 0;
    auto const capture = [&](bool microphone) {
        ++ready;
        // Both threads wait here until the other has started, so that their chunks really overlap.
        while (ready < 2) { }
        std::uint16_t next = 0;
        for (int chunk = 0; chunk < chunks; ++chunk) {
            // Chunk sizes run from 1 to 5 in turn, so the two sides are seldom level and frames
            // are often completed from parts of several chunks.
            Samples samples(std::size_t(1 + chunk % 5));
            for (auto& sample : samples) {
                sample = static_cast<std::int16_t>(next++);
            }
            sink.append(int16Bytes(samples), microphone);
        }
    };
    std::jthread microphone(capture, true);
    std::jthread system(capture, false);
    // Both captures have to end before finish, which would otherwise pad a side that still had
    // samples to come.
    microphone.join();
    system.join();
    sink.finish();

    auto const wav = read("m.wav");
    // The chunk count is a multiple of 5, so each side delivers 20000 rounds of 15 samples, 300000
    // in all. Both sides are equal, so finish has nothing to pad.
    auto const perSide = std::size_t(chunks / 5 * (1 + 2 + 3 + 4 + 5));
    ASSERT_TRUE(wav.describes(std::uint32_t(perSide * 4), 2));
    for (std::size_t side = 0; side < 2; ++side) {
        auto const samples = wav.channel(side);
        ASSERT_EQ(samples.size(), perSide);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Compared at 16 bits, because the count passes 65535 several times in 300000 samples.
            ASSERT_EQ(static_cast<std::uint16_t>(samples[i]), static_cast<std::uint16_t>(i))
                << "side " << side << ", frame " << i;
        }
    }
}

} // namespace
} // namespace lumora
