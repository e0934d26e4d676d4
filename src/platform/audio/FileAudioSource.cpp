/*
 * Reads a sound file as float buffers through libsndfile. The constructor opens the file once just
 * to learn its format and length, then closes it; open() opens it again for reading, and read()
 * walks forward through that handle until the end. Reading before open() or after close() gives
 * nothing.
 */
#include "platform/audio/FileAudioSource.hpp"

#include "platform/audio/AudioError.hpp"

#include <sndfile.h>

namespace lumora::audio {

FileAudioSource::FileAudioSource(std::filesystem::path path, std::optional<AudioFormat> rawFormat)
    : path_(std::move(path))
    , rawFormat_(rawFormat)
{
    // A failed probe does not throw: the format and length keep their defaults, and the error
    // comes from open().
    AudioFormat format;
    std::int64_t frames = 0;
    if (auto* file = static_cast<SNDFILE*>(openFile(&format, &frames))) {
        sf_close(file);
        format_ = format;
        frameLength_ = frames;
    }
}

FileAudioSource::~FileAudioSource() { close(); }

void* FileAudioSource::openFile(AudioFormat* format, std::int64_t* frames) const
{
    // The zeroed info makes libsndfile detect the format from the header. Raw files have none, so
    // rate and channels come from the caller, while the samples are taken as little-endian 16-bit
    // whatever sample type rawFormat_ names.
    SF_INFO info {};
    if (rawFormat_) {
        info.samplerate = static_cast<int>(rawFormat_->sampleRate);
        info.channels = static_cast<int>(rawFormat_->channelCount);
        info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    }
    SNDFILE* file = sf_open(path_.c_str(), SFM_READ, &info);
    if (file == nullptr || info.samplerate <= 0 || info.channels <= 0) {
        if (file != nullptr) {
            sf_close(file);
        }
        return nullptr;
    }
    *format = { static_cast<double>(info.samplerate), static_cast<std::uint32_t>(info.channels), SampleType::float32 };
    if (frames != nullptr) {
        *frames = info.frames;
    }
    return file;
}

void FileAudioSource::open()
{
    close();
    AudioFormat format;
    file_ = openFile(&format);
    if (file_ == nullptr) {
        throw AudioError(AudioError::Kind::fileUnreadable, path_.string());
    }
}

void FileAudioSource::close()
{
    if (file_ != nullptr) {
        sf_close(static_cast<SNDFILE*>(file_));
        file_ = nullptr;
    }
}

std::shared_ptr<AudioPCMBuffer> FileAudioSource::read(std::uint32_t frames)
{
    if (file_ == nullptr || frames == 0) {
        return nullptr;
    }
    auto buffer = AudioPCMBuffer::make(format_, frames);
    sf_count_t const got = sf_readf_float(static_cast<SNDFILE*>(file_), buffer->floatSamples().data(), frames);
    if (got <= 0) {
        return nullptr;
    }
    // With 300 frames left, a request for 1024 gives a buffer of length 300; the next read gives
    // nothing.
    buffer->setFrameLength(static_cast<std::uint32_t>(got));
    return buffer;
}

} // namespace lumora::audio
