/*
 * Tests audio sample sources held in memory or read from a raw float file, and the factory that
 * converts an audio file into such a raw file. The copy tests run the same table against both
 * kinds of source, so they must clamp ranges alike. The factory tests write small WAV files,
 * convert them with TMPDIR pointed at a private folder, then inspect the samples, the log records
 * and the files left behind. The caller removes a converted file by calling cleanup on the source.
 */
#include "engine/ScopedEnvironment.hpp"
#include "engine/foundation/ArrayAudioSampleSource.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "engine/foundation/AudioSourceError.hpp"
#include "engine/foundation/AudioSourceFactory.hpp"
#include "engine/foundation/DiskBackedAudioSampleSource.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <regex>

#include <fcntl.h>
#include <unistd.h>

namespace velquor {
namespace {

using lumora::CapturingLogSink;
using lumora::LogLevel;
using lumora::ScopedLogSink;
using lumora::test::TemporaryFolder;
using test::ScopedEnvironment;

namespace fs = std::filesystem;

// Each sample equals its own index, so a copied value reveals which position it was read from.
std::vector<float> ramp(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = float(i);
    }
    return samples;
}

// Writes bare floats in host byte order with no header, the layout the disk source maps. The
// stream closes on return, so the data is in the file before a caller maps it.
void writeRawFloats(fs::path const& path, std::vector<float> const& samples)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
}

// A 16-bit PCM WAV file with the same sine on every channel.
void writeWav(fs::path const& path, int rate, int channels, int frames, double hz)
{
    std::ofstream out(path, std::ios::binary);
    // Integers are written in host byte order; the WAV fields are little-endian, so this relies on
    // a little-endian host.
    auto const u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<char const*>(&v), 4); };
    auto const u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<char const*>(&v), 2); };
    std::uint32_t const dataBytes = std::uint32_t(frames * channels * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data chunk header make 36, plus the samples.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(std::uint16_t(channels));
    u32(std::uint32_t(rate));
    u32(std::uint32_t(rate * channels * 2));
    u16(std::uint16_t(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (int i = 0; i < frames; ++i) {
        // 16384 is half of the 16-bit full scale of 32768, so the tone decodes to an amplitude of
        // 0.5, which the level and peak checks below expect.
        auto const value = std::int16_t(std::lround(16384.0 * std::sin(2.0 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; ++c) {
            u16(std::uint16_t(value));
        }
    }
}

struct CopyCase {
    std::string name;
    int offset;
    int count;
    std::size_t sourceSize;
    int copied; // samples written from `offset` clamped to 0
};

class SampleSourceCopy : public testing::TestWithParam<CopyCase> { };

TEST_P(SampleSourceCopy, ClampsToTheSourceAndLeavesOtherSlotsAlone)
{
    auto const& row = GetParam();
    TemporaryFolder folder;
    auto const samples = ramp(row.sourceSize);
    writeRawFloats(folder / "samples.raw", samples);
    ArrayAudioSampleSource const array(samples);
    DiskBackedAudioSampleSource const disk(
        DiskBackedAudioSampleSource::MappedData::map(folder / "samples.raw"), folder / "samples.raw");
    ASSERT_EQ(disk.sampleCount(), int(row.sourceSize));

    // The casts give both elements the same base pointer type, which the initializer list needs.
    for (AudioSampleSource const* source :
        { static_cast<AudioSampleSource const*>(&array), static_cast<AudioSampleSource const*>(&disk) }) {
        // Two slots beyond the request act as guards. The fill of -1 cannot occur in the ramp, so
        // any slot written by mistake is visible. A negative count is raised to 0 here, as it
        // could not size a vector.
        std::vector<float> destination(std::size_t(std::max(row.count, 0)) + 2, -1.0f);
        source->copySamples(destination.data(), row.offset, row.count);
        int const from = std::max(row.offset, 0);
        for (std::size_t i = 0; i < destination.size(); ++i) {
            // The first `copied` slots hold consecutive indices from the clamped offset. For
            // offset 95 and count 10 of 100 samples, slots 0 to 4 hold 95 to 99 and the rest stay
            // -1.
            float const expected = int(i) < row.copied ? float(from + int(i)) : -1.0f;
            EXPECT_EQ(destination[i], expected) << (source == &array ? "array" : "disk") << " slot " << i;
        }
    }
}

// A negative offset moves the start to 0 without shortening the count: -5 with count 10 still
// copies ten samples, 0 to 9. EmptySource also covers mapping a file of zero bytes.
INSTANTIATE_TEST_SUITE_P(Rows, SampleSourceCopy,
    testing::Values(CopyCase { "Middle", 20, 10, 100, 10 }, CopyCase { "NegativeOffsetCountsAsZero", -5, 10, 100, 10 },
        CopyCase { "OffsetAtEnd", 100, 10, 100, 0 }, CopyCase { "PastEndCopiesTheRest", 95, 10, 100, 5 },
        CopyCase { "ZeroCount", 0, 0, 100, 0 }, CopyCase { "NegativeCount", 0, -3, 100, 0 },
        CopyCase { "EmptySource", 0, 4, 0, 0 }),
    [](auto const& info) { return info.param.name; });

TEST(DiskBackedAudioSampleSource, CountsAndReadsPastTheThirtyTwoBitRange)
{
    // More than 37 hours at 16 kHz; the file is sparse, so only its last samples take room.
    TemporaryFolder folder;
    auto const path = folder / "long.raw";
    // 2^31 + 8 samples exceed the largest 32-bit signed integer, so a count or offset narrowed to
    // int anywhere on the way would fail the checks below.
    std::int64_t const count = (std::int64_t(1) << 31) + 8;
    float const marker = 42.0f;
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Extending the file this way leaves a hole that reads as zeros, which is why the unwritten
    // samples are expected to be 0.
    ASSERT_EQ(::ftruncate(fd, off_t(count * 4)), 0);
    ASSERT_EQ(::pwrite(fd, &marker, sizeof marker, off_t((count - 3) * 4)), ssize_t(sizeof marker));
    ::close(fd);

    DiskBackedAudioSampleSource const source(DiskBackedAudioSampleSource::MappedData::map(path), path);
    EXPECT_EQ(source.sampleCount(), count);
    std::vector<float> tail(5, -1.0f);
    // Only four samples remain from count - 4, so the fifth slot must keep its -1. The marker at
    // count - 3 lands in slot 1.
    source.copySamples(tail.data(), count - 4, 5);
    EXPECT_EQ(tail, (std::vector<float> { 0.0f, marker, 0.0f, 0.0f, -1.0f }));
}

TEST(DiskBackedAudioSampleSource, ReleasedPagesReadTheSameSamplesAgain)
{
    TemporaryFolder folder;
    auto const path = folder / "samples.raw";
    std::vector<float> written(300000);
    for (std::size_t i = 0; i < written.size(); ++i) {
        written[i] = float(i) * 0.5f;
    }
    // The temporary stream is destroyed at the end of this statement, which flushes the file
    // before it is mapped.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<char const*>(written.data()), std::streamsize(written.size() * 4));
    DiskBackedAudioSampleSource const source(DiskBackedAudioSampleSource::MappedData::map(path), path);
    // The positions cover a negative value, places inside the data, the exact end and one far past
    // it. Sample 123457 lies at byte 493828, which is not a multiple of a 4096-byte page, so
    // rounding to pages is exercised too.
    for (std::int64_t const before :
        { std::int64_t(-5), std::int64_t(1000), std::int64_t(123457), std::int64_t(300000), std::int64_t(1) << 40 }) {
        std::vector<float> read(written.size(), -1.0f);
        source.copySamples(read.data(), 0, std::int64_t(read.size()));
        source.releasePagesBefore(before);
        EXPECT_EQ(read, written) << before;
        // Releasing may drop pages from memory but must not change content; the second read has to
        // bring the same samples back from the file.
        source.copySamples(read.data(), 0, std::int64_t(read.size()));
        EXPECT_EQ(read, written) << "after releasing before " << before;
    }
}

// Gives each test its own input folder, temporary folder and captured log. Inputs are kept apart
// from the temporary folder so that temporaryFiles lists only what was created through TMPDIR.
class AudioSourceFactoryTest : public testing::Test {
protected:
    std::vector<fs::path> temporaryFiles() const
    {
        std::vector<fs::path> found;
        for (auto const& entry : fs::directory_iterator(temporaryDirectory.path())) {
            found.push_back(entry.path());
        }
        return found;
    }

    TemporaryFolder inputs;
    TemporaryFolder temporaryDirectory;
    // Declared after temporaryDirectory because it needs that path, and before the factory so that
    // TMPDIR is already set when the factory is built. Members are destroyed in reverse, so this
    // goes before the folder it names.
    ScopedEnvironment environment { { { "TMPDIR", temporaryDirectory.path().string() } } };
    std::shared_ptr<CapturingLogSink> sink = std::make_shared<CapturingLogSink>();
    // Follows `sink`, which it takes as its argument; swapping the two would pass an unconstructed
    // pointer.
    ScopedLogSink scope { sink };
    AudioSourceFactory factory;
};

TEST_F(AudioSourceFactoryTest, ConvertsStereoToMonoSamplesAtTheTargetRate)
{
    writeWav(inputs / "tone.wav", 44100, 2, 22050, 440.0);
    auto const [source, loadDuration] = factory.makeDiskBackedSource(inputs / "tone.wav", 16000);

    auto const name = source.fileURL().filename().string();
    // The name carries a UUID in upper-case hex, in groups of 8, 4, 4, 4 and 12 digits.
    EXPECT_TRUE(std::regex_match(name, std::regex("velquor-streaming-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.raw")))
        << name;
    EXPECT_EQ(source.fileURL().parent_path(), temporaryDirectory.path());
    // Four bytes per float and no header, so the file size fixes the sample count exactly.
    EXPECT_EQ(std::uintmax_t(source.sampleCount()) * 4, fs::file_size(source.fileURL()));
    // 22050 frames at 44100 Hz last half a second, which is 8000 samples at 16000 Hz. Two samples
    // of slack allow for the ends of the rate conversion.
    EXPECT_NEAR(source.sampleCount(), 8000, 2);
    EXPECT_GE(loadDuration, 0.0);

    std::vector<float> samples(std::size_t(source.sampleCount()));
    source.copySamples(samples.data(), 0, source.sampleCount());
    float peak = 0;
    for (float s : samples) {
        peak = std::max(peak, std::abs(s));
    }
    // Both channels carry the same sine of amplitude 0.5, so the mix to mono must keep that level;
    // summing without scaling would give about 1.0.
    EXPECT_NEAR(peak, 0.5f, 0.02f);

    for (auto const& record : sink->records()) {
        EXPECT_EQ(record.message.find("mismatch"), std::string::npos) << record.message;
    }
    source.cleanup();
    EXPECT_FALSE(fs::exists(source.fileURL()));
    // A second cleanup, with the file already gone, must not throw.
    source.cleanup();
}

// RMS in decibels relative to the 0.5 sine written, away from the edges where the filter starts and ends.
double levelDecibels(std::vector<float> const& samples)
{
    double sum = 0;
    std::size_t const edge = samples.size() / 8;
    // Writing the bound as i + edge avoids an unsigned subtraction. With 16000 samples, edge is
    // 2000 and the middle 12000 are measured.
    for (std::size_t i = edge; i + edge < samples.size(); ++i) {
        sum += double(samples[i]) * samples[i];
    }
    double const rms = std::sqrt(sum / double(samples.size() - 2 * edge));
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354, so an unchanged tone gives
    // 0 dB and a halved one about -6 dB.
    return 20 * std::log10(rms / (0.5 / std::sqrt(2.0)));
}

TEST_F(AudioSourceFactoryTest, HighTonesKeepTheirLevelOnTheDiskRoadAsOnTheFileRoad)
{
    // At a 16000 Hz output rate the highest representable frequency is 8000 Hz. The upper two
    // tones lie close below it, where a gentle low-pass filter would already weaken them; 1000 Hz
    // serves as the plain case.
    for (double const hz : { 1000.0, 7000.0, 7500.0 }) {
        writeWav(inputs / "tone.wav", 48000, 2, 48000, hz);
        auto const source = factory.makeDiskBackedSource(inputs / "tone.wav", 16000).source;
        std::vector<float> disk(std::size_t(source.sampleCount()));
        source.copySamples(disk.data(), 0, source.sampleCount());
        source.cleanup();
        auto const file = AudioConverter().resampleAudioFile(inputs / "tone.wav");
        // 0.1 dB allows an amplitude error of roughly 1.2 percent.
        EXPECT_NEAR(levelDecibels(disk), 0.0, 0.1) << hz << " Hz, disk road";
        EXPECT_NEAR(levelDecibels(file), 0.0, 0.1) << hz << " Hz, file road";
    }
}

TEST_F(AudioSourceFactoryTest, AnEmptyFileGivesAnEmptySource)
{
    writeWav(inputs / "empty.wav", 16000, 1, 0, 440.0);
    // No frames is a valid input: the result is a source of count 0 backed by an existing empty
    // file, not an error.
    auto const result = factory.makeDiskBackedSource(inputs / "empty.wav", 16000);
    EXPECT_EQ(result.source.sampleCount(), 0);
    EXPECT_EQ(fs::file_size(result.source.fileURL()), 0u);
    for (auto const& record : sink->records()) {
        EXPECT_EQ(record.message.find("mismatch"), std::string::npos) << record.message;
    }
    result.source.cleanup();
}

TEST_F(AudioSourceFactoryTest, CopiesKeepReadingAfterTheFileIsRemoved)
{
    writeWav(inputs / "tone.wav", 16000, 1, 1000, 440.0);
    auto const source = factory.makeDiskBackedSource(inputs / "tone.wav", 16000).source;
    // The copy is taken before cleanup and must stay readable afterwards, even though the path no
    // longer exists.
    auto const copy = source;
    source.cleanup();
    EXPECT_FALSE(fs::exists(copy.fileURL()));
    float sample = 7.0f;
    copy.copySamples(&sample, 1, 1);
    // Input and target rates are equal, so sample 1 keeps its position: 0.5 * sin(0.1728) is about
    // 0.086. The tolerance covers 16-bit rounding, and the starting value of 7 shows whether
    // anything was copied.
    EXPECT_NEAR(sample, 0.5f * std::sin(2.0 * M_PI * 440.0 / 16000), 1e-3);
}

TEST_F(AudioSourceFactoryTest, NonAudioFailsWithOneErrorLineAndLeavesNoFile)
{
    std::ofstream(inputs / "notes.txt") << "not audio at all";
    try {
        factory.makeDiskBackedSource(inputs / "notes.txt", 16000);
        FAIL() << "no error";
    } catch (AudioSourceError const& error) {
        EXPECT_EQ(error.kind(), AudioSourceError::Kind::processingFailed);
        // rfind with position 0 can match only at the start, so this checks the prefix; the rest
        // of the message is left open.
        EXPECT_EQ(error.message().rfind("Streaming audio source creation failed: ", 0), 0u) << error.message();
        EXPECT_EQ(std::string(error.what()), "Processing failed: " + error.message());
        std::vector<std::string> errors;
        for (auto const& record : sink->records()) {
            if (record.level == LogLevel::error) {
                errors.push_back(record.message);
            }
        }
        // Comparing whole vectors demands exactly one error record with the same text as the
        // exception, so the failure is neither logged twice nor reworded.
        EXPECT_EQ(errors, std::vector<std::string> { error.message() });
    }
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(AudioSourceFactoryTest, AFailureAfterTheFileIsCreatedDeletesIt)
{
    writeWav(inputs / "tone.wav", 16000, 1, 1000, 440.0);
    try {
        // The input is valid; the target rate of 0 is what makes converter creation fail. The
        // message names the input format, 16000 Hz with one channel, not the target.
        factory.makeDiskBackedSource(inputs / "tone.wav", 0);
        FAIL() << "no error";
    } catch (AudioSourceError const& error) {
        EXPECT_EQ(error.message(), "Unsupported audio format 16000.0Hz×1ch; failed to create converter");
    }
    // The exception leaves the caller with no source to call cleanup on, so the factory has to
    // remove its own partial output.
    EXPECT_TRUE(temporaryFiles().empty());
}

} // namespace
} // namespace velquor
