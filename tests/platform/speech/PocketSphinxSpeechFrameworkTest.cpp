#include "platform/speech/PocketSphinxSpeechFramework.hpp"

#include "platform/audio/FileAudioSource.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace lumora::speech {
namespace {

using namespace std::chrono_literals;

// Fulfils its promise when destroyed: the framework's load step goes with the decoding thread's state.
struct Farewell {
    std::promise<void> gone;
    ~Farewell() { gone.set_value(); }
};

TEST(PocketSphinxSpeechFramework, GoingAwayNeverWaitsForAModelLoad)
{
    std::promise<void> loadStarted;
    std::promise<void> release;
    auto released = release.get_future().share();
    auto farewell = std::make_shared<Farewell>();
    auto threadEnded = farewell->gone.get_future();
    // Paths that do not exist: once released, the load fails at once instead of reading a real model.
    PocketSphinxSpeechFramework::ModelPaths const missing { "/nonexistent/hmm", "/nonexistent/lm",
        "/nonexistent/dict" };
    auto framework = std::make_unique<PocketSphinxSpeechFramework>(
        missing, [&loadStarted, released, farewell = std::move(farewell)] {
            loadStarted.set_value();
            released.wait();
        });
    framework->prewarm();
    loadStarted.get_future().wait();

    auto destroyed = std::async(std::launch::async, [&framework] { framework.reset(); });
    // Bounded only so that a destructor that waits for the load fails the test instead of hanging it.
    EXPECT_EQ(destroyed.wait_for(60s), std::future_status::ready) << "the destructor waited for the load";

    release.set_value();
    destroyed.wait();
    threadEnded.wait(); // the abandoned load ended and let go of what it held
}

std::filesystem::path const goForward = "/usr/share/pocketsphinx/test/data/goforward.raw";
std::string const goForwardWords = "go forward ten meters";

// The recording `times` over in 2048-frame buffers of 16 kHz samples, as a capture hands them over.
std::vector<std::shared_ptr<audio::AudioPCMBuffer const>> goForwardBuffers(int times, std::uint32_t frames = 2048)
{
    std::vector<std::shared_ptr<audio::AudioPCMBuffer const>> buffers;
    for (int i = 0; i < times; ++i) {
        audio::FileAudioSource source(goForward, audio::AudioFormat { 16000, 1, audio::SampleType::int16 });
        source.open();
        while (auto buffer = source.read(frames)) {
            buffers.push_back(std::move(buffer));
        }
    }
    return buffers;
}

std::string repeated(std::string const& words, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += (i == 0 ? "" : " ") + words;
    }
    return text;
}

// The decoding thread's block boundaries: counts them, and holds the thread at one of them until the decode is
// asked to stop.
class BlockGate {
public:
    PocketSphinxSpeechFramework::AfterBlock seam()
    {
        return [this](std::stop_token stop) {
            std::unique_lock lock(mutex_);
            ++blocks_;
            if (blocks_ == holdAt_) {
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, stop, [] { return false; });
            }
        };
    }
    void holdAt(std::size_t block)
    {
        std::lock_guard lock(mutex_);
        holdAt_ = block;
    }
    void waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    std::size_t blocks() const
    {
        std::lock_guard lock(mutex_);
        return blocks_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::size_t blocks_ = 0; // guarded by mutex_
    std::size_t holdAt_ = 0; // guarded by mutex_
    bool held_ = false; // guarded by mutex_
};

// The final texts (and errors) a task delivered.
struct Finals {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> texts; // guarded by mutex
    std::size_t results = 0; // guarded by mutex
    bool failed = false; // guarded by mutex

    ResultHandler handler()
    {
        return [this](std::optional<RecognitionResult> const& result, std::exception_ptr error) {
            std::lock_guard lock(mutex);
            results += result ? 1 : 0;
            if (result && result->isFinal) {
                texts.push_back(result->formattedString);
            }
            failed = failed || error != nullptr;
            changed.notify_all();
        };
    }
    std::string waitForFinal()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !texts.empty() || failed; });
        return texts.empty() ? std::string() : texts.front();
    }
    std::size_t resultCount()
    {
        std::lock_guard lock(mutex);
        return results;
    }
};

void waitForTheDecodingThread(PocketSphinxSpeechFramework& framework)
{
    std::promise<void> reached;
    framework.enqueue([&](auto*, std::exception_ptr, std::stop_token) { reached.set_value(); });
    reached.get_future().wait();
}

std::shared_ptr<AudioBufferRecognitionRequest> endedRequest(
    std::vector<std::shared_ptr<audio::AudioPCMBuffer const>> const& buffers)
{
    auto request = std::make_shared<AudioBufferRecognitionRequest>();
    for (auto const& buffer : buffers) {
        request->append(buffer);
    }
    request->endAudio();
    return request;
}

// A minute of speech whose audio has all arrived is being decoded; whatever stops it waits for the block in hand and
// no more. The decoding thread stays at a block boundary until the stop reaches the decode.
TEST(PocketSphinxSpeechFramework, ALongDecodeStopsAtTheNextBlock)
{
    ASSERT_TRUE(PocketSphinxSpeechFramework::ModelPaths::debianUSEnglish().exist());
    enum class Stop { cancel, newDictation, quit };
    struct Case {
        char const* name;
        Stop stop;
    };
    auto const minute = goForwardBuffers(22);
    auto const once = goForwardBuffers(1);
    std::size_t const blocksOfOnce
        = static_cast<std::size_t>(std::ceil(44580.0 / (PocketSphinxSpeechFramework::blockSeconds * 16000.0)));
    for (auto const& row : { Case { "cancel", Stop::cancel }, Case { "a new dictation", Stop::newDictation },
             Case { "quit", Stop::quit } }) {
        SCOPED_TRACE(row.name);
        BlockGate gate;
        auto framework = std::make_unique<PocketSphinxSpeechFramework>(
            PocketSphinxSpeechFramework::ModelPaths::debianUSEnglish(), nullptr, gate.seam());
        auto recognizer = framework->makeRecognizer("en-US");
        Finals long_;
        gate.holdAt(20); // five seconds into the minute
        auto task = recognizer->recognitionTask(endedRequest(minute), long_.handler());
        gate.waitUntilHeld();

        Finals next;
        std::shared_ptr<RecognitionTask> nextTask;
        std::future<void> quitting;
        switch (row.stop) {
        case Stop::cancel:
            task->cancel();
            break;
        case Stop::newDictation: // as the dictation recogniser starts one: the old task goes, the new one queues
            task->cancel();
            nextTask = recognizer->recognitionTask(endedRequest(once), next.handler());
            break;
        case Stop::quit:
            recognizer.reset();
            quitting = std::async(std::launch::async, [&framework] { framework.reset(); });
            break;
        }
        std::size_t const heldAt = 20;
        switch (row.stop) {
        case Stop::cancel:
            waitForTheDecodingThread(*framework);
            EXPECT_EQ(gate.blocks(), heldAt) << "no block after the one in hand";
            break;
        case Stop::newDictation:
            EXPECT_EQ(next.waitForFinal(), goForwardWords);
            EXPECT_EQ(gate.blocks(), heldAt + blocksOfOnce) << "the new dictation's blocks and none of the old one";
            break;
        case Stop::quit:
            quitting.get(); // the destructor joins the decoding thread
            EXPECT_EQ(gate.blocks(), heldAt) << "no block after the one in hand";
            break;
        }
        EXPECT_EQ(long_.resultCount(), 0U) << "a stopped decode reports nothing";
    }
}

// The final text does not depend on how the audio is cut into buffers nor on partial hypotheses taken in between:
// what the benchmark's real-time feed gets is what any feed gets.
TEST(PocketSphinxSpeechFramework, TheFinalTextIsTheSameWhateverTheFeed)
{
    ASSERT_TRUE(PocketSphinxSpeechFramework::ModelPaths::debianUSEnglish().exist());
    struct Case {
        char const* name;
        std::uint32_t framesPerBuffer;
        bool partials;
        bool endedBeforeTheDecode; // all the audio is there when the task starts
    };
    PocketSphinxSpeechFramework framework;
    auto recognizer = framework.makeRecognizer("en-US");
    for (auto const& row : { Case { "capture buffers, streamed with partials", 2048, true, false },
             Case { "capture buffers, all there at the start", 2048, true, true },
             Case { "one large buffer", 200000, false, true },
             Case { "small buffers, no partials", 333, false, false } }) {
        SCOPED_TRACE(row.name);
        auto const buffers = goForwardBuffers(3, row.framesPerBuffer);
        Finals finals;
        std::shared_ptr<AudioBufferRecognitionRequest> request;
        std::shared_ptr<RecognitionTask> task;
        if (row.endedBeforeTheDecode) {
            request = endedRequest(buffers);
            request->shouldReportPartialResults = row.partials;
            task = recognizer->recognitionTask(request, finals.handler());
        } else {
            request = std::make_shared<AudioBufferRecognitionRequest>();
            request->shouldReportPartialResults = row.partials;
            task = recognizer->recognitionTask(request, finals.handler());
            for (auto const& buffer : buffers) {
                request->append(buffer);
            }
            request->endAudio();
        }
        EXPECT_EQ(finals.waitForFinal(), repeated(goForwardWords, 3));
    }
}

} // namespace
} // namespace lumora::speech
