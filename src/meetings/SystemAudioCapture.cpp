/*
 * Records system audio from the first shareable display and hands it on as 16 kHz mono chunks.
 * Each buffer passes from the stream through didOutputSampleBuffer to convert(), which resamples
 * it into reserve_ and cuts the chunk from there. A capture ends by stop(), which delivers what is
 * left, or by didStopWithError, which drops it and tells the failure handler. mutex_ guards the
 * state the threads share, and is not held while the consumer or handler runs, so they may call
 * back in. A stream ended on its own thread waits in retired_ for the next start() or the
 * destructor.
 */
#include "meetings/SystemAudioCapture.hpp"

#include "meetings/detail/MeetingCatalog.hpp"
#include "platform/audio/AudioConverter.hpp"
#include "platform/log/Logger.hpp"

#include <cmath>
#include <limits>

namespace lumora {
namespace {

Logger const& meetingAudioLog()
{
    static Logger const instance("com.orvalin.desktop", "MeetingAudio");
    return instance;
}

audio::AudioFormat const chunkFormat { 16000, 1, audio::SampleType::int16, true };

} // namespace

SystemAudioCapture::SystemAudioCapture(
    std::shared_ptr<audio::SystemAudioService> service, std::shared_ptr<permissions::SystemPermissions> permissions)
    : service_(std::move(service))
    , permissions_(std::move(permissions))
{
}

SystemAudioCapture::~SystemAudioCapture()
{
    stop();
    std::lock_guard lock(mutex_);
    retired_.clear();
}

// Writes the error's detail to the log and returns only the catalog text; the kinds without a text
// of their own share the "refused" one.
std::string SystemAudioCapture::describe(audio::AudioError const& error)
{
    meetingAudioLog().error(std::string("system audio: ") + error.what());
    switch (error.kind()) {
    case audio::AudioError::Kind::serverUnreachable:
        return detail::meetingCatalogText("meetings.systemAudio.serverUnreachable");
    case audio::AudioError::Kind::invalidFormat:
        return detail::meetingCatalogText("meetings.systemAudio.invalidFormat");
    case audio::AudioError::Kind::engineStartFailed:
    case audio::AudioError::Kind::fileUnreadable:
    case audio::AudioError::Kind::fileUnwritable:
        break;
    }
    return detail::meetingCatalogText("meetings.systemAudio.refused");
}

void SystemAudioCapture::start(Consumer consumer, FailureHandler onFailure)
{
    if (!permissions_ || !permissions_->hasScreenCaptureAccess()) {
        throw SystemAudioCaptureError::screenRecordingDenied();
    }
    std::vector<audio::SystemAudioDisplay> displays;
    try {
        // Without a service the list stays empty and start() ends at the check below, so service_
        // is not null where the stream is opened.
        displays = service_ ? service_->shareableDisplays() : displays;
    } catch (audio::AudioError const& error) {
        throw SystemAudioCaptureError::streamFailed(describe(error));
    }
    if (displays.empty()) {
        throw SystemAudioCaptureError::noCaptureableDisplay();
    }
    // Comes after the checks, so a start() refused by them leaves a running capture as it was.
    stop();
    std::vector<std::unique_ptr<audio::SystemAudioStream>> retired;
    {
        std::lock_guard lock(mutex_);
        // Swapped out under the lock and destroyed after it is released, here on the caller's
        // thread, where a stream does not wait for itself.
        retired.swap(retired_);
        consumer_ = std::move(consumer);
        failureHandler_ = std::move(onFailure);
        converter_.reset();
        reserve_.clear();
        owed_ = 0;
        primed_ = false;
    }
    retired.clear();
    audio::SystemAudioStreamConfiguration const configuration { 48000, 1, queueLabel };
    std::unique_ptr<audio::SystemAudioStream> stream;
    try {
        // Consumer, handler and counters are set before this call because buffers, or the failure,
        // may arrive before it returns.
        stream = service_->startStream(
            displays.front(), configuration,
            [this](audio::CaptureSampleBuffer const& buffer) { didOutputSampleBuffer(buffer); },
            [this](audio::AudioError const& error) { didStopWithError(error); });
    } catch (audio::AudioError const& error) {
        std::lock_guard lock(mutex_);
        consumer_ = nullptr;
        failureHandler_ = nullptr;
        throw SystemAudioCaptureError::streamFailed(describe(error));
    }
    std::lock_guard lock(mutex_);
    // didStopWithError clears consumer_, so an empty one here means the stream has already failed.
    // Storing it in stream_ would make isRunning() true for a dead stream.
    if (!consumer_) {
        retired_.push_back(std::move(stream)); // it died before it was stored, and was told
        return;
    }
    stream_ = std::move(stream);
}

bool SystemAudioCapture::isRunning() const
{
    std::lock_guard lock(mutex_);
    return stream_ != nullptr;
}

bool SystemAudioCapture::onCaptureThread() const
{
    std::lock_guard lock(mutex_);
    return captureThread_ == std::this_thread::get_id();
}

// Works in two locked steps with the stream's own stop between them, outside the lock because the
// stream's callbacks take the same mutex. The consumer stays set until the stream has stopped, so
// buffers still in progress reach it. The last samples are delivered on the thread that calls
// stop().
void SystemAudioCapture::stop()
{
    std::unique_ptr<audio::SystemAudioStream> stream;
    {
        std::lock_guard lock(mutex_);
        stream = std::move(stream_);
    }
    if (stream) {
        stream->stop(); // no buffer comes after this, unless this runs in one
    }
    std::optional<Converter> converter;
    Consumer consumer;
    std::vector<std::int16_t> tail;
    {
        std::lock_guard lock(mutex_);
        converter = std::exchange(converter_, std::nullopt);
        consumer = std::exchange(consumer_, nullptr);
        failureHandler_ = nullptr;
        tail = std::exchange(reserve_, {});
        owed_ = 0;
        primed_ = false;
    }
    if (stream && consumer) {
        if (converter) {
            // The reserve is older than what the resampler still holds, so the flushed samples go
            // behind it.
            auto const held = flush(*converter->converter);
            tail.insert(tail.end(), held.begin(), held.end());
        }
        if (!tail.empty()) {
            consumer(bytesOf(tail));
        }
    }
    // onCaptureThread() locks the mutex itself and so is asked before the lock is taken. On any
    // other thread the stream is destroyed as this function returns.
    if (stream && onCaptureThread()) {
        std::lock_guard lock(mutex_);
        retired_.push_back(std::move(stream));
    }
}

void SystemAudioCapture::didOutputSampleBuffer(audio::CaptureSampleBuffer const& buffer)
{
    {
        std::lock_guard lock(mutex_);
        captureThread_ = std::this_thread::get_id();
    }
    auto bytes = convert(buffer);
    if (!bytes) {
        return;
    }
    // Calling a copy without the lock lets the consumer call stop(), which takes the mutex and
    // empties consumer_, without blocking on itself or destroying the function being run.
    Consumer consumer;
    {
        std::lock_guard lock(mutex_);
        consumer = consumer_;
    }
    if (consumer) {
        consumer(*bytes);
    }
}

// Taking the handler out leaves nothing to call a second time. The stream is retired rather than
// destroyed because this runs on its own thread.
void SystemAudioCapture::didStopWithError(audio::AudioError const& error)
{
    FailureHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = std::exchange(failureHandler_, nullptr);
        consumer_ = nullptr;
        converter_.reset();
        reserve_.clear();
        captureThread_ = std::this_thread::get_id();
        if (stream_) {
            retired_.push_back(std::move(stream_));
        }
    }
    if (handler) {
        handler(std::make_exception_ptr(SystemAudioCaptureError::streamFailed(describe(error))));
    }
}

std::optional<PCMBytes> SystemAudioCapture::convert(audio::CaptureSampleBuffer const& buffer)
{
    auto const& format = buffer.formatDescription();
    // The count is narrowed to 32 bits below, so a larger one is turned away along with zero and
    // negative counts.
    if (!format || !format->isUsable() || buffer.sampleCount() <= 0
        || buffer.sampleCount() > std::int64_t { std::numeric_limits<std::uint32_t>::max() }) {
        return std::nullopt;
    }
    auto const frames = static_cast<std::uint32_t>(buffer.sampleCount());
    audio::AudioPCMBuffer input(*format, frames);
    if (buffer.copyPCMData(0, frames, input) != audio::CaptureSampleBuffer::copySucceeded) {
        return std::nullopt;
    }
    input.setFrameLength(frames);

    std::shared_ptr<audio::AudioConverter> converter;
    std::shared_ptr<audio::AudioConverter> replaced;
    {
        std::lock_guard lock(mutex_);
        // The converter is kept while the format stays the same, because its state carries over
        // from one buffer to the next. If none can be made, converter_ stays empty and the next
        // buffer tries again.
        if (!converter_ || converter_->converter->inputFormat() != *format) {
            replaced = converter_ ? converter_->converter : nullptr;
            converter_.reset();
            std::shared_ptr<audio::AudioConverter> made
                = audio::AudioConverter::create(*format, chunkFormat, audio::AudioConverter::Resampler::sincBest);
            if (made) {
                converter_ = Converter { std::move(made), chunkFormat };
            }
        }
        if (converter_) {
            converter = converter_->converter;
        }
    }
    // The converters run outside the lock: only the capture's thread uses them while the stream runs.
    auto converted = replaced ? flush(*replaced) : std::vector<std::int16_t> {};
    // The buffer's length in output samples: 480 frames at 48 kHz give 160. The output buffer gets
    // 32 more than that, 192 here, as room for a lump above the share.
    auto const share = frames * chunkFormat.sampleRate / format->sampleRate;
    if (converter) {
        audio::AudioPCMBuffer output(chunkFormat, std::uint32_t(std::ceil(share)) + 32);
        if (converter->convert(input, output) == audio::AudioConverter::Status::haveData) {
            append(converted, output);
        }
    }

    std::lock_guard lock(mutex_);
    // Done before the converter is checked, so the old converter's tail is kept even when no new
    // one could be made.
    reserve_.insert(reserve_.end(), converted.begin(), converted.end());
    if (!converter) {
        return std::nullopt;
    }
    // Nothing is handed over until the reserve holds two shares, 320 samples for 480-frame
    // buffers: one for this chunk and one to stay behind. Buffers that only fill the reserve add
    // nothing to owed_, which is what keeps that second share in place.
    if (!primed_) {
        if (double(reserve_.size()) < 2 * share) {
            return std::nullopt;
        }
        primed_ = true;
    }
    owed_ += share;
    // Only whole samples the reserve really has are handed over, and the rest stays owed: with 200
    // owed and 150 in reserve, 150 go out and 50 are carried to the next buffer.
    auto const count = std::min(reserve_.size(), std::size_t(owed_));
    if (count == 0) {
        return std::nullopt;
    }
    owed_ -= double(count);
    auto bytes = bytesOf({ reserve_.data(), count });
    reserve_.erase(reserve_.begin(), reserve_.begin() + std::ptrdiff_t(count));
    return bytes;
}

void SystemAudioCapture::append(std::vector<std::int16_t>& samples, audio::AudioPCMBuffer const& output)
{
    auto const produced = output.int16Samples().first(output.frameLength());
    samples.insert(samples.end(), produced.begin(), produced.end());
}

// Writes each sample low byte first, whatever the machine's byte order: -2 is 0xFFFE and becomes
// FE, FF. The unsigned copy keeps the shift free of sign bits.
PCMBytes SystemAudioCapture::bytesOf(std::span<std::int16_t const> samples)
{
    PCMBytes bytes;
    bytes.reserve(samples.size() * 2);
    for (auto const sample : samples) {
        auto const value = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<std::uint8_t>(value));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return bytes;
}

// Drains the converter in rounds of up to 1024 samples; a round that does not fill the buffer is
// the last.
std::vector<std::int16_t> SystemAudioCapture::flush(audio::AudioConverter& converter)
{
    std::vector<std::int16_t> tail;
    audio::AudioPCMBuffer output(chunkFormat, 1024);
    while (converter.flush(output) == audio::AudioConverter::Status::haveData) {
        append(tail, output);
        if (output.frameLength() < output.frameCapacity()) {
            break;
        }
    }
    return tail;
}

} // namespace lumora
