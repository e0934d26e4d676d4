/*
 * Obtains the segmentation and embedding models and records the seconds spent on them.
 * downloadIfNeeded and the load taking a folder both go through download, which asks the hub for
 * the required names and picks the two models out of the returned map. The load taking two paths
 * bypasses the hub and reads each compiled model directly. An absent folder or configuration is
 * replaced by the defaults defined here.
 */
#include "engine/diarization/DiarizerModels.hpp"

#include "engine/diarization/DiarizerError.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/ModelNames+Diarization.hpp"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace velquor {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelConfiguration;

namespace {

double secondsSince(lumora::Clock const& clock, std::chrono::nanoseconds start)
{
    return std::chrono::duration<double>(clock.uptime() - start).count();
}

} // namespace

ModelSet const& DiarizerModels::requiredModelNames() { return ModelNames::Diarizer::requiredModels(); }

fs::path DiarizerModels::defaultModelsDirectory()
{
    return MLModelConfigurationUtils::defaultModelsDirectory(Repo::diarizer);
}

MLModelConfiguration DiarizerModels::defaultConfiguration()
{
    bool const onCI = std::getenv("CI") != nullptr;
    return MLModelConfigurationUtils::defaultConfiguration(
        onCI ? MLComputeUnits::cpuAndNeuralEngine : MLComputeUnits::all);
}

// This is a coroutine: its by-value arguments live in its frame, but clock is a reference read
// again after the co_await, so the clock must outlive the task.
lumora::Task<DiarizerModels> DiarizerModels::download(std::optional<fs::path> to,
    std::optional<MLModelConfiguration> configuration, DownloadProgressHandler progressHandler, BundleHub hub,
    lumora::Clock const& clock)
{
    AppLogger const logger("DiarizerModels");
    logger.info("Checking for diarizer models...");
    auto const start = clock.uptime();
    auto const folder = to ? *to : defaultModelsDirectory();
    auto const units = (configuration ? *configuration : defaultConfiguration()).computeUnits;
    auto const& required = requiredModelNames();
    std::vector<std::string> names(required.begin(), required.end());
    // The hub is given the parent folder: for a folder of models/custom it receives models.
    auto models = co_await hub.loadModels(
        Repo::diarizer, std::move(names), folder.parent_path(), units, std::nullopt, std::move(progressHandler));

    auto const segmentation = models.find(std::string(ModelNames::Diarizer::segmentationFile));
    auto const embedding = models.find(std::string(ModelNames::Diarizer::embeddingFile));
    // Both lookups are tested before either iterator is dereferenced, since end() refers to no
    // model.
    if (segmentation == models.end() || embedding == models.end()) {
        throw DiarizerError::modelDownloadFailed();
    }
    co_return DiarizerModels { segmentation->second, embedding->second, secondsSince(clock, start) };
}

lumora::Task<DiarizerModels> DiarizerModels::downloadIfNeeded(std::optional<fs::path> to,
    std::optional<MLModelConfiguration> configuration, DownloadProgressHandler progressHandler, BundleHub hub,
    lumora::Clock const& clock)
{
    // Not a coroutine itself: it moves its arguments into download and returns that task, so the
    // clock must outlive it here too.
    return download(std::move(to), std::move(configuration), std::move(progressHandler), std::move(hub), clock);
}

lumora::Task<DiarizerModels> DiarizerModels::load(std::optional<fs::path> from,
    std::optional<MLModelConfiguration> configuration, DownloadProgressHandler progressHandler, BundleHub hub,
    lumora::Clock const& clock)
{
    return download(std::optional<fs::path>(from ? *from : defaultModelsDirectory()), std::move(configuration),
        std::move(progressHandler), std::move(hub), clock);
}

DiarizerModels DiarizerModels::load(fs::path const& localSegmentationModel, fs::path const& localEmbeddingModel,
    std::optional<MLModelConfiguration> configuration, lumora::Clock const& clock)
{
    AppLogger("DiarizerModels").info("Loading predownloaded models");
    auto const chosen = configuration ? *configuration : defaultConfiguration();
    // Started after the configuration is settled, so the duration covers just the two loads, made
    // one after the other. If either throws, no partial pair is returned.
    auto const start = clock.uptime();
    auto segmentation = MLModel::load(localSegmentationModel, chosen);
    auto embedding = MLModel::load(localEmbeddingModel, chosen);
    return { std::move(segmentation), std::move(embedding), secondsSince(clock, start) };
}

} // namespace velquor
