/*
 * Checks how a session hands out streams and engines, one per audio source, over models it loads
 * once and shares. Most expectations are made on log lines, counted by exact text, since loading
 * and reuse leave no other trace apart from hub requests and returned pointers. The tests go
 * through creation, refusal, retry after a failed download, removal and clean-up. The last one
 * holds the first model load at a gate, so that two calls for the same source overlap in a fixed
 * order rather than by chance.
 */
#include "engine/AsrTestBundle.hpp"
#include "engine/CapturedOutput.hpp"
#include "engine/EouTestModels.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/SlidingWindowFixture.hpp"
#include "engine/asr/streaming/SlidingWindowAsrError.hpp"
#include "engine/asr/streaming/SlidingWindowAsrSession.hpp"
#include "runtime/Spawn.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>

namespace velquor::sliding_window_session_test {
namespace {

using lumora::syncWait;

class SlidingWindowSessionTest : public test::HubTest {
protected:
    // The session is given no model folder, so the user data directory is moved into the test's
    // own folder; downloads of one test then stay out of the next. The delay variable is unset so
    // that a value from outside does not reach the recogniser.
    void SetUp() override
    {
        HubTest::SetUp();
        environment.set("XDG_DATA_HOME", (folder.path() / "data").string());
        environment.set("TDT_EMISSION_DELAY_FRAMES", std::nullopt);
    }

    // Compares whole lines, so a message with a different source name or ending is not counted.
    std::size_t count(std::string const& line) const
    {
        auto const lines = logLines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    // The lines of `wanted` in the order they were logged, each as often as it was.
    std::vector<std::string> linesAmong(std::vector<std::string> const& wanted) const
    {
        std::vector<std::string> seen;
        for (auto const& line : logLines()) {
            if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) {
                seen.push_back(line);
            }
        }
        return seen;
    }

    // Streams 5 s in pieces of one second and returns the final text. That is less than the 13 s a
    // first window needs, so the decoding is left to finish(). A tone given as { 100, 10 } starts
    // at frame 10, which is 0.8 s, and lasts 0.24 s.
    static std::string finished(SlidingWindowAsrManager& stream, std::vector<test::Spoken> const& spoken)
    {
        auto const audio = test::toneAudio(5, spoken);
        test::streamSamples(stream, audio, 0, audio.size());
        return syncWait(stream.finish());
    }

    test::CapturedOutput quiet { 2 }; // warnings are mirrored to standard error
};

TEST_F(SlidingWindowSessionTest, TheFirstStreamLoadsTheModelsAndEachSourceKeepsItsOwnStream)
{
    test::serveV3Bundle(hub);
    SlidingWindowAsrSession session(&test::asrTestExecutor());
    EXPECT_EQ(count("Created new SlidingWindowAsrSession"), 1u);

    auto const microphone = syncWait(session.createStream(AudioSource::microphone));
    EXPECT_EQ(count("Loading ASR models for session..."), 1u);
    EXPECT_EQ(count("ASR models loaded successfully"), 1u);
    EXPECT_EQ(count("Creating new stream for source: microphone"), 1u);
    // The number of requests so far is the mark for the next stream: an unchanged count shows that
    // nothing was fetched again, which the log alone would not prove.
    auto const fetched = hub.requests().size();

    auto const system = syncWait(session.createStream(AudioSource::system));
    EXPECT_NE(system, microphone);
    EXPECT_EQ(system->source(), AudioSource::system);
    EXPECT_EQ(count("Loading ASR models for session..."), 1u) << "the other source reuses the models";
    EXPECT_EQ(hub.requests().size(), fetched);

    // A differing chunk length makes it visible which configuration the returned stream carries:
    // 11 s is the default it was created with, 5 s would be the one passed here.
    auto other = SlidingWindowAsrConfig::defaults();
    other.chunkSeconds = 5;
    EXPECT_EQ(syncWait(session.createStream(AudioSource::microphone, other)), microphone);
    EXPECT_EQ(microphone->config().chunkSeconds, 11.0) << "the given configuration is not used";
    EXPECT_EQ(count("Stream already exists for source: microphone. Returning existing stream."), 1u);
    EXPECT_EQ(session.getStream(AudioSource::microphone), microphone);
    EXPECT_EQ(session.activeStreams().size(), 2u);

    // The decoding state is each stream's own.
    EXPECT_EQ(finished(*microphone, { { 100, 10 } }), "hello");
    // The first stream has already decoded "hello". If the two shared decoder state or text, this
    // result would not be "world" alone.
    EXPECT_EQ(finished(*system, { { 101, 10 } }), "world");
}

TEST_F(SlidingWindowSessionTest, AStreamThatCannotStartIsNotKept)
{
    test::serveV3Bundle(hub);
    SlidingWindowAsrSession session(&test::asrTestExecutor());
    auto sixteen = SlidingWindowAsrConfig::defaults();
    // The two contexts add 4 s to the chunk, so 12 is the first whole number of seconds that no
    // longer fits; the default of 11 fills the 15 s exactly.
    sixteen.chunkSeconds = 12; // with both contexts 16 s: over the model's 15 s
    auto const error = test::thrownBy<SlidingWindowAsrError>(
        [&] { syncWait(session.createStream(AudioSource::microphone, sixteen)); });
    EXPECT_EQ(error.kind(), SlidingWindowAsrError::Kind::invalidConfiguration);
    EXPECT_EQ(session.getStream(AudioSource::microphone), nullptr);
    EXPECT_TRUE(session.activeStreams().empty());
    EXPECT_NE(syncWait(session.createStream(AudioSource::microphone)), nullptr) << "the models stayed loaded";
    // The refusal came after the models were loaded. The count stays at one because the second
    // call finds them in the session.
    EXPECT_EQ(count("Loading ASR models for session..."), 1u);
}

TEST_F(SlidingWindowSessionTest, ModelsThatFailToDownloadLeaveNothingAndAreTriedAgain)
{
    // Nothing has been served on the hub yet, so the download is what fails.
    SlidingWindowAsrSession session(&test::asrTestExecutor());
    EXPECT_ANY_THROW(syncWait(session.createStream(AudioSource::microphone)));
    EXPECT_EQ(session.getStream(AudioSource::microphone), nullptr);
    EXPECT_EQ(count("ASR models loaded successfully"), 0u);

    test::serveV3Bundle(hub);
    EXPECT_NE(syncWait(session.createStream(AudioSource::microphone)), nullptr);
    // The line is logged before the attempt, so the failed load counts as well: one failure and
    // one success make two.
    EXPECT_EQ(count("Loading ASR models for session..."), 2u);
}

TEST_F(SlidingWindowSessionTest, RemovingAStreamOnlyForgetsIt)
{
    test::serveV3Bundle(hub);
    SlidingWindowAsrSession session(&test::asrTestExecutor());
    auto const held = syncWait(session.createStream(AudioSource::microphone));
    // The returned shared pointer is a temporary and ends with this statement, which leaves the
    // session as the owner. The weak pointer can then tell whether removal lets the stream go.
    std::weak_ptr<SlidingWindowAsrManager> unheld = syncWait(session.createStream(AudioSource::system));

    session.removeStream(AudioSource::microphone);
    session.removeStream(AudioSource::system);
    EXPECT_EQ(count("Removed stream for source: microphone"), 1u);
    EXPECT_EQ(count("Removed stream for source: system"), 1u);
    EXPECT_TRUE(session.activeStreams().empty());
    EXPECT_EQ(session.getStream(AudioSource::microphone), nullptr);
    EXPECT_TRUE(unheld.expired()) << "nobody holds it: it is gone, and its task ends";
    EXPECT_EQ(finished(*held, { { 100, 10 } }), "hello") << "its holder's stream still runs";

    // The total number of lines is compared, so that a message with any wording would be noticed.
    // Both sources are empty of the kind being removed: the stream was removed above and no engine
    // was made.
    auto const lines = logLines().size();
    session.removeStream(AudioSource::system);
    session.removeEngine(AudioSource::system);
    EXPECT_EQ(logLines().size(), lines) << "removing nothing logs nothing";
}

TEST_F(SlidingWindowSessionTest, AnEngineIsLoadedOncePerSourceWhateverVariantIsAskedNext)
{
    test::serveEouRepository(hub, StreamingChunkSize::ms160);
    SlidingWindowAsrSession session(&test::asrTestExecutor());
    auto const engine = syncWait(session.createEngine(StreamingModelVariant::parakeetEou160ms, AudioSource::system));
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(count("Creating " + std::string(displayName(StreamingModelVariant::parakeetEou160ms))
                  + " engine for source: system"),
        1u);
    // The hub does not serve this variant, so an attempt to load it would throw. Getting the first
    // engine back shows that the source decides and the variant is not looked at once an engine
    // exists.
    EXPECT_EQ(syncWait(session.createEngine(StreamingModelVariant::nemotron560ms, AudioSource::system)), engine);
    EXPECT_EQ(count("Engine already exists for source: system. Returning existing engine."), 1u);
    EXPECT_EQ(session.getEngine(AudioSource::system), engine);
    EXPECT_EQ(session.getEngine(AudioSource::microphone), nullptr);

    // Models that are not on the hub: nothing is recorded.
    EXPECT_ANY_THROW(syncWait(session.createEngine(StreamingModelVariant::parakeetEou1280ms, AudioSource::microphone)));
    EXPECT_EQ(session.getEngine(AudioSource::microphone), nullptr);

    session.removeEngine(AudioSource::system);
    EXPECT_EQ(count("Removed engine for source: system"), 1u);
    EXPECT_EQ(session.getEngine(AudioSource::system), nullptr);
}

TEST_F(SlidingWindowSessionTest, CleanupCancelsStreamsResetsEnginesAndForgetsTheModels)
{
    test::serveV3Bundle(hub);
    test::serveEouRepository(hub, StreamingChunkSize::ms160);
    SlidingWindowAsrSession session(&test::asrTestExecutor());
    auto const stream = syncWait(session.createStream(AudioSource::microphone));
    // Taken before the clean-up, which drops the session's stream; the reader has to see the end
    // of the updates from outside.
    auto const updates = std::make_shared<SlidingWindowUpdateStream>(stream->transcriptionUpdates());
    syncWait(session.createEngine(StreamingModelVariant::parakeetEou160ms, AudioSource::system));

    syncWait(session.cleanup());
    // Filtering keeps unrelated messages out and preserves order and repeats, so the comparison
    // checks three things at once: each step happened, happened once, and came in this sequence.
    // The manager's own line precedes the session's, as the session reports a stream after
    // cancelling it.
    EXPECT_EQ(linesAmong({ "Cleaning up SlidingWindowAsrSession...", "SlidingWindowAsrManager cancelled",
                  "Cancelled stream for source: microphone", "Reset engine for source: system",
                  "SlidingWindowAsrSession cleanup complete" }),
        (std::vector<std::string> { "Cleaning up SlidingWindowAsrSession...", "SlidingWindowAsrManager cancelled",
            "Cancelled stream for source: microphone", "Reset engine for source: system",
            "SlidingWindowAsrSession cleanup complete" }));
    EXPECT_TRUE(session.activeStreams().empty());
    EXPECT_EQ(session.getEngine(AudioSource::system), nullptr);
    // Without an end to the stream this call would wait for an update that cannot come.
    EXPECT_FALSE(updates->next()) << "the stream's updates ended with it";

    syncWait(session.createStream(AudioSource::microphone));
    EXPECT_EQ(count("Loading ASR models for session..."), 2u) << "the next stream loads the models again";
}

// The hub's first model load waits at a gate until the test opens it.
struct Gate {
    // Set by the loader when it arrives, so the test knows that the first call is inside the load.
    std::promise<void> reached;
    std::promise<void> opened;
    // Built from the promise above it, so the two members have to keep this order.
    std::shared_future<void> open = opened.get_future().share();
    std::atomic<bool> passed { false };
    // Both the test and its exit guard open the gate, and a second set_value() on a promise
    // throws; the flag turns the later call into nothing.
    std::once_flag opening;

    void openUp()
    {
        std::call_once(opening, [this] { opened.set_value(); });
    }
};

// Opens the gate however the test ends, so that the first call never waits for good.
struct OpenOnExit {
    Gate& gate;
    ~OpenOnExit() { gate.openUp(); }
};

// A coroutine that takes its arguments by value keeps them in its own frame across suspensions.
// Written as a coroutine lambda, it would reach its captures through a lambda object that may be
// gone by then.
lumora::Task<ModelHub::LoadedModels> gatedLoad(std::shared_ptr<Gate> gate, BundleHub::LoadModels inner, Repo repo,
    std::vector<std::string> names, std::filesystem::path directory, lumora::coreml::MLComputeUnits units,
    std::optional<std::string> variant, DownloadProgressHandler progress)
{
    // exchange() returns the old value, so exactly one call sees false and waits; later loads go
    // straight through. The wait blocks the thread it runs on instead of suspending the coroutine.
    if (!gate->passed.exchange(true)) {
        gate->reached.set_value();
        gate->open.wait();
    }
    co_return co_await inner(repo, std::move(names), std::move(directory), units, std::move(variant), progress);
}

// Session and promise are held by reference and must outlive the task. An exception is put into
// the promise too, so that the reader of the future gets it rather than waiting for good.
lumora::Task<void> storeStream(
    SlidingWindowAsrSession& session, std::promise<std::shared_ptr<SlidingWindowAsrManager>>& out)
{
    try {
        out.set_value(co_await session.createStream(AudioSource::microphone));
    } catch (...) {
        out.set_exception(std::current_exception());
    }
}

TEST_F(SlidingWindowSessionTest, OverlappingCallsForOneSourceMakeOneStream)
{
    test::serveV3Bundle(hub);
    auto const gate = std::make_shared<Gate>();
    auto gated = BundleHub::standard();
    // The capture copies the standard loader before the assignment replaces it, so the gated
    // version calls the real one and not itself.
    gated.loadModels = [gate, inner = gated.loadModels](Repo repo, std::vector<std::string> names,
                           std::filesystem::path directory, lumora::coreml::MLComputeUnits units,
                           std::optional<std::string> variant, DownloadProgressHandler progress) {
        return gatedLoad(
            gate, inner, repo, std::move(names), std::move(directory), units, std::move(variant), std::move(progress));
    };
    SlidingWindowAsrSession session(&test::asrTestExecutor(), lumora::SystemClock::shared(), gated);

    auto first
        = std::async(std::launch::async, [&] { return syncWait(session.createStream(AudioSource::microphone)); });
    // Declared after the future, so it is destroyed before it. The destructor of a future from
    // std::async waits for its thread, which could not end while the gate is shut.
    OpenOnExit const openAtTheEnd { *gate };
    // From here on the first call is known to be in the middle of its load, with no stream
    // recorded yet.
    gate->reached.get_future().wait();
    // The second call runs on this thread up to its first wait, while the first is still loading the models; it then
    // goes on where the lock is handed to it.
    lumora::ManualClock manualClock;
    lumora::MainExecutor here(manualClock);
    std::promise<std::shared_ptr<SlidingWindowAsrManager>> secondResult;
    auto secondTask = lumora::spawn(here, storeStream(session, secondResult));
    // Opening the gate before this returns could let the first call finish early, and the calls
    // would then follow one another instead of overlapping.
    here.runUntilIdle();
    gate->openUp();

    auto const earlier = first.get();
    auto const later = secondResult.get_future().get();
    EXPECT_EQ(later, earlier);
    EXPECT_EQ(count("Creating new stream for source: microphone"), 1u);
    EXPECT_EQ(count("Loading ASR models for session..."), 1u);
    // The second call looks for a stream after its wait, finds the one just made and returns it
    // without creating or loading.
    EXPECT_EQ(count("Stream already exists for source: microphone. Returning existing stream."), 1u);
    EXPECT_EQ(session.getStream(AudioSource::microphone), earlier);
}

} // namespace
} // namespace velquor::sliding_window_session_test
