/*
 * Turns PCM buffers, raw samples, capture buffers and audio files into one channel of float
 * samples, at the target rate. Most routes end in convertBuffer, which hands one or two channels
 * to the platform converter and three or more to manualResample. Input that already fits skips
 * conversion in resampleBuffer and resample. Files are first reduced to mono chunk by chunk, then
 * resampled once as a whole. The object keeps only its target format, debug flag and logger, and
 * each conversion creates its own platform converter.
 */
#include "engine/foundation/AudioConverter.hpp"

#include "engine/foundation/AudioConverterError.hpp"
#include "engine/foundation/NumberText.hpp"
#include "platform/audio/AudioConverter.hpp"
#include "platform/audio/CaptureSampleBuffer.hpp"
#include "platform/audio/FileAudioSource.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace velquor {

using lumora::audio::AudioFormat;
using lumora::audio::AudioPCMBuffer;
using lumora::audio::SampleType;
using PlatformConverter = lumora::audio::AudioConverter;

namespace {

// Serves both as the size of a flush buffer and as the smallest chunk read from a file.
constexpr std::uint32_t drainFrames = 4096;

AudioFormat monoFloat(double sampleRate) { return { sampleRate, 1, SampleType::float32, false }; }

// Platform buffers count frames in 32 bits.
std::uint32_t bufferFrames(double frames)
{
    // Written as a negated comparison so that NaN is refused too; casting NaN or an out-of-range
    // double to an integer is undefined.
    if (!(frames >= 0) || frames > std::numeric_limits<std::uint32_t>::max()) {
        throw AudioConverterError::failedToCreateBuffer();
    }
    return static_cast<std::uint32_t>(frames);
}

// The first channel's frames, as floats; none without float samples.
void appendFirstChannel(AudioPCMBuffer const& buffer, std::vector<float>& result)
{
    if (buffer.format().sampleType != SampleType::float32) {
        return;
    }
    auto const samples = buffer.floatSamples();
    for (std::uint32_t frame = 0; frame < buffer.frameLength(); ++frame) {
        // sampleIndex finds the frame's position, so the loop does not depend on how the channels
        // are laid out.
        result.push_back(samples[buffer.sampleIndex(frame, 0)]);
    }
}

} // namespace

AudioConverter::AudioConverter(std::optional<AudioFormat> targetFormat, bool debug)
    : logger_("AudioConverter")
    , targetFormat_(targetFormat.value_or(monoFloat(16000)))
    , debug_(debug)
{
    // Checked once here, so no converter object exists with an unusable target format.
    if (!targetFormat_.isUsable()) {
        throw std::invalid_argument("AudioConverter: unusable target format at "
            + shortestDoubleText(targetFormat_.sampleRate) + " Hz with " + std::to_string(targetFormat_.channelCount)
            + " channels");
    }
}

AudioConverter::AudioConverter(double sampleRate, bool debug)
    : AudioConverter(monoFloat(sampleRate), debug)
{
}

bool AudioConverter::matchesTargetFormat(AudioFormat const& format) const { return format == targetFormat_; }

std::vector<float> AudioConverter::resampleBuffer(AudioPCMBuffer const& buffer) const
{
    // The whole format must match, not just the rate; the frames are then copied as they are.
    if (matchesTargetFormat(buffer.format())) {
        std::vector<float> samples;
        samples.reserve(buffer.frameLength());
        appendFirstChannel(buffer, samples);
        return samples;
    }
    return convertBuffer(buffer, targetFormat_);
}

std::vector<float> AudioConverter::convertBuffer(AudioPCMBuffer const& buffer, AudioFormat const& format) const
{
    // From three channels on, the channels are averaged by hand instead of going to the platform
    // converter.
    if (buffer.format().channelCount >= 3) {
        return manualResample(buffer, format);
    }
    auto converter = PlatformConverter::create(buffer.format(), format, PlatformConverter::Resampler::sincBest);
    if (!converter) {
        throw AudioConverterError::failedToCreateConverter();
    }
    double const ratio = format.sampleRate / buffer.format().sampleRate;
    // Rounded up so a partial frame has room: 1000 frames from 48000 to 16000 Hz are 333.3, so
    // 334. The result can still grow past this while flushing.
    std::uint32_t const capacity = bufferFrames(std::ceil(buffer.frameLength() * ratio));
    std::vector<float> result;
    result.reserve(capacity);

    AudioPCMBuffer output(format, capacity);
    if (converter->convert(buffer, output) == PlatformConverter::Status::error) {
        throw AudioConverterError::conversionFailed();
    }
    appendFirstChannel(output, result);
    // The input has ended: what the resampler holds back comes out until a buffer is left short.
    for (;;) {
        AudioPCMBuffer drained(format, drainFrames);
        if (converter->flush(drained) == PlatformConverter::Status::error) {
            throw AudioConverterError::conversionFailed();
        }
        appendFirstChannel(drained, result);
        // A full buffer may mean more is waiting, so a tail of exactly 4096 frames takes one more
        // round. Stopping after the first flush would cut off longer tails.
        if (drained.frameLength() < drainFrames) {
            break;
        }
    }

    if (debug_) {
        double const resultRatio = static_cast<double>(result.size()) / buffer.frameLength();
        logger_.debug("Audio conversion: " + std::to_string(buffer.frameLength()) + " samples → "
            + std::to_string(result.size()) + " samples, ratio: " + shortestDoubleText(resultRatio));
    }
    return result;
}

// Averages all channels into one, then resamples by linear interpolation. Only the rate of the
// requested format is used; the result is mono whatever its channel count.
std::vector<float> AudioConverter::manualResample(AudioPCMBuffer const& buffer, AudioFormat const& format) const
{
    AudioFormat const& input = buffer.format();
    if (input.sampleType != SampleType::float32) {
        throw AudioConverterError::failedToCreateBuffer();
    }
    std::uint32_t const frames = buffer.frameLength();
    if (frames == 0) {
        return {};
    }
    auto const samples = buffer.floatSamples();
    // Dividing by the channel count keeps the average within the range of the inputs: 0.3, 0.6 and
    // 0.9 give 0.6.
    float const scale = 1.0F / static_cast<float>(input.channelCount);
    std::vector<float> mono(frames);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        float sum = 0.0F;
        for (std::uint32_t channel = 0; channel < input.channelCount; ++channel) {
            sum += samples[buffer.sampleIndex(frame, channel)];
        }
        mono[frame] = sum * scale;
    }
    if (input.sampleRate == format.sampleRate) {
        return mono;
    }

    // Input frames per output frame: 44100 to 16000 Hz gives 2.75625, and 8000 to 16000 Hz gives
    // 0.5.
    double const step = input.sampleRate / format.sampleRate;
    auto const count = static_cast<std::size_t>(bufferFrames(std::trunc(frames / step)));
    std::vector<float> result(count);
    for (std::size_t i = 0; i < count; ++i) {
        double const position = static_cast<double>(i) * step;
        auto const k = static_cast<std::size_t>(position);
        // Output 1 at a step of 2.75625 falls between inputs 2 and 3, weighted 0.24375 and
        // 0.75625.
        if (k + 1 < frames) {
            float const f = static_cast<float>(position - static_cast<double>(k));
            result[i] = mono[k] * (1 - f) + mono[k + 1] * f;
        } else if (k < frames) {
            // The last input frame has no right neighbour and is repeated. With 4 frames at a step
            // of 0.5, output 7 sits at 3.5 and takes frame 3.
            result[i] = mono[k];
        }
    }
    if (debug_) {
        logger_.debug("Manual resampling: " + std::to_string(input.channelCount) + " channels → mono, "
            + shortestDoubleText(input.sampleRate) + "Hz → " + shortestDoubleText(format.sampleRate) + "Hz");
    }
    return result;
}

std::vector<float> AudioConverter::resample(std::span<float const> samples, double sampleRate) const
{
    // Comes before any look at the rate, so empty input gives an empty result even with an
    // unusable rate.
    if (samples.empty()) {
        return {};
    }
    if (sampleRate == targetFormat_.sampleRate) {
        return { samples.begin(), samples.end() };
    }
    return convertSamples(samples, sampleRate, targetFormat_.sampleRate);
}

std::vector<float> AudioConverter::convertSamples(
    std::span<float const> samples, double sourceRate, double targetRate) const
{
    AudioFormat const source = monoFloat(sourceRate);
    if (!source.isUsable()) {
        throw AudioConverterError::failedToCreateSourceFormat();
    }
    AudioPCMBuffer buffer(source, bufferFrames(static_cast<double>(samples.size())));
    std::ranges::copy(samples, buffer.floatSamples().begin());
    // convertBuffer works from the frame length, so it has to cover the copied samples before the
    // call.
    buffer.setFrameLength(buffer.frameCapacity());
    AudioFormat const target = monoFloat(targetRate);
    if (!target.isUsable()) {
        throw AudioConverterError::failedToCreateSourceFormat();
    }
    return convertBuffer(buffer, target);
}

std::vector<float> AudioConverter::resampleAudioFile(std::filesystem::path const& file) const
{
    lumora::audio::FileAudioSource reader(file);
    reader.open();
    AudioFormat const format = reader.format();
    // About a second per chunk, at least 4096 frames (the reader's rates are 32-bit integers).
    auto chunkFrames = static_cast<std::uint32_t>(format.sampleRate);
    if (chunkFrames < drainFrames + 1) {
        chunkFrames = drainFrames;
    }
    std::vector<float> result;
    // A negative length is raised to 0 first, as the cast would otherwise turn it into a huge
    // reservation.
    result.reserve(static_cast<std::size_t>(std::max<std::int64_t>(reader.frameLength(), 0)));
    while (auto chunk = reader.read(chunkFrames)) {
        if (chunk->frameLength() == 0) {
            break;
        }
        // Only the channels and sample type change here; the rate stays the file's own. Resampling
        // waits until all chunks are joined, so the filter does not restart at each chunk
        // boundary.
        auto const mono = monoSamples(*chunk);
        result.insert(result.end(), mono.begin(), mono.end());
    }
    if (result.empty() || format.sampleRate == targetFormat_.sampleRate) {
        return result;
    }
    return convertSamples(result, format.sampleRate, targetFormat_.sampleRate);
}

std::vector<float> AudioConverter::monoSamples(AudioPCMBuffer const& buffer) const
{
    if (buffer.frameLength() == 0) {
        return {};
    }
    AudioFormat const mono = monoFloat(buffer.format().sampleRate);
    if (buffer.format() == mono) {
        // Takes only the filled frames, since the buffer's capacity may be larger.
        auto const samples = buffer.floatSamples().first(buffer.frameLength());
        return { samples.begin(), samples.end() };
    }
    if (!mono.isUsable()) {
        throw AudioConverterError::failedToCreateSourceFormat();
    }
    auto converter = PlatformConverter::create(buffer.format(), mono);
    if (!converter) {
        throw AudioConverterError::failedToCreateConverter();
    }
    // Input and output share one rate, so the input's capacity is enough and no flush follows.
    AudioPCMBuffer output(mono, buffer.frameCapacity());
    if (converter->convert(buffer, output) == PlatformConverter::Status::error) {
        throw AudioConverterError::conversionFailed();
    }
    auto const samples = output.floatSamples().first(output.frameLength());
    return { samples.begin(), samples.end() };
}

std::shared_ptr<AudioPCMBuffer> AudioConverter::extractAVAudioPCMBuffer(
    lumora::audio::CaptureSampleBuffer const& sampleBuffer) const
{
    auto const& format = sampleBuffer.formatDescription();
    if (!format) {
        throw AudioConverterError::sampleBufferFormatMissing();
    }
    if (!format->isUsable()) {
        throw AudioConverterError::failedToCreateSourceFormat();
    }
    std::uint32_t const frames = bufferFrames(static_cast<double>(sampleBuffer.sampleCount()));
    auto buffer = AudioPCMBuffer::make(*format, frames);
    buffer->setFrameLength(frames);
    // A capture without samples skips the copy and yields an empty buffer; a failed copy passes
    // its status on in the exception.
    if (frames > 0) {
        if (auto const status = sampleBuffer.copyPCMData(0, frames, *buffer);
            status != lumora::audio::CaptureSampleBuffer::copySucceeded) {
            throw AudioConverterError::sampleBufferCopyFailed(status);
        }
    }
    return buffer;
}

std::vector<float> AudioConverter::resampleSampleBuffer(lumora::audio::CaptureSampleBuffer const& sampleBuffer) const
{
    // Unlike resampleBuffer, this converts even when the format already matches. The extracted
    // buffer is a temporary that lives until convertBuffer returns.
    return convertBuffer(*extractAVAudioPCMBuffer(sampleBuffer), targetFormat_);
}

} // namespace velquor
