// The meeting's system audio over the simulated service: its refusals, the conversion to 16 kHz, a stream dying
// under it, and a stop.
#include "meetings/SystemAudioCapture.hpp"
#include "platform/audio/SimulatedSystemAudioService.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <numbers>

namespace lumora {
namespace {

using namespace std::chrono_literals;
using audio::AudioError;
using audio::AudioFormat;
using audio::CaptureSampleBuffer;
using audio::SampleType;

// Builds interleaved samples of a sine with amplitude 0.5. The integer division i / channels gives
// the frame, so the channels of one frame hold the same value: in stereo, samples 6 and 7 both
// belong to frame 3.
std::vector<float> sineSamples(double hz, double seconds, double rate, std::uint32_t channels = 1)
{
    std::vector<float> samples(std::size_t(seconds * rate) * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(i / channels) / rate));
    }
    return samples;
}

// Copies the samples into raw bytes, the form in which the service delivers audio. The count
// passed on is in frames: 44100 stereo floats make 22050 frames.
CaptureSampleBuffer floatBuffer(std::vector<float> const& samples, AudioFormat format)
{
    std::vector<std::byte> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return { format, std::int64_t(samples.size() / format.channelCount), std::move(bytes) };
}

// Reads the bytes as little-endian 16-bit samples: 0x34 then 0x12 gives 0x1234. A lone byte at the
// end is dropped.
std::vector<std::int16_t> samplesOf(PCMBytes const& chunk)
{
    std::vector<std::int16_t> samples;
    for (std::size_t at = 0; at + 1 < chunk.size(); at += 2) {
        samples.push_back(static_cast<std::int16_t>(chunk[at] | chunk[at + 1] << 8));
    }
    return samples;
}

// Runs a capture over the simulated service and collects what it reports. Callbacks may come from
// another thread, so both lists are reached under the mutex.
class SystemAudioCaptureTest : public ::testing::Test {
protected:
    // Granted up front, since a start without this access throws screenRecordingDenied().
    SystemAudioCaptureTest() { permissions->setScreenCaptureAccess(true); }

    void start()
    {
        capture.start(
            [this](PCMBytes const& chunk) {
                std::lock_guard lock(mutex);
                chunks.push_back(samplesOf(chunk));
            },
            [this](std::exception_ptr error) {
                std::lock_guard lock(mutex);
                failures.push_back(error);
                changed.notify_all();
            });
    }
    // Returns a copy, so a test can walk the chunks without holding the lock the callback needs.
    std::vector<std::vector<std::int16_t>> chunksSoFar()
    {
        std::lock_guard lock(mutex);
        return chunks;
    }

    std::shared_ptr<audio::SimulatedSystemAudioService> service
        = std::make_shared<audio::SimulatedSystemAudioService>();
    std::shared_ptr<permissions::ScriptedSystemPermissions> permissions
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    SystemAudioCapture capture { service, permissions };

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::int16_t>> chunks; // guarded by mutex
    std::vector<std::exception_ptr> failures; // guarded by mutex
};

TEST(SystemAudioCaptureStart, AStartThatCannotRecordSaysWhyAndLeavesNothingRunning)
{
    using Service = audio::SimulatedSystemAudioService;
    using Permissions = permissions::ScriptedSystemPermissions;
    struct Row {
        char const* name;
        // Sets up the refusal before the capture is made, on a service and permissions that would
        // otherwise let it start.
        std::function<void(Service&, Permissions&)> arrange;
        SystemAudioCaptureError expected;
    };
    Row const rows[] = {
        { "no screen-recording access, before the server is asked",
            [](Service& service, Permissions& permissions) {
                permissions.setScreenCaptureAccess(false);
                // Armed to prove the order: if the server were asked before the permission was
                // checked, the row would end in streamFailed() instead.
                service.failNextDisplayQuery(AudioError(AudioError::Kind::serverUnreachable, "asked anyway"));
            },
            SystemAudioCaptureError::screenRecordingDenied() },
        { "no output", [](Service& service, Permissions&) { service.setDisplays({}); },
            SystemAudioCaptureError::noCaptureableDisplay() },
        { "the server does not answer",
            [](Service& service, Permissions&) {
                // The message comes from the error's kind; the detail given here, "PulseAudio",
                // does not appear in the expected text.
                service.failNextDisplayQuery(AudioError(AudioError::Kind::serverUnreachable, "PulseAudio"));
            },
            SystemAudioCaptureError::streamFailed("le serveur de son ne répond plus") },
        { "the stream is refused",
            [](Service& service, Permissions&) {
                service.failNextStart(AudioError(AudioError::Kind::engineStartFailed, "refused"));
            },
            SystemAudioCaptureError::streamFailed("le serveur de son a refusé d'enregistrer la sortie audio") },
    };
    for (auto const& row : rows) {
        auto service = std::make_shared<Service>();
        auto permissions = std::make_shared<Permissions>();
        permissions->setScreenCaptureAccess(true);
        row.arrange(*service, *permissions);
        SystemAudioCapture capture(service, permissions);
        try {
            capture.start([](PCMBytes const&) {}, [](std::exception_ptr) {});
            ADD_FAILURE() << row.name << ": started";
        } catch (SystemAudioCaptureError const& error) {
            EXPECT_EQ(error, row.expected) << row.name;
            EXPECT_STREQ(error.what(), row.expected.what()) << row.name;
        }
        EXPECT_FALSE(capture.isRunning()) << row.name;
        // Checked on the service as well as on the capture, so a refused start cannot leave a
        // stream open behind a capture that reports itself stopped.
        EXPECT_FALSE(service->hasRunningStream()) << row.name;
    }
    EXPECT_STREQ(SystemAudioCaptureError::screenRecordingDenied().what(),
        "macOS n'expose l'audio système qu'aux applications autorisées à enregistrer l'écran. Accordez l'autorisation "
        "puis relancez Orvalin.");
    EXPECT_STREQ(SystemAudioCaptureError::noCaptureableDisplay().what(),
        "Aucun écran partageable : l'audio système ne peut pas être capté.");
    EXPECT_STREQ(SystemAudioCaptureError::streamFailed("x").what(), "Le flux d'audio système s'est interrompu : x");
}

// 1 kHz at 48 kHz in 1024-frame buffers, as the system delivers it.
TEST_F(SystemAudioCaptureTest, ATonePlayedOnTheOutputArrivesAt16kHzWithoutAStepBetweenBuffers)
{
    start();
    auto played = sineSamples(1000, 2, 48000);
    // Two seconds are 96000 samples; cutting them to 93 * 1024 = 95232 avoids a short last buffer,
    // which would upset the chunk sizes checked below.
    played.resize(93 * 1024); // whole buffers
    service->play(played, 1024);
    // Waits for the buffers to go through before the stop, which then brings out the resampler's
    // tail as the last chunk. The chunks are read after both.
    service->waitUntilDelivered();
    capture.stop();
    auto const received = chunksSoFar();
    ASSERT_GT(received.size(), 80u);

    std::vector<std::int16_t> all;
    double largestInnerStep = 0;
    // A boundary step is the jump from the last sample of a chunk to the first of the next. A
    // resampler started afresh for a buffer would make it larger than the steps inside a chunk.
    double largestBoundaryStep = 0;
    for (std::size_t c = 0; c + 1 < received.size(); ++c) { // the last is the resampler's tail
        auto const& chunk = received[c];
        if (c > 0) {
            // 48 kHz to 16 kHz is a third, so 1024 frames give about 341 samples. The first chunk
            // is left out of the check.
            EXPECT_NEAR(double(chunk.size()), 1024.0 / 3, 32) << "chunk " << c;
        }
        if (!all.empty() && !chunk.empty()) {
            largestBoundaryStep = std::max(largestBoundaryStep, std::abs(double(chunk.front()) - all.back()));
        }
        for (std::size_t i = 1; i < chunk.size(); ++i) {
            largestInnerStep = std::max(largestInnerStep, std::abs(double(chunk[i]) - chunk[i - 1]));
        }
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    all.insert(all.end(), received.back().begin(), received.back().end());
    // 95232 / 3 = 31744 samples are expected once the tail is counted.
    EXPECT_NEAR(double(all.size()), played.size() / 3.0, 4) << "the tail came out at the stop";
    EXPECT_LE(largestBoundaryStep, largestInnerStep * 1.05) << "the resampler kept its state across buffers";

    // The pitch, from the rising zero crossings of the middle second.
    int crossings = 0;
    // Samples 8000 to 23999 run from 0.5 s to 1.5 s at 16 kHz, clear of both ends of the tone. A 1
    // kHz sine rises through zero about 1000 times in that second. The loop starts one later
    // because it looks back at i - 1.
    for (std::size_t i = 8000 + 1; i < 24000; ++i) {
        crossings += all[i - 1] < 0 && all[i] >= 0;
    }
    EXPECT_NEAR(crossings, 1000, 10);
}

TEST_F(SystemAudioCaptureTest, AFormatChangeGetsANewConverterAndChunksStayAt16kHz)
{
    start();
    AudioFormat const first { 48000, 1, SampleType::float32, true };
    AudioFormat const second { 44100, 2, SampleType::float32, true };
    service->deliver(floatBuffer(sineSamples(440, 0.5, 48000), first));
    // Rate and channel count both change here, so the converter is replaced and must give up its
    // tail first. The third buffer has the same format as this one.
    service->deliver(floatBuffer(sineSamples(440, 0.5, 44100, 2), second));
    service->deliver(floatBuffer(sineSamples(440, 0.5, 44100, 2), second));
    service->waitUntilDelivered();
    capture.stop();
    std::size_t total = 0;
    for (auto const& chunk : chunksSoFar()) {
        total += chunk.size();
    }
    // Three buffers of half a second make 24000 samples at 16 kHz. The sum is compared because a
    // tail may arrive as a chunk of its own.
    EXPECT_NEAR(double(total), 16000.0 * 1.5, 8) << "every buffer converted, each old converter's tail kept";
}

TEST_F(SystemAudioCaptureTest, BuffersThatCannotBeReadGiveNoChunk)
{
    AudioFormat const mono { 48000, 1, SampleType::float32, true };
    struct Row {
        char const* name;
        CaptureSampleBuffer buffer;
    };
    // 480 mono float frames need 1920 bytes, so 100 are too few. The last row has enough bytes but
    // a sample rate of 0.
    Row const rows[] = {
        { "zero samples", CaptureSampleBuffer(mono, 0, {}) },
        { "no format", CaptureSampleBuffer(std::nullopt, 480, std::vector<std::byte>(480 * 4)) },
        { "fewer bytes than frames", CaptureSampleBuffer(mono, 480, std::vector<std::byte>(100)) },
        { "an unusable format", CaptureSampleBuffer(AudioFormat { 0, 1 }, 480, std::vector<std::byte>(480 * 4)) },
    };
    for (auto const& row : rows) {
        // Calls convert() directly, without a start. The result must be nullopt, not an empty
        // chunk.
        EXPECT_EQ(capture.convert(row.buffer), std::nullopt) << row.name;
    }
}

TEST_F(SystemAudioCaptureTest, AStreamThatDiesIsReportedOnceAndNothingFollows)
{
    start();
    service->play(sineSamples(440, 0.2, 48000), 1024);
    service->die(AudioError(AudioError::Kind::serverUnreachable, "killed"));
    {
        // The failure can arrive from another thread; the time limit turns a missing report into a
        // failed test instead of a hang. The block ends the lock before chunksSoFar() takes the
        // same mutex, which cannot be locked twice by one thread.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return !failures.empty(); }));
    }
    auto const before = chunksSoFar().size();
    // Sent after the death: it must add no chunk, and the stop below must bring neither a tail nor
    // a second failure.
    service->deliver(floatBuffer(sineSamples(440, 0.1, 48000), { 48000, 1, SampleType::float32, true }));
    EXPECT_FALSE(capture.isRunning());
    capture.stop();
    EXPECT_EQ(chunksSoFar().size(), before);
    std::lock_guard lock(mutex);
    ASSERT_EQ(failures.size(), 1u);
    try {
        std::rethrow_exception(failures.front());
    } catch (SystemAudioCaptureError const& error) {
        EXPECT_EQ(error, SystemAudioCaptureError::streamFailed("le serveur de son ne répond plus"));
    }
}

TEST_F(SystemAudioCaptureTest, TheConsumerMayStopTheCaptureFromItsFirstChunk)
{
    std::promise<void> stopped;
    capture.start(
        [&](PCMBytes const&) {
            // Keeps a chunk that still arrives after the stop from setting the promise again,
            // which would throw.
            if (capture.isRunning()) {
                // Called from inside the delivery of a chunk, so stop() must not wait for that
                // delivery to end: it would wait for itself.
                capture.stop();
                stopped.set_value();
            }
        },
        [](std::exception_ptr) { ADD_FAILURE() << "a stop asked for is no failure"; });
    service->play(sineSamples(440, 0.5, 48000), 1024);
    // The promise is set after stop() has returned, so the stream must already be gone when this
    // wait ends.
    stopped.get_future().wait();
    EXPECT_FALSE(service->hasRunningStream());
    start(); // and it starts again
    EXPECT_TRUE(capture.isRunning());
}

} // namespace
} // namespace lumora
