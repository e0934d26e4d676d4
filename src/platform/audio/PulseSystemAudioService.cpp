/*
 * Offers the sound of the server's default output for recording, by reading the monitor source
 * that belongs to it. The service looks up that monitor and starts streams on it; each stream
 * opens its record stream in the constructor and then runs a thread of its own. That thread
 * collects the server's fragments under the loop lock, cuts them into buffers of equal length and
 * passes them on with the lock released. It ends on a stop, or on a failure, which it reports once
 * through the stop handler.
 */
#include "platform/audio/PulseSystemAudioService.hpp"

#include "platform/audio/PulseConnection.hpp"
#include "platform/log/Logger.hpp"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

namespace lumora::audio {
namespace {

constexpr double bufferSeconds = 0.02; // what each buffer holds, and how often the server hands audio over

Logger const& systemAudioLog()
{
    static Logger const instance("com.orvalin.desktop", "Audio");
    return instance;
}

std::string monitorContextError(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

// A sink without a display is an output for which no monitor was found; both are empty when the
// server names no default output.
struct DefaultOutput {
    std::optional<std::string> sink;
    std::optional<SystemAudioDisplay> display;
};

// Under the lock: the server's default output, then its monitor. False when the server did not answer.
bool queryDefaultOutput(PulseConnection const& connection, PulseConnection::Lock& lock, DefaultOutput& output)
{
    // Lives on this stack frame because lock.wait() returns only once the operation has ended or
    // been cancelled, so no callback reaches it later.
    struct Query {
        PulseConnection const* connection;
        DefaultOutput* output;
    } query { &connection, &output };
    auto* server = pa_context_get_server_info(
        connection.context(),
        [](pa_context*, pa_server_info const* info, void* data) {
            auto* query = static_cast<Query*>(data);
            if (info != nullptr && info->default_sink_name != nullptr && *info->default_sink_name != '\0') {
                // Copied here, as the server info is valid only during the callback.
                query->output->sink = info->default_sink_name;
            }
            // Signals on a null info too, so the waiting thread does not sit out its whole reply
            // time.
            query->connection->signal();
        },
        &query);
    if (!lock.wait(server)) {
        return false;
    }
    // The server answered but has no default output: a success with nothing found, unlike the
    // false above.
    if (!output.sink) {
        return true;
    }
    auto* sink = pa_context_get_sink_info_by_name(
        connection.context(), output.sink->c_str(),
        [](pa_context*, pa_sink_info const* info, int, void* data) {
            // Runs once for the sink and again with a null info at the end of the list, which the
            // check skips.
            auto* query = static_cast<Query*>(data);
            if (info != nullptr && info->monitor_source_name != nullptr && *info->monitor_source_name != '\0') {
                // The monitor's name becomes the identifier, which the stream later passes to
                // PulseAudio as the source to record.
                query->output->display
                    = SystemAudioDisplay { info->monitor_source_name, info->description ? info->description : "" };
            }
            query->connection->signal();
        },
        &query);
    return lock.wait(sink);
}

// One record stream of a monitor and the thread that reads it. The stream's members run under the loop's lock.
class PulseSystemAudioStream final : public SystemAudioStream {
public:
    PulseSystemAudioStream(std::shared_ptr<PulseConnection> connection, SystemAudioDisplay const& display,
        SystemAudioStreamConfiguration configuration, SystemAudioService::BufferHandler onBuffer,
        SystemAudioService::StopHandler onStop)
        : connection_(std::move(connection))
        , configuration_(std::move(configuration))
        , format_ { configuration_.sampleRate, configuration_.channelCount, SampleType::float32, true }
        , onBuffer_(std::move(onBuffer))
        , onStop_(std::move(onStop))
    {
        // Opened before the thread starts, so capture() finds a ready stream. If this throws, the
        // destructor does not run, which is why open() closes a half-opened stream itself.
        open(display);
        thread_ = std::jthread([this] { capture(); });
    }
    ~PulseSystemAudioStream() override
    {
        stop();
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
            thread_.join();
        }
        // The stream is closed only after the thread has been told to stop and joined, since the
        // thread uses it until then.
        PulseConnection::Lock lock(*connection_);
        closeStream();
    }

    // May be called again, and from a handler on the capture thread, which cannot join itself; the
    // loop then ends when the handler returns. From another thread it returns once the capture has
    // ended, so no handler runs afterwards. A stop by the caller does not invoke the stop handler.
    void stop() override
    {
        {
            // Released before the join: the capture thread needs this lock to wake from its wait
            // and see the flag.
            PulseConnection::Lock lock(*connection_);
            stopped_ = true;
            connection_->signal();
        }
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
            thread_.join();
        }
    }

private:
    // Returns with the stream ready or throws with none left open.
    void open(SystemAudioDisplay const& display)
    {
        auto const& connection = *connection_;
        PulseConnection::Lock lock(connection);
        if (!lock.ensureReady()) {
            throw AudioError(AudioError::Kind::serverUnreachable, "PulseAudio");
        }
        pa_sample_spec const spec { PA_SAMPLE_FLOAT32LE, std::uint32_t(format_.sampleRate),
            std::uint8_t(format_.channelCount) };
        // Checked first, so a rate or channel count PulseAudio does not support is reported as a
        // format error and not as a failed start.
        if (!pa_sample_spec_valid(&spec)) {
            throw AudioError(AudioError::Kind::invalidFormat, "system audio stream format");
        }
        stream_ = pa_stream_new(connection.context(), "Meeting system audio", &spec, nullptr);
        if (stream_ == nullptr) {
            throw AudioError(AudioError::Kind::engineStartFailed, monitorContextError(connection.context()));
        }
        auto* self = connection_.get();
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* c) { static_cast<PulseConnection*>(c)->signal(); }, self);
        pa_stream_set_read_callback(
            stream_, [](pa_stream*, std::size_t, void* c) { static_cast<PulseConnection*>(c)->signal(); }, self);
        pa_buffer_attr attributes {};
        attributes.maxlength = std::uint32_t(-1);
        // At 48000 Hz stereo, 20 ms are 960 frames of 8 bytes, so 7680 bytes, the same length
        // capture() cuts.
        attributes.fragsize = std::uint32_t(pa_usec_to_bytes(pa_usec_t(bufferSeconds * 1e6), &spec));
        if (pa_stream_connect_record(stream_, display.identifier.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
            // Read before closeStream(), whose calls could replace the context's last error.
            auto const reason = monitorContextError(connection.context());
            closeStream();
            throw AudioError(AudioError::Kind::engineStartFailed, "PulseAudio monitor stream: " + reason);
        }
        // The start of one reply time for the whole opening; signals meant for others do not
        // extend it.
        auto const since = std::chrono::steady_clock::now();
        while (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
                auto const reason = monitorContextError(connection.context());
                closeStream();
                throw AudioError(AudioError::Kind::engineStartFailed, "PulseAudio monitor stream: " + reason);
            }
            if (!lock.waitForSignalWithin(since)) {
                closeStream();
                throw AudioError(AudioError::Kind::serverUnreachable, "PulseAudio monitor stream");
            }
        }
    }

    // Each round fills pending up to one buffer under the lock and then calls a handler without
    // it. The waits for audio have no time limit, so a silent stream is left through stop() or a
    // change of the stream's state, both of which signal.
    void capture()
    {
        nameCurrentThread(configuration_.queueLabel);
        auto const frameBytes = std::size_t(format_.channelCount) * sizeof(float);
        // Cut to whole frames before the multiplication, so a buffer never splits one: 11025 Hz
        // gives 220.5, hence 220 frames.
        auto const wanted = std::size_t(format_.sampleRate * bufferSeconds) * frameBytes;
        std::vector<std::byte> pending;
        while (true) {
            // Kept outside the locked block, so the handler can be called after the lock is
            // released.
            std::optional<AudioError> failure;
            {
                PulseConnection::Lock lock(*connection_);
                while (!stopped_ && pending.size() < wanted) {
                    auto const state = pa_stream_get_state(stream_);
                    if (state != PA_STREAM_READY) {
                        // Only a failed stream has an error to ask the context for; another end
                        // gets a fixed text.
                        auto const reason = state == PA_STREAM_FAILED
                            ? monitorContextError(pa_stream_get_context(stream_))
                            : std::string("ended by the server");
                        systemAudioLog().error("PulseAudio monitor stream failed: " + reason);
                        failure = AudioError(AudioError::Kind::serverUnreachable, reason);
                        break;
                    }
                    void const* data = nullptr;
                    std::size_t bytes = 0;
                    if (pa_stream_peek(stream_, &data, &bytes) < 0) {
                        failure = AudioError(
                            AudioError::Kind::serverUnreachable, monitorContextError(pa_stream_get_context(stream_)));
                        break;
                    }
                    if (bytes == 0) {
                        lock.waitForSignal();
                        continue;
                    }
                    auto const at = pending.size();
                    // Grown by the fragment's size in both cases, so a hole takes up as much time
                    // in the recording as it did in the stream.
                    pending.resize(at + bytes);
                    if (data != nullptr) {
                        std::memcpy(pending.data() + at, data, bytes);
                    } else {
                        std::memset(pending.data() + at, 0, bytes); // a hole in the stream: silence
                    }
                    // Follows the copy, as dropping the fragment ends the validity of its data.
                    // The empty case above skips it, having nothing to drop.
                    pa_stream_drop(stream_);
                }
                // A stop wins over audio already gathered: a partly filled buffer is discarded.
                if (stopped_) {
                    return;
                }
                if (failure) {
                    stopped_ = true;
                }
            }
            if (failure) {
                // Called without the lock, so the handler may call stop() and does not hold up the
                // loop's thread. The thread ends right after, so this happens at most once.
                onStop_(*failure);
                return;
            }
            // Buffers of one size, whatever the server handed over at once.
            std::vector<std::byte> bytes(pending.begin(), pending.begin() + std::ptrdiff_t(wanted));
            // What is left starts the next buffer. If 19200 bytes arrive at once and 7680 make a
            // buffer, two go out without another read and 3840 stay.
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(wanted));
            onBuffer_(CaptureSampleBuffer(format_, std::int64_t(wanted / frameBytes), std::move(bytes)));
        }
    }

    // Under the loop lock. The callbacks are removed before the disconnect so that it wakes nobody
    // through them, and a repeated call finds null and does nothing.
    void closeStream()
    {
        if (stream_ != nullptr) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
    }

    // Shared, so the loop and its thread outlive the stream that signals through them.
    std::shared_ptr<PulseConnection> connection_;
    SystemAudioStreamConfiguration const configuration_;
    // Built from configuration_, which therefore has to be declared before it.
    AudioFormat const format_;
    SystemAudioService::BufferHandler onBuffer_;
    SystemAudioService::StopHandler onStop_;
    // Under the loop's lock.
    pa_stream* stream_ = nullptr;
    // Set by stop() or by a failure and not cleared again: a stream is not restarted, a new one is
    // made.
    bool stopped_ = false;
    std::jthread thread_; // last: it reads the members above
};

} // namespace

PulseSystemAudioService::PulseSystemAudioService(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection))
{
}

// Needs no server yet: the context is made by the first request, so the service can exist before
// the server does.
std::shared_ptr<PulseSystemAudioService> PulseSystemAudioService::connectWhenAvailable(std::string const& server)
{
    auto connection = PulseConnection::open(server);
    return connection ? std::make_shared<PulseSystemAudioService>(std::move(connection)) : nullptr;
}

// At most one entry. An empty list means the server answered but has no default output or no
// monitor for it; a server that does not answer throws instead.
std::vector<SystemAudioDisplay> PulseSystemAudioService::shareableDisplays()
{
    PulseConnection::Lock lock(*connection_);
    DefaultOutput output;
    // Readiness comes first, as it may replace the context the query then uses.
    if (!lock.ensureReady() || !queryDefaultOutput(*connection_, lock, output)) {
        throw AudioError(AudioError::Kind::serverUnreachable, "PulseAudio");
    }
    if (!output.display) {
        return {};
    }
    return { *output.display };
}

// Blocks until the record stream is ready and throws AudioError if it does not get there. Both
// handlers run on the stream's capture thread, possibly before this returns.
std::unique_ptr<SystemAudioStream> PulseSystemAudioService::startStream(SystemAudioDisplay const& display,
    SystemAudioStreamConfiguration const& configuration, BufferHandler onBuffer, StopHandler onStop)
{
    return std::make_unique<PulseSystemAudioStream>(
        connection_, display, configuration, std::move(onBuffer), std::move(onStop));
}

} // namespace lumora::audio
