/*
 * Finds the Supertonic-3 assets on disk and fetches missing ones through ModelHub. ensureModels
 * and downloadVoiceStyle work alike: they settle the repository folder, return early when the
 * files are there, and otherwise download, turning an error of the download into downloadFailed.
 * loadVoiceStyle builds on downloadVoiceStyle and reads the file it returns.
 */
#include "engine/tts/supertonic3/Supertonic3ResourceDownloader.hpp"

#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/ModelNames+Synthesis.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "engine/tts/text/TtsCacheDirectory.hpp"
#include "platform/files/Files.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <system_error>

namespace velquor::Supertonic3ResourceDownloader {
namespace {

namespace fs = std::filesystem;

AppLogger const& downloaderLogger()
{
    static AppLogger const shared("Supertonic3ResourceDownloader");
    return shared;
}

bool assetPresent(fs::path const& at)
{
    std::error_code error;
    // Looks at the entry itself without following a link, so a link whose target is gone still
    // counts as present. The store's modelPathExists follows links and would call the same path
    // missing.
    return fs::exists(fs::symlink_status(at, error));
}

fs::path supertonicRepositoryFolder(std::optional<fs::path> const& directory)
{
    auto const base = directory ? *directory : defaultBaseDirectory();
    return base / folderName(Repo::supertonic3);
}

std::string failureDescription(std::exception_ptr const& failure)
{
    // An exception_ptr gives no access to its message, so the exception is thrown again here just
    // to read it.
    try {
        std::rethrow_exception(failure);
    } catch (std::exception const& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

fs::path defaultBaseDirectory()
{
    auto const folder = TtsCacheDirectory::ensure() / "Models";
    // A link standing in this place counts as present, so no folder is created over it.
    if (!assetPresent(folder)) {
        fs::create_directories(folder);
    }
    return folder;
}

// The arguments are taken by value so that they live in the coroutine's frame while the download
// is suspended.
lumora::Task<fs::path> ensureModels(
    std::optional<fs::path> directory, std::optional<std::string> veVariant, DownloadProgressHandler progressHandler)
{
    auto const base = directory ? *directory : defaultBaseDirectory();
    auto const repository = base / folderName(Repo::supertonic3);
    auto const required = ModelNames::Supertonic3::requiredFiles(veVariant);
    // Only presence counts, not content. One missing name is enough to start the download for the
    // variant.
    if (std::all_of(
            required.begin(), required.end(), [&](auto const& name) { return assetPresent(repository / name); })) {
        downloaderLogger().info("Supertonic-3 assets found in cache at " + repository.string());
        co_return repository;
    }
    downloaderLogger().info("Downloading Supertonic-3 CoreML assets from HuggingFace…");
    std::exception_ptr failure;
    // Creating the folder is inside the block too, so its failure also becomes downloadFailed; an
    // error from defaultBaseDirectory above passes unchanged.
    try {
        // The hub marks a folder model beside it before fetching, and the variants' folder must exist for that.
        ModelHub::ensureDirectory(repository / ModelNames::Supertonic3::variantsSubdir, base);
        auto download = ModelHub::download(Repo::supertonic3, base, veVariant, {}, std::move(progressHandler));
        co_await std::move(download);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        throw Supertonic3Error::downloadFailed(failureDescription(failure));
    }
    co_return repository;
}

lumora::Task<fs::path> downloadVoiceStyle(
    Supertonic3Voice voice, std::optional<fs::path> directory, DownloadProgressHandler progressHandler)
{
    auto const repository = supertonicRepositoryFolder(directory);
    auto const raw = std::string(rawValue(voice));
    // Relative to the repository. The same text gives the place on disk and the name the skip
    // filter compares, so both must keep one form.
    auto const relative = fileName(voice);
    auto const file = repository / relative;
    if (assetPresent(file)) {
        downloaderLogger().info("Supertonic-3 voice " + raw + " found in cache");
        co_return file;
    }
    downloaderLogger().info("Downloading Supertonic-3 voice " + raw + " from HuggingFace…");
    std::exception_ptr failure;
    try {
        // Folders on the way to the file are kept so that the listing reaches it.
        std::function<bool(std::string const&)> skip
            = [relative](std::string const& path) { return path != relative && path != "voice_styles"; };
        // The filter skips every path but the folder and this one file, so the other voices are
        // not fetched. It holds its own copy of `relative`.
        auto download = ModelHub::downloadSubdirectory(
            Repo::supertonic3, "voice_styles", repository, std::move(progressHandler), std::move(skip));
        co_await std::move(download);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        throw Supertonic3Error::downloadFailed("voice " + raw + ": " + failureDescription(failure));
    }
    // A download can end without an error and still bring nothing, for example when the listing
    // does not contain this file and the filter skipped the rest.
    if (!assetPresent(file)) {
        throw Supertonic3Error::downloadFailed("voice " + raw + " missing after download");
    }
    co_return file;
}

lumora::Task<Supertonic3VoiceStyle> loadVoiceStyle(
    Supertonic3Voice voice, std::optional<fs::path> directory, DownloadProgressHandler progressHandler)
{
    auto download = downloadVoiceStyle(voice, std::move(directory), std::move(progressHandler));
    auto const file = co_await std::move(download);
    // Outside any handler, so an error in reading the style reaches the caller as it is and not as
    // downloadFailed.
    co_return Supertonic3VoiceStyle::load(file);
}

} // namespace velquor::Supertonic3ResourceDownloader
