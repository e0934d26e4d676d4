/*
 * Decodes real media files to 16-bit, 16 kHz sound and checks length, channel placement, failure
 * reasons and streaming. One set of files is made at first use by running ffmpeg and by cutting or
 * faking files by hand, and the tests then share it. The decoding tests compare a stereo and a
 * mono reading of the same file. The failure tests expect a particular error for each damaged or
 * unsuitable file. The shared files must be left unchanged, as the order of the tests is not
 * theirs to choose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "files/AudioFileDecoding.hpp"
#include "files/AudioFileDecodingError.hpp"
#include "support/MediaFixtures.hpp"
#include "support/TemporaryFolder.hpp"

// Imported files made by Debian's ffmpeg from the spoken test recording, decoded through FFmpeg's libraries.

namespace lumora {
namespace {

namespace fs = std::filesystem;

} // namespace

// Stands outside the unnamed namespace because gtest finds PrintTo through the argument's own
// namespace, and that lookup does not enter unnamed namespaces nested in it.
void PrintTo(AudioFileDecodingError const& error, std::ostream* out) { *out << error.what(); }

namespace {

// The recording is raw 16-bit mono without a header, so half its size in bytes is its number of
// samples.
std::int64_t const spokenFrames = static_cast<std::int64_t>(fs::file_size(test::goForwardRecording) / 2);

// The order of the steps matters: speech.wav feeds the compressed files and the videos,
// speech16k.wav feeds the two shortened wave files, and speech.m4a feeds its own truncated copy.
// The folder is declared before the constructor body uses it through at().
struct Fixtures {
    test::TemporaryFolder folder { "decoding-fixtures" };
    fs::path at(std::string const& name) const { return folder.path() / name; }

    Fixtures()
    {
        // Raw input carries no description of itself, so its format, rate and channel count are
        // given before -i. The merge stops with its shorter input, so the four seconds of silence
        // must outlast the speech or they would cut it off.
        auto const raw = test::goForwardRecording.string();
        // Left: the speech; right: silence, at 44.1 kHz.
        test::runFFmpeg({ "-f", "s16le", "-ar", "16000", "-ac", "1", "-i", raw, "-f", "lavfi", "-t", "4", "-i",
            "anullsrc=r=16000:cl=mono", "-filter_complex", "[0][1]amerge=inputs=2[a]", "-map", "[a]", "-ar", "44100",
            at("speech.wav").string() });
        test::runFFmpeg({ "-i", at("speech.wav").string(), at("speech.mp3").string() });
        // faststart moves the index to the front of the file. The half kept in truncated.m4a
        // therefore still has it: the file opens and fails later, while its sound is being read.
        test::runFFmpeg(
            { "-i", at("speech.wav").string(), "-c:a", "aac", "-movflags", "+faststart", at("speech.m4a").string() });
        // The picture is the first input, so the reader has to look for the sound instead of
        // taking the first stream.
        test::runFFmpeg({ "-f", "lavfi", "-t", "3", "-i", "testsrc=size=64x48:rate=10", "-i", at("speech.wav").string(),
            "-c:v", "mpeg4", "-c:a", "aac", at("video.mp4").string() });
        test::runFFmpeg({ "-f", "lavfi", "-t", "2", "-i", "testsrc=size=64x48:rate=10", "-c:v", "mpeg4",
            at("silent-video.mp4").string() });
        // The speech first, then five seconds of a loud tone on both sides.
        test::runFFmpeg({ "-f", "lavfi", "-t", "3", "-i", "testsrc=size=64x48:rate=10", "-i", at("speech.wav").string(),
            "-f", "lavfi", "-t", "5", "-i", "sine=f=440:r=44100", "-map", "0", "-map", "1", "-map", "2", "-c:v",
            "mpeg4", "-c:a", "aac", at("two-tracks.mp4").string() });
        // One second at 192 kHz with the same tone in eight channels; at 16 kHz it must come out
        // as about 16,000 frames.
        test::runFFmpeg({ "-f", "lavfi", "-t", "1", "-i", "sine=f=300:r=192000", "-af",
            "pan=7.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0|SL=c0|SR=c0", "-ar", "192000",
            at("eight-channels.wav").string() });
        // A well-formed wave file with no samples, which must be told apart from a video without
        // any sound track.
        test::writeWav(at("empty.wav"), {});
        std::vector<std::int16_t> speech(static_cast<std::size_t>(spokenFrames));
        // Bytes are read straight into 16-bit integers, which fits the little-endian recording on
        // a little-endian machine.
        std::ifstream(test::goForwardRecording, std::ios::binary)
            .read(reinterpret_cast<char*>(speech.data()), static_cast<std::streamsize>(speech.size() * 2));
        test::writeWav(at("speech16k.wav"), speech);
        // What is left is a header that still announces the full length, with no sound behind it.
        test::copyPrefix(at("speech16k.wav"), at("header-only.wav"), 44);
        test::copyPrefix(at("speech16k.wav"), at("truncated.wav"), fs::file_size(at("speech16k.wav")) / 2);
        test::copyPrefix(at("speech.m4a"), at("truncated.m4a"), fs::file_size(at("speech.m4a")) / 2);
        std::ofstream(at("text.wav")) << "Ceci n'est pas un son.\n";
        // The fixed seed gives the same bytes on each run, so the file cannot turn by chance into
        // something decodable.
        std::mt19937 random(7);
        std::ofstream noise(at("random.mp3"), std::ios::binary);
        for (int i = 0; i < 20000; ++i) {
            noise.put(static_cast<char>(random() & 0xFF));
        }
        // A folder with a sound file's name: the extension alone must not get it accepted.
        fs::create_directory(at("folder.wav"));
    }
};

Fixtures const& fixtures()
{
    // Made on the first call and kept until the process ends, so the ffmpeg runs are paid for once
    // however many tests ask. A throw in the constructor leaves the pointer unset, and the next
    // call tries again.
    static auto const* made = new Fixtures();
    return *made;
}

std::vector<std::int16_t> samplesOf(PCMBytes const& pcm)
{
    std::vector<std::int16_t> samples(pcm.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Low byte first: 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives 65535, which the cast turns
        // into -1.
        samples[i] = static_cast<std::int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
    }
    return samples;
}

// Root mean square of the samples at first, first + step and so on. In interleaved stereo, 0 and 2
// pick the left side and 1 and 2 the right; 0 and 1 take the whole of a mono sound. With nothing
// to read the result is 0, not a division by zero.
double rms(std::vector<std::int16_t> const& samples, std::size_t first, std::size_t step)
{
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = first; i < samples.size(); i += step, ++count) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return count ? std::sqrt(sum / static_cast<double>(count)) : 0;
}

struct DecodedCase {
    char const* name;
    char const* file;
    std::int64_t frames; // expected at 16 kHz, within one 2048-sample frame
    // False selects the loudness check alone, for a file that has sound in all its channels.
    bool speechLeftSilenceRight;
    friend void PrintTo(DecodedCase const& c, std::ostream* out) { *out << c.name; }
};

class DecodedFile : public testing::TestWithParam<DecodedCase> { };

TEST_P(DecodedFile, KeepsItsLengthItsSidesAndGivesTheirMeanInMono)
{
    auto const& c = GetParam();
    audio::FFmpegMediaFileReader reader;
    auto const file = fixtures().at(c.file);
    auto const stereo = samplesOf(decodeAudioFile(reader, file, 2));
    auto const mono = samplesOf(decodeAudioFile(reader, file, 1));

    ASSERT_EQ(stereo.size(), mono.size() * 2) << "the same frames either way";
    // Compressed formats may add or drop samples at the ends, hence the margin.
    EXPECT_NEAR(static_cast<double>(mono.size()), static_cast<double>(c.frames), 2048);
    if (c.speechLeftSilenceRight) {
        auto const left = rms(stereo, 0, 2);
        EXPECT_GT(left, 300) << "the speech stays on the left";
        // Relative to the left side, as lossy coding can leave traces: a left level of 1000 allows
        // less than 50 on the right.
        EXPECT_LT(rms(stereo, 1, 2), left * 0.05) << "the silence stays on the right";
        int worst = 0;
        for (std::size_t i = 0; i < mono.size(); ++i) {
            // Integer division drops the half: 301 and 0 give 150 where rounding gives 151, and
            // the margin of 1 accepts both.
            int const mean = (stereo[2 * i] + stereo[2 * i + 1]) / 2;
            worst = std::max(worst, std::abs(mono[i] - mean));
        }
        EXPECT_LE(worst, 1) << "mono is the mean of the sides";
    } else {
        EXPECT_GT(rms(mono, 0, 1), 1000) << "all eight channels' tone";
    }
}

// In FirstOfTwoAudioTracks the second track is a tone on both sides, so choosing it would fail the
// check for silence on the right.
INSTANTIATE_TEST_SUITE_P(Fixtures, DecodedFile,
    testing::Values(DecodedCase { "WavStereo44k", "speech.wav", spokenFrames, true },
        DecodedCase { "Mp3", "speech.mp3", spokenFrames, true },
        DecodedCase { "M4a", "speech.m4a", spokenFrames, true },
        DecodedCase { "Mp4WithVideo", "video.mp4", spokenFrames, true },
        DecodedCase { "FirstOfTwoAudioTracks", "two-tracks.mp4", spokenFrames, true },
        DecodedCase { "EightChannelsAt192k", "eight-channels.wav", 16000, false }),
    [](auto const& info) { return std::string(info.param.name); });

struct FailureCase {
    char const* name;
    char const* file;
    AudioFileDecodingError expected;
    friend void PrintTo(FailureCase const& c, std::ostream* out) { *out << c.name; }
};

class UndecodableFile : public testing::TestWithParam<FailureCase> { };

TEST_P(UndecodableFile, FailsWithItsReason)
{
    auto const& c = GetParam();
    audio::FFmpegMediaFileReader reader;
    // An error of another type is not caught here; it leaves the test body, and gtest reports it
    // as a failure.
    try {
        decodeAudioFile(reader, fixtures().at(c.file), 1);
        ADD_FAILURE() << "decoded";
    } catch (AudioFileDecodingError const& error) {
        // Equality takes in the detail text, so "End of file" is checked along with the kind of
        // error.
        EXPECT_EQ(error, c.expected) << error.what();
    }
}

// Files that cannot be opened as media are unreadable, whatever their name says. Files that open
// but end before the length they announce fail while decoding. A track without frames and a file
// without a track have separate reasons.
INSTANTIATE_TEST_SUITE_P(Fixtures, UndecodableFile,
    testing::Values(FailureCase { "MissingPath", "nowhere.wav", AudioFileDecodingError::unreadableFile() },
        FailureCase { "Folder", "folder.wav", AudioFileDecodingError::unreadableFile() },
        FailureCase { "TextNamedWav", "text.wav", AudioFileDecodingError::unreadableFile() },
        FailureCase { "RandomBytesNamedMp3", "random.mp3", AudioFileDecodingError::unreadableFile() },
        FailureCase {
            "HeaderOfALongerWavAlone", "header-only.wav", AudioFileDecodingError::decodingFailed("End of file") },
        FailureCase { "WavWithoutFrames", "empty.wav", AudioFileDecodingError::emptyAudio() },
        FailureCase { "VideoWithoutSound", "silent-video.mp4", AudioFileDecodingError::noAudioTrack() },
        FailureCase { "TruncatedWav", "truncated.wav", AudioFileDecodingError::decodingFailed("End of file") },
        FailureCase { "TruncatedM4a", "truncated.m4a", AudioFileDecodingError::decodingFailed("End of file") }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(AudioFileDecodingError, DescriptionsCarryTheDetailOnlyWhenThereIsOne)
{
    EXPECT_STREQ(AudioFileDecodingError::decodingFailed("End of file").what(),
        "La lecture du fichier s’est interrompue avant la fin (End of file). Le fichier est probablement incomplet ou "
        "endommagé : réexportez-le, puis réimportez-le.");
    // Without a detail the parentheses and the space before them go too, leaving the full stop
    // right after "fin".
    EXPECT_STREQ(AudioFileDecodingError::decodingFailed(std::nullopt).what(),
        "La lecture du fichier s’est interrompue avant la fin. Le fichier est probablement incomplet ou endommagé : "
        "réexportez-le, puis réimportez-le.");
    EXPECT_NE(AudioFileDecodingError::decodingFailed("a"), AudioFileDecodingError::decodingFailed(std::nullopt));
    EXPECT_NE(AudioFileDecodingError::emptyAudio(), AudioFileDecodingError::noAudioTrack());
}

TEST(StreamingDecoding, HandsTheWholeSoundInOrderAndRethrowsTheHandlersErrorUnchanged)
{
    audio::FFmpegMediaFileReader reader;
    auto const file = fixtures().at("speech16k.wav");
    PCMBytes streamed;
    // The spans are copied at once and appended in the order they come, so a lost, repeated or
    // swapped block would show in the comparison.
    decodeAudioFile(reader, file, 1, [&streamed](std::span<std::uint8_t const> bytes) {
        streamed.insert(streamed.end(), bytes.begin(), bytes.end());
    });
    EXPECT_EQ(streamed, decodeAudioFile(reader, file, 1));
    EXPECT_EQ(static_cast<std::int64_t>(streamed.size() / 2), spokenFrames) << "a 16 kHz file keeps every sample";

    // Has no base class, so it arrives as Stop only if the decoder lets it through without
    // wrapping it in an error of its own.
    struct Stop { };
    EXPECT_THROW(decodeAudioFile(reader, file, 1, [](std::span<std::uint8_t const>) { throw Stop {}; }), Stop);
}

TEST(ImportableTypes, OfferWaveAndTheCompressedKindsTheLinkedFFmpegReads)
{
    using appkit::ContentType;
    audio::FFmpegMediaFileReader reader;
    auto const types = importableAudiovisualTypes(reader);
    for (auto const kind : { ContentType::wav, ContentType::mp3, ContentType::mpeg4Audio, ContentType::mpeg4Movie }) {
        EXPECT_NE(std::find(types.begin(), types.end(), kind), types.end()) << appkit::uniformTypeIdentifier(kind);
    }
    // The position matters as well as the presence: wave comes first in the list.
    EXPECT_EQ(types.front(), ContentType::wav);
    EXPECT_EQ(std::find(types.begin(), types.end(), ContentType::plainText), types.end());
}

} // namespace
} // namespace lumora
