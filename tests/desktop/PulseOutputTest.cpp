// The audio-output suite on the test desktop's PulseAudio server: what plays is heard on the monitor of its null sink.
// Then the ends the output does not choose, on a server of their own: a device that goes away, and the server.
#include "desktop/DesktopSession.hpp"
#include "desktop/DisposablePulseServer.hpp"
#include "platform/audio/AudioOutputConformance.hpp"
#include "platform/audio/PulseAudioOutput.hpp"
#include "platform/audio/PulseConnection.hpp"
#include "platform/log/LogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <pulse/pulseaudio.h>
#include <signal.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace lumora::audio {
namespace {

using namespace std::chrono_literals;

constexpr double monitorRate = 16000;

// Records a sink's monitor in 16 kHz mono floats, from its creation on; listen() hands the audio over in order.
class SinkMonitor {
public:
    SinkMonitor(std::string const& server, std::string const& sink)
        : connection_(PulseConnection::connect(server))
    {
        if (!connection_) {
            throw std::runtime_error("no PulseAudio server at " + server);
        }
        PulseConnection::Lock lock(*connection_);
        pa_sample_spec const spec { PA_SAMPLE_FLOAT32LE, std::uint32_t(monitorRate), 1 };
        stream_ = pa_stream_new(connection_->context(), "Test monitor", &spec, nullptr);
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* c) { static_cast<PulseConnection*>(c)->signal(); }, connection_.get());
        pa_stream_set_read_callback(
            stream_, [](pa_stream*, std::size_t, void* self) { static_cast<SinkMonitor*>(self)->take(); }, this);
        pa_buffer_attr attributes {};
        attributes.maxlength = std::uint32_t(-1);
        attributes.fragsize = std::uint32_t(pa_usec_to_bytes(10000, &spec));
        auto const source = sink + ".monitor";
        if (pa_stream_connect_record(stream_, source.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
            throw std::runtime_error("cannot record " + source);
        }
        while (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
                throw std::runtime_error("cannot record " + source);
            }
            lock.waitForSignal();
        }
    }
    ~SinkMonitor()
    {
        PulseConnection::Lock lock(*connection_);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    // The next `seconds` of the sink's audio, waited for as the server delivers it.
    conformance::Heard listen(double seconds)
    {
        auto const wanted = std::size_t(seconds * monitorRate);
        PulseConnection::Lock lock(*connection_);
        while (samples_.size() < wanted) {
            if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
                throw std::runtime_error("the monitor stream ended");
            }
            lock.waitForSignal();
        }
        conformance::Heard heard { { samples_.begin(), samples_.begin() + std::ptrdiff_t(wanted) }, monitorRate };
        samples_.erase(samples_.begin(), samples_.begin() + std::ptrdiff_t(wanted));
        return heard;
    }

private:
    void take() // on the server's thread
    {
        void const* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_peek(stream_, &data, &bytes) == 0 && bytes > 0) {
            auto const* first = static_cast<float const*>(data);
            if (first != nullptr) {
                samples_.insert(samples_.end(), first, first + bytes / sizeof(float));
            } else {
                samples_.insert(samples_.end(), bytes / sizeof(float), 0.0f);
            }
            pa_stream_drop(stream_);
        }
        connection_->signal();
    }

    std::shared_ptr<PulseConnection> connection_;
    // Under the connection's loop lock.
    pa_stream* stream_ = nullptr;
    std::vector<float> samples_;
};

struct PulseOutputBackend {
    PulseOutputBackend()
        : server(test::DesktopSession::shared().pulseServer())
        , connection(PulseConnection::connect(server))
        , monitor(server, "silent")
    {
        if (!connection) {
            throw std::runtime_error("no PulseAudio server at " + server);
        }
    }
    std::shared_ptr<AudioOutput> makeOutput() { return std::make_shared<PulseAudioOutput>(connection); }
    conformance::Heard listen(double seconds) { return monitor.listen(seconds); }
    double reactionSeconds() const { return 2; } // a guard only: on a busy machine a stream starts late

    std::string server;
    std::shared_ptr<PulseConnection> connection;
    SinkMonitor monitor;
};

// Lets a test wait for a log line that the server's thread writes.
class AwaitedLogSink final : public LogSink {
public:
    void write(LogEntry const& entry) override
    {
        std::scoped_lock lock(mutex_);
        messages_.emplace_back(entry.message);
        written_.notify_all();
    }
    // The first message so far or within `timeout` that contains `part`.
    std::optional<std::string> waitFor(std::string const& part, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        std::optional<std::string> found;
        written_.wait_for(lock, timeout, [&] {
            for (auto const& message : messages_) {
                if (message.find(part) != std::string::npos) {
                    found = message;
                }
            }
            return found.has_value();
        });
        return found;
    }

private:
    std::mutex mutex_; // guards: messages_
    std::condition_variable written_;
    std::vector<std::string> messages_;
};

// Starts a long tone on the server's speaker and waits until its monitor hears it.
class PulseOutputEnds : public ::testing::Test {
protected:
    void startHeardTone()
    {
        output->start(conformance::toneSound(500, 10));
        for (int window = 0; window < 40; ++window) {
            if (conformance::hearsTone(monitor.listen(0.05), 500)) {
                return;
            }
        }
        FAIL() << "the tone never came out";
    }

    std::shared_ptr<AwaitedLogSink> log = std::make_shared<AwaitedLogSink>();
    ScopedLogSink scoped { log };
    DisposablePulseServer server;
    std::string speaker = server.loadSpeaker();
    SinkMonitor monitor { server.address(), "speaker" };
    std::shared_ptr<PulseConnection> connection = PulseConnection::connect(server.address());
    std::unique_ptr<PulseAudioOutput> output = std::make_unique<PulseAudioOutput>(connection);
};

TEST_F(PulseOutputEnds, AStreamWhoseDeviceGoesAwayEndsThePlaybackWithALogLine)
{
    ASSERT_NO_FATAL_FAILURE(startHeardTone());
    ASSERT_TRUE(output->isPlaying());
    server.unload(speaker); // with no other output, the server ends the stream
    EXPECT_TRUE(log->waitFor("PulseAudio playback stream failed", 20s));
    EXPECT_FALSE(output->isPlaying());
    output->stop();
}

TEST_F(PulseOutputEnds, AServerThatGoesAwayEndsThePlaybackAndLaterStartsAreRefusedWithALogLine)
{
    ASSERT_NO_FATAL_FAILURE(startHeardTone());
    server.end();
    ASSERT_TRUE(log->waitFor("PulseAudio playback stream failed", 20s)) << "the end of the stream was not told";
    EXPECT_FALSE(output->isPlaying());
    EXPECT_FALSE(output->start(conformance::toneSound(500, 10))) << "the start says it did not start";
    EXPECT_TRUE(log->waitFor("PulseAudio server unreachable", 0ms));
    EXPECT_FALSE(output->isPlaying());
    output.reset();
}

TEST_F(PulseOutputEnds, AServerThatAnswersNothingHoldsUpNoCall)
{
    ASSERT_NO_FATAL_FAILURE(startHeardTone());
    server.freeze(true);
    output->start(conformance::toneSound(600, 10)); // each would hang here if it waited for an answer
    output->stop();
    output->start(conformance::toneSound(600, 10));
    output.reset();
    server.freeze(false);
}

} // namespace
} // namespace lumora::audio

namespace lumora::audio::conformance {
INSTANTIATE_TYPED_TEST_SUITE_P(Pulse, AudioOutputConformance, PulseOutputBackend);
} // namespace lumora::audio::conformance
