#pragma once

#include "audio/DictationAudioFrame.hpp"
#include "audio/SilenceRanges.hpp"
#include "engine/foundation/AudioSampleSource.hpp"
#include "platform/audio/MediaFileReader.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace lumora {

// One 16 kHz channel of a meeting recording as signed 16-bit samples, read by range from where it lies (the
// recording itself, a scratch file of the decoded channel, or memory), so a long meeting is never held whole. Copies
// share the storage; reads may run from several threads at once.
class MeetingChannel {
public:
    class Storage;

    static MeetingChannel inMemory(PCMBytes pcm16);
    explicit MeetingChannel(std::shared_ptr<Storage const> storage);

    std::int64_t sampleCount() const;
    // The bytes of samples [lower, upper), clamped to the channel. Throws files::FileError when the disk fails.
    PCMBytes read(std::int64_t lower, std::int64_t upper) const;
    // The same into `destination`, which holds 2 x (upper - lower) bytes.
    void readInto(std::uint8_t* destination, std::int64_t lower, std::int64_t upper) const;

private:
    std::shared_ptr<Storage const> storage_;
};

class MeetingChannel::Storage {
public:
    virtual ~Storage() = default;
    virtual std::int64_t sampleCount() const = 0;
    // Samples [lower, upper), already within the channel.
    virtual void read(std::uint8_t* destination, std::int64_t lower, std::int64_t upper) const = 0;
};

struct MeetingRecordingChannels {
    std::vector<MeetingChannel> channels; // as many as asked for
    bool readInPlace = false; // the recording was the recorder's own form, read where it lies
};

// A recording as `channelCount` channels (2: left, then right). A 16 kHz 16-bit PCM WAV of that many channels is read
// in place, its length taken from the file when the header says 0 bytes (a file a crash left unfinished); any other
// file is decoded once, through `reader`, into scratch files in `scratchFolder`, removed with the last copy of the
// channels. Throws AudioFileDecodingError as the decoder does, and files::FileError when a scratch file fails.
MeetingRecordingChannels openMeetingChannels(std::filesystem::path const& recording, int channelCount,
    audio::MediaFileReader& reader, std::filesystem::path const& scratchFolder);

// Separates a decoded block into channel buffers. With 2 channels, the block follows `remainder` (0 to 3 bytes kept
// across blocks, replaced here) and each whole 4-byte frame gives its first 2 bytes to `into[0]` and its last 2 to
// `into[1]`; with any other count the block is appended to `into[0]` and `remainder` is left alone.
void splitInterleavedPCM16(
    std::span<std::uint8_t const> block, int channelCount, PCMBytes& remainder, std::vector<PCMBytes>& into);

// The channel's silences of at least 0.3 s, read block by block.
std::vector<SampleRange> channelSilences(MeetingChannel const& channel, int sampleRate, int frameLength);

// A channel as the engine's samples: each 16-bit value x 2^-15.
class PCM16SampleSource final : public velquor::AudioSampleSource {
public:
    explicit PCM16SampleSource(MeetingChannel channel);
    std::int64_t sampleCount() const override;
    // Throws files::FileError when the channel cannot be read.
    void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override;

private:
    MeetingChannel channel_;
};

} // namespace lumora
