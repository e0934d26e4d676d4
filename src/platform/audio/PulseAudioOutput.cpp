/*
 * Plays one sound at a time on a PulseAudio stream of its own. start() opens the stream and
 * returns; from then on the server's write requests pull the samples through Playback::write().
 * After the last frame a drain is requested, and its completion ends the stream. Failures on the
 * way end it as well and are logged. The callbacks and the public methods share the Playback, so
 * each public method holds the connection's lock while touching it.
 */
#include "platform/audio/PulseAudioOutput.hpp"

#include "platform/audio/PulseConnection.hpp"
#include "platform/log/Logger.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace lumora::audio {

namespace {

// What the server holds ahead of the device: short, so that the end of a sound is heard soon after its last sample.
constexpr double aheadSeconds = 0.2;
// What each refill gives at least, beyond the server's asking: on a busy machine the next request may be answered
// late, and a stream that runs dry is heard as a gap. The server asks again only once its store is below
// `aheadSeconds`, so it never holds more than the two together.
constexpr double refillSeconds = 0.5;

Logger const& pulseOutputLog()
{
    static Logger const instance("com.orvalin.desktop", "Audio");
    return instance;
}

std::string contextError(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

} // namespace

// One sound on one stream. Every member runs under the connection's loop lock.
struct PulseAudioOutput::Playback {
    // Borrowed from the connection and not unreferenced here; the sound, by contrast, is kept
    // alive by its shared pointer until the Playback goes.
    pa_context* context = nullptr;
    std::shared_ptr<AudioPCMBuffer const> sound;
    // Null before open() and after end(), which is how isPlaying() tells that a sound is over.
    pa_stream* stream = nullptr;
    // Set from the request to drain until its completion or cancellation; write() also uses it to
    // ask only once.
    pa_operation* drain = nullptr;
    std::uint32_t writtenFrames = 0;

    Playback(pa_context* context, std::shared_ptr<AudioPCMBuffer const> sound)
        : context(context)
        , sound(std::move(sound))
    {
    }
    ~Playback() { end(); }
    Playback(Playback const&) = delete;
    Playback& operator=(Playback const&) = delete;

    bool open();
    void write(std::size_t bytes);
    void drained(bool success);
    void stateChanged();
    // Ends the stream at once, its callbacks first so that none comes after; harmless once ended.
    void end();
};

bool PulseAudioOutput::Playback::open()
{
    auto const& format = sound->format();
    // The channel count is capped before it is narrowed to 8 bits: 258 would otherwise wrap to 2
    // and pass as stereo. Capped to one above PA_CHANNELS_MAX, it is still refused by the check
    // below.
    pa_sample_spec const spec { PA_SAMPLE_FLOAT32LE, std::uint32_t(std::lround(format.sampleRate)),
        std::uint8_t(std::min<std::uint32_t>(format.channelCount, PA_CHANNELS_MAX + 1)) };
    if (!pa_sample_spec_valid(&spec)) {
        pulseOutputLog().error(fmt::format(
            "PulseAudio cannot play a sound of {} Hz and {} channels", format.sampleRate, format.channelCount));
        return false;
    }
    pa_channel_map map;
    // The extending variant fills up with auxiliary channels where no default map exists for the
    // count, so each valid count gets a map.
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    stream = pa_stream_new(context, "Dictation audio", &spec, &map);
    if (stream == nullptr) {
        pulseOutputLog().error("PulseAudio playback stream not created: " + contextError(context));
        return false;
    }
    // Both callbacks are in place before the stream is connected, so its first state change and
    // first request reach them. They get this as a bare pointer, which is why a Playback cannot be
    // copied and its destructor calls end().
    pa_stream_set_state_callback(
        stream, [](pa_stream*, void* self) { static_cast<Playback*>(self)->stateChanged(); }, this);
    pa_stream_set_write_callback(
        stream, [](pa_stream*, std::size_t bytes, void* self) { static_cast<Playback*>(self)->write(bytes); }, this);
    pa_buffer_attr attributes {};
    attributes.maxlength = std::uint32_t(-1);
    // At 48 kHz stereo, 0.2 s is 9600 frames of 8 bytes, or 76800 bytes. The fields set to -1
    // leave the value to the server.
    attributes.tlength = std::uint32_t(pa_usec_to_bytes(pa_usec_t(aheadSeconds * 1e6), &spec));
    attributes.prebuf = std::uint32_t(-1);
    attributes.minreq = std::uint32_t(-1);
    attributes.fragsize = std::uint32_t(-1);
    if (pa_stream_connect_playback(stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
        // The message is fetched before end(), which calls into the library again.
        pulseOutputLog().error("PulseAudio playback stream not connected: " + contextError(context));
        end();
        return false;
    }
    return true;
}

void PulseAudioOutput::Playback::write(std::size_t bytes)
{
    auto const& format = sound->format();
    std::size_t const frameBytes = sizeof(float) * format.channelCount;
    auto const refillFrames = static_cast<std::size_t>(std::ceil(refillSeconds * format.sampleRate));
    // At 48 kHz stereo a request for 76800 bytes means 9600 frames, but 24000 are given, the 0.5 s
    // minimum. With 5000 frames left, just those 5000 go out. An empty sound gives 0 and goes
    // straight to the drain.
    auto const frames = std::uint32_t(
        std::min<std::size_t>(std::max(bytes / frameBytes, refillFrames), sound->frameLength() - writtenFrames));
    if (frames > 0) {
        int written = 0;
        // Interleaved floats already have the stream's layout and are written straight from the
        // sound. After 24000 stereo frames the next write begins at sample 48000. Other layouts
        // are first converted into an interleaved chunk, frame by frame.
        if (format.sampleType == SampleType::float32 && format.interleaved) {
            auto const* first = sound->floatSamples().data() + std::size_t(writtenFrames) * format.channelCount;
            written = pa_stream_write(stream, first, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        } else {
            std::vector<float> chunk;
            chunk.reserve(std::size_t(frames) * format.channelCount);
            for (std::uint32_t frame = writtenFrames; frame < writtenFrames + frames; ++frame) {
                for (std::uint32_t channel = 0; channel < format.channelCount; ++channel) {
                    chunk.push_back(sound->sampleAsFloat(frame, channel));
                }
            }
            // Without a free callback the library copies the data, so the chunk may go at the end
            // of this block.
            written = pa_stream_write(stream, chunk.data(), frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        }
        if (written < 0) {
            pulseOutputLog().error(
                "PulseAudio playback stopped, the sound could not be written: " + contextError(context));
            end();
            // end() has cleared stream, so the code below must not run.
            return;
        }
        writtenFrames += frames;
    }
    // Everything has been handed over but not yet heard. Further requests are switched off, and
    // the drain reports when the server has played what it holds; ending the stream now would cut
    // off the tail.
    if (writtenFrames == sound->frameLength() && drain == nullptr) {
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        drain = pa_stream_drain(
            stream, [](pa_stream*, int success, void* self) { static_cast<Playback*>(self)->drained(success != 0); },
            this);
    }
}

void PulseAudioOutput::Playback::drained(bool success)
{
    // The operation finishes once this returns: only our reference goes here, it must not be cancelled.
    pa_operation_unref(drain);
    // Cleared before end(), which would otherwise cancel and release the operation a second time.
    drain = nullptr;
    if (!success) {
        pulseOutputLog().error("PulseAudio playback stream not drained: " + contextError(context));
    }
    end();
}

void PulseAudioOutput::Playback::stateChanged()
{
    // The states of a normal start, creating and ready, need no action, as the samples are asked
    // for through the write callback.
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_FAILED:
        pulseOutputLog().error("PulseAudio playback stream failed: " + contextError(context));
        end();
        break;
    case PA_STREAM_TERMINATED: // our own ends clear this callback first
        pulseOutputLog().error("PulseAudio playback stream ended by the server");
        end();
        break;
    default:
        break;
    }
}

void PulseAudioOutput::Playback::end()
{
    // Cancelling keeps drained() from being called later for a Playback that may be gone.
    if (drain != nullptr) {
        pa_operation_cancel(drain);
        pa_operation_unref(drain);
        drain = nullptr;
    }
    if (stream != nullptr) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        // Only a stream that is being created or is ready can be disconnected; one that failed,
        // ended or never got connected is just released.
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
            pa_stream_disconnect(stream);
        }
        pa_stream_unref(stream);
        // Makes a second call do nothing, as when the destructor follows an end() made by a
        // callback.
        stream = nullptr;
    }
}

PulseAudioOutput::PulseAudioOutput(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection))
{
}

PulseAudioOutput::~PulseAudioOutput()
{
    PulseConnection::Lock lock(*connection_);
    // Done here and not left to the member's own destruction, which would come after the lock is
    // released.
    playback_.reset();
}

bool PulseAudioOutput::start(std::shared_ptr<AudioPCMBuffer const> sound)
{
    PulseConnection::Lock lock(*connection_);
    // The previous sound ends first, even if the new one then turns out to be unplayable.
    playback_.reset();
    if (!sound || !sound->format().isUsable()) {
        pulseOutputLog().error("PulseAudio cannot play a sound without a usable format");
        return false;
    }
    // The state is taken as it stands: a context still connecting counts as unreachable, and the
    // call does not wait for it.
    if (connection_->context() == nullptr || pa_context_get_state(connection_->context()) != PA_CONTEXT_READY) {
        pulseOutputLog().error("PulseAudio server unreachable: the sound is not played");
        return false;
    }
    auto playback = std::make_unique<Playback>(connection_->context(), std::move(sound));
    if (!playback->open()) {
        // The local playback is destroyed before the lock, which was declared earlier, so its
        // end() still runs under the lock.
        return false;
    }
    playback_ = std::move(playback);
    // True means that the stream was asked for, not that sound is heard. A later failure shows
    // only in the log and in isPlaying().
    return true;
}

void PulseAudioOutput::stop()
{
    PulseConnection::Lock lock(*connection_);
    playback_.reset();
}

bool PulseAudioOutput::isPlaying() const
{
    PulseConnection::Lock lock(*connection_);
    // A finished Playback stays in playback_ until the next start() or stop(), so the stream is
    // asked too. While the drain is under way the stream still exists and the answer is true.
    return playback_ && playback_->stream != nullptr;
}

} // namespace lumora::audio
