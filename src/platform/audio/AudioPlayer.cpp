/*
 * Decodes a whole sound from memory into float samples up front, then plays it through an optional
 * output. The playing state comes from the clock: startedAt_ holds the start time, and position
 * and isPlaying() follow from the time elapsed and the sound's duration. Without an output the
 * player still keeps time as if it were sounding.
 */
#include "platform/audio/AudioPlayer.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <sndfile.h>

#include "platform/audio/AudioError.hpp"

namespace lumora::audio {
namespace {

// The sound-file library reads the contents in place through these callbacks.
struct MemoryReader {
    // A view, not a copy: the bytes must outlive the decoding.
    std::span<std::uint8_t const> bytes;
    sf_count_t offset = 0;
};

sf_count_t memoryLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryReader*>(user)->bytes.size()); }

sf_count_t memorySeek(sf_count_t offset, int whence, void* user)
{
    auto* reader = static_cast<MemoryReader*>(user);
    auto const size = static_cast<sf_count_t>(reader->bytes.size());
    sf_count_t target = offset;
    if (whence == SEEK_CUR) {
        target += reader->offset;
    } else if (whence == SEEK_END) {
        target += size;
    }
    // Keeps the offset within the contents, which memoryRead() relies on. In 100 bytes, -10 from
    // the end lands on 90, and 20 further from there stops at 100.
    reader->offset = std::clamp<sf_count_t>(target, 0, size);
    return reader->offset;
}

sf_count_t memoryRead(void* destination, sf_count_t count, void* user)
{
    auto* reader = static_cast<MemoryReader*>(user);
    auto const available = static_cast<sf_count_t>(reader->bytes.size()) - reader->offset;
    // A read past the end is cut short, and at the end it returns 0.
    auto const taken = std::clamp<sf_count_t>(count, 0, available);
    std::memcpy(destination, reader->bytes.data() + reader->offset, static_cast<std::size_t>(taken));
    reader->offset += taken;
    return taken;
}

// The file is opened for reading only; this fills the write slot of the callback table.
sf_count_t memoryWrite(void const*, sf_count_t, void*) { return 0; }

sf_count_t memoryTell(void* user) { return static_cast<MemoryReader*>(user)->offset; }

std::shared_ptr<AudioPCMBuffer const> decodeSound(std::span<std::uint8_t const> contents)
{
    // The library keeps a pointer to this local, so the file must be closed before the function
    // returns.
    MemoryReader reader { contents, 0 };
    SF_VIRTUAL_IO io { memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell };
    SF_INFO info {};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &reader);
    // The frame count must fit the buffer's 32-bit capacity, and a positive rate is what lets
    // durationSeconds() divide by it.
    if (file == nullptr || info.samplerate <= 0 || info.channels <= 0 || info.frames < 0
        || info.frames > std::numeric_limits<std::uint32_t>::max()) {
        if (file != nullptr) {
            sf_close(file);
        }
        throw AudioError(AudioError::Kind::fileUnreadable, "sound contents");
    }
    auto const frames = static_cast<std::uint32_t>(info.frames);
    // The format's default interleaved layout is the one sf_readf_float writes.
    auto sound = AudioPCMBuffer::make(
        { static_cast<double>(info.samplerate), static_cast<std::uint32_t>(info.channels), SampleType::float32 },
        frames);
    auto const read = sf_readf_float(file, sound->floatSamples().data(), info.frames);
    sf_close(file);
    // The length follows what was really decoded, which may be less than the header announced; a
    // negative result counts as nothing.
    sound->setFrameLength(static_cast<std::uint32_t>(std::max<sf_count_t>(read, 0)));
    return sound;
}

} // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::create(
    std::span<std::uint8_t const> contents, Clock& clock, std::shared_ptr<AudioOutput> output)
{
    return std::unique_ptr<AudioPlayer>(new AudioPlayer(decodeSound(contents), clock, std::move(output)));
}

AudioPlayer::AudioPlayer(std::shared_ptr<AudioPCMBuffer const> sound, Clock& clock, std::shared_ptr<AudioOutput> output)
    : sound_(std::move(sound))
    , clock_(clock)
    , output_(std::move(output))
{
}

bool AudioPlayer::play()
{
    // Playing again restarts from the beginning, so an output started earlier is stopped first.
    if (output_ && startedAt_) {
        output_->stop();
    }
    startedAt_ = clock_.uptime();
    bool const started = !output_ || output_->start(sound_);
    if (!started) {
        // A refused start takes back the start time, so observers of the signal below find the
        // player stopped.
        startedAt_.reset();
    }
    stateChanged_.emit();
    return started;
}

void AudioPlayer::stop()
{
    if (!startedAt_) {
        return;
    }
    // Cleared before the signal, so observers already see the player as stopped.
    startedAt_.reset();
    if (output_) {
        output_->stop();
    }
    stateChanged_.emit();
}

double AudioPlayer::durationSeconds() const
{
    // 24000 frames at 48000 hertz last 0.5 seconds.
    return static_cast<double>(sound_->frameLength()) / sound_->format().sampleRate;
}

double AudioPlayer::currentTimeSeconds() const
{
    if (!startedAt_) {
        return 0;
    }
    auto const elapsed = std::chrono::duration<double>(clock_.uptime() - *startedAt_).count();
    // Once the sound has run out the position stays at its duration until stop() or another
    // play().
    return std::min(elapsed, durationSeconds());
}

bool AudioPlayer::isPlaying() const
{
    // Turns false by time alone and leaves startedAt_ set, so stop() after the end still reaches
    // the output and emits the signal.
    return startedAt_ && std::chrono::duration<double>(clock_.uptime() - *startedAt_).count() < durationSeconds();
}

} // namespace lumora::audio
