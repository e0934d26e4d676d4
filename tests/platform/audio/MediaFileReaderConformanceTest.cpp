/*
 * Runs one set of reading tests against two backends, one that makes real files in a temporary
 * folder and one that registers samples in memory under made-up paths. Both offer the same four
 * calls, which the typed fixture uses by name: a reader, a whole file, a file cut short and a file
 * without audio. A test asks the backend for a path, and the fixture passes it to the reader and
 * joins the bytes its handler receives into samples. The path and the reader must come from the
 * same backend object, which owns the folder or the scripted entries behind them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/MediaFileReader.hpp"
#include "support/MediaFixtures.hpp"
#include "support/TemporaryFolder.hpp"

// One suite for both media readers, so that the scripted one the queue's tests use reads as FFmpeg does.

namespace lumora::audio {
namespace {

namespace fs = std::filesystem;

// Interleaved test samples whose sides differ, so that swapped or merged channels show. Frame 10
// in stereo is 70 on the left and -30 + 101 = 71 on the right. The remainder by 2000 keeps the
// left at or below 13993, well within 16 bits.
std::vector<std::int16_t> readerRamp(std::size_t count, int channels)
{
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c) {
            samples.push_back(static_cast<std::int16_t>(static_cast<int>(i % 2000) * (c == 0 ? 7 : -3) + c * 101));
        }
    }
    return samples;
}

class FFmpegBackend {
public:
    std::shared_ptr<MediaFileReader> reader() { return reader_; }
    fs::path file(std::string const& name, std::vector<std::int16_t> const& samples, int channels)
    {
        auto const path = folder_.path() / (name + ".wav");
        test::writeWav(path, samples, channels);
        return path;
    }
    fs::path cutShort(std::string const& name, std::vector<std::int16_t> const& samples, int channels, std::size_t kept)
    {
        auto const path = file(name, samples, channels);
        // The samples are taken to start at byte 44. Keeping 20000 mono frames gives 44 + 40000
        // bytes, while the header still promises the full length.
        fs::resize_file(path, 44 + kept * 2 * static_cast<std::size_t>(channels));
        return path;
    }
    fs::path withoutAudio(std::string const& name)
    {
        auto const path = folder_.path() / (name + ".mp4");
        // The generated clip has a picture and no sound, so the file opens but offers no audio
        // track.
        test::runFFmpeg(
            { "-f", "lavfi", "-t", "1", "-i", "testsrc=size=32x32:rate=5", "-c:v", "mpeg4", path.string() });
        return path;
    }

private:
    test::TemporaryFolder folder_ { "media-reader" };
    std::shared_ptr<FFmpegMediaFileReader> reader_ = std::make_shared<FFmpegMediaFileReader>();
};

class ScriptedBackend {
public:
    std::shared_ptr<MediaFileReader> reader() { return reader_; }
    fs::path file(std::string const& name, std::vector<std::int16_t> const& samples, int channels)
    {
        reader_->add("/scripted/" + name, scripted(samples, channels));
        return "/scripted/" + name;
    }
    fs::path cutShort(std::string const& name, std::vector<std::int16_t> const& samples, int channels, std::size_t kept)
    {
        auto file = scripted(samples, channels);
        // Counted in frames, like `kept` in the other backend, so it needs no factor for channels.
        file.failAfterFrames = static_cast<std::int64_t>(kept);
        reader_->add("/scripted/" + name, std::move(file));
        return "/scripted/" + name;
    }
    fs::path withoutAudio(std::string const& name)
    {
        // No samples and zero channels stand for a file that exists but has no audio track.
        reader_->add("/scripted/" + name, scripted({}, 0));
        return "/scripted/" + name;
    }

private:
    static ScriptedMediaFileReader::File scripted(std::vector<std::int16_t> samples, int channels)
    {
        ScriptedMediaFileReader::File file;
        file.samples = std::move(samples);
        file.channels = channels;
        return file;
    }

    // Kept as the concrete type because `add` is needed here; `reader()` hands it out as the
    // interface.
    std::shared_ptr<ScriptedMediaFileReader> reader_ = std::make_shared<ScriptedMediaFileReader>();
};

template <typename Backend>
class MediaFileReaderConformance : public testing::Test {
protected:
    std::vector<std::int16_t> read(fs::path const& file, int channels)
    {
        std::vector<std::int16_t> samples;
        backend.reader()->read(file, channels, [&samples](std::span<std::uint8_t const> bytes) {
            // A sample split between two calls would be decoded wrongly here, so an odd length
            // counts as a failure.
            EXPECT_EQ(bytes.size() % 2, 0U);
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                // Low byte first, and the shift binds before the or: bytes 0x2C and 0x01 give 300,
                // while 0xFF and 0xFF give -1 after the cast.
                samples.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
            }
        });
        return samples;
    }
    MediaReadError::Kind failure(fs::path const& file)
    {
        try {
            read(file, 1);
        } catch (MediaReadError const& error) {
            return error.kind();
        }
        ADD_FAILURE() << "read " << file;
        // Needed only to return something; the failure recorded above already fails the test, even
        // where this kind is the expected one.
        return MediaReadError::Kind::cannotOpen;
    }

    Backend backend;
};

using Backends = testing::Types<FFmpegBackend, ScriptedBackend>;
class BackendNames {
public:
    template <typename T>
    static std::string GetName(int)
    {
        // Anything but the FFmpeg backend is called Scripted, so a third backend needs its own
        // name here.
        return std::is_same_v<T, FFmpegBackend> ? "FFmpeg" : "Scripted";
    }
};
TYPED_TEST_SUITE(MediaFileReaderConformance, Backends, BackendNames);

TYPED_TEST(MediaFileReaderConformance, MonoAt16kHzReadsAsItIs)
{
    auto const samples = readerRamp(40000, 1);
    EXPECT_EQ(this->read(this->backend.file("mono", samples, 1), 1), samples);
}

TYPED_TEST(MediaFileReaderConformance, StereoKeepsItsSidesAndMonoIsTheirMean)
{
    auto const samples = readerRamp(30000, 2);
    auto const file = this->backend.file("stereo", samples, 2);
    EXPECT_EQ(this->read(file, 2), samples);
    auto const mono = this->read(file, 1);
    ASSERT_EQ(mono.size(), samples.size() / 2);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        auto const mean = (samples[2 * i] + samples[2 * i + 1]) / 2.0;
        // Either rounding is accepted: a frame of 70 and 71 has the mean 70.5, and both 70 and 71
        // pass.
        ASSERT_LE(std::abs(mono[i] - mean), 1.0) << "frame " << i;
    }
    auto const doubled = this->read(this->backend.file("mono-on-both", readerRamp(100, 1), 1), 2);
    ASSERT_EQ(doubled.size(), 200U);
    // Frame 10 of the mono source lands at places 20 and 21 of the interleaved result.
    EXPECT_EQ(doubled[20], doubled[21]) << "a mono source on both sides";
}

TYPED_TEST(MediaFileReaderConformance, TellsAFileItCannotOpenFromOneWithoutSound)
{
    EXPECT_EQ(this->failure("/nowhere/at-all.wav"), MediaReadError::Kind::cannotOpen);
    EXPECT_EQ(this->failure(this->backend.withoutAudio("video")), MediaReadError::Kind::noAudioTrack);
}

TYPED_TEST(MediaFileReaderConformance, AFileCutShortFailsAfterWhatItCouldRead)
{
    auto const samples = readerRamp(50000, 1);
    auto const file = this->backend.cutShort("cut", samples, 1, 20000);
    std::size_t delivered = 0;
    try {
        this->backend.reader()->read(
            file, 1, [&](std::span<std::uint8_t const> bytes) { delivered += bytes.size() / 2; });
        ADD_FAILURE() << "read to the end";
    } catch (MediaReadError const& error) {
        EXPECT_EQ(error.kind(), MediaReadError::Kind::readFailed);
        EXPECT_FALSE(error.detail().empty());
    }
    // An upper bound, since a reader may fail before handing over the last frames it had.
    EXPECT_LE(delivered, 20000U);
}

TYPED_TEST(MediaFileReaderConformance, TheHandlersErrorStopsTheReadingUnchanged)
{
    // Unrelated to `std::exception` and `MediaReadError`, so a reader that wraps or swallows a
    // handler's error fails the test.
    struct Enough { };
    auto const file = this->backend.file("long", readerRamp(100000, 1), 1);
    int calls = 0;
    EXPECT_THROW(this->backend.reader()->read(file, 1,
                     [&calls](std::span<std::uint8_t const>) {
                         ++calls;
                         throw Enough {};
                     }),
        Enough);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace lumora::audio
