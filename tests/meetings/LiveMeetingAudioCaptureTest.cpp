// A meeting's sources over the real shared capture (a generated microphone) and the simulated system audio: what
// each source opens, the refusals that leave nothing open, the failures reported, and the stereo file they make.
#include "meetings/LiveMeetingAudioCapture.hpp"
#include "audio/DictationAudioSession.hpp"
#include "meetings/MeetingAudioSink.hpp"
#include "meetings/MeetingCaptureError.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SimulatedSystemAudioService.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/WavContents.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <numbers>

namespace lumora {
namespace {

using namespace std::chrono_literals;

// Mono samples at 48 kHz with amplitude 0.5; one second gives 48000 of them.
std::vector<float> systemTone(double hz, double seconds)
{
    std::vector<float> samples(std::size_t(seconds * 48000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(i) / 48000));
    }
    return samples;
}

// Nearly all of the 16 kHz samples' energy is the tone's.
bool hearsTone(std::vector<std::int16_t> const& samples, double hz)
{
    // Correlating with both a sine and a cosine makes the result independent of the tone's phase,
    // which the capture path may shift.
    double sine = 0;
    double cosine = 0;
    double energy = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        auto const phase = 2 * std::numbers::pi * hz * double(i) / 16000;
        sine += samples[i] * std::sin(phase);
        cosine += samples[i] * std::cos(phase);
        energy += double(samples[i]) * samples[i];
    }
    // A tone of amplitude A over n samples gives a combined sum of about A × n / 2, so doubling
    // and dividing by n recovers A.
    auto const amplitude = 2 * std::hypot(sine, cosine) / double(samples.size());
    auto const rms = std::sqrt(energy / double(samples.size()));
    // For a pure sine the amplitude is √2 times the rms, so the 0.9 factor asks for about 81% of
    // the energy at this frequency. The floor of 3000 rejects near silence; a tone of 0.5 would
    // sit near 16000. An empty input gives NaN and compares false.
    return amplitude > 3000 && amplitude > 0.9 * std::numbers::sqrt2 * rms;
}

// Holds one meeting capture and the simulated devices under it. The declaration order matters:
// session uses hardware and clock, and capture uses session, system and permissions, so each is
// built after what it needs.
class LiveMeetingAudioCaptureTest : public ::testing::Test {
protected:
    // Screen recording is granted by default, since system audio needs it; the refusal test takes
    // it away again.
    LiveMeetingAudioCaptureTest() { permissions->setScreenCaptureAccess(true); }

    // The writer and the sink get the same channel count. Each call targets the same meeting.wav
    // in the test's folder.
    std::shared_ptr<MeetingAudioSink> makeSink(int channels)
    {
        return std::make_shared<MeetingAudioSink>(
            std::make_shared<MeetingAudioFileWriter>(folder.path() / "meeting.wav", channels), channels, nullptr);
    }
    // Stores failures under the lock and wakes waitForFailure(), so it may be called from another
    // thread. It captures this and must not be called after the fixture is gone.
    MeetingAudioCapturing::FailureHandler recording()
    {
        return [this](std::exception_ptr error) {
            std::lock_guard lock(mutex);
            failures.push_back(error);
            changed.notify_all();
        };
    }
    std::exception_ptr waitForFailure()
    {
        std::unique_lock lock(mutex);
        // The predicate is checked before waiting, so a failure that came earlier isn't missed.
        // After 20 seconds without one the result is null, and the test fails instead of hanging.
        changed.wait_for(lock, 20s, [&] { return !failures.empty(); });
        return failures.empty() ? nullptr : failures.front();
    }
    std::size_t failureCount()
    {
        std::lock_guard lock(mutex);
        return failures.size();
    }

    test::TemporaryFolder folder;
    ManualClock clock;
    audio::InMemoryAudioHardware hardware;
    // Set when the session makes its engine, so it is null until a microphone capture has started.
    // The session owns the engine; this is only a borrowed pointer.
    audio::SourceAudioEngine* engine = nullptr;
    DictationAudioSession session { { [this] {
                                         // One second of 440 Hz, as fast as the capture takes it.
                                         auto made = std::make_unique<audio::SourceAudioEngine>(
                                             audio::GeneratedAudioSource::sine(
                                                 { 48000, 1, audio::SampleType::float32 }, 1.0, 440.0, 0.5),
                                             audio::SourceAudioEngine::Pacing::asFastAsConsumed, clock);
                                         engine = made.get();
                                         return made;
                                     },
        hardware, hardware, clock } };
    std::shared_ptr<audio::SimulatedSystemAudioService> system = std::make_shared<audio::SimulatedSystemAudioService>();
    std::shared_ptr<permissions::ScriptedSystemPermissions> permissions
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    LiveMeetingAudioCapture capture { session, [] { return std::vector<std::string> {}; }, system, permissions };

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::exception_ptr> failures; // guarded by mutex
};

// The same capture object is started and stopped for every row, so a stop must also leave it ready
// for the next start.
TEST_F(LiveMeetingAudioCaptureTest, EachSourceOpensWhatItNeedsAndNothingElse)
{
    struct Row {
        char const* name;
        MeetingSource source;
        bool microphone;
        bool systemAudio;
    };
    Row const rows[] = {
        { "microphone", MeetingSource::microphone, true, false },
        { "system audio", MeetingSource::systemAudio, false, true },
        { "both", MeetingSource::microphoneAndSystemAudio, true, true },
        { "an imported recording", MeetingSource::importedRecording, false, false },
    };
    for (auto const& row : rows) {
        // The counter keeps growing over the rows, so only the difference tells whether this start
        // opened a stream.
        auto const streamsBefore = system->startedStreams();
        capture.start(row.source, makeSink(2), recording());
        EXPECT_EQ(session.isRunning(), row.microphone) << row.name;
        EXPECT_EQ(capture.microphoneOpen(), row.microphone) << row.name;
        EXPECT_EQ(system->startedStreams() - streamsBefore, row.systemAudio ? 1u : 0u) << row.name;
        EXPECT_EQ(capture.systemAudioOpen(), row.systemAudio) << row.name;
        capture.stop();
        EXPECT_FALSE(session.isRunning()) << row.name;
        EXPECT_FALSE(system->hasRunningStream()) << row.name;
    }
    EXPECT_EQ(failureCount(), 0u) << "a stop is never reported";
}

// The microphone is allowed but the system audio is refused, so the start must undo its own half
// before the error reaches the caller.
TEST_F(LiveMeetingAudioCaptureTest, RefusedScreenRecordingClosesTheMicrophoneAgainAndLeavesItUnwatched)
{
    permissions->setScreenCaptureAccess(false);
    try {
        capture.start(MeetingSource::microphoneAndSystemAudio, makeSink(2), recording());
        FAIL() << "started without screen recording";
    } catch (SystemAudioCaptureError const& error) {
        EXPECT_EQ(error.kind(), SystemAudioCaptureError::Kind::screenRecordingDenied);
    }
    EXPECT_FALSE(capture.microphoneOpen());
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(system->startedStreams(), 0u);
    // The session is shared. If the failed start had left its watch in place, this unrelated start
    // and stop would be reported as the meeting's microphone closing.
    session.start({}, {}, [](DictationAudioFrame const&) {});
    session.stop();
    EXPECT_EQ(failureCount(), 0u) << "another client's capture is not the meeting's";
}

// The sources are ended from outside, not through capture.stop(), which is what makes the closing
// a failure. For system audio the expected sentence comes from the error's kind; its detail text
// "gone" doesn't appear.
TEST_F(LiveMeetingAudioCaptureTest, ASourceThatDiesDuringTheMeetingIsReportedWithItsOwnError)
{
    struct Row {
        char const* name;
        MeetingSource source;
        std::function<void()> kill;
        std::string description;
    };
    Row const rows[] = {
        { "the microphone closed under the meeting", MeetingSource::microphone, [this] { session.stop(); },
            MeetingCaptureError::captureFailed("le flux du microphone s'est fermé").what() },
        { "the system audio died", MeetingSource::systemAudio,
            [this] { system->die(audio::AudioError(audio::AudioError::Kind::serverUnreachable, "gone")); },
            "Le flux d'audio système s'est interrompu : le serveur de son ne répond plus" },
    };
    for (auto const& row : rows) {
        {
            // The previous row's failure is still stored and would satisfy the wait at once, so it
            // is removed under the lock that guards the list.
            std::lock_guard lock(mutex);
            failures.clear();
        }
        capture.start(row.source, makeSink(1), recording());
        row.kill();
        auto const failure = waitForFailure();
        // Must stop the test here: rethrowing a null exception pointer is undefined.
        ASSERT_TRUE(failure) << row.name;
        try {
            std::rethrow_exception(failure);
        } catch (std::exception const& error) {
            EXPECT_EQ(error.what(), row.description) << row.name;
        }
        capture.stop();
        // Counted after the stop, so it covers both mistakes: a source reported twice, and the
        // stop itself reported as a failure.
        EXPECT_EQ(failureCount(), 1u) << row.name;
    }
}

TEST_F(LiveMeetingAudioCaptureTest, BothSourcesMakeAStereoFileWithTheMicrophoneLeftAndTheSystemAudioRight)
{
    auto const sink = makeSink(2);
    capture.start(MeetingSource::microphoneAndSystemAudio, sink, recording());
    // The system tone differs from the microphone's 440 Hz so that the two sides can be told apart
    // in the file.
    system->play(systemTone(1000, 1), 1024);
    // Both sources must have handed over their full second before the stop, or the file would be
    // cut short. The engine exists only because the start above opened the microphone.
    engine->waitUntilSourceDrained();
    system->waitUntilDelivered();
    capture.stop();
    ASSERT_TRUE(sink->finish());

    auto const wav = test::WavContents::read(folder.path() / "meeting.wav");
    ASSERT_TRUE(wav.describes(std::uint32_t(wav.samples.size() * 2), 2));
    // Samples are interleaved, so half of them is the length of one side: one second at 16 kHz is
    // 16000. The tolerance of 2100 is about 0.13 seconds.
    EXPECT_NEAR(double(wav.samples.size() / 2), 16000, 2100) << "a second of each, the longer side whole";
    // Drops the first quarter second and everything after 0.75 seconds, where a side may start
    // late or end in silence. The 8000 samples left hold whole cycles of both tones, 220 at 440 Hz
    // and 500 at 1000 Hz, so the correlation has no partial cycle.
    auto const middle = [](std::vector<std::int16_t> const& side) {
        return std::vector<std::int16_t>(side.begin() + 4000, side.begin() + 12000);
    };
    // Because hearsTone() wants nearly all the energy at one frequency, these two checks fail on
    // swapped sides and also on a strong mix of both sources in one side.
    EXPECT_TRUE(hearsTone(middle(wav.channel(0)), 440)) << "the microphone on the left";
    EXPECT_TRUE(hearsTone(middle(wav.channel(1)), 1000)) << "the system audio on the right";
    EXPECT_EQ(failureCount(), 0u);
}

} // namespace
} // namespace lumora
