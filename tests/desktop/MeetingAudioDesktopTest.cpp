// A meeting's audio on real sound servers: the system audio of a server of its own (a null sink "speaker" as the
// default output, a tone played on it), and a whole meeting on the test desktop, where a recording plays into the
// virtual microphone while a tone plays on the default output.
#include "app/AudioPlatform.hpp"
#include "app/LumoraModel.hpp"
#include "audio/DictationAudioSession.hpp"
#include "desktop/DefaultSpeakerSink.hpp"
#include "desktop/DesktopSession.hpp"
#include "desktop/DisposablePulseServer.hpp"
#include "dictation/DictationState.hpp"
#include "meetings/LiveMeetingAudioCapture.hpp"
#include "meetings/MeetingAudioSink.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "platform/appkit/StatusBar.hpp"
#include "platform/audio/AudioOutputConformance.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/PulseAudioEngine.hpp"
#include "platform/audio/PulseAudioHardware.hpp"
#include "platform/audio/PulseAudioOutput.hpp"
#include "platform/audio/PulseConnection.hpp"
#include "platform/audio/PulseSystemAudioService.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SyncWait.hpp"
#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/WavContents.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <fstream>

namespace lumora {
namespace {

using namespace std::chrono_literals;
using audio::conformance::Heard;

// The range is clamped to the samples present, so a `from + count` past the end gives a shorter
// sound, and a `from` past the end an empty one. Dividing by 32768 maps the 16-bit range onto -1
// to just under 1: a sample of 16384 becomes 0.5. The rate is fixed at 16 kHz, so callers may pass
// only 16 kHz samples.
Heard heardOf(std::vector<std::int16_t> const& samples, std::size_t from, std::size_t count)
{
    Heard heard { {}, 16000 };
    for (std::size_t i = from; i < std::min(samples.size(), from + count); ++i) {
        heard.samples.push_back(float(samples[i]) / 32768.0f);
    }
    return heard;
}

// Every chunk the system audio handed over, in order, and its failures.
class HeardChunks {
public:
    // Joins the bytes into signed samples, low byte first: 0x34, 0x12 gives 0x1234, and 0xFF, 0xFF
    // gives 65535, which the cast turns into -1. An odd last byte is dropped, because the loop
    // needs a whole pair.
    SystemAudioCapture::Consumer consumer()
    {
        return [this](PCMBytes const& chunk) {
            std::lock_guard lock(mutex_);
            std::vector<std::int16_t> samples;
            for (std::size_t at = 0; at + 1 < chunk.size(); at += 2) {
                samples.push_back(static_cast<std::int16_t>(chunk[at] | chunk[at + 1] << 8));
            }
            chunks_.push_back(std::move(samples));
            // Once set this stays set, so one chunk after the first failure is enough for
            // chunkAfterFailure() to report it at the end of a test.
            afterFailure_ = afterFailure_ || failures_ > 0;
            changed_.notify_all();
        };
    }
    // Counts each call rather than noting that one came, so that a test can tell a single report
    // from a repeated one. Only the latest error is kept.
    SystemAudioCapture::FailureHandler failureHandler()
    {
        return [this](std::exception_ptr error) {
            std::lock_guard lock(mutex_);
            ++failures_;
            lastFailure_ = error;
            changed_.notify_all();
        };
    }
    // Waits until `condition` holds for the chunks so far (a guard of 20 s between two chunks).
    bool waitFor(std::function<bool(std::vector<std::vector<std::int16_t>> const&)> const& condition)
    {
        std::unique_lock lock(mutex_);
        while (!condition(chunks_)) {
            // The count is taken before the wait, so a spurious wake-up that brought no chunk and
            // no failure goes back to sleep.
            auto const count = chunks_.size();
            if (!changed_.wait_for(lock, 20s, [&] { return chunks_.size() != count || failures_ > 0; })) {
                return false;
            }
            // A failure ends the wait, but chunks that came along with it may already satisfy the
            // condition, so it is asked one last time.
            if (failures_ > 0) {
                return condition(chunks_);
            }
        }
        return true;
    }
    // Returns at once if a failure came before the call, since the count is tested before any
    // sleep.
    bool waitForFailure()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return failures_ > 0; });
    }
    // Returns a copy, so the caller can walk through the chunks without the lock while the
    // consumer may still be adding to them.
    std::vector<std::vector<std::int16_t>> chunks() const
    {
        std::lock_guard lock(mutex_);
        return chunks_;
    }
    int failures() const
    {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    std::exception_ptr lastFailure() const
    {
        std::lock_guard lock(mutex_);
        return lastFailure_;
    }
    bool chunkAfterFailure() const
    {
        std::lock_guard lock(mutex_);
        return afterFailure_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // guards: every member below
    std::vector<std::vector<std::int16_t>> chunks_;
    int failures_ = 0;
    std::exception_ptr lastFailure_;
    bool afterFailure_ = false;
};

// Members are made in the order they are declared, and each needs the ones above it: the sink is
// loaded once the server runs, the connection is made after that, and the output and the capture
// share that connection. They go in reverse order, the server last. Each test has a fixture of its
// own, so one that kills its server leaves the others untouched.
class MeetingSystemAudioOnAServer : public ::testing::Test {
protected:
    audio::DisposablePulseServer server;
    std::string speaker = server.loadSpeaker();
    std::shared_ptr<audio::PulseConnection> connection = audio::PulseConnection::connect(server.address());
    std::unique_ptr<audio::PulseAudioOutput> output = std::make_unique<audio::PulseAudioOutput>(connection);
    SystemAudioCapture capture { std::make_shared<audio::PulseSystemAudioService>(connection),
        std::make_shared<permissions::HostSystemPermissions>() };
    HeardChunks heard;
};

TEST_F(MeetingSystemAudioOnAServer, AToneOnTheOutputArrivesAt16kHzWithItsPitchAndNoStepBetweenBuffers)
{
    // The capture starts before the tone, so the first chunks may hold silence, and the test has
    // to find where the tone begins.
    capture.start(heard.consumer(), heard.failureHandler());
    output->start(audio::conformance::toneSound(1000, 6));
    // From the first 0.1 s in which the tone is heard, one second more.
    std::size_t toneStart = 0;
    // All chunks are joined and searched in windows of 1600 samples (0.1 s), 800 apart.
    // `toneStart` is the end of the first window with the tone, which leaves its onset out, and it
    // is kept between calls so the search stops once it succeeds. A window found at 4000 gives
    // 5600, and the wait then lasts until 5600 + 16000 + 1600 = 23200 samples are there. The extra
    // 1600 make up for the last chunk, which the loop below leaves out.
    ASSERT_TRUE(heard.waitFor([&](auto const& chunks) {
        std::vector<std::int16_t> all;
        for (auto const& chunk : chunks) {
            all.insert(all.end(), chunk.begin(), chunk.end());
        }
        if (toneStart == 0) {
            for (std::size_t at = 0; at + 1600 <= all.size(); at += 800) {
                if (audio::conformance::hearsTone(heardOf(all, at, 1600), 1000)) {
                    toneStart = at + 1600;
                    break;
                }
            }
        }
        return toneStart > 0 && all.size() >= toneStart + 16000 + 1600;
    }));
    capture.stop();
    output->stop();

    auto const chunks = heard.chunks();
    std::vector<std::int16_t> all;
    double innerStep = 0;
    double boundaryStep = 0;
    for (std::size_t c = 0; c + 1 < chunks.size(); ++c) { // the last one is the resampler's tail
        auto const& chunk = chunks[c];
        // 20 ms at 48 kHz are 960 frames, and a third of them at 16 kHz is 320 samples. The
        // resampler may hold some back or release them later, so 288 to 352 pass.
        EXPECT_NEAR(double(chunk.size()), 960.0 / 3, 32) << "chunk " << c << " of 20 ms at 48 kHz";
        // Only chunks lying wholly within the measured second count. With `toneStart` at 5600, a
        // chunk must begin after 5600 and end before 21600, so the step where the tone sets in
        // cannot pass for a break between buffers.
        auto const inTone = all.size() > toneStart && all.size() + chunk.size() < toneStart + 16000;
        if (inTone) {
            // Compares the first sample with the last one of the chunk before, which is still at
            // the end of `all` because this chunk is appended only afterwards.
            boundaryStep = std::max(boundaryStep, std::abs(double(chunk.front()) - all.back()));
            for (std::size_t i = 1; i < chunk.size(); ++i) {
                innerStep = std::max(innerStep, std::abs(double(chunk[i]) - chunk[i - 1]));
            }
        }
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    // Without this, silence would pass the next check, with both steps at zero.
    EXPECT_GT(innerStep, 0);
    // A 1 kHz sine at 16 kHz has 16 samples per period, so neighbours differ by at most
    // 2·sin(π/16), about 0.39 of the amplitude. A join between chunks must stay within that too.
    // The 5 % allow for the largest step falling on a join and not inside a chunk.
    EXPECT_LE(boundaryStep, innerStep * 1.05) << "the resampler kept its state across buffers";
    int crossings = 0;
    // Counts the upward passages through zero, one per period. 16000 samples are one second, so a
    // 1000 Hz tone gives about 1000.
    for (std::size_t i = toneStart + 1; i < toneStart + 16000; ++i) {
        crossings += all[i - 1] < 0 && all[i] >= 0;
    }
    EXPECT_NEAR(crossings, 1000, 10) << "the pitch within 1 %";
    EXPECT_EQ(heard.failures(), 0);
}

TEST_F(MeetingSystemAudioOnAServer, AKilledServerIsReportedOnceAndNoChunkFollows)
{
    capture.start(heard.consumer(), heard.failureHandler());
    output->start(audio::conformance::toneSound(1000, 6));
    // Three chunks show that the capture is really delivering before its server is killed.
    ASSERT_TRUE(heard.waitFor([](auto const& chunks) { return chunks.size() >= 3; }));
    server.end();
    ASSERT_TRUE(heard.waitForFailure());
    // Checked before stop(), so it is the failure itself that must have ended the capture.
    EXPECT_FALSE(capture.isRunning());
    // Stopping a capture that has already failed must not report a second failure, which is why
    // the count is read only after this call.
    capture.stop();
    EXPECT_EQ(heard.failures(), 1);
    EXPECT_FALSE(heard.chunkAfterFailure());
    // An error of another type is not caught here; it leaves the test body, and GoogleTest counts
    // that as a failure.
    try {
        std::rethrow_exception(heard.lastFailure());
    } catch (SystemAudioCaptureError const& error) {
        EXPECT_EQ(error, SystemAudioCaptureError::streamFailed("le serveur de son ne répond plus"));
    }
    // Destroys the output while its server is already dead, so that this teardown is part of the
    // test too.
    output.reset();
}

// Ten-millisecond energies of 16-bit samples.
std::vector<double> envelope(std::vector<std::int16_t> const& samples)
{
    // Each frame is the root mean square of 160 samples, 10 ms at 16 kHz. A remainder shorter than
    // a frame is dropped: 16050 samples give 100 frames. The sum is a double because the squares
    // of 160 loud samples do not fit in 32 bits.
    std::vector<double> frames;
    for (std::size_t at = 0; at + 160 <= samples.size(); at += 160) {
        double sum = 0;
        for (std::size_t i = at; i < at + 160; ++i) {
            sum += double(samples[i]) * samples[i];
        }
        frames.push_back(std::sqrt(sum / 160));
    }
    return frames;
}

// The best normalised correlation of `part` placed anywhere inside `whole`.
double bestCorrelation(std::vector<double> const& whole, std::vector<double> const& part)
{
    // Stays at -1 when `part` is longer than `whole`, as no placement fits, or when every
    // placement is flat. For `part` {1, 2, 3} in `whole` {5, 2, 4, 6}, the second placement {2, 4,
    // 6} has the same shape and gives 1.
    double best = -1;
    for (std::size_t lag = 0; lag + part.size() <= whole.size(); ++lag) {
        // Taking the means away and dividing by both energies leaves only the shape, so a
        // recording that is quieter or louder than the original still matches.
        double meanW = 0, meanP = 0;
        for (std::size_t i = 0; i < part.size(); ++i) {
            meanW += whole[lag + i];
            meanP += part[i];
        }
        meanW /= double(part.size());
        meanP /= double(part.size());
        double cross = 0, energyW = 0, energyP = 0;
        for (std::size_t i = 0; i < part.size(); ++i) {
            cross += (whole[lag + i] - meanW) * (part[i] - meanP);
            energyW += (whole[lag + i] - meanW) * (whole[lag + i] - meanW);
            energyP += (part[i] - meanP) * (part[i] - meanP);
        }
        // A constant stretch, such as digital silence, has no energy around its mean, and the
        // division would be by zero.
        if (energyW > 0 && energyP > 0) {
            best = std::max(best, cross / std::sqrt(energyW * energyP));
        }
    }
    return best;
}

std::filesystem::path const meetingSpeech = "/usr/share/pocketsphinx/test/data/goforward.raw";

// The 16 kHz samples of the recording played into the virtual microphone.
std::vector<std::int16_t> meetingSpeechSamples()
{
    // A file that cannot be opened gives an empty vector, not an error. The samples are read
    // straight into memory, so their byte order has to be the machine's.
    std::vector<std::int16_t> spoken;
    std::ifstream file(meetingSpeech, std::ios::binary);
    std::int16_t sample = 0;
    while (file.read(reinterpret_cast<char*>(&sample), 2)) {
        spoken.push_back(sample);
    }
    return spoken;
}

// A stereo meeting file with the recording played into the microphone on the left and the 1 kHz tone of the default
// output on the right only.
void expectSpeechLeftAndToneRight(std::filesystem::path const& file, std::vector<std::int16_t> const& spoken)
{
    auto const wav = test::WavContents::read(file);
    // The header must announce two channels and two bytes for each 16-bit sample in the file.
    ASSERT_TRUE(wav.describes(std::uint32_t(wav.samples.size() * 2), 2));
    auto const left = wav.channel(0);
    auto const right = wav.channel(1);
    ASSERT_GT(left.size(), spoken.size());
    // Envelopes are compared instead of samples because the delay before the speech is unknown and
    // the audio passed through the server. In steps of 10 ms, the search finds the speech wherever
    // it lies in the meeting.
    EXPECT_GT(bestCorrelation(envelope(left), envelope(spoken)), 0.9) << "the recording on the left";
    // Half a second around the middle, 4000 samples to each side, keeps clear of the start and the
    // end of the recording.
    auto const middle = right.size() / 2;
    EXPECT_TRUE(audio::conformance::hearsTone(heardOf(right, middle - 4000, 8000), 1000)) << "the tone on the right";
    EXPECT_LT(audio::conformance::toneAmplitude(heardOf(left, middle - 4000, 8000), 1000), 0.01)
        << "no tone on the left";
}

TEST(MeetingOnTheTestDesktop, BothSourcesGiveAStereoFileWithTheSpeechLeftAndTheToneRight)
{
    auto& desktop = test::DesktopSession::shared();
    auto const& address = desktop.pulseServer();
    test::DefaultSpeakerSink const speaker(address);

    auto const spoken = meetingSpeechSamples();
    // Stops here if the speech file is missing or holds no more than a second, since the
    // correlation would then mean nothing.
    ASSERT_GT(spoken.size(), 16000u);

    {
        auto pulse = audio::PulseAudioHardware::connect(address);
        ASSERT_TRUE(pulse);
        audio::InMemoryAudioHardware noScreens;
        // Each engine the session asks for shares this one connection; the factory holds its own
        // reference to it.
        DictationAudioSession session({ [pulse] { return std::make_unique<audio::PulseAudioEngine>(pulse); }, *pulse,
            noScreens, SystemClock::shared() });
        LiveMeetingAudioCapture capture(
            session, [] { return std::vector<std::string> { "virtual_mic" }; },
            std::make_shared<audio::PulseSystemAudioService>(pulse->connection()),
            std::make_shared<permissions::HostSystemPermissions>());
        test::TemporaryFolder folder;
        auto const file = folder.path() / "meeting.wav";
        auto sink = std::make_shared<MeetingAudioSink>(std::make_shared<MeetingAudioFileWriter>(file, 2), 2, nullptr);
        std::vector<std::exception_ptr> failures;
        capture.start(
            MeetingSource::microphoneAndSystemAudio, sink, [&](std::exception_ptr e) { failures.push_back(e); });
        audio::PulseAudioOutput output(pulse->connection());
        output.start(audio::conformance::toneSound(1000, 12));
        // The tone is already playing when the speech starts, so both sources overlap in the file.
        auto played = desktop.playIntoMicrophone(meetingSpeech, true);
        ASSERT_EQ(played.wait_for(60s), std::future_status::ready);
        ASSERT_TRUE(played.get());
        // The capture stops while the tone may still play, and the sink is finished only after
        // that, before the file is read back.
        capture.stop();
        output.stop();
        ASSERT_TRUE(sink->finish());
        EXPECT_TRUE(failures.empty());

        expectSpeechLeftAndToneRight(file, spoken);
    }
}

bool showsRecording(appkit::StatusBar const& bar)
{
    auto const& placed = *bar.placed;
    return std::any_of(placed.begin(), placed.end(), [](auto const& item) { return item.title == "● REC"; });
}

TEST(MeetingOnTheTestDesktop, TheModelsRecorderKeepsAMeetingOfBothSourcesWhileDictationWaits)
{
    auto& desktop = test::DesktopSession::shared();
    auto const& address = desktop.pulseServer();
    test::DefaultSpeakerSink const speaker(address);
    ::setenv("PULSE_SERVER", address.c_str(), 1);
    auto const spoken = meetingSpeechSamples();

    test::TemporaryFolder folder;
    // The library is written before the model is built on the same folder.
    MeetingStore(folder.path()).writeLibrary({}, { std::nullopt, true, std::nullopt }, SystemClock::shared().now());
    MainExecutor executor(SystemClock::shared());
    InMemoryUserDefaults defaults;
    // Puts the source that the speech is played into in the microphone list, as the previous test
    // does with its function.
    defaults.set("orvalin.microphone-priority", std::vector<std::string> { "virtual_mic" });
    auto model = std::make_unique<LumoraModel>(
        LumoraModel::Services { defaults, executor, [] { return false; }, AudioPlatform::thisDesktop() }, nullptr,
        std::make_shared<MeetingStore>(folder.path()), LocalUsageStore(defaults), nullptr);
    auto const recorder = model->meetingRecorder();
    ASSERT_TRUE(recorder);
    auto const& bar = appkit::StatusBar::system();

    syncWait(executor,
        recorder->start({ "Revue", MeetingSource::microphoneAndSystemAudio, "en" },
            { RecordingConsent::Basis::announcedInMeeting, 3 }));
    // Kept while the meeting is running, because the audio file is looked up under this name after
    // the stop.
    auto const id = *recorder->machine->meetingID();
    EXPECT_TRUE(showsRecording(bar));
    model->dictation().startDictation(false);
    EXPECT_EQ(*model->operationMessage, "Une réunion est en cours : arrêtez-la avant de dicter.");
    EXPECT_FALSE(*model->dictation().isRecording);

    {
        // The tone has a connection of its own, apart from the one the model uses.
        auto pulse = audio::PulseAudioHardware::connect(address);
        ASSERT_TRUE(pulse);
        audio::PulseAudioOutput output(pulse->connection());
        output.start(audio::conformance::toneSound(1000, 12));
        auto played = desktop.playIntoMicrophone(meetingSpeech, true);
        ASSERT_EQ(played.wait_for(60s), std::future_status::ready);
        ASSERT_TRUE(played.get());
        // The wait above blocks this thread for the length of the speech, so work queued on the
        // main executor meanwhile runs only now, before the stop.
        executor.runUntilIdle();
        auto const meeting = syncWait(executor, recorder->stop());
        output.stop();

        // GoogleTest evaluates the message only when the check fails, so `value()` is not reached
        // while there is no error.
        EXPECT_FALSE(recorder->lastError->has_value()) << recorder->lastError->value().what();
        EXPECT_FALSE(showsRecording(bar)) << "the indicator goes with the recording";
        auto const file = MeetingStore(folder.path()).audioDirectory() / (id.uuidString() + ".wav");
        auto const* retained = meeting.audio.retainedFile();
        ASSERT_TRUE(retained);
        EXPECT_EQ(retained->fileName, file.filename());
        EXPECT_EQ(retained->byteCount, std::int64_t(std::filesystem::file_size(file)));
        // A new store reads the library from the disk, which shows that the meeting returned by
        // stop() was also saved, and as the only one.
        auto const stored = MeetingStore(folder.path()).readLibrary();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->meetings, std::vector { meeting });

        expectSpeechLeftAndToneRight(file, spoken);
    }
    EXPECT_FALSE(recorder->hasActiveSession()) << "dictation may start again";
    // The model goes while the executor, the defaults and the folder it was built on still exist.
    model.reset();
}

} // namespace
} // namespace lumora
