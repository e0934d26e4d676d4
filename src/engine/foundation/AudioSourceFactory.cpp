/*
 * Converts an audio file chunk by chunk into a temporary file of raw float samples and hands back
 * a source mapped onto it, so the decoded audio need not be held in buffers as a whole.
 * `makeDiskBackedSource` opens the input, creates the file and the converter, then calls
 * `streamConvert` to write and `finish` to sync, close and map. The file handle is shared by
 * reference, so the cleanup after a failure knows whether it is still open. Standard exceptions
 * leave as AudioSourceError.
 */
#include "engine/foundation/AudioSourceFactory.hpp"

#include "engine/foundation/AudioSourceError.hpp"
#include "platform/audio/AudioConverter.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "platform/text/UUID.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace velquor {

using lumora::audio::AudioFormat;
using lumora::audio::AudioPCMBuffer;
using lumora::audio::FileAudioSource;

namespace {

// Frames requested per read. `streamConvert` also sizes its output buffer from this number.
constexpr std::uint32_t inputFrames = 16384;

// Rates print as doubles ("44100.0").
std::string rateText(double rate)
{
    std::ostringstream text;
    if (std::isfinite(rate) && rate == std::floor(rate)) {
        text.setf(std::ios::fixed);
        text.precision(1);
    }
    text << rate;
    return text.str();
}

std::string formatText(AudioFormat const& format)
{
    return rateText(format.sampleRate) + "Hz×" + std::to_string(format.channelCount) + "ch";
}

// A write may accept fewer bytes than offered, so the loop moves on by what was taken until
// nothing remains. A call interrupted by a signal is simply repeated.
void writeAll(int handle, float const* samples, std::size_t count)
{
    auto const* bytes = reinterpret_cast<char const*>(samples);
    std::size_t remaining = count * sizeof(float);
    while (remaining > 0) {
        ssize_t const written = ::write(handle, bytes, remaining);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "write");
        }
        bytes += written;
        remaining -= std::size_t(written);
    }
}

// Resetting the handle makes a second call harmless; the system may already have given the same
// number to another open file.
void closeQuietly(int& handle)
{
    if (handle >= 0) {
        ::close(handle);
        handle = -1;
    }
}

} // namespace

AudioSourceFactory::AudioSourceFactory(lumora::Clock const& clock)
    : logger_("AudioSourceFactory", clock)
    , clock_(&clock)
{
}

// The random part of the name keeps simultaneous calls from writing to the same file.
std::filesystem::path AudioSourceFactory::makeTemporaryFileURL()
{
    return std::filesystem::temp_directory_path()
        / ("velquor-streaming-" + lumora::UUID::random().uuidString() + ".raw");
}

AudioSourceFactory::Result AudioSourceFactory::makeDiskBackedSource(
    std::filesystem::path const& file, int targetSampleRate) const
{
    auto const start = clock_->uptime();
    std::filesystem::path temporary;
    int handle = -1;
    // Undoes a call that failed at any step. The path is still empty if the failure came before a
    // name was chosen. Removal reports through an error code, so it cannot throw and hide the
    // original error.
    auto const discard = [&] {
        closeQuietly(handle);
        if (!temporary.empty()) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
        }
    };
    try {
        FileAudioSource audioFile(file);
        audioFile.open();
        AudioFormat const sourceFormat = audioFile.format();
        AudioFormat const targetFormat { static_cast<double>(targetSampleRate), 1, lumora::audio::SampleType::float32 };

        temporary = makeTemporaryFileURL();
        // The mode gives access to the owner alone, and O_CLOEXEC keeps the handle out of programs
        // started meanwhile.
        handle = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (handle < 0) {
            throw AudioSourceError::processingFailed(
                "Failed to create temporary audio buffer at " + temporary.string());
        }
        // The same converter quality as the buffer and file roads: a model must hear the same audio on every road.
        auto converter = lumora::audio::AudioConverter::create(
            sourceFormat, targetFormat, lumora::audio::AudioConverter::Resampler::sincBest);
        if (!converter) {
            throw AudioSourceError::processingFailed(
                "Unsupported audio format " + formatText(sourceFormat) + "; failed to create converter");
        }
        logger_.debug("Streaming conversion " + formatText(sourceFormat) + " → " + formatText(targetFormat));

        std::int64_t written = 0;
        try {
            written = streamConvert(audioFile, *converter, handle);
        } catch (std::exception const& error) {
            logger_.error(std::string("Streaming conversion failed before file mapping: ") + error.what());
            throw;
        }
        auto source = finish(temporary, handle, written);
        double const loadDuration = std::chrono::duration<double>(clock_->uptime() - start).count();
        // On success `discard` is not run: the file must stay, because the returned source is
        // mapped onto it.
        return { std::move(source), loadDuration };
    } catch (AudioSourceError const&) {
        // This handler must come before the general one, which would also match and wrap the
        // message a second time.
        discard();
        throw;
    } catch (std::exception const& error) {
        discard();
        std::string const text = std::string("Streaming audio source creation failed: ") + error.what();
        logger_.error(text);
        throw AudioSourceError::processingFailed(text);
    }
}

// Runs in three stages: convert the chunks read, feed empty input until nothing more comes out,
// then flush. Returns the number of samples written, which `finish` compares with the mapped file.
std::int64_t AudioSourceFactory::streamConvert(
    FileAudioSource& file, lumora::audio::AudioConverter& converter, int handle) const
{
    double const sourceRate = converter.inputFormat().sampleRate;
    double const targetRate = converter.outputFormat().sampleRate;
    // Output frames for one full input chunk, rounded up: 16384 frames from 44100 to 16000 Hz need
    // 5945. Strong downsampling would make the buffer tiny, so it holds at least 1024 frames.
    auto const capacity = static_cast<std::uint32_t>(std::ceil(targetRate * inputFrames / sourceRate));
    auto output = AudioPCMBuffer::make(converter.outputFormat(), std::max<std::uint32_t>(capacity, 1024));
    std::int64_t total = 0;
    // Writes what the last conversion left in `output`. It must run before the next conversion,
    // which reuses the buffer. The returned count ends the draining loop below.
    auto const take = [&] {
        std::uint32_t const frames = output->frameLength();
        writeAll(handle, output->floatSamples().data(), frames);
        total += frames;
        return frames;
    };
    auto const check = [](lumora::audio::AudioConverter::Status status) {
        if (status != lumora::audio::AudioConverter::Status::haveData) {
            throw AudioSourceError::processingFailed("Audio conversion failed: the converter refused the buffer");
        }
    };
    while (auto input = file.read(inputFrames)) {
        if (input->frameLength() == 0) {
            break;
        }
        check(converter.convert(*input, *output));
        take();
    }
    // Samples held back by the resampler come out once the input has ended.
    AudioPCMBuffer const empty(converter.inputFormat(), 1);
    do {
        check(converter.convert(empty, *output));
    } while (take() > 0);
    check(converter.flush(*output));
    take();
    return total;
}

DiskBackedAudioSampleSource AudioSourceFactory::finish(
    std::filesystem::path const& path, int& handle, std::int64_t written) const
{
    // Forces the data out now, so a delayed write error, such as a full disk, fails the call here.
    if (::fsync(handle) != 0) {
        throw std::system_error(errno, std::generic_category(), "fsync " + path.string());
    }
    int const closed = ::close(handle);
    // Cleared before the result is checked: even after a failed close the number must not be
    // closed again by the caller's cleanup.
    handle = -1;
    if (closed != 0) {
        throw std::system_error(errno, std::generic_category(), "close " + path.string());
    }
    logger_.debug("Streaming audio temp file size=" + std::to_string(std::filesystem::file_size(path)) + " bytes");
    logger_.debug("Streaming audio total samples=" + std::to_string(written));
    DiskBackedAudioSampleSource source(DiskBackedAudioSampleSource::MappedData::map(path), path);
    // A difference is logged but does not fail the call; the source is returned with its own
    // count.
    if (source.sampleCount() != written) {
        logger_.warning("Mapped sample count mismatch (reported=" + std::to_string(source.sampleCount())
            + ", tracked=" + std::to_string(written) + "); continuing");
    }
    return source;
}

} // namespace velquor
