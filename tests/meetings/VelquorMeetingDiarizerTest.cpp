/*
 * Runs the meeting diarizer against a loopback model hub and synthetic voices, checking how
 * concurrent callers share its preparation and its engine. A recorder counts model load requests
 * while the hub counts file fetches, so one load can be told from one download per file. A gate
 * holds the load until two callers wait on it, and a watched source holds a diarization inside its
 * first read. Tests therefore force the interleaving they need by futures and condition variables
 * instead of by sleeping.
 */
#include "meetings/VelquorMeetingDiarizer.hpp"
#include "engine/DiarizerTestModels.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/SyntheticVoices.hpp"
#include "engine/diarization/DiarizerError.hpp"
#include "meetings/MeetingChannelAudio.hpp"
#include "meetings/MeetingTranscriptionFixture.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

namespace lumora {
namespace {

namespace fs = std::filesystem;
using velquor::Repo;
using velquor::test::SyntheticVoices;

// A null `error` means the diarization returned; otherwise `turns` stays empty.
struct Outcome {
    std::vector<MeetingSpeakerTurn> turns;
    std::exception_ptr error;
};

// Catches the failure inside the task, so that joining it ends normally and the test can compare
// errors afterwards. The diarizer and `into` are held by reference and must outlive the task.
Task<void> diarizeInto(
    VelquorMeetingDiarizer& diarizer, std::shared_ptr<velquor::AudioSampleSource const> samples, Outcome& into)
{
    try {
        into.turns = co_await diarizer.diarize(std::move(samples), 16000);
    } catch (...) {
        into.error = std::current_exception();
    }
}

// Wraps the join in a Task, the form the tests hand to syncWait. The handle is a reference and has
// to live until the wait ends.
Task<void> joined(TaskHandle const& handle) { co_await handle.join(); }

// A recording whose reads the test can hold at the first one, and whose reads say when they ran.
class WatchedSource final : public velquor::AudioSampleSource {
public:
    // The mutex guards the fields below it, and `changed` is notified after each entry added to
    // `order`. Sources and the log sink write to the same list, which gives their events one
    // common order.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        int reading = 0; // sources between their first and last read
        bool overlapped = false;
        std::vector<std::string> order; // "<name> starts", "<name> ends"
    };

    WatchedSource(std::string name, std::vector<float> samples, Shared& shared)
        : name_(std::move(name))
        , samples_(std::move(samples))
        , shared_(shared)
    {
    }

    std::int64_t sampleCount() const override { return static_cast<std::int64_t>(samples_.size()); }
    void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override
    {
        // The exchange lets exactly one read count as the first, even if several threads read the
        // same source.
        if (!started_.exchange(true)) {
            {
                std::lock_guard lock(shared_.mutex);
                // Tested before the increment, so it sees other sources alone. Once true it stays
                // true: with "first" still reading, a start of "second" finds reading == 1 and
                // records the overlap.
                shared_.overlapped = shared_.overlapped || shared_.reading > 0;
                ++shared_.reading;
                shared_.order.push_back(name_ + " starts");
                shared_.changed.notify_all();
            }
            // Waits after the lock is released; holding the mutex here would stop the test from
            // seeing that the read began and the sink from noting its line.
            hold.wait();
        }
        // Clamps the range to the recording. With 10 samples, offset 8 and count 5 give end 10 and
        // copy 2 samples; offset -2 and count 5 start at 0 and copy 5. The rest of the destination
        // is left untouched.
        offset = std::max<std::int64_t>(0, offset);
        auto const end = std::min(sampleCount(), offset + count);
        std::copy(samples_.begin() + offset, samples_.begin() + std::max(offset, end), destination);
        // The first read that reaches the last sample closes the source. Later reads of the tail
        // do not lower `reading` a second time.
        if (end >= sampleCount() && !ended_.exchange(true)) {
            std::lock_guard lock(shared_.mutex);
            --shared_.reading;
            shared_.order.push_back(name_ + " ends");
            shared_.changed.notify_all();
        }
    }

    // Ready by default, so an ordinary source does not block. Replace it before handing the source
    // to a diarization, because copySamples reads it without a lock.
    std::shared_future<void> hold = ready();

private:
    // The future keeps the shared state alive after the local promise is gone.
    static std::shared_future<void> ready()
    {
        std::promise<void> done;
        done.set_value();
        return done.get_future().share();
    }

    std::string name_;
    std::vector<float> samples_;
    Shared& shared_;
    // Mutable because copySamples is const in the interface yet has to remember its first and last
    // read.
    mutable std::atomic<bool> started_ = false;
    mutable std::atomic<bool> ended_ = false;
};

// Notes in the watched sources' state when a given line is logged.
class AwaitedLogLine final : public LogSink {
public:
    AwaitedLogLine(std::string line, WatchedSource::Shared& shared)
        : line_(std::move(line))
        , shared_(shared)
    {
    }
    void write(LogEntry const& entry) override
    {
        // Compares the whole message, so a change in the wording of the logged line also breaks
        // the test waiting for it.
        if (entry.message == line_) {
            std::lock_guard lock(shared_.mutex);
            shared_.order.push_back("logged: " + line_);
            shared_.changed.notify_all();
        }
    }

private:
    std::string line_;
    WatchedSource::Shared& shared_;
};

class VelquorMeetingDiarizerTest : public velquor::test::HubTest {
protected:
    // Tests that skip this call leave the hub without models, which is how a failed download is
    // produced.
    void serveModels()
    {
        auto const& models = velquor::test::DiarizerTestModels::shared();
        velquor::test::serveModelFolder(
            hub, Repo::diarizer, "pyannote_segmentation.mlmodelc", models.path("pyannote_segmentation"));
        velquor::test::serveModelFolder(hub, Repo::diarizer, "wespeaker_v2.mlmodelc", models.path("wespeaker_v2"));
    }

    // The adapter over the real hub, whose requests wait at `gate` once it is closed.
    std::shared_ptr<VelquorMeetingDiarizer> makeDiarizer(bool gated)
    {
        auto bundleHub = recorder.hub();
        if (gated) {
            // The capture copies the original loader before the assignment replaces it, so `inner`
            // does not call itself.
            bundleHub.loadModels = [inner = bundleHub.loadModels, gate = gate](Repo repo,
                                       std::vector<std::string> names, fs::path directory, coreml::MLComputeUnits units,
                                       std::optional<std::string> variant, velquor::DownloadProgressHandler progress) {
                // Blocks whichever thread performs the load. That must not be the test thread,
                // which opens the gate itself.
                gate.wait();
                return inner(
                    repo, std::move(names), std::move(directory), units, std::move(variant), std::move(progress));
            };
        }
        return VelquorMeetingDiarizer::create(
            { folder.path() / "Models" / velquor::folderName(Repo::diarizer), &workers, std::move(bundleHub) });
    }

    // Two diarizations started before any preparation, both waiting on it when the gate opens.
    std::vector<Outcome> diarizeTwiceAtOnce(VelquorMeetingDiarizer& diarizer, PCMBytes const& pcm)
    {
        // Sized up front: the tasks keep references to the elements, which growing the vector
        // would invalidate.
        std::vector<Outcome> outcomes(2);
        std::vector<TaskHandle> handles;
        for (auto& outcome : outcomes) {
            handles.push_back(spawn(main,
                diarizeInto(diarizer, std::make_shared<PCM16SampleSource>(MeetingChannel::inMemory(pcm)), outcome)));
        }
        // Lets both tasks run until they can go no further before the gate opens, so the second
        // call arrives while the first load is still held.
        main.runUntilIdle();
        // A promise can be fulfilled once, so this helper can be called a single time per test.
        open.set_value();
        for (auto const& handle : handles) {
            syncWait(joined(handle));
        }
        return outcomes;
    }

    // No file of the hub was fetched twice.
    std::map<std::string, int> fetchesPerFile() const
    {
        // Counts GET requests per path, leaving out those without "/resolve/" in the path. Judging
        // the counts is left to the caller.
        std::map<std::string, int> fetches;
        for (auto const& request : hub.requests()) {
            if (request.method == "GET" && request.path.find("/resolve/") != std::string::npos) {
                ++fetches[request.path];
            }
        }
        return fetches;
    }

    ThreadPool workers { 3 };
    ManualClock mainClock;
    MainExecutor main { mainClock };
    velquor::test::RecordingHub recorder;
    std::promise<void> open;
    // Taken from `open`, which therefore has to be declared first.
    std::shared_future<void> gate = open.get_future().share();
};

TEST_F(VelquorMeetingDiarizerTest, NoSamplesGiveNoTurnsWithoutAnyDownload)
{
    auto const diarizer = makeDiarizer(false);
    // A lone byte is half a 16-bit sample, so it counts as no samples just like the empty buffer.
    for (auto const& bytes : { PCMBytes {}, PCMBytes { 0x12 } }) {
        auto const source = std::make_shared<PCM16SampleSource>(MeetingChannel::inMemory(bytes));
        EXPECT_TRUE(syncWait(diarizer->diarize(source, 16000)).empty());
    }
    EXPECT_TRUE(recorder.requests().empty());
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(VelquorMeetingDiarizerTest, TwoCallersShareTheFirstDownloadAndGetTheEngineTurns)
{
    serveModels();
    auto const diarizer = makeDiarizer(true);
    auto const turns = SyntheticVoices::conversation(30, { 0, 1 }, 3);
    auto const pcm = test::pcm16Of(SyntheticVoices(turns).samples());

    auto const outcomes = diarizeTwiceAtOnce(*diarizer, pcm);
    ASSERT_FALSE(outcomes[0].error);
    ASSERT_FALSE(outcomes[1].error);
    EXPECT_EQ(recorder.requests().size(), 1U) << "one preparation for both";
    ASSERT_FALSE(fetchesPerFile().empty());
    for (auto const& [path, count] : fetchesPerFile()) {
        EXPECT_EQ(count, 1) << path;
    }

    std::set<std::string> keys;
    for (auto const& turn : outcomes[0].turns) {
        keys.insert(turn.clusterKey);
        EXPECT_LE(turn.startSeconds, turn.endSeconds);
    }
    EXPECT_EQ(keys, (std::set<std::string> { "1", "2" }));
    EXPECT_EQ(outcomes[1].turns.size(), outcomes[0].turns.size()) << "the same voices again, the same database";
    // The size check above does not stop the test, so the shorter length bounds the loop.
    for (std::size_t i = 0; i < std::min(outcomes[0].turns.size(), outcomes[1].turns.size()); ++i) {
        EXPECT_EQ(outcomes[1].turns[i].clusterKey, outcomes[0].turns[i].clusterKey);
    }
}

TEST_F(VelquorMeetingDiarizerTest, AFailedDownloadReachesBothCallersAndTheNextCallDownloadsAgain)
{
    auto const diarizer = makeDiarizer(true); // the hub holds no model
    // 32000 bytes make 16000 samples. The buffer must not be empty, as a call without samples
    // would skip the download and could not fail.
    auto const pcm = PCMBytes(32000, 0x10);
    auto const outcomes = diarizeTwiceAtOnce(*diarizer, pcm);
    ASSERT_TRUE(outcomes[0].error && outcomes[1].error);
    // Equal exception pointers refer to the same exception object, which is stricter than two
    // errors of one type.
    EXPECT_EQ(outcomes[0].error, outcomes[1].error) << "the one preparation's error";
    EXPECT_EQ(recorder.requests().size(), 1U);

    auto const source = std::make_shared<PCM16SampleSource>(MeetingChannel::inMemory(pcm));
    // The gate is already open, so this load runs straight through and fails anew.
    EXPECT_ANY_THROW(syncWait(diarizer->diarize(source, 16000)));
    EXPECT_EQ(recorder.requests().size(), 2U) << "a failed preparation is forgotten";
}

TEST_F(VelquorMeetingDiarizerTest, DiarizationsOnTheSharedEngineNeverOverlap)
{
    serveModels();
    auto const diarizer = makeDiarizer(false);
    auto const samples = SyntheticVoices(SyntheticVoices::conversation(25, { 0, 1 }, 5)).samples();
    // Prepares beforehand, so the two diarizations can meet at the engine and not at the model
    // load.
    syncWait(diarizer->prepare());

    WatchedSource::Shared shared;
    std::promise<void> release;
    auto const first = std::make_shared<WatchedSource>("first", samples, shared);
    first->hold = release.get_future().share();
    auto const second = std::make_shared<WatchedSource>("second", samples, shared);
    ScopedLogSink const logs(std::make_shared<AwaitedLogLine>("diarisation en attente de la précédente", shared));

    Outcome firstOutcome;
    Outcome secondOutcome;
    ThreadPool callers(2);
    auto const firstHandle = spawn(callers, diarizeInto(*diarizer, first, firstOutcome));
    {
        std::unique_lock lock(shared.mutex);
        // Fixes the order: the second is started once the first is known to be inside its read.
        ASSERT_TRUE(shared.changed.wait_for(lock, std::chrono::seconds(30), [&] { return shared.reading == 1; }));
    }
    auto const secondHandle = spawn(callers, diarizeInto(*diarizer, second, secondOutcome));
    // The second either queues behind the first (and says so) or, were they allowed to overlap, starts reading.
    {
        std::unique_lock lock(shared.mutex);
        // The first entry is "first starts", so a second one settles the matter either way.
        // Waiting for any entry, not for the log line itself, lets an overlap fail at the check
        // below instead of running into the time limit.
        ASSERT_TRUE(shared.changed.wait_for(lock, std::chrono::seconds(30), [&] { return shared.order.size() > 1; }));
        EXPECT_EQ(shared.order.back(), "logged: diarisation en attente de la précédente");
    }
    release.set_value();
    syncWait(joined(firstHandle));
    syncWait(joined(secondHandle));

    ASSERT_FALSE(firstOutcome.error);
    ASSERT_FALSE(secondOutcome.error);
    // Both tasks have been joined, so the shared state is read here without its mutex.
    EXPECT_FALSE(shared.overlapped);
    EXPECT_EQ(shared.order,
        (std::vector<std::string> { "first starts", "logged: diarisation en attente de la précédente", "first ends",
            "second starts", "second ends" }));
    EXPECT_EQ(secondOutcome.turns.size(), firstOutcome.turns.size());
}

} // namespace
} // namespace lumora
