/*
 * Loads the diarization models and turns a recording into speaker segments. Samples and files are
 * both wrapped as an audio source and go through one pipeline: segmentation and embedding run
 * together, the embeddings are clustered, and the segments are rebuilt from the cluster table.
 * Models are loaded on the first run if none were set, and each run works on its own copy, taken
 * under the mutex, so replacing them does not affect a run in progress. Loading retries once after
 * deleting the cached repository, except offline or after a cancellation.
 */
#include "engine/diarization/offline/OfflineDiarizerManager.hpp"

#include "engine/diarization/offline/AHCClustering.hpp"
#include "engine/diarization/offline/OfflineChunkEmbeddingExport.hpp"
#include "engine/diarization/offline/OfflineClusterAssignments.hpp"
#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "engine/diarization/offline/OfflineEmbeddingExtractor.hpp"
#include "engine/diarization/offline/OfflineReconstruction.hpp"
#include "engine/diarization/offline/OfflineSegmentationProcessor.hpp"
#include "engine/diarization/offline/SpeakerCountConstraints.hpp"
#include "engine/diarization/offline/VBxClustering.hpp"
#include "engine/foundation/ArrayAudioSampleSource.hpp"
#include "engine/foundation/AudioSourceFactory.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "platform/files/Files.hpp"
#include "runtime/ThreadPool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <map>
#include <string>
#include <thread>
#include <utility>

namespace velquor {

namespace fs = std::filesystem;

// The executor and the clock are kept as pointers and not owned, so both must outlive the manager
// and its running tasks.
OfflineDiarizerManager::OfflineDiarizerManager(
    OfflineDiarizerConfig config, lumora::Executor& executor, BundleHub hub, lumora::Clock const& clock)
    : logger_("OfflineDiarizer")
    , config_(std::move(config))
    , executor_(&executor)
    , hub_(std::move(hub))
    , clock_(&clock)
{
}

lumora::Executor& OfflineDiarizerManager::defaultExecutor()
{
    // The two stages of a run, and the embedding stage's own batches, beside other runs.
    static lumora::ThreadPool pool(std::max(4U, std::thread::hardware_concurrency()));
    return pool;
}

std::optional<OfflineDiarizerModels> OfflineDiarizerManager::models() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can go on using it without the lock after another thread has
    // replaced the models.
    return models_;
}

void OfflineDiarizerManager::initialize(OfflineDiarizerModels models) { adopt(std::move(models)); }

void OfflineDiarizerManager::adopt(OfflineDiarizerModels models)
{
    // Declared outside the locked block so that the replaced models are destroyed after the mutex
    // is released, and releasing them does not hold up other callers.
    std::optional<OfflineDiarizerModels> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(models_, std::move(models));
    }
    logger_.info("Offline diarizer models initialized");
}

lumora::Task<void> OfflineDiarizerManager::prepareModels(std::optional<fs::path> directory,
    std::optional<lumora::coreml::MLModelConfiguration> configuration, bool forceRedownload)
{
    if (!forceRedownload && models()) {
        logger_.debug("Offline diarizer models already prepared; skipping load");
        co_return;
    }
    // A given directory is made absolute against the current directory; normalizing then removes
    // "." and ".." from the text of the path, so "/data/tmp/../models" becomes "/data/models".
    auto const root = fs::path(directory ? fs::absolute(*directory) : OfflineDiarizerModels::defaultModelsDirectory())
                          .lexically_normal();
    if (forceRedownload) {
        // A failed purge is only logged, and the load goes on with whatever is left in the cache.
        try {
            purgeCachedDiarizerRepository(root);
        } catch (...) {
            logger_.warning(
                "Failed to purge diarizer cache during forced reload: " + describeError(std::current_exception()));
        }
    }

    // The error is stored and handled after the catch block because co_await is not allowed inside
    // a handler, and the second attempt needs it.
    std::exception_ptr firstError;
    try {
        auto loaded = co_await OfflineDiarizerModels::load(root, configuration, {}, hub_, *clock_);
        // The models are adopted before the prewarm, so other callers can already see them while
        // it runs. A failing prewarm is logged by prewarmStages and does not set off the fallback
        // below.
        adopt(loaded);
        co_await prewarmStages(loaded);
        logger_.info("Offline diarizer models loaded from " + root.string());
        co_return;
    } catch (...) {
        firstError = std::current_exception();
    }
    logger_.error("Initial offline diarizer model load failed: " + describeError(firstError));
    // Purging here would delete the only copy: offline nothing can be fetched again, and a cancel is no fault of it.
    if (ModelHub::offlineMode() || ModelHub::isCancellationError(firstError)) {
        std::rethrow_exception(firstError);
    }
    logger_.info("Attempting fallback download and compilation");
    try {
        // The cached copy is removed so that the second load does not start from the files that
        // may have made the first one fail. If the removal fails, the load is tried anyway.
        purgeCachedDiarizerRepository(root);
    } catch (...) {
        logger_.warning(
            "Failed to remove cached diarizer repo before fallback: " + describeError(std::current_exception()));
    }

    std::exception_ptr secondError;
    try {
        auto loaded = co_await OfflineDiarizerModels::load(root, configuration, {}, hub_, *clock_);
        adopt(loaded);
        co_await prewarmStages(loaded);
        logger_.info("Fallback download + compile completed in " + fmt::format("{:.2f}", loaded.compilationDuration)
            + "s at " + root.string());
        co_return;
    } catch (...) {
        secondError = std::current_exception();
    }
    logger_.error("Fallback offline diarizer model load failed: " + describeError(secondError));
    // The caller gets the error of the second attempt; the first one is only in the log.
    std::rethrow_exception(secondError);
}

void OfflineDiarizerManager::purgeCachedDiarizerRepository(fs::path const& root)
{
    // Only the diarizer's folder below root is deleted, so other content of the models directory
    // stays.
    auto const target = root / folderName(Repo::diarizer);
    if (lumora::files::fileExists(target)) {
        fs::remove_all(target);
    }
}

// Runs both models once on dummy input and logs how long each took. Errors are caught and logged
// at debug level, since a run can do without the prewarm. The models are taken by value so that
// the references given to the two helpers stay valid while they are suspended.
lumora::Task<void> OfflineDiarizerManager::prewarmStages(OfflineDiarizerModels models) const
{
    using Seconds = std::chrono::duration<double>;
    auto start = clock_->uptime();
    std::exception_ptr failure;
    try {
        co_await prewarmSegmentationModel(models);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logger_.debug("Segmentation prewarm skipped: " + describeError(failure));
    } else {
        logger_.debug("Segmentation model prewarmed in "
            + fmt::format("{:.3f}", Seconds(clock_->uptime() - start).count()) + "s");
    }
    start = clock_->uptime();
    // Cleared so that a failed segmentation prewarm is not reported again as a failure of the
    // embedding stack.
    failure = nullptr;
    try {
        co_await prewarmEmbeddingStack(models);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logger_.debug("Embedding prewarm skipped: " + describeError(failure));
    } else {
        logger_.debug(
            "Embedding stack prewarmed in " + fmt::format("{:.3f}", Seconds(clock_->uptime() - start).count()) + "s");
    }
}

std::int64_t OfflineDiarizerManager::prewarmSampleCount() const
{
    // prepareModels does not validate the configuration, so the window may still be out of range
    // here. With the defaults the count is 16000 times 10.0, or 160000; a refused one ends up as a
    // "prewarm skipped" line in prewarmStages.
    double const count
        = static_cast<double>(config_.segmentation.sampleRate) * config_.segmentation.windowDurationSeconds;
    // A window that no array could hold is refused here rather than left undefined.
    if (!std::isfinite(count) || count < 1 || count > 2147483647.0) {
        throw OfflineDiarizationError::invalidConfiguration("window of " + fmt::format("{}", count) + " samples");
    }
    return static_cast<std::int64_t>(count);
}

lumora::Task<void> OfflineDiarizerManager::prewarmSegmentationModel(OfflineDiarizerModels const& models) const
{
    auto const count = prewarmSampleCount();
    OfflineSegmentationProcessor processor;
    co_await processor.warmUp(count, models.segmentationModel);
}

lumora::Task<void> OfflineDiarizerManager::prewarmEmbeddingStack(OfflineDiarizerModels const& models) const
{
    auto const count = prewarmSampleCount();
    auto const extractor = OfflineEmbeddingExtractor::create(
        models.fbankModel, models.embeddingModel, PLDATransform(models.pldaRhoModel, models.pldaPsi), config_);
    SegmentationOutput segmentation;
    // The smallest input that still goes through the extractor: one chunk with one frame and one
    // speaker at full weight, over a window of silence.
    segmentation.logProbs = { { { 0.0f } } };
    segmentation.speakerWeights = { { { 1.0f } } };
    segmentation.numChunks = 1;
    segmentation.numFrames = 1;
    segmentation.numSpeakers = 1;
    segmentation.chunkOffsets = { 0.0 };
    // The single frame lasts the whole window, 10 seconds with the defaults, so the speaker covers
    // all of the zero samples.
    segmentation.frameDuration = std::max(config_.segmentation.windowDurationSeconds, 0.001);
    co_await extractor.extractEmbeddings(
        std::vector<float>(static_cast<std::size_t>(count), 0.0f), segmentation, *executor_);
}

} // namespace velquor

namespace velquor {

namespace {

std::string pipelineSeconds(double value) { return fmt::format("{}", value); }

} // namespace

lumora::Task<DiarizationResult> OfflineDiarizerManager::process(std::vector<float> audio, ProgressCallback progress)
{
    ArrayAudioSampleSource const source(std::move(audio));
    // Awaited here instead of returning the inner task, because the inner call refers to source,
    // which lives in this coroutine's frame.
    co_return co_await process(source, 0.0, std::move(progress));
}

lumora::Task<DiarizationResult> OfflineDiarizerManager::process(fs::path file, ProgressCallback progress)
{
    AudioSourceFactory const factory(*clock_);
    auto made = factory.makeDiskBackedSource(file, static_cast<int>(config_.segmentation.sampleRate));
    // The error is held back so that cleanup runs after success and failure alike, and is rethrown
    // only once the source has been cleaned up.
    std::exception_ptr failure;
    std::optional<DiarizationResult> result;
    try {
        result = co_await process(made.source, made.loadDuration, std::move(progress));
    } catch (...) {
        failure = std::current_exception();
    }
    made.source.cleanup();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

// The pipeline behind the other two overloads. source is used by reference until the end,
// including for re-embedding, so it must outlive the returned task. audioLoadingSeconds is only
// passed through to the timings.
lumora::Task<DiarizationResult> OfflineDiarizerManager::process(
    AudioSampleSource const& source, double audioLoadingSeconds, ProgressCallback progress)
{
    using Seconds = std::chrono::duration<double>;
    using Assignments = OfflineClusterAssignments;
    // Must come first: samplesPerStep and the stages rely on the ranges checked here.
    config_.validate();
    if (!models()) {
        co_await prepareModels(std::nullopt, std::nullopt, false);
    }
    // This copy is used for the whole run, so all stages work with the same set of models even if
    // another call adopts new ones meanwhile.
    auto const held = models();
    if (!held) {
        throw OfflineDiarizationError::modelNotLoaded("offline-diarizer");
    }
    auto const start = clock_->uptime();
    auto const total = source.sampleCount();
    auto const step = config_.samplesPerStep();
    // Rounds up, so a partly filled last step counts. With a step of 32000, 480000 samples give 15
    // and 480001 give 16; an empty recording gives 0, raised to 1. The number serves as the
    // expected total in progress reports.
    auto const expected = std::max<std::int64_t>(1, (total + step - 1) / step);

    auto stages = co_await OfflineDiarizationStages::run(
        source, *held, config_, *executor_, std::move(progress), expected, *clock_);
    auto const& embeddings = stages.embeddings;
    logger_.debug("Segmentation completed in " + pipelineSeconds(stages.segmentationSeconds) + "s (async)");
    logger_.debug("Embedding extraction produced " + std::to_string(embeddings.size()) + " vectors in "
        + pipelineSeconds(stages.embeddingSeconds) + "s (async)");

    PLDATransform const clusteringTransform(held->pldaRhoModel, held->pldaPsi);
    if (embeddings.empty()) {
        throw OfflineDiarizationError::noSpeechDetected();
    }
    // vectors and features run parallel to embeddings: the same index means the same embedding in
    // all three.
    std::vector<std::vector<double>> vectors;
    std::vector<std::vector<double>> features;
    vectors.reserve(embeddings.size());
    features.reserve(embeddings.size());
    for (auto const& embedding : embeddings) {
        vectors.emplace_back(embedding.embedding256.begin(), embedding.embedding256.end());
        features.push_back(embedding.rho128);
    }
    auto const clusteringStart = clock_->uptime();
    // Non-finite embeddings are left out of the clustering input, which renumbers the rest: if 0
    // and 2 of three are usable, embedding 2 sits at position 1 of the usable lists. The warm
    // start refers to these positions, not to those in embeddings.
    auto const usable = Assignments::finiteEmbeddingIndices(embeddings);
    std::vector<std::vector<double>> usableVectors;
    std::vector<std::vector<double>> usableFeatures;
    for (auto const index : usable) {
        usableVectors.push_back(vectors[static_cast<std::size_t>(index)]);
        usableFeatures.push_back(features[static_cast<std::size_t>(index)]);
    }
    logger_.debug("Clustering will use " + std::to_string(usable.size()) + "/" + std::to_string(embeddings.size())
        + " embeddings (NaN filtered)");

    lumora::Signposter const signposter("com.velquor.diarization", std::string(lumora::Signposter::pointsOfInterest));
    // With fewer than two usable vectors there is nothing to merge, so the warm start is a single
    // entry for cluster 0.
    std::vector<std::int64_t> warmStart = { 0 };
    if (usableVectors.size() >= 2) {
        warmStart
            = AHCClustering(AppLogger("OfflineAHC"), signposter).cluster(usableVectors, config_.clustering.threshold);
    }
    // Left empty when no speaker count is configured. Otherwise the counts are resolved against
    // the number of usable vectors, not of all embeddings.
    std::optional<SpeakerCountConstraints> constraints;
    auto const& counts = config_.clustering;
    if (counts.minSpeakers || counts.maxSpeakers || counts.numSpeakers) {
        constraints = SpeakerCountConstraints::resolve(static_cast<std::int64_t>(usableVectors.size()),
            counts.numSpeakers, counts.minSpeakers, counts.maxSpeakers);
    }
    VBxClustering const vbx(config_, clusteringTransform, AppLogger(VBxClustering::loggerCategory), signposter);
    auto const vbxOutput = vbx.cluster(usableFeatures, usableVectors, warmStart, constraints);
    auto const centroids = Assignments::resolveCentroids(usableVectors, vbxOutput, warmStart);
    // Takes all vectors, not just the usable ones, so that the assignments line up with embeddings
    // again for the chunk table and the export below.
    auto const assignments = Assignments::assignToNearestCentroids(vectors, centroids);
    auto const table = Assignments::buildChunkAssignments(
        stages.segmentation, embeddings, assignments, static_cast<std::int64_t>(centroids.size()));
    auto const clusteringSeconds = Seconds(clock_->uptime() - clusteringStart).count();
    // An ordered map, so the log lists clusters by number: the assignments 0, 1, 0 print as "0: 2,
    // 1: 1".
    std::map<std::int64_t, std::int64_t> histogram;
    for (auto const cluster : assignments) {
        ++histogram[cluster];
    }
    std::string printed;
    for (auto const& [cluster, count] : histogram) {
        printed += (printed.empty() ? "" : ", ") + std::to_string(cluster) + ": " + std::to_string(count);
    }
    logger_.debug("Clustering completed in " + pipelineSeconds(clusteringSeconds) + "s with "
        + std::to_string(centroids.size()) + " centroids (assignment histogram: {" + printed + "})");

    // Stays empty when re-embedding is disabled and is passed to the reconstruction either way.
    OfflineReconstruction::Reembed reembed;
    std::optional<OfflineEmbeddingExtractor> reembedder;
    if (config_.zeroVoteReembed.enabled) {
        reembedder.emplace(
            OfflineEmbeddingExtractor::create(held->fbankModel, held->embeddingModel, clusteringTransform, config_));
        // Captures the extractor and the source by reference, which holds because it is used only
        // while this frame is alive. An error while embedding one span becomes an empty result, so
        // it does not end the whole run.
        reembed = [&reembedder, &source](double startSeconds, double endSeconds) -> std::optional<std::vector<float>> {
            try {
                return reembedder->embedSpan(source, startSeconds, endSeconds);
            } catch (...) {
                return std::nullopt;
            }
        };
    }
    OfflineReconstruction const reconstruction { config_, AppLogger("OfflineReconstruction") };
    DiarizationResult result;
    result.segments = reconstruction.reconstruct(stages.segmentation, table, centroids, reembed);
    // Derived from the finished segments, so it has to follow the reconstruction.
    auto const database = OfflineReconstruction::speakerDatabase(result.segments);
    result.speakerDatabase.emplace(database.begin(), database.end());
    if (auto const& path = config_.export_.embeddingsPath) {
        OfflineChunkEmbeddingExport::exportEmbeddings(embeddings, assignments, *path, logger_);
    }
    if (config_.exposeChunkEmbeddings) {
        result.chunkEmbeddings
            = OfflineChunkEmbeddingExport::buildPublicChunkEmbeddings(embeddings, assignments, logger_);
    }
    auto const elapsed = Seconds(clock_->uptime() - start).count();
    // What remains of the elapsed time after the measured stages. Segmentation and embedding
    // overlap, so their sum can exceed the elapsed time: 10 seconds elapsed with 6, 7 and 1
    // measured gives -4, which is reported as 0.
    auto post = elapsed - stages.segmentationSeconds - stages.embeddingSeconds - clusteringSeconds;
    post = std::isnan(post) ? 0.0 : std::max(0.0, post);
    result.timings = PipelineTimings(held->compilationDuration, audioLoadingSeconds, stages.segmentationSeconds,
        stages.embeddingSeconds, clusteringSeconds, post);
    co_return result;
}

} // namespace velquor
