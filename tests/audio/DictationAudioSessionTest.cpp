/*
 * Drives the shared capture from source to consumer with audio the tests control. The session asks
 * the fixture's factory for an engine, the engine reads a source on the capture thread, and
 * converted frames arrive at the consumer given to start(). Tests reach into the running capture
 * through the recorded sources and engines, pushing buffers or posting device changes. Since
 * frames arrive on another thread, a test waits for a count or for the source to drain before it
 * looks at them; time limits inside the session follow a manual clock.
 */
#include "audio/DictationAudioSession.hpp"

#include "audio/DictationAudioSessionError.hpp"
#include "audio/DictationLevelMeter.hpp"
#include "audio/MeetingAudioFileWriter.hpp"
#include "platform/audio/AudioError.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "support/TemporaryFolder.hpp"

#include "PcmTestAudio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <thread>

namespace lumora {
namespace {

using namespace std::chrono_literals;
using audio::AudioFormat;
using audio::AudioPCMBuffer;
using audio::SampleType;

// A source the test feeds buffer by buffer; read() waits for the next one.
class QueueSource final : public audio::AudioSource {
public:
    explicit QueueSource(AudioFormat format, bool failOpen = false)
        : format_(format)
        , failOpen_(failOpen)
    {
    }
    AudioFormat format() const override { return format_; }
    void open() override
    {
        {
            // Clearing the interruption lets the same source be read again after a stop. The end
            // set by end() is not cleared, so an ended source stays ended.
            std::lock_guard lock(mutex_);
            interrupted_ = false;
            opened_ = true;
        }
        if (failOpen_) {
            throw audio::AudioError(audio::AudioError::Kind::engineStartFailed, "device busy");
        }
    }
    // The requested frame count is ignored: a read hands over one whole pushed buffer, so the test
    // decides the buffer sizes.
    std::shared_ptr<AudioPCMBuffer> read(std::uint32_t) override
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty() || closed_ || interrupted_; });
        // An interruption wins over waiting buffers, which stay queued, while end() lets the queue
        // run out first. With two buffers pushed and then end(), two reads return them and the
        // third returns null.
        if (queue_.empty() || interrupted_) {
            return nullptr;
        }
        auto buffer = queue_.front();
        queue_.pop_front();
        changed_.notify_all();
        return buffer;
    }
    // Opened by a start and not yet interrupted by a stop.
    bool isCapturing()
    {
        std::lock_guard lock(mutex_);
        return opened_ && !interrupted_;
    }
    void interrupt() override
    {
        // Wakes a read() that is waiting for a buffer, so a stop need not wait for the next push.
        std::lock_guard lock(mutex_);
        interrupted_ = true;
        changed_.notify_all();
    }
    void push(std::shared_ptr<AudioPCMBuffer> buffer)
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(buffer));
        changed_.notify_all();
    }
    // The end of the source: reads give nothing more.
    void end()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    // Not changed after construction, which is why format() reads it without the lock.
    AudioFormat format_;
    bool failOpen_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<AudioPCMBuffer>> queue_;
    bool closed_ = false;
    bool interrupted_ = false;
    bool opened_ = false;
};

AudioFormat const stereo48k { 48000, 2, SampleType::float32 };

std::shared_ptr<AudioPCMBuffer> loudBuffer(std::uint32_t frames = 2048)
{
    auto buffer = AudioPCMBuffer::make(stereo48k, frames);
    for (std::size_t i = 0; i < buffer->floatSamples().size(); ++i) {
        // The samples are interleaved stereo, so i / 2 is the frame index: samples 0 and 1 are
        // 0.5, samples 2 and 3 are -0.5. Flipping at each frame makes a 24 kHz wave, above what
        // either output rate can carry, so these buffers suit counting frames and bytes but not
        // measuring loudness.
        buffer->floatSamples()[i] = (i / 2) % 2 == 0 ? 0.5F : -0.5F;
    }
    buffer->setFrameLength(frames);
    return buffer;
}

// Collects frames on the capture thread, which may still append while the test reads: the test waits for a count
// and reads copies.
class FrameSink {
public:
    // The callback holds a pointer to this sink, so no frame may be delivered once the sink is
    // gone.
    DictationAudioSession::Consumer consumer()
    {
        return [this](DictationAudioFrame const& frame) {
            std::lock_guard lock(mutex_);
            frames_.push_back(frame);
            arrived_.notify_all();
        };
    }
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        // Gives false after 10 seconds, so a capture that delivers nothing fails the test and does
        // not hang it.
        return arrived_.wait_for(lock, 10s, [&] { return frames_.size() >= count; });
    }
    std::vector<DictationAudioFrame> frames()
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::size_t size()
    {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<DictationAudioFrame> frames_; // guarded by mutex_
};

// Each engine the session makes takes its source from nextSource, so a test replaces that function
// before start() to use a file, a failing source or none at all.
class DictationAudioSessionTest : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    DictationLevelMeter meter { main, clock };
    audio::InMemoryAudioHardware hardware;
    std::vector<std::shared_ptr<QueueSource>> sources;
    // Not owned: the session holds the engines, and these pointers let a test post changes or ask
    // for the current device.
    std::vector<audio::SourceAudioEngine*> engines;
    std::function<std::shared_ptr<audio::AudioSource>()> nextSource = [this] {
        auto source = std::make_shared<QueueSource>(stereo48k);
        sources.push_back(source);
        return source;
    };
    std::vector<bool> observed;
    std::unique_ptr<DictationAudioSession> session;

    void SetUp() override
    {
        hardware.addDevice(audio::InMemoryAudioHardware::Device::make(20, "usb-1", "USB Mic"));
        hardware.addDevice(audio::InMemoryAudioHardware::Device::make(30, "usb-2", "Other Mic"));
        session = std::make_unique<DictationAudioSession>(DictationAudioSession::Dependencies {
            [this] {
                auto engine = std::make_unique<audio::SourceAudioEngine>(
                    nextSource(), audio::SourceAudioEngine::Pacing::asFastAsConsumed, clock);
                engines.push_back(engine.get());
                return engine;
            },
            hardware, hardware, clock, &meter, nullptr });
        session->setObserver([this](bool running) { observed.push_back(running); }, "test.observer");
    }

    // Ending the sources wakes any read still waiting for a buffer, so the capture thread is not
    // blocked in one when the session is destroyed.
    void TearDown() override
    {
        for (auto& source : sources) {
            source->end();
        }
        session.reset();
    }
};

TEST_F(DictationAudioSessionTest, FileSourceReachesTheConsumerAsExact16kBytes)
{
    test::TemporaryFolder folder;
    auto const path = folder.path() / "speech.wav";
    // Energy 3000 comes first and energy 0 after it, so the very first frame must already be
    // marked as speech.
    auto pcm = test::constantEnergy(16000, 3000);
    test::appendConstantEnergy(pcm, 8000, 0);
    {
        MeetingAudioFileWriter writer(path, 1);
        writer.append(pcm);
        writer.finish();
    }
    nextSource = [&] { return std::make_shared<audio::FileAudioSource>(path); };
    FrameSink first;
    FrameSink second;
    session->start({}, {}, first.consumer());
    // Without this wait the joined bytes could be compared while the capture thread is still
    // delivering.
    engines.back()->waitUntilSourceDrained();

    PCMBytes joined;
    bool sawSpeech = false;
    for (auto const& frame : first.frames()) {
        EXPECT_EQ(frame.buffer->format(), (AudioFormat { 16000, 1, SampleType::float32 }));
        EXPECT_FALSE(frame.pcm24k);
        joined.insert(joined.end(), frame.pcm16k.begin(), frame.pcm16k.end());
        sawSpeech = sawSpeech || frame.isSpeech;
    }
    EXPECT_EQ(joined, pcm) << "equal rates pass through unchanged";
    EXPECT_TRUE(sawSpeech);
    EXPECT_TRUE(first.frames().front().isSpeech);
    // The meter is built on this executor, which runs only when told to; its pending work has to
    // run before the level is read.
    main.runUntilIdle();
    EXPECT_GT(*meter.level, 0.0);

    session->start({}, {}, second.consumer()); // covered: the consumer is swapped, nothing restarts
    EXPECT_EQ(engines.size(), 1U);
    EXPECT_EQ(observed, std::vector<bool> { true });
}

TEST_F(DictationAudioSessionTest, FormatsDecideBetweenRestartAndReuse)
{
    FrameSink dictation;
    FrameSink cloud;
    FrameSink meeting;
    session->start({ "usb-2" }, {}, dictation.consumer());
    sources.back()->push(loudBuffer());
    sources.back()->push(loudBuffer());
    ASSERT_TRUE(dictation.waitFor(1));
    EXPECT_FALSE(dictation.frames().front().pcm24k);
    EXPECT_EQ(engines.back()->currentInputDevice(), 30U);

    // The running capture was started without 24 kHz output, so it cannot serve this request: it
    // is stopped (false) and a second engine started (true).
    session->start({}, { DictationAudioFormat::pcm24k }, cloud.consumer());
    EXPECT_EQ(observed, (std::vector<bool> { true, false, true })) << "a full restart";
    ASSERT_EQ(engines.size(), 2U);
    for (int i = 0; i < 3; ++i) {
        sources.back()->push(loudBuffer());
    }
    ASSERT_TRUE(cloud.waitFor(3));
    std::size_t bytes16 = 0;
    std::size_t bytes24 = 0;
    for (auto const& frame : cloud.frames()) {
        ASSERT_TRUE(frame.pcm24k);
        bytes16 += frame.pcm16k.size();
        bytes24 += frame.pcm24k->size();
    }
    // 24000 / 16000 gives 1.5 times the bytes for the same audio; the tolerance leaves room for
    // the two conversions holding back different amounts.
    EXPECT_NEAR(static_cast<double>(bytes24) / static_cast<double>(bytes16), 1.5, 0.05);

    // Asking for no extra format is covered by a capture that already makes 24 kHz, so only the
    // consumer changes. The preference for "usb-1" is ignored, and the engine still has no device
    // set, as the second start gave no preference.
    session->start({ "usb-1" }, {}, meeting.consumer());
    EXPECT_EQ(observed.size(), 3U) << "covered formats reuse the capture";
    EXPECT_EQ(engines.size(), 2U);
    EXPECT_FALSE(engines.back()->currentInputDevice()) << "the device is not changed";
    sources.back()->push(loudBuffer());
    ASSERT_TRUE(meeting.waitFor(1));
    // The new consumer gets 24 kHz bytes it did not ask for, because the formats belong to the
    // capture and not to the consumer.
    EXPECT_TRUE(meeting.frames().front().pcm24k);
    EXPECT_EQ(cloud.size(), 3U) << "the replaced consumer gets nothing more";

    session->stop();
    // A second stop has nothing to stop and must not tell the observer again.
    session->stop();
    EXPECT_EQ(observed, (std::vector<bool> { true, false, true, false }));
}

// Root mean square of 16-bit little-endian samples, from the given frame on (the filters' start-up is skipped).
double rms(std::vector<DictationAudioFrame> const& frames, std::size_t first, bool at24k)
{
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t f = first; f < frames.size(); ++f) {
        // With at24k set, each frame from the given one on must carry 24 kHz bytes; the callers
        // start the capture with that format.
        PCMBytes const& bytes = at24k ? *frames[f].pcm24k : frames[f].pcm16k;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            // The low byte comes first: 0x00 then 0x80 gives 0x8000, which the cast turns into
            // -32768. The loop bound leaves out an odd last byte.
            double const sample = static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8));
            sum += sample * sample;
            ++count;
        }
    }
    return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

// Both outputs carry the speech band; sound above it, which a 48 kHz microphone picks up, must not fold into either.
TEST_F(DictationAudioSessionTest, OutputsKeepTheSpeechBandAndNothingFoldsIntoIt)
{
    struct Case {
        char const* name;
        double frequency; // Hz
        double expectedRms;
    };
    // A sine of amplitude 0.5 has an RMS of 0.5 / √2, about 0.354, or about 11585 on the 16-bit
    // scale. The 3 % tolerance below is then about 348, which is also the most that may remain of
    // the removed tone.
    double const toneRms = 0.5 / std::sqrt(2.0) * 32768.0;
    // 20 kHz lies above half of both output rates. Without filtering it would fold to 20 - 16 = 4
    // kHz in one output and 24 - 20 = 4 kHz in the other, well inside the speech band.
    for (auto const& c :
        { Case { "1 kHz tone passes", 1000.0, toneRms }, Case { "20 kHz tone is removed", 20000.0, 0.0 } }) {
        SCOPED_TRACE(c.name);
        FrameSink sink;
        session->start({}, { DictationAudioFormat::pcm24k }, sink.consumer());
        // Runs on across the buffers so the sine has no phase jump between them; a jump would add
        // sound at other frequencies and spoil the 20 kHz case.
        std::uint64_t index = 0;
        for (int b = 0; b < 8; ++b) {
            auto buffer = AudioPCMBuffer::make(stereo48k, 2048);
            for (std::uint32_t frame = 0; frame < 2048; ++frame, ++index) {
                auto const value
                    = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * c.frequency * index / 48000.0));
                buffer->floatSamples()[2 * frame] = value;
                buffer->floatSamples()[2 * frame + 1] = value;
            }
            buffer->setFrameLength(2048);
            sources.back()->push(std::move(buffer));
        }
        ASSERT_TRUE(sink.waitFor(8));
        auto const frames = sink.frames();
        // Frames 0 and 1 are left out, because the filters have not settled there.
        EXPECT_NEAR(rms(frames, 2, false), c.expectedRms, 0.03 * toneRms) << "16 kHz";
        EXPECT_NEAR(rms(frames, 2, true), c.expectedRms, 0.03 * toneRms) << "24 kHz";
        session->stop();
    }
}

TEST_F(DictationAudioSessionTest, EmptyConversionProducesNoFrame)
{
    FrameSink sink;
    session->start({}, {}, sink.consumer());
    // The empty buffer goes first: once the full one has arrived, the empty one has been handled
    // too, and a single frame of 2048 proves that it produced nothing.
    sources.back()->push(loudBuffer(0));
    sources.back()->push(loudBuffer());
    ASSERT_TRUE(sink.waitFor(1));
    EXPECT_EQ(sink.size(), 1U);
    EXPECT_EQ(sink.frames().front().buffer->frameLength(), 2048U);
}

TEST_F(DictationAudioSessionTest, DeviceChangeIsFlaggedOnlyInAnEstablishedCapture)
{
    session->start({}, {}, nullptr);
    // The manual clock has not moved since the start, so this change counts as part of the device
    // settling.
    engines.back()->postConfigurationChange();
    EXPECT_FALSE(session->takeDeviceChanged()) << "within 1 s of the start";

    // Exactly one second is enough for the capture to count as established.
    clock.advance(1s);
    engines.back()->postConfigurationChange();
    EXPECT_TRUE(session->takeDeviceChanged());
    // Taking the flag clears it, so one change is reported once.
    EXPECT_FALSE(session->takeDeviceChanged());

    auto* engine = engines.back();
    session->stop();
    engine->postConfigurationChange();
    EXPECT_FALSE(session->takeDeviceChanged()) << "while stopped";
}

TEST_F(DictationAudioSessionTest, FailingEngineStartIsUndone)
{
    nextSource = [this] {
        auto source = std::make_shared<QueueSource>(stereo48k, true);
        sources.push_back(source);
        return source;
    };
    FrameSink sink;
    try {
        session->start({}, {}, sink.consumer());
        FAIL() << "expected the engine's error";
    } catch (audio::AudioError const& error) {
        EXPECT_EQ(error.kind(), audio::AudioError::Kind::engineStartFailed);
    }
    EXPECT_FALSE(session->isRunning());
    EXPECT_TRUE(session->activeFormats().empty());
    // The observer hears only false: it is never told that a capture runs when the engine did not
    // start.
    EXPECT_EQ(observed, std::vector<bool> { false });
    engines.back()->postConfigurationChange();
    // The change is posted both before and after this step, so the one-second settling time cannot
    // hide an observer left on the engine.
    clock.advance(2s);
    engines.back()->postConfigurationChange();
    EXPECT_FALSE(session->takeDeviceChanged()) << "no registration is left";
}

TEST_F(DictationAudioSessionTest, InputFormatGetsASecondChance)
{
    int made = 0;
    nextSource = [&]() -> std::shared_ptr<audio::AudioSource> {
        // The first engine has no source and so no input format; the session must ask the factory
        // again, and the second engine works. Only real sources are recorded, since TearDown()
        // calls end() on each entry.
        if (++made == 1) {
            return nullptr; // no input format
        }
        auto source = std::make_shared<QueueSource>(stereo48k);
        sources.push_back(source);
        return source;
    };
    session->start({}, {}, nullptr);
    EXPECT_TRUE(session->isRunning());
    session->stop();

    // Now no attempt finds a format, so the start must give up with an error of the session's own
    // kind.
    nextSource = [] { return nullptr; };
    try {
        session->start({}, {}, nullptr);
        FAIL() << "expected inputUnavailable";
    } catch (DictationAudioSessionError const& error) {
        EXPECT_EQ(error.kind(), DictationAudioSessionError::Kind::inputUnavailable);
    }
}

TEST_F(DictationAudioSessionTest, ConcurrentStartsLeaveOneEngineRunning)
{
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) {
        // Two starts want 24 kHz and two do not, so the order decides whether one or two engines
        // are made: a plain start that comes first is replaced by a later 24 kHz one. That is why
        // the test counts capturing sources and not engines.
        threads.emplace_back([this, i] {
            session->start({},
                i % 2 == 0 ? DictationAudioFormats {} : DictationAudioFormats { DictationAudioFormat::pcm24k },
                nullptr);
        });
    }
    // Destroying a jthread joins it, so the starts have all returned before the sources are
    // counted.
    threads.clear();
    int capturing = 0;
    for (auto const& source : sources) {
        // A source replaced by a restart has been interrupted and adds 0.
        capturing += source->isCapturing() ? 1 : 0;
    }
    EXPECT_EQ(capturing, 1);
    EXPECT_TRUE(session->isRunning());
}

} // namespace
} // namespace lumora
