#include "engine/diarization/offline/OfflineDiarizerManager.hpp"

#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "engine/diarization/offline/OfflineEmbeddingExtractor.hpp"
#include "engine/diarization/offline/OfflineSegmentationProcessor.hpp"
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
#include <thread>
#include <utility>

namespace velquor {

namespace fs = std::filesystem;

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
    return models_;
}

void OfflineDiarizerManager::initialize(OfflineDiarizerModels models) { adopt(std::move(models)); }

void OfflineDiarizerManager::adopt(OfflineDiarizerModels models)
{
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
    auto const root = fs::path(directory ? fs::absolute(*directory) : OfflineDiarizerModels::defaultModelsDirectory())
                          .lexically_normal();
    if (forceRedownload) {
        try {
            purgeCachedDiarizerRepository(root);
        } catch (...) {
            logger_.warning(
                "Failed to purge diarizer cache during forced reload: " + describeError(std::current_exception()));
        }
    }

    std::exception_ptr firstError;
    try {
        auto loaded = co_await OfflineDiarizerModels::load(root, configuration, {}, hub_, *clock_);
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
    std::rethrow_exception(secondError);
}

void OfflineDiarizerManager::purgeCachedDiarizerRepository(fs::path const& root)
{
    auto const target = root / folderName(Repo::diarizer);
    if (lumora::files::fileExists(target)) {
        fs::remove_all(target);
    }
}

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
    segmentation.logProbs = { { { 0.0f } } };
    segmentation.speakerWeights = { { { 1.0f } } };
    segmentation.numChunks = 1;
    segmentation.numFrames = 1;
    segmentation.numSpeakers = 1;
    segmentation.chunkOffsets = { 0.0 };
    segmentation.frameDuration = std::max(config_.segmentation.windowDurationSeconds, 0.001);
    co_await extractor.extractEmbeddings(
        std::vector<float>(static_cast<std::size_t>(count), 0.0f), segmentation, *executor_);
}

} // namespace velquor
