/*
 * Gives each channel of a meeting recording as 16-bit samples that can be read by range, whether
 * they lie in memory, in a scratch file or in the recording itself. openMeetingChannels first
 * tries to use a WAV file where it lies and otherwise decodes the recording into one scratch file
 * per channel. MeetingChannel then hides which storage is behind it: it clamps each range before
 * passing it on, and the storages rely on that. The silence search and the float sample source
 * both read through it. Positions count samples of one channel, two bytes each.
 */
#include "meetings/MeetingChannelAudio.hpp"

#include "audio/SilenceFinder.hpp"
#include "files/AudioFileDecoding.hpp"
#include "files/AudioFileDecodingError.hpp"
#include "files/ScratchPCMFile.hpp"
#include "platform/files/FileError.hpp"
#include "recognizers/local/ParakeetSpeechRecognizer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {
namespace {

namespace fs = std::filesystem;

// The rate a WAV file must have to be read in place; one at 44100, for example, is left to the
// decoder.
constexpr std::uint32_t recordingRate = 16000;
// Bytes of interleaved frames read at once when one channel is taken out of two.
constexpr std::int64_t interleavedBlockFrames = 1 << 16;

// Neither this class nor the other storages check the bounds: MeetingChannel::readInto clamps them
// and drops empty ranges before calling. An odd last byte is not counted, so 5 bytes are 2
// samples.
class BytesStorage final : public MeetingChannel::Storage {
public:
    explicit BytesStorage(PCMBytes pcm16)
        : pcm16_(std::move(pcm16))
    {
    }
    std::int64_t sampleCount() const override { return static_cast<std::int64_t>(pcm16_.size() / 2); }
    void read(std::uint8_t* destination, std::int64_t lower, std::int64_t upper) const override
    {
        // Sample positions become byte positions: samples 100 up to 103 are the 6 bytes from byte
        // 200.
        std::memcpy(destination, pcm16_.data() + lower * 2, static_cast<std::size_t>((upper - lower) * 2));
    }

private:
    PCMBytes pcm16_;
};

class ScratchStorage final : public MeetingChannel::Storage {
public:
    explicit ScratchStorage(std::shared_ptr<ScratchPCMFile> file)
        : file_(std::move(file))
    {
    }
    std::int64_t sampleCount() const override { return static_cast<std::int64_t>(file_->size() / 2); }
    void read(std::uint8_t* destination, std::int64_t lower, std::int64_t upper) const override
    {
        // Both arguments are byte positions, a start and an end, not a start and a length.
        auto const bytes = file_->read(static_cast<std::uint64_t>(lower) * 2, static_cast<std::uint64_t>(upper) * 2);
        std::memcpy(destination, bytes.data(), bytes.size());
    }

private:
    std::shared_ptr<ScratchPCMFile> file_;
};

// An open file, closed with its last user.
class OpenFile {
public:
    // Takes over the descriptor, which must be open: the destructor closes it without a check.
    OpenFile(int descriptor, fs::path path)
        : descriptor_(descriptor)
        , path_(std::move(path))
    {
    }
    ~OpenFile() { ::close(descriptor_); }
    // A copy would close the same descriptor a second time.
    OpenFile(OpenFile const&) = delete;
    OpenFile& operator=(OpenFile const&) = delete;

    // Exactly `size` bytes at `offset`; false when the file ends first.
    bool readExactly(std::uint8_t* destination, std::size_t size, std::uint64_t offset) const
    {
        std::size_t done = 0;
        while (done < size) {
            // pread takes the offset as an argument and leaves the file position alone, so the
            // channels that share this descriptor do not disturb one another. It may return fewer
            // bytes than asked, hence the loop.
            auto const got = ::pread(descriptor_, destination + done, size - done, static_cast<off_t>(offset + done));
            // A signal interrupted the call before it read anything, so the same read is tried
            // again.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                throw files::FileError::fromErrno("read", path_, errno);
            }
            if (got == 0) {
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    }
    void read(std::uint8_t* destination, std::size_t size, std::uint64_t offset) const
    {
        if (!readExactly(destination, size, offset)) {
            // The channels' ranges were measured when the file was opened, so an early end here
            // means it has become shorter since. The system sets no errno for that, and EIO takes
            // its place.
            throw files::FileError::fromErrno("read", path_, EIO);
        }
    }

private:
    int descriptor_;
    fs::path path_;
};

// One channel of the interleaved samples of a WAV file's data.
class WavChannelStorage final : public MeetingChannel::Storage {
public:
    WavChannelStorage(
        std::shared_ptr<OpenFile const> file, std::uint64_t dataOffset, int channels, int channel, std::int64_t frames)
        : file_(std::move(file))
        , dataOffset_(dataOffset)
        , channels_(channels)
        , channel_(channel)
        , frames_(frames)
    {
    }
    std::int64_t sampleCount() const override { return frames_; }
    void read(std::uint8_t* destination, std::int64_t lower, std::int64_t upper) const override
    {
        auto const frameBytes = static_cast<std::int64_t>(channels_) * 2;
        // A single channel is not interleaved, so its bytes go straight to the destination without
        // the intermediate block.
        if (channels_ == 1) {
            file_->read(destination, static_cast<std::size_t>((upper - lower) * 2),
                dataOffset_ + static_cast<std::uint64_t>(lower) * 2);
            return;
        }
        std::vector<std::uint8_t> block;
        // Reads at most 65536 frames at a time, so two channels need a block of 256 KiB however
        // long the range is.
        for (auto at = lower; at < upper; at += interleavedBlockFrames) {
            auto const count = std::min(interleavedBlockFrames, upper - at);
            block.resize(static_cast<std::size_t>(count * frameBytes));
            file_->read(block.data(), block.size(), dataOffset_ + static_cast<std::uint64_t>(at * frameBytes));
            for (std::int64_t frame = 0; frame < count; ++frame) {
                // With two channels, channel 1 of frame 3 starts at byte 3 * 4 + 1 * 2 = 14 of the
                // block. Its two bytes keep the order they have in the file.
                auto const* sample = block.data() + frame * frameBytes + channel_ * 2;
                *destination++ = sample[0];
                *destination++ = sample[1];
            }
        }
    }

private:
    std::shared_ptr<OpenFile const> file_;
    std::uint64_t dataOffset_;
    int channels_;
    int channel_;
    std::int64_t frames_;
};

// Built with shifts, so the result depends on neither the machine's byte order nor the alignment:
// the bytes 80 3E 00 00 give 0x3E80, which is 16000.
std::uint32_t little32(std::uint8_t const* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8)
        | (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::uint16_t little16(std::uint8_t const* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }

// The channels of a 16 kHz 16-bit PCM WAV file of `channelCount` channels, where they lie; none for any other file,
// which the decoder then judges.
std::optional<MeetingRecordingChannels> channelsInPlace(fs::path const& recording, int channelCount)
{
    int const descriptor = ::open(recording.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    // From here on the descriptor belongs to this object, so every early return below closes it.
    auto const file = std::make_shared<OpenFile const>(descriptor, recording);
    struct stat status { };
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    auto const fileSize = static_cast<std::uint64_t>(status.st_size);
    std::uint8_t riff[12];
    if (!file->readExactly(riff, sizeof riff, 0) || std::memcmp(riff, "RIFF", 4) != 0
        || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    bool formatFits = false;
    // Chunks start after the 12 bytes of the RIFF header. The size that header states is not used;
    // the walk stops where the file ends.
    std::uint64_t at = 12;
    std::uint8_t chunk[8];
    while (file->readExactly(chunk, sizeof chunk, at)) {
        auto const size = little32(chunk + 4);
        auto const body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            std::uint8_t format[16];
            if (size < sizeof format || !file->readExactly(format, sizeof format, body)) {
                return std::nullopt;
            }
            // In order: format tag 1 for plain PCM, channels, rate, bytes per frame and bits per
            // sample. Two channels need 1, 2, 16000, 4 and 16. A file that differs in one of them
            // is not read in place.
            formatFits = little16(format) == 1 && little16(format + 2) == channelCount
                && little32(format + 4) == recordingRate && little16(format + 12) == channelCount * 2
                && little16(format + 14) == 16;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Without a fitting format chunk ahead of it, the data cannot be interpreted here.
            if (!formatFits) {
                return std::nullopt;
            }
            // Taking the smaller value first keeps the unsigned subtraction from wrapping if the
            // chunk's body starts past the size measured above.
            auto const available = fileSize - std::min(fileSize, body);
            // The writer leaves 0 in the header until its first refresh: a crash before it leaves the data unsized.
            std::uint64_t const bytes = size == 0 ? available : size;
            if (bytes > available) {
                return std::nullopt; // cut short: the decoder says how
            }
            // Counts whole frames only: 10 bytes of two-channel data are 2 frames, and the last 2
            // bytes are left out.
            auto const frames = static_cast<std::int64_t>(bytes / (static_cast<std::uint64_t>(channelCount) * 2));
            if (frames == 0) {
                // Thrown instead of returning none, because the format is already known to fit and
                // there is simply no frame to read. The decoder is not tried.
                throw AudioFileDecodingError::emptyAudio();
            }
            MeetingRecordingChannels opened { {}, true };
            for (int channel = 0; channel < channelCount; ++channel) {
                opened.channels.emplace_back(
                    std::make_shared<WavChannelStorage const>(file, body, channelCount, channel, frames));
            }
            return opened;
        }
        // An odd chunk is followed by a padding byte that its size leaves out: 5 bytes with the
        // body at 20 put the next chunk at 20 + 5 + 1 = 26. The sum is 64-bit, so a large 32-bit
        // size cannot wrap it back to an earlier position.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

} // namespace

MeetingChannel MeetingChannel::inMemory(PCMBytes pcm16)
{
    return MeetingChannel(std::make_shared<BytesStorage const>(std::move(pcm16)));
}

MeetingChannel::MeetingChannel(std::shared_ptr<Storage const> storage)
    : storage_(std::move(storage))
{
}

std::int64_t MeetingChannel::sampleCount() const { return storage_->sampleCount(); }

void MeetingChannel::readInto(std::uint8_t* destination, std::int64_t lower, std::int64_t upper) const
{
    // Clamping the upper bound against the lower one turns a reversed range into an empty one: 500
    // to 300 becomes 500 to 500. With 1000 samples, 900 to 1200 writes only the 200 bytes of the
    // last 100 samples and leaves the rest of the destination as it was.
    lower = std::clamp<std::int64_t>(lower, 0, sampleCount());
    upper = std::clamp<std::int64_t>(upper, lower, sampleCount());
    if (lower < upper) {
        storage_->read(destination, lower, upper);
    }
}

PCMBytes MeetingChannel::read(std::int64_t lower, std::int64_t upper) const
{
    // The same clamping as in readInto, needed beforehand because the buffer's size depends on it.
    lower = std::clamp<std::int64_t>(lower, 0, sampleCount());
    upper = std::clamp<std::int64_t>(upper, lower, sampleCount());
    PCMBytes bytes(static_cast<std::size_t>((upper - lower) * 2));
    readInto(bytes.data(), lower, upper);
    return bytes;
}

// Appends each channel's bytes to its own buffer, after what the buffer already holds. A block may
// end in the middle of a frame: the bytes left over wait in remainder, which the caller must pass
// again with the next block.
void splitInterleavedPCM16(
    std::span<std::uint8_t const> block, int channelCount, PCMBytes& remainder, std::vector<PCMBytes>& into)
{
    // Any count but 2 is taken as one channel, whose bytes are copied as they come and leave
    // remainder unused.
    if (channelCount != 2) {
        into.at(0).insert(into.at(0).end(), block.begin(), block.end());
        return;
    }
    auto& left = into.at(0);
    auto& right = into.at(1);
    remainder.insert(remainder.end(), block.begin(), block.end());
    // A two-channel frame is 4 bytes. With 3 bytes waiting and a block of 8 there are 11: 8 are
    // split, 4 to each side, and 3 wait for the next call.
    auto const whole = remainder.size() / 4 * 4;
    left.reserve(left.size() + whole / 2);
    right.reserve(right.size() + whole / 2);
    for (std::size_t at = 0; at < whole; at += 4) {
        left.push_back(remainder[at]);
        left.push_back(remainder[at + 1]);
        right.push_back(remainder[at + 2]);
        right.push_back(remainder[at + 3]);
    }
    remainder.erase(remainder.begin(), remainder.begin() + static_cast<std::ptrdiff_t>(whole));
}

MeetingRecordingChannels openMeetingChannels(
    fs::path const& recording, int channelCount, audio::MediaFileReader& reader, fs::path const& scratchFolder)
{
    // Any count but 2 becomes 1, the same rule as in splitInterleavedPCM16, so the number of
    // buffers fits what the split writes to.
    channelCount = channelCount == 2 ? 2 : 1;
    if (auto inPlace = channelsInPlace(recording, channelCount)) {
        return std::move(*inPlace);
    }
    std::vector<std::shared_ptr<ScratchPCMFile>> scratch;
    for (int channel = 0; channel < channelCount; ++channel) {
        scratch.push_back(std::make_shared<ScratchPCMFile>(scratchFolder));
    }
    PCMBytes remainder;
    std::vector<PCMBytes> buffers(static_cast<std::size_t>(channelCount));
    // Each decoded block is split and moved to the scratch files before the next one, so memory
    // does not grow with the recording's length. An incomplete frame still in remainder at the end
    // is dropped.
    decodeAudioFile(reader, recording, channelCount, [&](std::span<std::uint8_t const> block) {
        splitInterleavedPCM16(block, channelCount, remainder, buffers);
        for (std::size_t channel = 0; channel < buffers.size(); ++channel) {
            scratch[channel]->append(buffers[channel]);
            // The split appends, so bytes left here would go into the scratch file a second time
            // with the next block.
            buffers[channel].clear();
        }
    });
    MeetingRecordingChannels decoded;
    for (auto& file : scratch) {
        decoded.channels.emplace_back(std::make_shared<ScratchStorage const>(std::move(file)));
    }
    return decoded;
}

std::vector<SampleRange> channelSilences(MeetingChannel const& channel, int sampleRate, int frameLength)
{
    // One finder takes all the blocks in order, since a silence may run across the end of a block.
    SilenceFinder finder(sampleRate, frameLength);
    constexpr std::int64_t block = 1 << 18;
    PCMBytes bytes;
    for (std::int64_t at = 0; at < channel.sampleCount(); at += block) {
        auto const upper = std::min(channel.sampleCount(), at + block);
        // The last block is usually shorter: 300000 samples are read as 262144 and then 37856. The
        // buffer must match, because the finder is given all of it.
        bytes.resize(static_cast<std::size_t>((upper - at) * 2));
        channel.readInto(bytes.data(), at, upper);
        finder.append(bytes);
    }
    return finder.finish();
}

PCM16SampleSource::PCM16SampleSource(MeetingChannel channel)
    : channel_(std::move(channel))
{
}

std::int64_t PCM16SampleSource::sampleCount() const { return channel_.sampleCount(); }

void PCM16SampleSource::copySamples(float* destination, std::int64_t offset, std::int64_t count) const
{
    // A negative offset becomes 0 and the count stays whole, so -10 with a count of 100 copies
    // samples 0 up to 100. A negative count copies nothing.
    offset = std::max<std::int64_t>(offset, 0);
    auto const upper = std::min(channel_.sampleCount(), offset + std::max<std::int64_t>(count, 0));
    // At or past the end nothing is written. A range that only partly fits is shortened: with 1000
    // samples, offset 950 and count 100 fill 50 floats, and the caller has to allow for the rest
    // staying untouched.
    if (offset >= upper) {
        return;
    }
    auto const samples = floatSamples(channel_.read(offset, upper));
    std::copy(samples.begin(), samples.end(), destination);
}

} // namespace lumora
