/*
 * Drives the embedding extractor over scripted models with tiny windows of 1000 samples, feeding
 * it segmentation chunks through a stream or as a finished segmentation. The fixture builds the
 * extractor, records the batch sizes that reach the projection model, and runs a stream that is
 * filled and finished beforehand. The tests follow the chunks through placement, masking, batching
 * and logging, then through model faults and cancellation. Because the audio is all ones and the
 * scripted embedding carries a count of non-zero samples, an embedding shows how much real audio
 * its window received.
 */
#include "engine/diarization/offline/OfflineEmbeddingExtractor.hpp"

#include "engine/OfflineDiarizerTestModels.hpp"
#include "engine/ScriptedEmbeddingModels.hpp"
#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "engine/foundation/ArrayAudioSampleSource.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace velquor {
namespace {

using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using test::feature;
using test::ScriptedModels;

// Windows of 10 s at 100 samples a second: 1000 samples a window.
OfflineDiarizerConfig smallConfig(std::int64_t batchSize = 32)
{
    // A window stays at 10 s, so 100 samples a second make the 1000 samples that the scripted
    // audio input is shaped for. With a minimum duration of zero, short speech is not filtered
    // out.
    OfflineDiarizerConfig config;
    config.segmentation.sampleRate = 100;
    config.embedding.batchSize = batchSize;
    config.embedding.minSegmentDurationSeconds = 0;
    return config;
}

// Ten frames, slot 0 speaking in the first five, the other two silent.
std::vector<std::vector<float>> oneSpeaker(std::size_t frames = 10)
{
    // An odd frame count rounds the speaking half down. An active slot of 10 frames covers frames
    // 0 to 4, and one of 500 covers 0 to 249.
    std::vector<std::vector<float>> weights(frames, std::vector<float>(3, 0.0f));
    for (std::size_t f = 0; f < frames / 2; ++f)
        weights[f][0] = 1.0f;
    return weights;
}

// The designed PLDA projection behind a wrapper that notes each batch size.
struct Stage {
    // The shapes are set before make, which builds the extractor from the descriptions as they
    // stand then. The embedding length is 256 because the shared projection model takes rows of
    // that length.
    explicit Stage(OfflineDiarizerConfig config = smallConfig())
    {
        models.embeddingLength = 256;
        models.fbank.inputs = { feature("audio", { 1, 1, 1000 }) };
        models.embedding.outputs = { feature("embedding", { 1, 256 }) };
        auto const inner = test::OfflineDiarizerTestModels::shared().model("PldaRho");
        // The wrapper keeps the inner model's description, so the transform sees the same inputs
        // and outputs as without it. It captures this, which holds because the mutex member makes
        // the fixture impossible to copy or move.
        auto plda = lumora::coreml::MLModel::scriptedForTesting(
            inner->modelDescription(), [this, inner](auto const& input, auto const& options, auto stop) {
                {
                    // Guards the list in case predictions run on another thread; the lock is
                    // released before the inner prediction starts.
                    std::lock_guard lock(mutex);
                    pldaBatches.push_back(input.featureValue("embeddings")->multiArrayValue()->shape().front());
                }
                return inner->prediction(input, options, nullptr, stop);
            });
        extractor.emplace(models.make(config, PLDATransform(plda, test::OfflineDiarizerTestModels::shared().psi)));
    }

    // All chunks are pushed and the stream is finished before extraction starts, so the stage can
    // run to its end without a producer. An unfinished stream would leave it waiting for more, as
    // the cancellation test relies on.
    std::vector<TimedEmbedding> run(std::vector<SegmentationChunk> chunks, std::int64_t samples)
    {
        lumora::ManualClock clock;
        lumora::MainExecutor main(clock);
        lumora::ChunkStream<SegmentationChunk> stream(main);
        for (auto& chunk : chunks)
            stream.push(std::move(chunk));
        stream.finish();
        // Every real sample is one, so any zero in a model's input is padding.
        ArrayAudioSampleSource const source(std::vector<float>(std::size_t(samples), 1.0f));
        return lumora::syncWait(main, extractor->extractEmbeddings(source, stream));
    }

    ScriptedModels models;
    // Optional because it can be built only after the constructor body has adjusted the scripted
    // models.
    std::optional<OfflineEmbeddingExtractor> extractor;
    std::mutex mutex;
    std::vector<std::int64_t> pldaBatches;
};

std::vector<SegmentationChunk> windowsOf(std::int64_t count)
{
    std::vector<SegmentationChunk> chunks;
    // Windows start 2 s apart and overlap, and each frame lasts 1 s, so ten frames span the 10 s
    // window.
    for (std::int64_t i = 0; i < count; ++i)
        chunks.push_back({ i, 2.0 * double(i), 1.0, {}, oneSpeaker() });
    return chunks;
}

std::vector<std::string> messages(lumora::CapturingLogSink const& sink)
{
    std::vector<std::string> found;
    // Other components log to the same sink, so only this stage's category is kept and positions
    // counted from the end stay meaningful.
    for (auto const& record : sink.records())
        if (record.category == "OfflineEmbedding")
            found.push_back(record.message);
    return found;
}

TEST(OfflineEmbeddingExtraction, WindowsAndSpeakersRunInBatchesOfTheLimit)
{
    struct Row {
        char const* name;
        std::int64_t windows;
        std::int64_t batchSize;
        std::vector<std::int64_t> pldaBatches;
        std::string batches;
    };
    // The limit splits the work as 70 = 32 + 32 + 6 and 20 = 8 + 8 + 4, so both rows end with a
    // partly filled batch.
    for (auto const& row : {
             Row { "seventyWindows", 70, 32, { 32, 32, 6 }, "batches(fbank=3, plda=3)" },
             Row { "batchOfEight", 20, 8, { 8, 8, 4 }, "batches(fbank=3, plda=3)" },
         }) {
        // Installed before the stage is built and kept through the run, so the lines logged at the
        // end are captured.
        auto sink = std::make_shared<lumora::CapturingLogSink>();
        lumora::ScopedLogSink scope(sink, lumora::LogLevel::debug);
        Stage stage(smallConfig(row.batchSize));
        // The length leaves every window full: with 70 windows there are 15000 samples, and the
        // last window starts at sample 13800 and ends at 14800.
        auto const results = stage.run(windowsOf(row.windows), 2 * 100 * row.windows + 1000);
        ASSERT_EQ(results.size(), std::size_t(row.windows)) << row.name;
        // The transform warms its model up with one row before each batch.
        std::vector<std::int64_t> batches;
        for (auto size : stage.pldaBatches)
            if (size > 1)
                batches.push_back(size);
        EXPECT_EQ(batches, row.pldaBatches) << row.name;
        for (std::int64_t i = 0; i < row.windows; ++i) {
            auto const& result = results[std::size_t(i)];
            ASSERT_EQ(result.chunkIndex, i) << row.name;
            EXPECT_EQ(result.speakerIndex, 0) << row.name;
            EXPECT_EQ(result.startFrame, 0) << row.name;
            // The end frame is inclusive, while the end time is the end of that frame: frames 0 to
            // 4 of 1 s each end 5 s after the offset.
            EXPECT_EQ(result.endFrame, 4) << row.name;
            EXPECT_DOUBLE_EQ(result.startTime, 2.0 * double(i)) << row.name;
            EXPECT_DOUBLE_EQ(result.endTime, 2.0 * double(i) + 5.0) << row.name;
            ASSERT_EQ(result.rho128.size(), 128u) << row.name;
            // The projection is computed apart from the extractor from the same embedding, so
            // results paired with another row's projection would show up here.
            auto const expected = test::OfflineDiarizerTestModels::shared().project(result.embedding256);
            for (std::size_t j = 0; j < 128; ++j)
                ASSERT_NEAR(result.rho128[j], expected[j], 1e-3) << row.name;
        }
        auto const lines = messages(*sink);
        ASSERT_GE(lines.size(), 2u) << row.name;
        // The mask summary comes just before the timing line, which closes the log. Slots 1 and 2
        // are silent in every window, hence two empty masks a window: 140 for 70 windows.
        EXPECT_EQ(lines[lines.size() - 2],
            "Embedding masks generated: " + std::to_string(row.windows)
                + " (meanActiveFrames=5.00, fallbackMasks=0, emptyMasks=" + std::to_string(2 * row.windows) + ")")
            << row.name;
        EXPECT_NE(lines.back().find(row.batches), std::string::npos) << lines.back();
        EXPECT_TRUE(std::regex_match(lines.back(),
            std::regex(R"(Embedding timings: fbankTotal=\d+\.\d\dms \(perWindow=\d+\.\d{3}ms\), maskPrepTotal=.*)")))
            << lines.back();
    }
}

TEST(OfflineEmbeddingExtraction, ChunksArePlacedOrDroppedByTheirOffsetsAndRows)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<SegmentationChunk> chunks {
        { 0, -3.0, 1.0, {}, oneSpeaker() }, // before the start: placed at 0
        { 1, 2.0, 1.0, {}, {} }, // no rows: dropped
        { 2, nan, 1.0, {}, oneSpeaker() }, // no offset: chunk index × window, 20 s
        { 3, 30.0, 1.0, {}, oneSpeaker() }, // at the end of the audio: dropped
        { 4, 25.0, 0.0, {}, oneSpeaker(500) }, // no frame duration: 10 s ÷ 500 rows
    };
    Stage stage;
    // 3000 samples are 30 s of audio, so the chunk at 30.0 s starts exactly where nothing is left.
    auto const results = stage.run(std::move(chunks), 3000);
    // The results keep the order of the chunks, with the dropped ones leaving no gap: positions 0,
    // 1 and 2 hold chunks 0, 2 and 4.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].chunkIndex, 0);
    EXPECT_DOUBLE_EQ(results[0].startTime, -3.0) << "the chunk keeps its own offset";
    EXPECT_EQ(results[1].chunkIndex, 2);
    EXPECT_DOUBLE_EQ(results[1].startTime, 20.0);
    EXPECT_EQ(results[2].chunkIndex, 4);
    // Half of the 500 rows are active, and 10 s over 500 rows is 0.02 s a row, so the speech lasts
    // 5 s.
    EXPECT_DOUBLE_EQ(results[2].endTime - results[2].startTime, 250 * 0.02);
    // The window at 25 s has 500 samples left: the rest of its input stays zero.
    EXPECT_EQ(results[2].embedding256[1], 500.0f);
    // The window at -3 s is read from sample 0 and is full, although its reported start time stays
    // negative.
    EXPECT_EQ(results[0].embedding256[1], 1000.0f);
}

TEST(OfflineEmbeddingExtraction, NothingToEmbedLogsNoValidMasksAndZeroPerItemTimes)
{
    // Covers two ways of having nothing: no chunk at all, and one chunk whose three slots are all
    // silent.
    for (bool const anyWindow : { false, true }) {
        auto sink = std::make_shared<lumora::CapturingLogSink>();
        lumora::ScopedLogSink scope(sink, lumora::LogLevel::debug);
        Stage stage;
        std::vector<SegmentationChunk> chunks;
        if (anyWindow)
            chunks.push_back({ 0, 0.0, 1.0, {}, std::vector<std::vector<float>>(10, std::vector<float>(3, 0.0f)) });
        EXPECT_TRUE(stage.run(std::move(chunks), 1000).empty()) << anyWindow;
        // Without a valid mask the projection model is not called, not even for its warm-up row.
        EXPECT_TRUE(stage.pldaBatches.empty()) << anyWindow;
        auto const lines = messages(*sink);
        ASSERT_FALSE(lines.empty());
        auto const noValid
            = std::find(lines.begin(), lines.end(), "Embedding extractor produced no valid speaker masks");
        EXPECT_NE(noValid, lines.end()) << anyWindow;
        bool const timed = lines.back().rfind("Embedding timings: ", 0) == 0;
        // The timing line is logged once a window has been processed, even if it had no speaker.
        EXPECT_EQ(timed, anyWindow);
        if (timed) {
            // With no valid mask the time per item is reported as zero and not as a division by
            // zero.
            EXPECT_NE(lines.back().find("(perValid=0.000ms), embeddingTotal="), std::string::npos) << lines.back();
        }
    }
}

// The driver's own count checks stand behind the models' layers, which already refuse a short output: a model that
// answers a batch with fewer rows ends the stage with that refusal. A model that fails mid-run ends it with its own
// error. Either way nothing is returned.
TEST(OfflineEmbeddingExtraction, AModelFaultMidRunEndsTheStageWithItsErrorAndNothingReturned)
{
    enum class Fault { pldaOneRowShort, fbankWindowWithoutFeatures, embeddingFailsAtWindowFive };
    struct Row {
        char const* name;
        Fault fault;
        std::string message;
    };
    // One row short is 31 × 128 = 3968 values where 32 × 128 = 4096 are due. The other two rows
    // break a single call of one model and leave the projection intact.
    for (auto const& row : {
             Row { "pldaOneRowShort", Fault::pldaOneRowShort,
                 "Processing failed: PldaRho model produced 3968 rho values for 32 embeddings, 4096 expected" },
             Row { "fbankWindowWithoutFeatures", Fault::fbankWindowWithoutFeatures,
                 "Processing failed: FBANK model missing fbank_features output at batch index 2" },
             Row { "embeddingFailsAtWindowFive", Fault::embeddingFailsAtWindowFive, "engine fault" },
         }) {
        ScriptedModels models;
        models.embeddingLength = 256;
        models.fbank.inputs = { feature("audio", { 1, 1, 1000 }) };
        models.embedding.outputs = { feature("embedding", { 1, 256 }) };
        auto const inner = test::OfflineDiarizerTestModels::shared().model("PldaRho");
        auto plda = lumora::coreml::MLModel::scriptedForTesting(
            inner->modelDescription(), [inner, &row](auto const& input, auto const& options, auto stop) {
                auto const rows = input.featureValue("embeddings")->multiArrayValue()->shape().front();
                auto result = inner->prediction(input, options, nullptr, stop);
                // The one-row warm-up passes through unchanged, so the fault appears only on the
                // first full batch of 32, which the 40 windows are enough to fill.
                if (rows < 32 || row.fault != Fault::pldaOneRowShort)
                    return result;
                auto const rho = result->featureValue("rho")->multiArrayValue();
                auto const shorter = MLMultiArray::make({ rows - 1, 128 }, MLMultiArrayDataType::float32);
                for (std::int64_t i = 0; i < shorter->count(); ++i)
                    shorter->setValue(i, rho->value(i));
                return test::provide("rho", shorter);
            });
        auto extractor = models.make(smallConfig(), PLDATransform(plda, test::OfflineDiarizerTestModels::shared().psi));
        // Calls of the model the row breaks: the warm-up's first, then one per window.
        int calls = 0;
        // Wraps a model so that one numbered call misbehaves and the others are passed on. The
        // count is taken by reference from outside the wrapper and starts anew for each row.
        auto const failAt = [&calls, &row](std::shared_ptr<MLModel const> const& model, int call) {
            return MLModel::scriptedForTesting(
                model->modelDescription(), [model, call, &calls, &row](auto const& input, auto&&...) {
                    if (++calls != call)
                        return model->prediction(input);
                    if (row.fault == Fault::embeddingFailsAtWindowFive)
                        throw lumora::coreml::MLModelError(
                            lumora::coreml::MLModelError::Kind::predictionFailed, "engine fault");
                    return test::provide("other", MLMultiArray::make({ 1, 1 }, MLMultiArrayDataType::float32));
                });
        };
        // Call 1 is the warm-up, so call 4 belongs to the third window, which the message names as
        // batch index 2.
        if (row.fault == Fault::fbankWindowWithoutFeatures)
            extractor = OfflineEmbeddingExtractor::create(failAt(extractor.fbankModel(), 4), extractor.embeddingModel(),
                extractor.pldaTransform(), smallConfig());
        // After the warm-up, call 6 is the fifth window.
        if (row.fault == Fault::embeddingFailsAtWindowFive)
            extractor = OfflineEmbeddingExtractor::create(extractor.fbankModel(), failAt(extractor.embeddingModel(), 6),
                extractor.pldaTransform(), smallConfig());
        lumora::ManualClock clock;
        lumora::MainExecutor main(clock);
        lumora::ChunkStream<SegmentationChunk> stream(main);
        for (auto& chunk : windowsOf(40))
            stream.push(std::move(chunk));
        stream.finish();
        ArrayAudioSampleSource const source(std::vector<float>(9000, 1.0f));
        try {
            lumora::syncWait(main, extractor.extractEmbeddings(source, stream));
            ADD_FAILURE() << row.name << ": returned embeddings";
        } catch (std::exception const& error) {
            EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos)
                << row.name << ": " << error.what();
            // The first two faults are found by the pipeline and carry its own error type. The
            // model's error passes through unwrapped, so the cast has to fail for it.
            EXPECT_EQ(dynamic_cast<OfflineDiarizationError const*>(&error) != nullptr,
                row.fault != Fault::embeddingFailsAtWindowFive)
                << row.name;
        }
    }
}

TEST(OfflineEmbeddingExtraction, ACancelledStageEndsWithCancelledErrorAndNothingReturned)
{
    Stage stage;
    lumora::ManualClock clock;
    lumora::MainExecutor main(clock);
    lumora::ChunkStream<SegmentationChunk> stream(main);
    ArrayAudioSampleSource const source(std::vector<float>(5000, 1.0f));
    std::optional<std::vector<TimedEmbedding>> results;
    // The lambda is held in a named variable because its coroutine reaches the captures through
    // the closure object; a temporary would be gone by the time the coroutine resumed.
    auto const consume
        = [&]() -> lumora::Task<void> { results = co_await stage.extractor->extractEmbeddings(source, stream); };
    auto handle = lumora::spawn(main, consume());
    for (auto& chunk : windowsOf(2))
        stream.push(std::move(chunk));
    // The stream is deliberately left unfinished, so after two windows, far fewer than a batch of
    // 32, the stage can only wait.
    main.runUntilIdle();
    EXPECT_FALSE(handle.isDone()) << "the stage waits for more chunks";
    handle.cancel();
    // Cancelling only requests the end; the executor has to run once more for the waiting task to
    // resume and unwind.
    main.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_THROW(std::rethrow_exception(handle.error()), lumora::CancelledError);
    EXPECT_FALSE(results);
}

TEST(OfflineEmbeddingExtraction, AFinishedSegmentationSkipsEmptyChunksAndPlacesThoseWithoutAnOffset)
{
    Stage stage;
    SegmentationOutput segmentation;
    segmentation.numChunks = 4;
    // There are fewer weight entries than chunks: chunk 1 has an empty entry and chunk 3 lies past
    // the end of the list. Both must be skipped without shifting the index of chunk 2.
    segmentation.speakerWeights = { oneSpeaker(), {}, oneSpeaker() }; // chunk 3 has none at all
    segmentation.chunkOffsets = { 1.0 };
    segmentation.frameDuration = 1.0;
    lumora::ManualClock clock;
    lumora::MainExecutor main(clock);
    auto const results = lumora::syncWait(
        main, stage.extractor->extractEmbeddings(std::vector<float>(4000, 1.0f), segmentation, main));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].chunkIndex, 0);
    EXPECT_DOUBLE_EQ(results[0].startTime, 1.0);
    EXPECT_EQ(results[1].chunkIndex, 2);
    // Only chunk 0 has an offset in the list, so chunk 2 falls back to its index times the window:
    // 2 × 10 s.
    EXPECT_DOUBLE_EQ(results[1].startTime, 20.0);
}

} // namespace
} // namespace velquor
