/*
 * Puts the synthesiser's model files, buckets and lexicon on disk, going to the network only when
 * a path is absent. Each entry point builds the folder it needs, tests it for the required names,
 * downloads what is lacking and turns a failed download into StyleTTS2Error::downloadFailed. The
 * folder returned by ensureDefaultModels is the one laid out for ensureBucket, which takes it as
 * an argument instead of working it out. The lexicon goes under the default root, and the
 * grapheme-to-phoneme models share its folder when no other directory is given.
 */
#include "engine/tts/styletts2/StyleTTS2ResourceDownloader.hpp"

#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/ModelNames+Synthesis.hpp"
#include "engine/foundation/ModelNames.hpp"
#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/foundation/download/AssetDownloader.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "engine/tts/styletts2/StyleTTS2Error.hpp"
#include "engine/tts/text/TtsCacheDirectory.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

namespace velquor {

namespace fs = std::filesystem;

namespace {

AppLogger const& downloaderLogger()
{
    static AppLogger const logger(AppLogger::defaultSubsystem(), "StyleTTS2ResourceDownloader");
    return logger;
}

bool pathExists(fs::path const& at)
{
    // The error_code overload keeps a failed query from throwing. The link itself is examined, not
    // its target, so a link whose target is gone still counts as present.
    std::error_code ignored;
    return fs::exists(fs::symlink_status(at, ignored));
}

// Tested one by one, stopping at the first missing name.
bool allPresent(fs::path const& folder, ModelSet const& names)
{
    return std::all_of(names.begin(), names.end(), [&](auto const& name) { return pathExists(folder / name); });
}

constexpr char lexiconFile[] = "us_lexicon_cache.json";

} // namespace

fs::path StyleTTS2ResourceDownloader::defaultModelsRoot()
{
    auto const folder = TtsCacheDirectory::ensure() / "Models";
    if (!pathExists(folder)) {
        // This overload throws, so a folder that cannot be created surfaces as
        // std::filesystem::filesystem_error.
        fs::create_directories(folder);
    }
    return folder;
}

lumora::Task<fs::path> StyleTTS2ResourceDownloader::ensureDefaultModels(
    std::optional<fs::path> directory, DownloadProgressHandler progressHandler)
{
    // The default root is worked out, and created, only when the caller passes no directory.
    auto const root = directory ? *directory : defaultModelsRoot();
    auto const repo = root / folderName(Repo::styletts2);
    auto const& logger = downloaderLogger();
    if (allPresent(repo, ModelNames::StyleTTS2::requiredModels())) {
        logger.info("StyleTTS2 default models found in cache at " + repo.string());
        co_return repo;
    }
    logger.info("Downloading StyleTTS2 LibriTTS models (iteration_3) from HuggingFace\u2026");
    std::exception_ptr failure;
    try {
        // The hub receives `root`, not `repo`: the presence test above and the returned path both
        // rely on it writing into root / folderName(Repo::styletts2).
        co_await ModelHub::download(Repo::styletts2, root, std::nullopt, {}, std::move(progressHandler));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        throw StyleTTS2Error::downloadFailed(describeError(failure));
    }
    co_return repo;
}

lumora::Task<void> StyleTTS2ResourceDownloader::ensureBucket(int t, fs::path repoFolder)
{
    auto const files = ModelNames::StyleTTS2::bucketModels(t);
    // An empty list is how an unsupported size shows itself, so this must come before the presence
    // test, which would otherwise take "nothing missing" for success.
    if (files.empty()) {
        throw StyleTTS2Error::noBucketAvailable(t);
    }
    std::vector<std::string> missing;
    for (auto const& name : files) {
        if (!pathExists(repoFolder / name)) {
            missing.push_back(name);
        }
    }
    if (missing.empty()) {
        co_return;
    }
    downloaderLogger().info(
        "Fetching StyleTTS2 bucket T=" + std::to_string(t) + " (" + std::to_string(missing.size()) + " bundles)");
    // Bundles are fetched one after another and the first failure ends the loop. Those already
    // fetched are left in place, so a later call asks only for the rest.
    for (auto const& bundle : missing) {
        std::exception_ptr failure;
        try {
            co_await ModelHub::downloadSubdirectory(Repo::styletts2, bundle, repoFolder);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            throw StyleTTS2Error::downloadFailed(
                "bucket T=" + std::to_string(t) + " bundle " + bundle + " \u2014 " + describeError(failure));
        }
    }
}

lumora::Task<fs::path> StyleTTS2ResourceDownloader::ensureLexiconCache()
{
    auto const kokoro = defaultModelsRoot() / folderName(Repo::kokoro);
    // The folder must exist before the file is written into it; the call does nothing when it is
    // already there.
    fs::create_directories(kokoro);
    auto const file = kokoro / lexiconFile;
    if (pathExists(file)) {
        co_return kokoro;
    }
    std::string remote;
    // Working out the remote address can fail before any transfer starts, and is reported with the
    // same file name prefix as a failed transfer.
    try {
        remote = ModelRegistry::resolveModel(remotePath(Repo::kokoro), lexiconFile);
    } catch (std::exception const& error) {
        throw StyleTTS2Error::downloadFailed(std::string(lexiconFile) + ": " + error.what());
    }
    std::exception_ptr failure;
    try {
        AssetDownloader::Descriptor descriptor { lexiconFile, remote, file, true,
            AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter()) };
        co_await AssetDownloader::ensure(std::move(descriptor), ModelHub::session(), downloaderLogger());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        throw StyleTTS2Error::downloadFailed(std::string(lexiconFile) + ": " + describeError(failure));
    }
    co_return kokoro;
}

lumora::Task<void> StyleTTS2ResourceDownloader::ensureG2PAssets(
    std::optional<fs::path> directory, DownloadProgressHandler progressHandler)
{
    auto const root = directory ? *directory : defaultModelsRoot();
    auto const kokoro = root / folderName(Repo::kokoro);
    if (allPresent(kokoro, ModelNames::G2P::requiredModels())) {
        co_return;
    }
    downloaderLogger().info("Downloading kokoro G2P CoreML assets (g2p-only variant) from HuggingFace\u2026");
    std::exception_ptr failure;
    try {
        // The variant name restricts the request to the grapheme-to-phoneme part of the
        // repository, whereas ensureDefaultModels passes no variant.
        co_await ModelHub::download(Repo::kokoro, root, std::string("g2p-only"), {}, std::move(progressHandler));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        throw StyleTTS2Error::downloadFailed("kokoro G2P assets: " + describeError(failure));
    }
}

} // namespace velquor
