/*
 * Checks how a meeting recording becomes segments, participants and failure texts, and how its
 * channels are opened for reading. The transcription tests set the scripted answers of the
 * fixture, write a small recording, call transcribe, and compare the result with the calls and
 * pieces the fixture noted, so the script and the diarizer have to be set before that call.
 * Problems are expected as texts in the result, not as exceptions. The channel tests compare
 * openMeetingChannels with a decode of the whole file in memory, both for files read in place and
 * for files that pass through scratch files.
 */
#include "engine/diarization/DiarizerError.hpp"
#include "files/AudioFileDecoding.hpp"
#include "files/AudioFileDecodingError.hpp"
#include "meetings/MeetingChannelAudio.hpp"
#include "meetings/MeetingTranscriptionFixture.hpp"
#include "meetings/detail/MeetingCatalog.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/ParakeetError.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::joined;
using test::silence;
using Strings = std::vector<std::string>;

// A square wave whose level changes at every frame of the silence finder, so its noise floor never catches up: no
// pause at all.
PCMBytes noPause(double seconds)
{
    PCMBytes bytes;
    // 16000 samples a second at two bytes each, so 12 seconds give 192000 samples and 384000
    // bytes.
    auto const count = static_cast<std::size_t>(seconds * 16000);
    bytes.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // The level changes every 2048 samples, the frame length the channel tests below also pass
        // to silenceRanges; the sign flips every 20 samples, which makes a 400 Hz tone. Sample
        // 2050 has level 2000 and a positive sign, since 2050 / 20 is 102.
        auto const level = (i / 2048) % 2 == 0 ? 8000 : 2000;
        auto const value = static_cast<std::int16_t>((i / 20) % 2 == 0 ? level : -level);
        // Low byte first, as 16-bit PCM in a WAV file: -8000 is 0xE0C0 and goes in as C0, then E0.
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    }
    return bytes;
}

// Reduces a result to its start and end pairs in segment order, so that a test can compare all
// times, and with them the number of segments, in one expectation.
std::vector<std::pair<double, double>> timesOf(MeetingTranscribing::Result const& result)
{
    std::vector<std::pair<double, double>> times;
    for (auto const& segment : result.segments) {
        times.emplace_back(segment.startSeconds, segment.endSeconds);
    }
    return times;
}

class LocalMeetingTranscriberTest : public test::MeetingTranscriptionTest {
protected:
    // Not connected by default: a test that wants speakers assigns it to transcriber.diarizer
    // itself. Turns and failures may be set on it before or after that, because the pointer is
    // shared.
    std::shared_ptr<test::ScriptedDiarizer> diarizer = std::make_shared<test::ScriptedDiarizer>();
    // The tone's length from its own samples, two bytes each, so the expected times follow the
    // sound file if it is replaced.
    double const toneSeconds = static_cast<double>(tone.pcm.size() / 2) / 16000;
};

TEST_F(LocalMeetingTranscriberTest, WithoutAnOnDeviceRecogniserTheRunEndsWithOneFailureAndNothingDecoded)
{
    available = false;
    // The file does not exist on purpose. A run that tried to decode it would report an unreadable
    // file, so the single text below shows that availability is asked first and ends the run.
    auto const result = transcribe(folder / "never-written.wav", MeetingSource::microphone);
    EXPECT_TRUE(result.segments.empty());
    EXPECT_TRUE(result.participants.empty());
    EXPECT_EQ(result.failures, Strings { detail::meetingCatalogText("meetings.capture.transcriptionUnavailable") });
    EXPECT_EQ(calls, (Strings { "localeIdentifier", "isAvailable" }));
}

TEST_F(LocalMeetingTranscriberTest, AMicrophoneMeetingIsTheLocalUsersWithTheRecordingsExactText)
{
    auto const result = transcribe(recording("mic.wav", { tone.pcm }), MeetingSource::microphone, "");
    // The exact list also fixes the order: the locale, then availability, then the choice of
    // engine, each asked once for the whole run.
    EXPECT_EQ(calls, (Strings { "localeIdentifier", "isAvailable", "useParakeet" }));
    ASSERT_EQ(result.participants.size(), 1U);
    EXPECT_TRUE(result.participants[0].isLocalUser);
    EXPECT_EQ(result.participants[0].label, "Vous");
    ASSERT_EQ(result.segments.size(), 1U);
    EXPECT_EQ(result.segments[0].text, tone.text);
    EXPECT_EQ(result.segments[0].speakerID, result.participants[0].id);
    // Exact comparison of doubles works because the end is expected to come from the same
    // division, samples by 16000, as toneSeconds.
    EXPECT_EQ(timesOf(result), (std::vector<std::pair<double, double>> { { 0.0, toneSeconds } }));
    EXPECT_TRUE(result.failures.empty());
    ASSERT_EQ(pieces.size(), 1U);
    EXPECT_EQ(pieces[0].locale, "fr-FR") << "an empty locale takes the model's";
}

TEST_F(LocalMeetingTranscriberTest, WithoutParakeetEveryPieceGoesToWhisper)
{
    parakeetChosen = false;
    auto const result = transcribe(recording("mic.wav", { tone.pcm }), MeetingSource::microphone);
    // The failure is Whisper's own text, which shows that the piece was sent there and did not
    // fall back to Parakeet.
    EXPECT_EQ(result.failures, Strings { LocalWhisperError(LocalWhisperError::Kind::notInstalled).what() });
    EXPECT_TRUE(result.segments.empty());
    // The local user comes from the source of the meeting and not from recognised text, so the
    // participant stays although no segment was made.
    EXPECT_EQ(result.participants.size(), 1U);
}

TEST_F(LocalMeetingTranscriberTest, AGivenLocaleReachesTheRecogniserUnchanged)
{
    transcribe(recording("mic.wav", { tone.pcm }), MeetingSource::microphone, "de-CH");
    ASSERT_EQ(pieces.size(), 1U);
    EXPECT_EQ(pieces[0].locale, "de-CH");
    EXPECT_EQ(calls.front(), "localeIdentifier") << "asked even when not used";
}

// One way for system audio to end up without speakers. The four rows share one expected outcome,
// the text in a single segment with no speaker, and differ only in whether a failure is reported.
struct UnattributedRow {
    char const* name;
    bool withDiarizer;
    std::vector<MeetingSpeakerTurn> turns;
    bool diarizerFails;
};

class UnattributedSystemAudio : public LocalMeetingTranscriberTest,
                                public testing::WithParamInterface<UnattributedRow> { };

TEST_P(UnattributedSystemAudio, IsTranscribedInSilencePiecesWithoutSpeakers)
{
    auto const& row = GetParam();
    diarizer->turns = row.turns;
    if (row.diarizerFails) {
        // Kept as an exception pointer so that the scripted diarizer can raise it later, inside
        // the run, where the transcriber has to catch it and go on.
        diarizer->failure = std::make_exception_ptr(velquor::DiarizerError::notInitialized());
    }
    transcriber.diarizer = row.withDiarizer ? diarizer : nullptr;
    auto const result = transcribe(recording("system.wav", { tone.pcm }), MeetingSource::systemAudio);

    EXPECT_TRUE(result.participants.empty());
    ASSERT_EQ(result.segments.size(), 1U);
    EXPECT_FALSE(result.segments[0].speakerID);
    EXPECT_EQ(result.segments[0].text, tone.text);
    // Only the diarizer that throws is reported. Having none, or getting no usable turn from it,
    // is a normal outcome and leaves the list empty. The turns of 0.5 and 0.59 seconds in the
    // third row both stay under the limit in its name.
    EXPECT_EQ(result.failures,
        row.diarizerFails ? Strings { detail::meetingCatalogText("meetings.capture.diarizationFailed") } : Strings {});
}

INSTANTIATE_TEST_SUITE_P(Meetings, UnattributedSystemAudio,
    testing::Values(UnattributedRow { "NoDiarizer", false, {}, false },
        UnattributedRow { "ADiarizerThatThrows", true, {}, true },
        UnattributedRow { "EveryTurnUnder0Point6Seconds", true, { { "1", 0, 0.5 }, { "2", 1, 1.59 } }, false },
        UnattributedRow { "TurnsPastTheEndOnly", true, { { "1", 100, 120 } }, false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(LocalMeetingTranscriberTest, ABothSourcesMeetingHasTheLocalUserThenNumberedSpeakersMicrophoneFirst)
{
    // Right: the tone twice, a second voice between; the first cluster by its earliest turn is number 1.
    auto const right = joined({ tone.pcm, silence(1), tone.pcm });
    // The silence stands for the pause and the second tone of the other side, so both channels
    // have the same length: tone, one second, tone.
    auto const left = joined({ tone.pcm, silence(1 + toneSeconds) });
    // Cluster 7 is listed first but starts after the first tone, while cluster 4 starts at 0.
    // Numbering by list order or by the cluster's name would therefore give a different
    // Intervenant 1 than numbering by earliest turn. The 0.7 second turn is long enough to count
    // as a speaker.
    diarizer->turns = { { "7", toneSeconds + 0.2, toneSeconds + 0.9 }, { "4", 0, toneSeconds },
        { "4", toneSeconds + 1, 2 * toneSeconds + 1 } };
    transcriber.diarizer = diarizer;
    auto const result = transcribe(recording("both.wav", { left, right }), MeetingSource::microphoneAndSystemAudio);

    ASSERT_EQ(result.participants.size(), 3U);
    EXPECT_TRUE(result.participants[0].isLocalUser);
    EXPECT_EQ(result.participants[1].label, "Intervenant 1");
    EXPECT_EQ(result.participants[2].label, "Intervenant 2");
    // One entry means one diarizer run, and its length is that of the right channel: the
    // microphone side is not diarized, since it belongs to the local user.
    EXPECT_EQ(diarizer->sampleCounts, std::vector<std::int64_t> { static_cast<std::int64_t>(right.size() / 2) });

    // At least three, because the turn of cluster 7 lies over silence and the test leaves open
    // whether it yields a segment. That is why the last segment is reached through back() and not
    // by index.
    ASSERT_GE(result.segments.size(), 3U);
    EXPECT_EQ(result.segments[0].speakerID, result.participants[0].id) << "the microphone first at an equal start";
    EXPECT_EQ(result.segments[0].text, tone.text);
    EXPECT_EQ(result.segments[1].speakerID, result.participants[1].id);
    EXPECT_EQ(result.segments[1].startSeconds, 0.0);
    EXPECT_EQ(result.segments[1].text, tone.text);
    EXPECT_EQ(result.segments.back().speakerID, result.participants[1].id);
    EXPECT_EQ(result.segments.back().text, tone.text);
    for (std::size_t i = 1; i < result.segments.size(); ++i) {
        EXPECT_LE(result.segments[i - 1].startSeconds, result.segments[i].startSeconds);
    }
}

TEST_F(LocalMeetingTranscriberTest, AFailingPieceLeavesAGapAndOneTextAndBlankAnswersLeaveNothing)
{
    // Four turns of two seconds with gaps between them give four pieces, so the n-th call of the
    // script answers the n-th turn. The sound has no pause, which keeps the piece borders on the
    // turn borders.
    diarizer->turns = { { "1", 0, 2 }, { "2", 3, 5 }, { "1", 6, 8 }, { "2", 9, 11 } };
    transcriber.diarizer = diarizer;
    // Captured by reference in the script, so it has to stay alive until transcribe has returned.
    int call = 0;
    script = [&call](std::size_t) -> std::string {
        switch (call++) {
        case 0:
            throw ParakeetError(ParakeetError::Kind::notReady);
        case 1:
            return " \n\t ";
        case 2:
            throw std::runtime_error("engine detail that is not for a person");
        default:
            return "  suite  ";
        }
    };
    auto const result = transcribe(recording("system.wav", { noPause(12) }), MeetingSource::importedRecording);

    EXPECT_EQ(result.participants.size(), 2U) << "a speaker for every cluster, whatever its pieces gave";
    ASSERT_EQ(result.segments.size(), 1U);
    // The spaces around the answer of the fourth call are trimmed. The second answer is blank
    // after the same trimming and leaves neither a segment nor a failure.
    EXPECT_EQ(result.segments[0].text, "suite");
    EXPECT_EQ(result.segments[0].startSeconds, 9.0);
    EXPECT_EQ(result.segments[0].endSeconds, 11.0);
    // A recogniser error keeps its own text, while any other exception is replaced by the general
    // one, so the engine's detail does not reach the reader. The order is that of the pieces.
    EXPECT_EQ(result.failures,
        (Strings { ParakeetError(ParakeetError::Kind::notReady).what(),
            detail::meetingCatalogText("meetings.capture.pieceFailed") }));
}

TEST_F(LocalMeetingTranscriberTest, ThirtyMinutesWithoutSilenceGoIn840SecondPieces)
{
    script = [](std::size_t) { return std::string("texte"); };
    auto const result = transcribe(recording("long.wav", { noPause(1800) }), MeetingSource::microphone);
    EXPECT_EQ(timesOf(result), (std::vector<std::pair<double, double>> { { 0, 840 }, { 840, 1680 }, { 1680, 1800 } }));
    ASSERT_EQ(pieces.size(), 3U);
    // 840 seconds at 32000 bytes each. The last piece holds the remaining 120 seconds, because
    // 1800 - 2 * 840 = 120.
    EXPECT_EQ(pieces[0].bytes, 26'880'000U);
    EXPECT_EQ(pieces[2].bytes, 120U * 32000U);
}

// The path is made by a function because the temporary folder exists only while a test runs,
// whereas the rows are built when the suite is registered.
struct BadFileRow {
    char const* name;
    std::function<fs::path(fs::path const& folder)> write;
    std::string failure;
};

class BadMeetingFile : public LocalMeetingTranscriberTest, public testing::WithParamInterface<BadFileRow> { };

TEST_P(BadMeetingFile, GivesOneFailureOfTheDecoderAndNothingElse)
{
    auto const result = transcribe(GetParam().write(folder.path()), MeetingSource::microphoneAndSystemAudio);
    EXPECT_TRUE(result.segments.empty());
    EXPECT_TRUE(result.participants.empty());
    ASSERT_EQ(result.failures.size(), 1U);
    // Only the beginning is compared, so the decoder may add detail after it. A failure shorter
    // than the expected text still fails, as substr then returns the whole shorter string.
    EXPECT_EQ(result.failures[0].substr(0, GetParam().failure.size()), GetParam().failure);
    EXPECT_TRUE(pieces.empty());
}

fs::path written(fs::path const& path, std::string const& bytes)
{
    // The stream is a temporary and closes at the end of this statement, so all bytes are in the
    // file before the path is handed to a decoder.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

INSTANTIATE_TEST_SUITE_P(Meetings, BadMeetingFile,
    testing::Values(BadFileRow { "Missing", [](fs::path const& folder) { return folder / "absent.wav"; },
                        AudioFileDecodingError::unreadableFile().what() },
        BadFileRow { "NotAudio", [](fs::path const& folder) { return written(folder / "notes.wav", "pas du son"); },
            AudioFileDecodingError::unreadableFile().what() },
        BadFileRow { "AHeaderAndNoData",
            [](fs::path const& folder) {
                auto const header = MeetingAudioFileWriter::header(0, 2);
                return written(folder / "empty.wav", std::string(header.begin(), header.end()));
            },
            AudioFileDecodingError::emptyAudio().what() },
        BadFileRow { "CutShortOfItsDeclaredLength",
            [](fs::path const& folder) {
                // The header promises 64000 bytes of sound and 400 follow, so decoding starts
                // normally and then meets the end too early.
                auto const header = MeetingAudioFileWriter::header(64000, 2);
                return written(folder / "cut.wav", std::string(header.begin(), header.end()) + std::string(400, '\1'));
            },
            "La lecture du fichier s’est interrompue avant la fin" }),
    [](auto const& info) { return std::string(info.param.name); });

class MeetingChannelsTest : public testing::Test {
protected:
    // The whole decoded file in memory, split as the decoder's blocks would be.
    std::vector<PCMBytes> inMemory(fs::path const& file, int channelCount)
    {
        auto const pcm = decodeAudioFile(reader, file, channelCount);
        // Takes bytes that do not fill a frame, for callers that split block after block. Here the
        // whole file is one block, so it starts empty and is not read afterwards.
        PCMBytes remainder;
        std::vector<PCMBytes> channels(static_cast<std::size_t>(channelCount));
        splitInterleavedPCM16(pcm, channelCount, remainder, channels);
        return channels;
    }

    static std::vector<PCMBytes> bytesOf(MeetingRecordingChannels const& opened)
    {
        std::vector<PCMBytes> channels;
        for (auto const& channel : opened.channels) {
            // The bounds count samples, not bytes, and the end is exclusive, so this reads the
            // whole channel.
            channels.push_back(channel.read(0, channel.sampleCount()));
        }
        return channels;
    }

    test::TemporaryFolder folder;
    audio::FFmpegMediaFileReader reader;
    // 24000 samples, or 48000 bytes. The right side is longer, so tests that need equal channels
    // cut it to this size.
    PCMBytes const left = noPause(1.5);
    PCMBytes const right = joined({ silence(0.5), test::ToneAudio::named("tones_12s").pcm });
};

TEST_F(MeetingChannelsTest, TheRecordersOwnFormIsReadInPlaceAndEqualsTheDecodedChannels)
{
    // Hides the member of the same name with a copy as long as the left side. With unequal sides
    // the recording could not be compared byte for byte with what was put in.
    auto const right = PCMBytes(this->right.begin(), this->right.begin() + static_cast<std::ptrdiff_t>(left.size()));
    auto const path = folder / "both.wav";
    test::writeRecording(path, { left, right });
    auto const opened = openMeetingChannels(path, 2, reader, folder.path());
    EXPECT_TRUE(opened.readInPlace);
    EXPECT_EQ(bytesOf(opened), inMemory(path, 2));
    EXPECT_EQ(bytesOf(opened), (std::vector<PCMBytes> { left, right }));
    // Samples 100 to 102 are bytes 200 to 205 of the channel, which checks that an inner range is
    // found correctly between the interleaved samples of the other side.
    EXPECT_EQ(opened.channels[1].read(100, 103), PCMBytes(right.begin() + 200, right.begin() + 206));
    EXPECT_EQ(channelSilences(opened.channels[1], 16000, 2048), silenceRanges(right, 16000, 2048));
}

TEST_F(MeetingChannelsTest, OtherFilesAreDecodedOnceIntoScratchFilesThatGoWithTheChannels)
{
    auto const path = folder / "both.wav";
    auto const right = PCMBytes(this->right.begin(), this->right.begin() + static_cast<std::ptrdiff_t>(left.size()));
    test::writeRecording(path, { left, right });
    auto const scratch = folder / "scratch";
    fs::create_directories(scratch);
    {
        // The inner block ends the life of the opened channels while the folder is still there to
        // be checked; the scratch files are removed with them.
        auto const mono = openMeetingChannels(path, 1, reader, scratch);
        EXPECT_FALSE(mono.readInPlace) << "a stereo file for a mono meeting is mixed by the decoder";
        EXPECT_EQ(bytesOf(mono), inMemory(path, 1));
        EXPECT_FALSE(fs::is_empty(scratch));
    }
    EXPECT_TRUE(fs::is_empty(scratch));

    auto const monoFile = folder / "mono.wav";
    // The uncut member is used here, since a one-channel file has no second side to match.
    test::writeRecording(monoFile, { this->right });
    auto const both = openMeetingChannels(monoFile, 2, reader, scratch);
    EXPECT_FALSE(both.readInPlace);
    EXPECT_EQ(bytesOf(both), (std::vector<PCMBytes> { this->right, this->right })) << "a mono file on both sides";
}

TEST_F(MeetingChannelsTest, AHeaderLeftAtZeroBytesByACrashTakesTheLengthFromTheFile)
{
    auto const path = folder / "crashed.wav";
    {
        // The header says zero bytes although sound follows. With nothing behind the same header,
        // the file is reported as empty audio instead, as the bad file rows expect.
        auto const header = MeetingAudioFileWriter::header(0, 2);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<char const*>(header.data()), header.size());
        PCMBytes frames;
        for (std::size_t at = 0; at < left.size(); at += 2) {
            // A stereo frame of four bytes: one sample of the left side, then a zero sample for
            // the right. The 24000 samples give 96000 bytes.
            frames.insert(frames.end(), { left[at], left[at + 1], 0, 0 });
        }
        frames.push_back(9); // half a frame the crash cut
        out.write(reinterpret_cast<char const*>(frames.data()), static_cast<std::streamsize>(frames.size()));
    }
    auto const opened = openMeetingChannels(path, 2, reader, folder.path());
    EXPECT_TRUE(opened.readInPlace);
    // The odd byte at the end is ignored: 96001 bytes hold 24000 whole frames, and both channels
    // come out at exactly that length.
    EXPECT_EQ(bytesOf(opened), (std::vector<PCMBytes> { left, PCMBytes(left.size(), 0) }));
}

} // namespace
} // namespace lumora
