/*
 * Drives the offline diarization manager from end to end over synthesised voices and checks who it
 * says spoke, when they spoke, and how a run ends. A typical test builds a list of voice turns,
 * renders it to samples, passes these to the manager directly or as a WAV file, and compares the
 * resulting segments with the same turns. The fixture supplies a scripted model hub, a thread pool
 * and private data and temporary folders. Log lines show which stages ran, so tests that expect a
 * line to be absent clear the sink first.
 */
#include "engine/diarization/offline/OfflineDiarizerManager.hpp"

#include "engine/OfflineDiarizerManagerHub.hpp"
#include "engine/OfflineFourVoices.hpp"
#include "engine/SyntheticVoices.hpp"
#include "engine/diarization/DiarizationDER.hpp"
#include "engine/diarization/offline/OfflineChunkEmbeddingExport.hpp"
#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "engine/foundation/AudioSourceError.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "platform/files/FileError.hpp"
#include "runtime/Errors.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"
#include "support/MediaFixtures.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <utility>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using Progress = std::vector<std::pair<std::int64_t, std::int64_t>>;
using test::ScriptedManagerHub;
using test::thrownBy;
using test::VoiceTurn;

// Turns of whole quarter seconds, voices taking turns in `order` until `seconds`.
std::vector<VoiceTurn> pipelineTurns(double seconds, std::vector<int> const& order)
{
    // Five lengths against three pauses repeat together after fifteen turns. For 30 s the first
    // turns are 0.4 to 2.9, 3.65 to 6.9 and 7.4 to 9.4; eight fit, the last ending at 27.65, while
    // a ninth would end at 31.9. `order` must not be empty, as its size is a divisor.
    std::vector<double> const lengths { 2.5, 3.25, 2.0, 3.75, 2.75 };
    std::vector<double> const pauses { 0.75, 0.5, 1.0 };
    std::vector<VoiceTurn> turns;
    double time = 0.4;
    for (std::size_t i = 0;; ++i) {
        auto const end = time + lengths[i % lengths.size()];
        // A turn that would end less than 0.3 s before `seconds` is dropped whole rather than cut,
        // so the recording closes in silence and a very short length gives no turns.
        if (end > seconds - 0.3)
            break;
        turns.push_back({ order[i % order.size()], time, end });
        time = end + pauses[i % pauses.size()];
    }
    return turns;
}

// The voices use the pitches, harmonics and level of the shared model design, because the test
// models recognise just those voices. Time outside the turns is part of the buffer too, as its
// length comes from `seconds` and not from the last turn.
std::vector<float> rendered(std::vector<VoiceTurn> const& turns, double seconds)
{
    auto const& design = test::OfflineDiarizerTestModels::shared();
    test::SyntheticVoices const voices(turns, design.pitches, design.harmonics, design.amplitude);
    std::vector<float> samples(std::size_t(seconds * test::SyntheticVoices::rate));
    voices.render(samples.data(), 0, std::int64_t(samples.size()));
    return samples;
}

// The samples (16 kHz mono) as a WAV file at `rate` whose `channels` each carry the whole signal: ffmpeg's own upmix
// would lower it by 3 dB, and with it the voices' quietest syllables below the designed segmentation's threshold.
void writeRecording(fs::path const& path, std::vector<float> const& samples, int rate = 44100, int channels = 2)
{
    std::vector<std::int16_t> pcm;
    pcm.reserve(samples.size() * std::size_t(channels));
    // Each sample is repeated once per channel, which is the interleaved order of a WAV file.
    // Clamping before the conversion keeps a peak within 16 bits: 1.0 becomes 32767, and 1.2 does
    // as well instead of wrapping round.
    for (float const x : samples)
        pcm.insert(pcm.end(), std::size_t(channels),
            static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f)));
    // ffmpeg can't write over the file it reads, so the 16 kHz version needs a name of its own. It
    // sits beside the recording, outside the temporary folder that the tests expect to find empty.
    auto const staged = path.parent_path() / (path.stem().string() + "-16k.wav");
    lumora::test::writeWav(staged, pcm, channels);
    lumora::test::runFFmpeg({ "-i", staged.string(), "-ar", std::to_string(rate), path.string() });
    fs::remove(staged);
}

// The turns of a recording as the JSON file beside it, and back.
void writeTurns(fs::path const& path, std::vector<VoiceTurn> const& turns)
{
    auto json = nlohmann::json::array();
    for (auto const& turn : turns)
        json.push_back({ { "voice", turn.voice }, { "start", turn.start }, { "end", turn.end } });
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when the function returns and can be read straight away.
    std::ofstream(path) << json.dump(1);
}

std::vector<VoiceTurn> readTurns(fs::path const& path)
{
    std::vector<VoiceTurn> turns;
    for (auto const& turn : nlohmann::json::parse(std::ifstream(path)))
        turns.push_back({ turn.at("voice").get<int>(), turn.at("start").get<double>(), turn.at("end").get<double>() });
    return turns;
}

// The labels are "voice0", "voice1" and so on, unlike the manager's "S1", "S2": the error rate has
// to be found through a mapping between the two sets of names.
std::vector<DERSpeakerSegment> referenceOfTurns(std::vector<VoiceTurn> const& turns)
{
    std::vector<DERSpeakerSegment> reference;
    for (auto const& turn : turns)
        reference.push_back({ "voice" + std::to_string(turn.voice), turn.start, turn.end });
    return reference;
}

// Speaker, start and end are carried over and the quality score is left out, so comparing two runs
// through this form says nothing about their scores.
std::vector<DERSpeakerSegment> offlineHypothesisOf(DiarizationResult const& result)
{
    std::vector<DERSpeakerSegment> segments;
    for (auto const& segment : result.segments)
        segments.push_back({ segment.speakerId, segment.startTimeSeconds, segment.endTimeSeconds });
    return segments;
}

// Counts a speaker through its segments, so a cluster that ended up with no segment isn't
// included.
std::set<std::string> speakersOf(DiarizationResult const& result)
{
    std::set<std::string> speakers;
    for (auto const& segment : result.segments)
        speakers.insert(segment.speakerId);
    return speakers;
}

// One frame of the designed segmentation: its kernels slide by 270 samples.
constexpr double designedFrameSeconds = 270.0 / 16000.0;

// Managers are locals of the tests and the pool and hub are members here, so a manager is gone
// before the things it was built on.
class OfflineDiarizerPipelineTest : public test::HubTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first because the lines below use its hub and environment. Both
        // variables must be in place before a test makes a manager.
        HubTest::SetUp();
        test::serveOfflineDiarizerBundle(hub);
        environment.set("XDG_DATA_HOME", (folder / "data").string());
        // The folder has to exist before a run starts: temporary files are placed in it, and
        // asking whether a missing folder is empty throws.
        fs::create_directories(temporary);
        environment.set("TMPDIR", temporary.string());
    }

    bool logged(std::string const& prefix) const
    {
        auto const lines = logLines();
        // Matches the start of a line, so a caller can leave off timings and other text that
        // varies between runs.
        return std::any_of(lines.begin(), lines.end(), [&](auto const& line) { return line.starts_with(prefix); });
    }

    // A manager with its models already prepared, on the fixture's pool.
    std::unique_ptr<OfflineDiarizerManager> prepared(OfflineDiarizerConfig config = {})
    {
        auto manager = std::make_unique<OfflineDiarizerManager>(std::move(config), stagePool, scripted.hub());
        // Waits for the models here, so that a test which clears the sink afterwards sees the log
        // of its run without that of the preparation.
        lumora::syncWait(manager->prepareModels());
        return manager;
    }

    bool temporaryEmpty() const { return fs::is_empty(temporary); }

    fs::path const temporary = folder / "tmp";
    ScriptedManagerHub scripted;
    // With three threads, a progress callback may block one of them, as the failed embedding test
    // needs, and the others can still work.
    lumora::ThreadPool stagePool { 3 };
};

TEST_F(OfflineDiarizerPipelineTest, AnInvalidConfigurationFailsBeforeAnyModelIsPrepared)
{
    OfflineDiarizerConfig config;
    config.segmentation.sampleRate = 0;
    // The constructor accepts the bad rate; the error comes from `process`. The hub's call count
    // of zero shows that the check precedes any download.
    OfflineDiarizerManager manager(config, stagePool, scripted.hub());
    auto const error = thrownBy<OfflineDiarizationError>(
        [&] { lumora::syncWait(manager.process(std::vector<float>(16000, 0.0f))); });
    EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::invalidConfiguration);
    EXPECT_EQ(scripted.calls.load(), 0);
    EXPECT_FALSE(manager.models());
}

TEST_F(OfflineDiarizerPipelineTest, SilenceAndEmptyAudioReportProgressAndNoSpeech)
{
    struct Case {
        char const* name;
        std::size_t samples;
        Progress progress;
        bool segmented; // the stage lines are logged
    };
    // The totals follow from a window starting every 32,000 samples (2 s at 16 kHz): 100,000
    // samples make 3.125 steps, rounded up to 4 chunks, and a single sample still makes one. No
    // samples make no chunk, so the callback isn't called and no stage logs its end.
    std::vector<Case> const cases = {
        { "one sample", 1, { { 1, 1 } }, true },
        { "under one step", 8000, { { 1, 1 } }, true },
        { "100,000 samples", 100000, { { 1, 4 }, { 2, 4 }, { 3, 4 }, { 4, 4 } }, true },
        { "no samples", 0, {}, false },
    };
    auto const manager = prepared();
    for (auto const& c : cases) {
        // One manager serves the four cases, so the lines of the case before must go, or the empty
        // input would seem to have been segmented.
        sink->clear();
        std::mutex mutex;
        Progress seen;
        auto const error = thrownBy<OfflineDiarizationError>([&] {
            lumora::syncWait(
                manager->process(std::vector<float>(c.samples, 0.0f), [&](std::int64_t done, std::int64_t of) {
                    // The callback can run on a thread other than the one waiting in `syncWait`,
                    // hence the lock around the list.
                    std::lock_guard lock(mutex);
                    seen.emplace_back(done, of);
                }));
        });
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::noSpeechDetected) << c.name;
        EXPECT_EQ(seen, c.progress) << c.name;
        EXPECT_EQ(logged("Segmentation completed in "), c.segmented) << c.name;
        EXPECT_EQ(logged("Embedding extraction produced 0 vectors in "), c.segmented) << c.name;
        EXPECT_FALSE(logged("Clustering will use ")) << c.name;
    }
}

TEST_F(OfflineDiarizerPipelineTest, ThreeVoicesGiveThreeSpeakersUnlessTheCountIsSet)
{
    auto const samples = rendered(pipelineTurns(40, { 0, 1, 2 }), 40);
    struct Case {
        char const* name;
        std::function<void(OfflineDiarizerConfig&)> change;
        std::size_t speakers;
    };
    // Forty seconds hold three voices, so a count of 2 makes clustering join two of them, and a
    // minimum of 5 makes it split voices it would otherwise keep whole.
    std::vector<Case> const cases = {
        { "no count", [](auto&) {}, 3 },
        { "numSpeakers 2", [](auto& c) { c = c.withSpeakers(2); }, 2 },
        { "minSpeakers 5 of 44 embeddings", [](auto& c) { c = c.withSpeakers(5, std::nullopt); }, 5 },
        { "re-embedding on", [](auto& c) { c.zeroVoteReembed.enabled = true; }, 3 },
    };
    for (auto const& c : cases) {
        OfflineDiarizerConfig config;
        c.change(config);
        auto const manager = prepared(config);
        auto const result = lumora::syncWait(manager->process(samples));
        EXPECT_TRUE(logged("Clustering will use 44/44 embeddings (NaN filtered)")) << c.name;
        EXPECT_EQ(speakersOf(result).size(), c.speakers) << c.name;
        // The database is asserted, not just expected, because the next line dereferences it; the
        // same holds for the timings below.
        ASSERT_TRUE(result.speakerDatabase) << c.name;
        EXPECT_EQ(result.speakerDatabase->size(), c.speakers) << c.name;
        EXPECT_FALSE(result.chunkEmbeddings) << c.name;
        ASSERT_TRUE(result.timings) << c.name;
        auto const& t = *result.timings;
        EXPECT_GE(t.postProcessingSeconds, 0) << c.name;
        // The total is the sum of the six stage times, not a separate wall-clock measurement. The
        // tolerance covers rounding in the additions.
        EXPECT_NEAR(t.totalProcessingSeconds,
            t.modelCompilationSeconds + t.audioLoadingSeconds + t.segmentationSeconds + t.embeddingExtractionSeconds
                + t.speakerClusteringSeconds + t.postProcessingSeconds,
            1e-9)
            << c.name;
    }
}

TEST_F(OfflineDiarizerPipelineTest, ChunkEmbeddingsAreExposedAndExportedWithTheSegmentsSpeakers)
{
    auto const samples = rendered(pipelineTurns(30, { 0, 1 }), 30);
    OfflineDiarizerConfig config;
    config.exposeChunkEmbeddings = true;
    auto const path = folder / "embeddings.json";
    config.export_.embeddingsPath = path.string();
    auto const manager = prepared(config);
    auto const result = lumora::syncWait(manager->process(samples));

    ASSERT_TRUE(result.chunkEmbeddings);
    auto const records = OfflineChunkEmbeddingExport::readExport(path);
    // Equal sizes are asserted first because the loop below pairs the two lists by index.
    ASSERT_EQ(records.size(), result.chunkEmbeddings->size());
    EXPECT_TRUE(logged("Exported " + std::to_string(records.size()) + " embeddings to " + path.string()));
    auto const speakers = speakersOf(result);
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto const& exposed = (*result.chunkEmbeddings)[i];
        // Clusters count from 0 in the export and speakers from 1 in the result, so cluster 0 is
        // "S1".
        EXPECT_EQ(exposed.speakerId, "S" + std::to_string(records[i].cluster + 1));
        EXPECT_TRUE(speakers.contains(exposed.speakerId)) << exposed.speakerId;
        // The floats are compared exactly: writing them as text and reading them back must not
        // change a value.
        EXPECT_EQ(exposed.embedding256, records[i].embedding256);
    }

    // The parent folder doesn't exist, so the write fails after diarization has done its work, and
    // the whole run throws instead of returning a result without its export.
    config.export_.embeddingsPath = (folder / "absent" / "e.json").string();
    auto const failing = prepared(config);
    EXPECT_THROW(lumora::syncWait(failing->process(samples)), lumora::files::FileError);
}

TEST_F(OfflineDiarizerPipelineTest, AFileIsConvertedAndItsTemporaryCopyIsGoneAfterEveryOutcome)
{
    // The recording lies in the test's folder, not in the temporary one, so whatever is found
    // there comes from the manager.
    auto const recording = folder / "two.wav";
    writeRecording(recording, rendered(pipelineTurns(30, { 0, 1 }), 30));

    auto const manager = prepared();
    auto const result = lumora::syncWait(manager->process(recording));
    EXPECT_EQ(speakersOf(result).size(), 2u);
    EXPECT_GT(result.timings->audioLoadingSeconds, 0);
    EXPECT_TRUE(temporaryEmpty()) << "after success";

    // The name promises a WAV file but the content is plain text, so the failure arises in reading
    // the audio, before there are samples to segment.
    test::writeFile(folder / "noise.wav", "not audio at all");
    EXPECT_THROW(lumora::syncWait(manager->process(folder / "noise.wav")), AudioSourceError);
    EXPECT_TRUE(temporaryEmpty()) << "after an unreadable file";

    // This run converts the file successfully and fails at the export, so the temporary copy must
    // be removed while an exception passes through.
    OfflineDiarizerConfig failingExport;
    failingExport.export_.embeddingsPath = (folder / "absent" / "e.json").string();
    auto const failing = prepared(failingExport);
    EXPECT_THROW(lumora::syncWait(failing->process(recording)), lumora::files::FileError);
    EXPECT_TRUE(temporaryEmpty()) << "after a failed run";
}

TEST_F(OfflineDiarizerPipelineTest, FilesAtOtherRatesAndChannelCountsAreDiarizedAsTheirVoicesSpoke)
{
    auto const turns = pipelineTurns(30, { 0, 1 });
    auto const reference = referenceOfTurns(turns);
    struct Case {
        char const* name;
        int rate;
        int channels;
    };
    auto const manager = prepared();
    // One rate lies below the models' 16 kHz and one above, so resampling is exercised in both
    // directions, and the stereo file needs mixing down as well.
    for (auto const& c : { Case { "8 kHz mono", 8000, 1 }, Case { "44.1 kHz stereo", 44100, 2 } }) {
        auto const recording = folder / (std::to_string(c.rate) + ".wav");
        writeRecording(recording, rendered(turns, 30), c.rate, c.channels);
        auto const result = lumora::syncWait(manager->process(recording));
        EXPECT_EQ(speakersOf(result).size(), 2u) << c.name;
        // Besides the right number of speakers, less than 2% may be wrong, leaving out a quarter
        // second about each boundary.
        EXPECT_LT(DiarizationDER::compute(reference, offlineHypothesisOf(result), 0.01, 0.25).der, 0.02) << c.name;
        EXPECT_TRUE(temporaryEmpty()) << c.name;
    }

    // The smallest file that still has audio ends like one sample passed in memory: it is decoded
    // and segmented, and no speech is found.
    lumora::test::writeWav(folder / "one.wav", { 1000 });
    auto const error
        = thrownBy<OfflineDiarizationError>([&] { lumora::syncWait(manager->process(folder / "one.wav")); });
    EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::noSpeechDetected) << "a file of one sample";
    EXPECT_TRUE(temporaryEmpty()) << "a file of one sample";

    // Samples said to be at 8 kHz make windows of 80,000 samples, which the models of 16 kHz windows refuse.
    OfflineDiarizerConfig eightKilohertz;
    eightKilohertz.segmentation.sampleRate = 8000;
    EXPECT_THROW(
        lumora::syncWait(prepared(eightKilohertz)->process(rendered(turns, 30))), lumora::coreml::MLModelError);
}

// An embedding model that gives voice 3 NaN embeddings: they are left out of clustering, still assigned (to cluster
// 0, as no similarity beats a NaN one there), so voice 3 speaks as the first cluster's voice, and an export refuses
// them.
TEST_F(OfflineDiarizerPipelineTest, NaNEmbeddingsAreLeftOutOfClusteringYetAssignedAndRefusedByTheExport)
{
    // Voice 3 sounds in local slot 0, since 3 mod 3 is 0; voices 1 and 2 take the other two slots.
    auto const turns = pipelineTurns(40, { 1, 2, 3 });
    auto const samples = rendered(turns, 40);
    OfflineDiarizerConfig config;
    config.exposeChunkEmbeddings = true;
    auto const withNaN = [&](OfflineDiarizerConfig const& with) {
        auto manager = prepared(with);
        // The manager is prepared in the normal way, then a copy of its models gets the other
        // embedding model and is handed back through `initialize`. The remaining models stay as
        // they were.
        auto models = *manager->models();
        models.embeddingModel = test::OfflineDiarizerTestModels::shared().model("EmbeddingNaNForVoiceThree");
        manager->initialize(models);
        return manager;
    };
    sink->clear();
    auto const result = lumora::syncWait(withNaN(config)->process(samples));
    ASSERT_TRUE(result.chunkEmbeddings);
    std::size_t nan = 0;
    for (auto const& chunk : *result.chunkEmbeddings)
        if (std::any_of(chunk.embedding256.begin(), chunk.embedding256.end(), [](float x) { return std::isnan(x); })) {
            ++nan;
            EXPECT_EQ(chunk.speakerId, "S1") << "chunk " << chunk.chunkIndex;
        }
    // The exposed list still contains the NaN embeddings, so the number that clustering uses is
    // this total less the NaN ones.
    auto const total = result.chunkEmbeddings->size();
    ASSERT_GT(nan, 0u);
    EXPECT_TRUE(logged("Clustering will use " + std::to_string(total - nan) + "/" + std::to_string(total)
        + " embeddings (NaN filtered)"));
    // Three voices spoke, but voice 3 shares "S1" with the first cluster, which leaves two labels.
    EXPECT_EQ(speakersOf(result).size(), 2u);
    for (auto const& turn : turns) {
        // The middle of a turn is well away from its boundaries, so small shifts in a segment's
        // edges can't affect the lookup. Each turn must be covered, those of voice 3 included.
        auto const middle = (turn.start + turn.end) / 2;
        auto const segment = std::find_if(result.segments.begin(), result.segments.end(),
            [&](auto const& s) { return s.startTimeSeconds <= middle && middle < s.endTimeSeconds; });
        ASSERT_NE(segment, result.segments.end()) << "voice " << turn.voice << " at " << middle;
        if (turn.voice == 3) {
            EXPECT_EQ(segment->speakerId, "S1") << middle;
        }
    }

    auto const path = folder / "embeddings.json";
    // Existing content shows that a refused export leaves the file untouched, neither emptied nor
    // partly overwritten.
    test::writeFile(path, "old");
    config.export_.embeddingsPath = path.string();
    auto const error = thrownBy<OfflineDiarizationError>([&] { lumora::syncWait(withNaN(config)->process(samples)); });
    EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::exportFailed);
    EXPECT_EQ(test::readFile(path), "old");
}

// Runs `manager` over `samples` on a task of its own; `atChunk` is called with the handle as chunk `at` is ready.
std::pair<std::exception_ptr, std::int64_t> runWatching(OfflineDiarizerManager& manager, lumora::Executor& executor,
    std::vector<float> samples, std::int64_t at, std::function<void(lumora::TaskHandle&)> atChunk)
{
    // The handle is declared before the task because the callback refers to it, and it is assigned
    // only when `spawn` returns. By then the task may already be running on another thread, which
    // is why the callback waits for `started`.
    lumora::TaskHandle handle;
    std::promise<void> started;
    auto const ready = started.get_future().share();
    std::atomic<std::int64_t> last = 0;
    // The coroutine reaches its captures through this lambda object, so the lambda needs a name
    // and must outlive the task. It does, since the function waits for the task's end before
    // returning.
    auto const run = [&]() -> lumora::Task<void> {
        co_await manager.process(std::move(samples), [&](std::int64_t done, std::int64_t) {
            last = done;
            if (done == at) {
                // The executor must run the task on a thread other than the caller's. If chunk
                // `at` were reported on the caller's thread, this wait would block the very code
                // that has to release it.
                ready.wait();
                atChunk(handle);
            }
        });
    };
    std::promise<std::exception_ptr> ended;
    handle = lumora::spawn(executor, run());
    handle.onCompletion([&](std::exception_ptr error) { ended.set_value(error); });
    // Released after the completion handler is registered, so `atChunk` can't cancel the task
    // before there is something to receive its end.
    started.set_value();
    // The pointer is null if the run succeeded, so callers assert it before rethrowing.
    auto const error = ended.get_future().get();
    return { error, last.load() };
}

TEST_F(OfflineDiarizerPipelineTest, CancellingTheRunStopsBothStagesAtOnce)
{
    auto const manager = prepared();
    // Sixty seconds make about thirty chunks, so a run cancelled at the third has plenty left. The
    // limit of 10 below allows for chunks already under way when the cancellation arrives.
    auto const samples = rendered(pipelineTurns(60, { 0, 1 }), 60);
    sink->clear();
    lumora::ThreadPool caller(1);
    auto const [error, last] = runWatching(*manager, caller, samples, 3, [](lumora::TaskHandle& h) { h.cancel(); });
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), lumora::CancelledError);
    EXPECT_LT(last, 10) << "the segmentation went on";
    EXPECT_FALSE(logged("Segmentation histogram: ")) << "the segmentation ran to its end";
}

TEST_F(OfflineDiarizerPipelineTest, AFailedEmbeddingStageStopsTheSegmentation)
{
    // Set before `prepared`, because the broken model has to be what the hub serves when the
    // models are loaded.
    scripted.breakEmbedding = true;
    auto const manager = prepared();
    auto const samples = rendered(pipelineTurns(60, { 0, 1 }), 60);
    sink->clear();
    lumora::ThreadPool caller(1);
    // The embedding stage fails on its first step; chunk 2 waits until it has.
    auto const [error, last] = runWatching(*manager, caller, samples, 2, [&](lumora::TaskHandle&) {
        // Holding chunk 2 until the failure is logged takes timing out of the test: the
        // segmentation can't run ahead while the embedding stage is still on its way to failing.
        // The loop has no time limit, so a changed log text would make it hang.
        while (!logged("Embedding model missing `fbank_features` multiarray input"))
            std::this_thread::yield();
    });
    ASSERT_TRUE(error);
    auto const failure = thrownBy<OfflineDiarizationError>([&] { std::rethrow_exception(error); });
    EXPECT_EQ(failure.kind(), OfflineDiarizationError::Kind::processingFailed);
    // Chunk 2 was held back until the failure, so at most one more chunk may be reported before
    // the segmentation notices it.
    EXPECT_LE(last, 3);
    EXPECT_FALSE(logged("Segmentation histogram: ")) << "the segmentation ran to its end";
}

// Voice 2 speaks for 1.5 s at 21 s and for 3 s, more than a window away, before and after: no window hears a fifth of
// that short turn, so it has no embedding, no cluster votes for its frames, and they take the lowest cluster, unless
// the span no cluster claimed is embedded again.
TEST_F(OfflineDiarizerPipelineTest, AVoiceUnderAFifthOfEveryWindowTakesTheFirstClusterUnlessItsSpanIsEmbeddedAgain)
{
    // The short turn fills 1.5 s of a 10 s window, or 15%. Voice 2's neighbouring turns end at
    // 10.0 and start at 33.5, each 11 s away, so no window can add one of them to it.
    std::vector<VoiceTurn> const turns { { 0, 0.5, 3.0 }, { 1, 3.5, 6.5 }, { 2, 7.0, 10.0 }, { 0, 10.5, 13.5 },
        { 1, 14.0, 17.0 }, { 0, 17.5, 20.0 }, { 2, 21.0, 22.5 }, { 1, 23.0, 26.0 }, { 0, 26.5, 29.5 },
        { 1, 30.0, 32.5 }, { 2, 33.5, 36.5 }, { 0, 37.0, 39.5 } };
    auto const samples = rendered(turns, 40);
    auto const labelAt = [](DiarizationResult const& result, double time) -> std::pair<std::string, float> {
        for (auto const& segment : result.segments)
            if (segment.startTimeSeconds <= time && time < segment.endTimeSeconds)
                return { segment.speakerId, segment.qualityScore };
        // A time without a segment gives an empty label and a quality of 0, so a quality of 0
        // means something only together with a label.
        return {};
    };
    struct Case {
        char const* name;
        bool reembed;
        bool ownVoice; // the short turn carries voice 2's label
    };
    for (auto const& c : { Case { "re-embedding off", false, false }, Case { "re-embedding on", true, true } }) {
        OfflineDiarizerConfig config;
        config.zeroVoteReembed.enabled = c.reembed;
        sink->clear();
        // The manager is a temporary, but it lives to the end of the full expression and so
        // outlasts the task that `syncWait` runs.
        auto const result = lumora::syncWait(prepared(config)->process(samples));
        // 21.75 is the middle of the short turn and 35.0 that of voice 2's last long turn, whose
        // label serves as the voice's own.
        auto const [label, quality] = labelAt(result, 21.75);
        auto const voiceTwo = labelAt(result, 35.0).first;
        EXPECT_EQ(speakersOf(result).size(), 3u) << c.name;
        EXPECT_NE(labelAt(result, 1.0).first, voiceTwo) << c.name;
        if (c.ownVoice) {
            EXPECT_EQ(label, voiceTwo) << c.name;
            // The prefix stops after the first decimal, which leaves the finer digits of the
            // span's start and its end open.
            EXPECT_TRUE(logged("Zero-vote re-embed [21.0")) << c.name;
        } else {
            EXPECT_EQ(label, "S1") << c.name;
            EXPECT_EQ(quality, 0.0f) << c.name << ": no vote behind it";
        }
    }
}

// Four voices, one overlap of a second, every turn across the start of a window (they begin every 2 s), voices 0 and
// 3 in one local slot and more than a window apart.
TEST_F(OfflineDiarizerPipelineTest, AThreeMinuteFileOfFourVoicesFromTheHubGetsOneLabelPerVoiceOnEveryRun)
{
    auto const turns = test::fourVoiceTurns(true);
    auto const recording = folder / "four.wav";
    writeRecording(recording, rendered(turns, test::fourVoicesSeconds));
    writeTurns(folder / "four.json", turns);
    // The reference is read back from the JSON file, so the comparison also covers the round trip
    // through it.
    auto const reference = referenceOfTurns(readTurns(folder / "four.json"));

    // This manager isn't prepared beforehand: `process` has to fetch and load the models from the
    // hub itself.
    OfflineDiarizerManager manager({}, stagePool, scripted.hub());
    auto const result = lumora::syncWait(manager.process(recording));
    auto const der = DiarizationDER::compute(reference, offlineHypothesisOf(result), 0.01, 0.25);
    EXPECT_LT(der.der, 0.02) << "confusion " << der.confusion << " s, miss " << der.miss << " s";
    EXPECT_EQ(der.falseAlarm, 0);
    // Exclusive segments give the overlap to the voice already speaking: its second, less a collar (a quarter second
    // about each boundary), is missed.
    EXPECT_LE(der.miss, 1.0 - 0.25 + designedFrameSeconds);
    EXPECT_EQ(speakersOf(result).size(), 4u);
    // Four labels alone could still include one voice split in two and two voices joined, so the
    // mapping must reach four different voices.
    std::set<std::string> voices;
    for (auto const& [speaker, voice] : der.mapping)
        voices.insert(voice);
    EXPECT_EQ(voices, (std::set<std::string> { "voice0", "voice1", "voice2", "voice3" })) << "voices 0 and 3 apart";
    // A pause no longer than the larger of these two settings may be closed, which can move a
    // segment's edge by that much, on top of one frame (about 0.017 s) of segmentation.
    double const mergeGap
        = std::max(manager.config().segmentation.minDurationOff, manager.config().postProcessing.minGapDurationSeconds);
    for (auto const& segment : result.segments)
        for (double const end : { segment.startTimeSeconds, segment.endTimeSeconds }) {
            // Finds the turn with the closest edge, be it a start or an end. With turns from 1 to
            // 3 and 4 to 6, a boundary at 3.9 is 0.9 from the first and 0.1 from the second, so
            // the second is chosen.
            auto const nearest
                = std::min_element(reference.begin(), reference.end(), [&](auto const& a, auto const& b) {
                      return std::min(std::abs(a.start - end), std::abs(a.end - end))
                          < std::min(std::abs(b.start - end), std::abs(b.end - end));
                  });
            EXPECT_LE(
                std::min(std::abs(nearest->start - end), std::abs(nearest->end - end)), designedFrameSeconds + mergeGap)
                << segment.speakerId << " at " << end << " s";
        }
    EXPECT_TRUE(temporaryEmpty());

    // The same manager runs again with its models loaded, and labels and times must agree exactly,
    // with no tolerance.
    auto const again = lumora::syncWait(manager.process(recording));
    EXPECT_EQ(offlineHypothesisOf(again), offlineHypothesisOf(result)) << "a rerun differs";

    // A fixed count overrides what the audio suggests: four voices are brought down to three
    // speakers.
    OfflineDiarizerManager three(OfflineDiarizerConfig().withSpeakers(3), stagePool, scripted.hub());
    EXPECT_EQ(speakersOf(lumora::syncWait(three.process(recording))).size(), 3u);
}

} // namespace
} // namespace velquor
