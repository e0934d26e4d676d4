/*
 * Runs segmentation and embedding extraction side by side, with a chunk stream carrying each
 * segmented chunk to the embedding task. Both tasks write into one shared state, each to its own
 * output fields, so those need no lock; only the first failure is guarded by the mutex. Whichever
 * task fails ends the stream and cancels both, and the call collects the output only after joining
 * the two.
 */
#include "engine/diarization/offline/OfflineDiarizationStages.hpp"

#include "engine/diarization/offline/OfflineEmbeddingExtractor.hpp"
#include "engine/diarization/offline/OfflineSegmentationProcessor.hpp"
#include "runtime/ChunkStream.hpp"
#include "runtime/Errors.hpp"
#include "runtime/Spawn.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace velquor {
namespace {

using Seconds = std::chrono::duration<double>;

// What the two stage tasks share with the call. The handles live apart, so that no task's frame owns its own handle.
struct Shared {
    explicit Shared(lumora::Executor& executor)
        : stream(executor)
    {
    }

    lumora::ChunkStream<SegmentationChunk> stream;
    OfflineDiarizationStages::Output output;
    std::mutex mutex; // guards: failure
    std::exception_ptr failure;
};

struct Handles {
    lumora::TaskHandle segmenting;
    lumora::TaskHandle embedding;

    // Runs from a completion handler of either task or from the caller's stop callback, so it may
    // be called more than once.
    void cancelBoth() noexcept
    {
        segmenting.cancel();
        embedding.cancel();
    }
};

lumora::Task<void> segment(std::shared_ptr<Shared> shared, AudioSampleSource const& source,
    OfflineDiarizerModels models, OfflineDiarizerConfig config, OfflineDiarizationStages::ProgressCallback progress,
    std::int64_t expected, lumora::Clock const& clock)
{
    OfflineSegmentationProcessor processor;
    auto const start = clock.uptime();
    auto segmentation = co_await processor.process(
        source, models.segmentationModel, config, [&shared, &progress, expected](SegmentationChunk const& chunk) {
            // Chunk indexes start at 0, so the first chunk reports 1 done.
            if (progress)
                progress(chunk.chunkIndex + 1, expected);
            return !shared->stream.push(chunk);
        });
    shared->output.segmentation = std::move(segmentation);
    shared->output.segmentationSeconds = Seconds(clock.uptime() - start).count();
    // Reached only on success. If process throws, the completion handler in run ends the stream
    // with the error instead, so the embedding task is not left waiting for chunks.
    shared->stream.finish();
}

lumora::Task<void> embed(std::shared_ptr<Shared> shared, AudioSampleSource const& source, OfflineDiarizerModels models,
    OfflineDiarizerConfig config, lumora::Clock const& clock)
{
    auto const extractor = OfflineEmbeddingExtractor::create(
        models.fbankModel, models.embeddingModel, PLDATransform(models.pldaRhoModel, models.pldaPsi), config);
    // The clock starts after the extractor is built, and the measured time includes waiting for
    // chunks from the segmentation, so it overlaps segmentationSeconds.
    auto const start = clock.uptime();
    shared->output.embeddings = co_await extractor.extractEmbeddings(source, shared->stream);
    shared->output.embeddingSeconds = Seconds(clock.uptime() - start).count();
}

} // namespace

lumora::Task<OfflineDiarizationStages::Output> OfflineDiarizationStages::run(AudioSampleSource const& source,
    OfflineDiarizerModels models, OfflineDiarizerConfig config, lumora::Executor& executor, ProgressCallback progress,
    std::int64_t expectedChunks, lumora::Clock const& clock)
{
    auto const shared = std::make_shared<Shared>(executor);
    auto const handles = std::make_shared<Handles>();
    handles->segmenting
        = lumora::spawn(executor, segment(shared, source, models, config, std::move(progress), expectedChunks, clock));
    handles->embedding = lumora::spawn(executor, embed(shared, source, models, config, clock));

    // The handlers hold weak references because they are stored with the tasks: a strong one would
    // let a task keep its own handle alive.
    std::weak_ptr<Handles> const weakHandles = handles;
    std::weak_ptr<Shared> const weakShared = shared;
    auto const onEnd = [weakHandles, weakShared](std::exception_ptr error) {
        if (!error)
            return;
        if (auto const state = weakShared.lock()) {
            {
                std::lock_guard lock(state->mutex);
                // The first error wins. The cancellation that follows from cancelBoth must not
                // replace the cause.
                if (!state->failure)
                    state->failure = error;
            }
            state->stream.finish(error);
        }
        if (auto const both = weakHandles.lock())
            both->cancelBoth();
    };
    handles->segmenting.onCompletion(onEnd);
    handles->embedding.onCompletion(onEnd);
    // The stage tasks are not children of this one: its cancellation is passed on by hand.
    auto const stopBoth = [weakHandles] {
        if (auto const both = weakHandles.lock())
            both->cancelBoth();
    };
    // If a stop was already requested, the constructor calls stopBoth at once, so a cancellation
    // that came before this line is not lost.
    std::stop_callback<decltype(stopBoth)> const onCancel(co_await lumora::currentStopToken(), stopBoth);

    try {
        // Errors from the joins are dropped here and rethrown below. Both tasks must be joined
        // even when the first fails, since they read source by reference.
        co_await handles->segmenting.join();
    } catch (...) {
    }
    try {
        co_await handles->embedding.join();
    } catch (...) {
    }
    std::exception_ptr failure;
    {
        std::lock_guard lock(shared->mutex);
        failure = shared->failure;
    }
    // Falls back to the errors held by the handles when no handler has recorded one, looking at
    // segmentation first.
    if (!failure)
        failure = handles->segmenting.error() ? handles->segmenting.error() : handles->embedding.error();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(shared->output);
}

} // namespace velquor
