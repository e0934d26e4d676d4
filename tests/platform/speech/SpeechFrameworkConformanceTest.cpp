// One suite for every implementation of the speech framework stand-in, so the scripted double keeps to what the real
// engine does.
#include "platform/audio/FileAudioSource.hpp"
#include "platform/speech/PocketSphinxSpeechFramework.hpp"
#include "platform/speech/ScriptedSpeechFramework.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

namespace lumora::speech {
namespace {

using namespace std::chrono_literals;

std::filesystem::path const recording = "/usr/share/pocketsphinx/test/data/goforward.raw";
// Said three times: long enough for the decoder to stream before the end of audio.
std::string const spokenWords = "go forward ten meters go forward ten meters go forward ten meters";

// Gives the framework under test, and makes a scripted one answer as the engine would at the same points.
class Harness {
public:
    virtual ~Harness() = default;
    virtual SpeechFramework& framework() = 0;
    // Half of the recording has been appended.
    virtual void audioArrived() { }
    // The whole recording has been appended and its audio ended.
    virtual void audioEnded() { }
};

// Leaves both hooks empty: the engine works from the appended audio itself and needs no prompting.
class PocketSphinxHarness final : public Harness {
public:
    SpeechFramework& framework() override { return framework_; }

private:
    PocketSphinxSpeechFramework framework_;
};

// Plays the engine's part from the hooks: one partial text at the halfway point, the full text as
// final result at the end.
class ScriptedHarness final : public Harness {
public:
    // Without a registered locale the double would have no recogniser to give for en-US. Any other
    // name stays unknown, which the locale test relies on.
    ScriptedHarness() { framework_.setLocale("en-US", {}); }
    SpeechFramework& framework() override { return framework_; }
    // A beginning of the full text, as a hypothesis formed halfway through would be.
    void audioArrived() override { answer("go forward ten meters go", false); }
    void audioEnded() override { answer(spokenWords, true); }

private:
    // Results come on the framework's own thread, never on the caller's.
    void answer(std::string text, bool isFinal)
    {
        // Looked up at each call, so a hook must be called after the test has started its task.
        // With none started there is nothing to deliver to.
        auto task = framework_.lastTask();
        // Joined at once: the handler sees another thread, yet the result has been delivered, or
        // dropped, by the time the hook returns.
        std::thread([task, text, isFinal] {
            if (task) {
                task->deliver(text, isFinal);
            }
        }).join();
    }

    ScriptedSpeechFramework framework_;
};

struct Implementation {
    char const* name;
    // A factory, not an instance, so each test gets a fresh framework and nothing is built while
    // the tests are being registered.
    std::function<std::unique_ptr<Harness>()> make;
};

// Opens the recording anew for each of the three passes and reads until no buffer comes back. A
// full buffer of 2048 frames at 16 kHz holds 128 ms.
std::vector<std::shared_ptr<audio::AudioPCMBuffer const>> recordingBuffers()
{
    std::vector<std::shared_ptr<audio::AudioPCMBuffer const>> buffers;
    for (int i = 0; i < 3; ++i) {
        audio::FileAudioSource source(recording, audio::AudioFormat { 16000, 1, audio::SampleType::int16 });
        source.open();
        while (auto buffer = source.read(2048)) {
            buffers.push_back(std::move(buffer));
        }
    }
    return buffers;
}

// What the result handler saw, from whichever thread called it.
struct Results {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RecognitionResult> results; // guarded by mutex
    std::exception_ptr error; // guarded by mutex
    bool calledOnCallerThread = false; // guarded by mutex
    // Taken when the object is built, so it must be created on the thread that starts the task.
    std::thread::id caller = std::this_thread::get_id();

    // The handler keeps only this object's address. The tests declare it before the task, so the
    // task is destroyed first.
    ResultHandler handler()
    {
        return [this](std::optional<RecognitionResult> const& result, std::exception_ptr failure) {
            std::lock_guard lock(mutex);
            // Sticky: one call on the caller's thread is enough to fail the check, whatever
            // follows.
            calledOnCallerThread = calledOnCallerThread || std::this_thread::get_id() == caller;
            if (result) {
                results.push_back(*result);
            }
            if (failure) {
                error = failure;
            }
            changed.notify_all();
        };
    }
    // The condition runs with the mutex held, so it may read the fields directly but must not call
    // count(), which would lock the same mutex again. False means that the condition still did not
    // hold after 60 seconds.
    bool waitFor(std::function<bool()> const& condition)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, condition);
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return results.size();
    }
};

class SpeechFrameworkConformanceTest : public ::testing::TestWithParam<Implementation> {
protected:
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body, which would otherwise use an
        // empty harness.
        ASSERT_TRUE(std::filesystem::exists(recording)) << "scripts/bootstrap installs pocketsphinx-testdata";
        harness = GetParam().make();
    }

    std::shared_ptr<AudioBufferRecognitionRequest> request = std::make_shared<AudioBufferRecognitionRequest>();
    std::unique_ptr<Harness> harness;
};

TEST_P(SpeechFrameworkConformanceTest, EnglishIsAvailableOnTheDeviceAndOtherLocalesAreNot)
{
    auto english = harness->framework().makeRecognizer("en-US");
    ASSERT_TRUE(english);
    EXPECT_TRUE(english->isAvailable());
    EXPECT_TRUE(english->supportsOnDeviceRecognition());
    // An unknown locale gives no recogniser at all, rather than one that reports itself
    // unavailable.
    EXPECT_FALSE(harness->framework().makeRecognizer("xx-XX"));
    EXPECT_EQ(harness->framework().authorizationStatus(), AuthorizationStatus::authorized);
}

TEST_P(SpeechFrameworkConformanceTest, PartialResultsWhileAudioArrivesThenOneFinalResult)
{
    auto const buffers = recordingBuffers();
    // With at least five buffers, the first half has two or more and the second three or more.
    ASSERT_GT(buffers.size(), 4U);
    Results seen;
    // The test keeps the task but no recogniser, and results must still arrive.
    auto task = harness->framework().makeRecognizer("en-US")->recognitionTask(request, seen.handler());
    std::size_t const half = buffers.size() / 2;
    for (std::size_t i = 0; i < half; ++i) {
        request->append(buffers[i]);
    }
    harness->audioArrived();
    // Waiting before the second half is appended proves that the partial result did not need the
    // end of the audio.
    ASSERT_TRUE(seen.waitFor([&] { return !seen.results.empty(); })) << "a partial result before the end of audio";
    for (std::size_t i = half; i < buffers.size(); ++i) {
        request->append(buffers[i]);
    }
    request->endAudio();
    harness->audioEnded();
    ASSERT_TRUE(seen.waitFor([&] { return !seen.results.empty() && seen.results.back().isFinal; }));

    // Held to the end of the test because the fields below are read directly, without count().
    std::lock_guard lock(seen.mutex);
    EXPECT_FALSE(seen.error);
    EXPECT_FALSE(seen.calledOnCallerThread);
    EXPECT_FALSE(seen.results.front().isFinal);
    // Written as i + 1 < size because size() - 1 would wrap around on an empty list.
    for (std::size_t i = 0; i + 1 < seen.results.size(); ++i) {
        EXPECT_FALSE(seen.results[i].isFinal) << "only the last result is final";
    }
    EXPECT_EQ(seen.results.back().formattedString, spokenWords);
}

TEST_P(SpeechFrameworkConformanceTest, NothingIsReportedAfterCancel)
{
    auto const buffers = recordingBuffers();
    Results seen;
    auto task = harness->framework().makeRecognizer("en-US")->recognitionTask(request, seen.handler());
    for (std::size_t i = 0; i < buffers.size() / 2; ++i) {
        request->append(buffers[i]);
    }
    task->cancel();
    // Partial results from the first half are allowed, so the count is taken after the cancel and
    // compared later instead of being expected to be zero.
    auto const before = seen.count();
    // The request must still accept audio after its task was cancelled, as a capture may go on
    // handing over buffers.
    for (std::size_t i = buffers.size() / 2; i < buffers.size(); ++i) {
        request->append(buffers[i]);
    }
    request->endAudio();
    // Makes the scripted framework try to deliver a final result to the cancelled task, which must
    // drop it.
    harness->audioEnded();
    std::this_thread::sleep_for(200ms); // room for a wrongly delivered result to show
    EXPECT_EQ(seen.count(), before);
    // Locked only after the last count(), which takes the same mutex.
    std::lock_guard lock(seen.mutex);
    EXPECT_FALSE(seen.error);
}

INSTANTIATE_TEST_SUITE_P(Implementations, SpeechFrameworkConformanceTest,
    ::testing::Values(Implementation { "Scripted", [] { return std::make_unique<ScriptedHarness>(); } },
        Implementation { "PocketSphinx", [] { return std::make_unique<PocketSphinxHarness>(); } }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora::speech
