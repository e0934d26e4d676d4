/*
 * Records from one PulseAudio source and hands the sound out in blocks of the size the reader asks
 * for. open() picks the device, connects a stream and waits until it is ready; read() then moves
 * the server's fragments into pending_ and cuts blocks from it. The stream's callbacks move no
 * audio: they wake the waiting thread, which looks at the state itself. Stream, leftover samples
 * and interrupt flag are shared under the connection's loop lock, while the chosen device has its
 * own mutex.
 */
#include "platform/audio/PulseAudioSource.hpp"

#include "platform/audio/AudioError.hpp"
#include "platform/audio/PulseAudioHardware.hpp"
#include "platform/audio/PulseConnection.hpp"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace lumora::audio {

namespace {

constexpr double fragmentSeconds = 0.02; // how often the server hands audio over: small, for a live meter

} // namespace

PulseAudioSource::PulseAudioSource(std::shared_ptr<PulseAudioHardware const> hardware)
    : hardware_(std::move(hardware))
{
}

PulseAudioSource::~PulseAudioSource() { close(); }

// A stream that is already open keeps its device; the choice counts from the next open().
void PulseAudioSource::setDevice(std::optional<AudioDeviceID> device)
{
    std::scoped_lock lock(mutex_);
    device_ = device;
}

std::optional<AudioDeviceID> PulseAudioSource::device() const
{
    std::scoped_lock lock(mutex_);
    return device_;
}

std::optional<AudioDeviceID> PulseAudioSource::effectiveDevice() const
{
    if (auto chosen = device()) {
        return chosen;
    }
    return hardware_->defaultInputDevice();
}

AudioFormat PulseAudioSource::format() const
{
    auto const device = effectiveDevice();
    return device ? hardware_->nativeFormat(*device) : AudioFormat {};
}

void PulseAudioSource::open()
{
    // The device is resolved once, so format and uid belong to the same one even if the server's
    // default changes in between.
    auto const device = effectiveDevice();
    auto const format = device ? hardware_->nativeFormat(*device) : AudioFormat {};
    auto const uid = device ? hardware_->uid(*device) : std::nullopt;
    if (!format.isUsable() || !uid) {
        throw AudioError(AudioError::Kind::engineStartFailed, "no PulseAudio input device");
    }
    auto const& connection = *hardware_->connection();
    PulseConnection::Lock lock(connection);
    closeStream();
    // Cleared before the waits below, which release the lock: an interrupt() that arrives during
    // them stays set and makes the first read return null.
    interrupted_ = false;
    if (!lock.ensureReady()) {
        throw AudioError(AudioError::Kind::serverUnreachable, "PulseAudio");
    }
    pa_sample_spec const spec { PA_SAMPLE_FLOAT32LE, std::uint32_t(format.sampleRate),
        std::uint8_t(format.channelCount) };
    stream_ = pa_stream_new(connection.context(), "Dictation", &spec, nullptr);
    if (stream_ == nullptr) {
        throw AudioError(AudioError::Kind::engineStartFailed, pa_strerror(pa_context_errno(connection.context())));
    }
    // Both callbacks get the connection, not this object, and run on the loop's thread.
    auto wake = [](pa_stream*, void* connection) { static_cast<PulseConnection*>(connection)->signal(); };
    auto* self = const_cast<PulseConnection*>(&connection);
    pa_stream_set_state_callback(stream_, wake, self);
    pa_stream_set_read_callback(
        stream_, [](pa_stream*, std::size_t, void* c) { static_cast<PulseConnection*>(c)->signal(); }, self);
    pa_buffer_attr attributes {};
    attributes.maxlength = std::uint32_t(-1);
    // 0.02 s is 20000 µs; at 48000 Hz mono that is 960 frames of 4 bytes, so 3840 bytes.
    attributes.fragsize = std::uint32_t(pa_usec_to_bytes(pa_usec_t(fragmentSeconds * 1e6), &spec));
    if (pa_stream_connect_record(stream_, uid->c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
        closeStream();
        throw AudioError(AudioError::Kind::engineStartFailed, pa_strerror(pa_context_errno(connection.context())));
    }
    // Taken once, so all rounds of the loop share one reply time. Other callbacks of the
    // connection signal too, hence the state is checked again after each wake.
    auto const since = std::chrono::steady_clock::now();
    while (pa_stream_get_state(stream_) != PA_STREAM_READY) {
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
            auto const reason = std::string(pa_strerror(pa_context_errno(connection.context())));
            closeStream();
            throw AudioError(AudioError::Kind::engineStartFailed, "PulseAudio record stream: " + reason);
        }
        if (!lock.waitForSignalWithin(since)) {
            closeStream();
            throw AudioError(AudioError::Kind::serverUnreachable, "PulseAudio record stream");
        }
    }
    streamFormat_ = format;
}

// Null means no stream, zero frames, an interrupt or a stream that is no longer ready. Samples
// gathered before such a return stay in pending_. The interrupt is checked only while samples are
// short, and it holds until the next open().
std::shared_ptr<AudioPCMBuffer> PulseAudioSource::read(std::uint32_t frames)
{
    PulseConnection::Lock lock(*hardware_->connection());
    if (stream_ == nullptr || frames == 0) {
        return nullptr;
    }
    std::size_t const wanted = std::size_t(frames) * streamFormat_.channelCount;
    while (pending_.size() < wanted) {
        if (interrupted_ || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            return nullptr;
        }
        void const* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0) {
            return nullptr;
        }
        // Nothing has arrived yet, so there is no fragment to drop; the wait releases the lock and
        // the loop then checks everything again.
        if (bytes == 0) {
            lock.waitForSignal();
            continue;
        }
        if (data != nullptr) {
            auto const* samples = static_cast<float const*>(data);
            pending_.insert(pending_.end(), samples, samples + bytes / sizeof(float));
        } else {
            pending_.insert(pending_.end(), bytes / sizeof(float), 0.0f); // a hole in the stream: silence
        }
        // Drops the peeked fragment, holes included. It has to follow the copy, as the data
        // pointer is not valid afterwards.
        pa_stream_drop(stream_);
    }
    auto buffer = AudioPCMBuffer::make(streamFormat_, frames);
    auto samples = buffer->floatSamples();
    std::copy(pending_.begin(), pending_.begin() + std::ptrdiff_t(wanted), samples.begin());
    // The surplus starts the next block: with 1024 samples wanted and fragments of 960, two
    // fragments give 1920 and 896 stay.
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(wanted));
    buffer->setFrameLength(frames);
    return buffer;
}

void PulseAudioSource::interrupt()
{
    auto const& connection = *hardware_->connection();
    PulseConnection::Lock lock(connection);
    // Set under the lock, so it cannot fall between the reader's check and its wait and be missed.
    interrupted_ = true;
    connection.signal();
}

void PulseAudioSource::close()
{
    PulseConnection::Lock lock(*hardware_->connection());
    closeStream();
}

// The caller holds the loop lock. Callbacks go first, so the disconnect wakes nobody through them;
// the leftovers go too, or the next stream would begin with old sound. A second call does nothing
// more.
void PulseAudioSource::closeStream()
{
    if (stream_ != nullptr) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    pending_.clear();
}

} // namespace lumora::audio
