// Download, presence and loading of Parakeet bundles through the model hub, one file per request.
#include "engine/asr/AsrModels.hpp"

#include "engine/asr/AsrModelsError.hpp"
#include "engine/asr/detail/BundlePaths.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"
#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "platform/files/Files.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelConfiguration;

using detail::bundleLogger;

// One file of a hub request and the units it is loaded with.
struct BundleFile {
    std::string fileName;
    MLComputeUnits computeUnits;
};

// Only v3 requests carry a variant. Download and load both take it from here, so they ask the hub
// for the same precision.
std::optional<std::string> variantOf(AsrModelVersion version, ParakeetEncoderPrecision precision)
{
    if (version == AsrModelVersion::v3) {
        return std::string(rawValue(precision));
    }
    return std::nullopt;
}

std::string preprocessorFile() { return std::string(ModelNames::ASR::preprocessorFile); }

// The precision matters for v3 alone; other versions use one fixed encoder name and ignore it.
std::string encoderFile(AsrModelVersion version, ParakeetEncoderPrecision precision)
{
    if (version == AsrModelVersion::v3) {
        return std::string(encoderFileName(precision));
    }
    return std::string(ModelNames::ASR::encoderFile);
}

std::string decoderFile(AsrModelVersion version)
{
    return std::string(
        version == AsrModelVersion::tdtJa ? ModelNames::TDTJa::decoderFile : ModelNames::ASR::decoderFile);
}

// v2 and tdtCtc110m leave the switch and share the general joint file.
std::string jointFile(AsrModelVersion version)
{
    switch (version) {
    case AsrModelVersion::v3:
        return std::string(ModelNames::ASR::jointV3File);
    case AsrModelVersion::tdtJa:
        return std::string(ModelNames::TDTJa::jointFile);
    case AsrModelVersion::v2:
    case AsrModelVersion::tdtCtc110m:
        break;
    }
    return std::string(ModelNames::ASR::jointFile);
}

// Every file in the order it is fetched: a split front end's preprocessor on the CPU alone, everything else on the
// CPU and Neural Engine.
std::vector<BundleFile> filesToDownload(AsrModelVersion version, ParakeetEncoderPrecision precision)
{
    constexpr auto neural = MLComputeUnits::cpuAndNeuralEngine;
    // A fused bundle needs three files and no encoder, and its preprocessor may use the Neural
    // Engine because it also does the encoder's work.
    if (hasFusedEncoder(version)) {
        return { { preprocessorFile(), neural }, { decoderFile(version), neural }, { jointFile(version), neural } };
    }
    return { { preprocessorFile(), MLComputeUnits::cpuOnly }, { encoderFile(version, precision), neural },
        { decoderFile(version), neural }, { jointFile(version), neural } };
}

// Requests a single file and turns a missing entry in the answer into null, so each caller decides
// whether that is fatal. The hub is held by reference across the suspension and must outlive the
// task; callers await it at once.
lumora::Task<std::shared_ptr<MLModel>> loadOne(BundleHub const& hub, Repo repo, std::string fileName, fs::path root,
    MLComputeUnits units, std::optional<std::string> variant, DownloadProgressHandler progress)
{
    // Copied, not moved, because the name is needed again to look up the model.
    std::vector<std::string> names { fileName };
    auto models = co_await hub.loadModels(repo, std::move(names), std::move(root), units, std::move(variant), progress);
    auto const found = models.find(fileName);
    co_return found == models.end() ? nullptr : found->second;
}

// Fetches the vocabulary on its own when the model requests did not bring it along.
lumora::Task<void> ensureVocabulary(BundleHub const& hub, fs::path folder, AsrModelVersion version)
{
    auto const repo = sourceRepository(version);
    auto const fileName = std::string(vocabularyFileName(version));
    auto const path = detail::repositoryFolder(folder, repo) / fileName;
    // Whatever lies at this path counts as the vocabulary; its content is not examined here.
    if (detail::somethingAt(path)) {
        co_return;
    }
    bundleLogger().info("Vocabulary " + fileName + " missing after model download; fetching directly");
    auto const address = ModelRegistry::resolveModel(remotePath(repo), fileName);
    auto const bytes = co_await hub.fetchFile(address, fileName, 4, 1.0);
    fs::create_directories(path.parent_path());
    // Written atomically, since a half-written file left by an interruption would pass the
    // presence check above on the next run.
    lumora::files::atomicWrite(path, std::string_view(bytes), lumora::files::FileProtection::none);
    bundleLogger().info("Downloaded vocabulary " + fileName + " (" + std::to_string(bytes.size() / 1024) + " KB)");
}

// Never fails: without a head the bundle is complete all the same.
lumora::Task<std::shared_ptr<MLModel>> loadCtcHead(
    BundleHub const& hub, fs::path root, MLComputeUnits units, DownloadProgressHandler progress)
{
    auto const fileName = std::string(ModelNames::ASR::ctcHeadFile);
    // The local copy is looked for beside the tdtCtc110m models, whereas the download below uses
    // the separate parakeetCtc110m repository.
    auto const local = root / folderName(Repo::parakeetTdtCtc110m) / fileName;
    if (detail::somethingAt(local)) {
        try {
            auto head = MLModel::load(local, MLModelConfigurationUtils::defaultConfiguration(units));
            bundleLogger().info("[Beta] Loaded CTC head model from local directory");
            co_return head;
        } catch (...) {
            // A local head that cannot be loaded is only logged; control then falls through to the
            // hub request.
            bundleLogger().warning("CTC head model found but failed to load: " + local.string());
        }
    }
    std::exception_ptr failure;
    std::shared_ptr<MLModel> head;
    try {
        head = co_await loadOne(hub, Repo::parakeetCtc110m, fileName, root, units, std::nullopt, progress);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        bundleLogger().warning("CTC head model not available: " + describeError(failure));
        co_return nullptr;
    }
    // A null head without a failure means the hub's answer had no such entry; null is then
    // returned without a log line.
    if (head) {
        bundleLogger().info("[Beta] Loaded CTC head model from HF repo");
    }
    co_return head;
}

// Expects a path already in lower case, as the markers are. The whole path is searched, so the
// name of a parent folder can decide the version too.
std::optional<AsrModelVersion> versionMarkedIn(std::string const& lowerPath)
{
    auto const withoutCoreml = [](std::string_view repoName) {
        std::string text(repoName);
        // Searches again from the start after each removal until none is left; 7 is the length of
        // "-coreml". A name such as "Some-Model-coreml" becomes "some-model", so folders named
        // with or without the suffix match.
        for (auto at = text.find("-coreml"); at != std::string::npos; at = text.find("-coreml")) {
            text.erase(at, 7);
        }
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    std::pair<AsrModelVersion, std::string> const markers[] = {
        { AsrModelVersion::tdtCtc110m, withoutCoreml(name(Repo::parakeetTdtCtc110m)) },
        { AsrModelVersion::v2, withoutCoreml(name(Repo::parakeetV2)) },
        { AsrModelVersion::v3, withoutCoreml(name(Repo::parakeetV3)) },
        { AsrModelVersion::tdtJa, "parakeet-ja" },
    };
    // The first match in table order wins: a path that contains both the tdtCtc110m and the v3
    // marker counts as tdtCtc110m.
    for (auto const& [version, marker] : markers) {
        if (lowerPath.find(marker) != std::string::npos) {
            return version;
        }
    }
    return std::nullopt;
}

} // namespace

std::string computeUnitsName(MLComputeUnits units)
{
    switch (units) {
    case MLComputeUnits::cpuOnly:
        return "cpuOnly";
    case MLComputeUnits::cpuAndGPU:
        return "cpuAndGPU";
    case MLComputeUnits::all:
        return "all";
    case MLComputeUnits::cpuAndNeuralEngine:
        return "cpuAndNeuralEngine";
    }
    // Covers numeric values that match no enumerator, so logging them still gives a usable text.
    return "unknown(" + std::to_string(static_cast<int>(units)) + ")";
}

bool AsrModels::modelsExist(fs::path const& folder)
{
    auto path = folder.string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // non-ASCII path bytes can be.
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
    // A path without a marker is checked as v3, and always against the int8 file list.
    auto const version = versionMarkedIn(path).value_or(AsrModelVersion::v3);
    return modelsExist(folder, version, ParakeetEncoderPrecision::int8);
}

lumora::Task<fs::path> AsrModels::download(std::optional<fs::path> folder, bool force, AsrModelVersion version,
    ParakeetEncoderPrecision encoderPrecision, DownloadProgressHandler progressHandler, BundleHub hub)
{
    auto const target = folder ? *folder : defaultCacheDirectory(version);
    bundleLogger().info("Downloading ASR models to: " + target.string());
    // The hub works from the directory that holds the repository folders, while the caller's own
    // path is what gets returned.
    auto const root = detail::modelsRoot(target);
    if (force) {
        // The files live under the repository's folder name, which need not be the name the caller gave.
        auto const repository = detail::repositoryFolder(target, sourceRepository(version));
        // symlink_status does not follow links, so a link whose target is gone still counts as
        // existing. remove_all then deletes the link itself, not what it points to.
        if (fs::exists(fs::symlink_status(repository))) {
            fs::remove_all(repository);
        }
    } else if (modelsExist(target, version, encoderPrecision)) {
        bundleLogger().info("ASR models already present at: " + target.string());
        co_return target;
    }
    auto const variant = variantOf(version, encoderPrecision);
    // Requests run one after another, and the models they return are dropped, since only the files
    // on disk matter here. An exception ends the loop before the vocabulary is fetched and leaves
    // the files already stored.
    for (auto const& file : filesToDownload(version, encoderPrecision)) {
        std::vector<std::string> names { file.fileName };
        co_await hub.loadModels(
            sourceRepository(version), std::move(names), root, file.computeUnits, variant, progressHandler);
    }
    co_await ensureVocabulary(hub, target, version);
    bundleLogger().info("Successfully downloaded ASR models");
    co_return target;
}

// Loads front end, decoder, joint, optional CTC head and vocabulary in that order, and throws at
// the first required part that is missing. Errors thrown by the hub for required models pass to
// the caller unchanged.
lumora::Task<AsrModels> AsrModels::load(fs::path folder, std::optional<MLModelConfiguration> configuration,
    AsrModelVersion version, ParakeetEncoderPrecision encoderPrecision,
    std::optional<MLComputeUnits> encoderComputeUnits, DownloadProgressHandler progressHandler, BundleHub hub)
{
    bundleLogger().info("Loading ASR models from: " + folder.string());
    auto const config = configuration.value_or(defaultConfiguration());
    auto const units = config.computeUnits;
    auto const root = detail::modelsRoot(folder);
    auto const repo = sourceRepository(version);
    auto const variant = variantOf(version, encoderPrecision);
    bool const fused = hasFusedEncoder(version);

    // A split front end's preprocessor stays on the CPU whatever the configuration asks for; a
    // fused one follows the configured units.
    std::vector<BundleFile> frontEnd { { preprocessorFile(), fused ? units : MLComputeUnits::cpuOnly } };
    if (!fused) {
        // The encoder's own setting wins over the general one. With cpuOnly configured and
        // cpuAndNeuralEngine given for the encoder, only the encoder uses the Neural Engine. A
        // fused bundle ignores the setting.
        frontEnd.push_back({ encoderFile(version, encoderPrecision), encoderComputeUnits.value_or(units) });
    }
    std::vector<std::shared_ptr<MLModel>> kept;
    for (auto const& file : frontEnd) {
        auto model = co_await loadOne(hub, repo, file.fileName, root, file.computeUnits, variant, progressHandler);
        if (model) {
            bundleLogger().info(
                "Loaded " + file.fileName + " with compute units: " + computeUnitsName(file.computeUnits));
        }
        // Null is stored as well, so that index 0 stays the preprocessor and index 1 the encoder
        // for the checks below.
        kept.push_back(std::move(model));
    }
    if (!kept[0]) {
        throw AsrModelsError::loadingFailed("Failed to load preprocessor model");
    }
    // The test for a fused front end must come first: a fused bundle has no second element to
    // read.
    if (!fused && !kept[1]) {
        throw AsrModelsError::loadingFailed("Failed to load encoder model (required for split frontend)");
    }

    auto decoder = co_await loadOne(hub, repo, decoderFile(version), root, units, variant, progressHandler);
    if (!decoder) {
        throw AsrModelsError::loadingFailed("Failed to load decoder model");
    }
    auto const joint = jointFile(version);
    auto jointModel = co_await loadOne(hub, repo, joint, root, units, variant, progressHandler);
    if (!jointModel) {
        auto const suffix = version == AsrModelVersion::v3
            ? " (required for v3; delete the models directory to force a fresh download)"
            : "";
        throw AsrModelsError::loadingFailed("Failed to load joint model " + joint + suffix);
    }
    bundleLogger().info("Loaded " + joint);

    std::shared_ptr<MLModel> ctcHead;
    // A head that cannot be obtained leaves this null without failing the load.
    if (version == AsrModelVersion::tdtCtc110m) {
        ctcHead = co_await loadCtcHead(hub, root, units, progressHandler);
    }
    // Read from the caller's folder, not from the root given to the hub.
    auto vocabulary = loadVocabulary(folder, version);
    bundleLogger().info("Successfully loaded all ASR models with optimized compute units");
    // The bundle lists the encoder before the preprocessor, the reverse of their order in `kept`.
    // A null encoder marks the fused front end.
    co_return AsrModels { fused ? nullptr : kept[1], kept[0], std::move(decoder), std::move(jointModel),
        std::move(ctcHead), config, std::move(vocabulary), version };
}

// Fixed to int8, the same precision the short form of modelsExist checks; another precision has to
// go through load.
lumora::Task<AsrModels> AsrModels::loadFromCache(std::optional<MLModelConfiguration> configuration,
    AsrModelVersion version, std::optional<MLComputeUnits> encoderComputeUnits, DownloadProgressHandler progressHandler)
{
    co_return co_await load(defaultCacheDirectory(version), configuration, version, ParakeetEncoderPrecision::int8,
        encoderComputeUnits, std::move(progressHandler));
}

// Performs one load of v3 at int8 and lets any failure pass to the caller.
lumora::Task<AsrModels> AsrModels::loadWithAutoRecovery(std::optional<fs::path> folder,
    std::optional<MLModelConfiguration> configuration, std::optional<MLComputeUnits> encoderComputeUnits,
    DownloadProgressHandler progressHandler)
{
    auto const from = folder ? *folder : MLModelConfigurationUtils::defaultModelsDirectory(Repo::parakeetV3);
    co_return co_await load(from, configuration, AsrModelVersion::v3, ParakeetEncoderPrecision::int8,
        encoderComputeUnits, std::move(progressHandler));
}

lumora::Task<AsrModels> AsrModels::downloadAndLoad(std::optional<fs::path> folder,
    std::optional<MLModelConfiguration> configuration, AsrModelVersion version,
    ParakeetEncoderPrecision encoderPrecision, std::optional<MLComputeUnits> encoderComputeUnits,
    DownloadProgressHandler progressHandler)
{
    // Force is off, so files already present are reused. The handler is copied here because the
    // load below still needs it.
    auto const downloaded = co_await download(std::move(folder), false, version, encoderPrecision, progressHandler);
    // Loads from the path that download returned, which is the default cache directory when the
    // caller gave no folder, with the same version and precision so that the file names agree.
    co_return co_await load(
        downloaded, configuration, version, encoderPrecision, encoderComputeUnits, std::move(progressHandler));
}

lumora::Task<bool> AsrModels::isModelValid(AsrModelVersion, ParakeetEncoderPrecision) { co_return true; }

} // namespace velquor
