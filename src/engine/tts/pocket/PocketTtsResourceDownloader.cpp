/*
 * Makes sure that a language pack, a single voice or the voice-cloning encoder is on disk, and
 * downloads what is missing. Each entry point builds the expected path, returns early when it is
 * there, and otherwise goes through the model hub or fetches one file. Packs and the encoder are
 * checked again after the download, while single files are checked in memory before they are
 * written. A cached pack may also gain one small constants file that it lacks, and failing to get
 * it does not normally fail the call.
 */
#include "engine/tts/pocket/PocketTtsResourceDownloader.hpp"

#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/ModelNames+Synthesis.hpp"
#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/foundation/download/AssetDownloader.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "engine/tts/pocket/PocketTTSError.hpp"
#include "engine/tts/text/TtsCacheDirectory.hpp"
#include "platform/files/Files.hpp"

#include <exception>
#include <span>
#include <system_error>
#include <vector>

namespace velquor::PocketTtsResourceDownloader {
namespace {

namespace fs = std::filesystem;
namespace Names = ModelNames::PocketTTS;

// Created on first use; the language makes that initialisation safe when several threads arrive at
// once.
AppLogger const& logger()
{
    static AppLogger const shared("PocketTtsResourceDownloader");
    return shared;
}

// With the directory "/data" this gives "/data/Models/pocket-tts". The shared cache folder is
// asked for only when no directory was given, so its errors cannot arise otherwise.
fs::path repositoryFolder(std::optional<fs::path> const& directory)
{
    auto const base = directory ? *directory : TtsCacheDirectory::ensure();
    return base / "Models" / folderName(Repo::pocketTts);
}

// Looks at the link itself and not at its target, so a dangling symbolic link counts as present. A
// missing path gives false, not an exception. Only the name is tested, never the content.
bool present(fs::path const& at)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(at, error));
}

// A view without a copy: the string must outlive it and stay unchanged.
std::span<std::uint8_t const> bytesOf(std::string const& text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

// Single files obey the offline switch like every other use of the hub.
lumora::Task<std::string> fetch(std::string url, std::string description)
{
    // Checked before any request is made. The exception carries the description, so the caller's
    // text shows which file was wanted.
    if (ModelHub::offlineMode()) {
        throw DownloadError::networkDisabled("fetch(" + description + ")");
    }
    co_return co_await AssetDownloader::fetchData(
        std::move(url), std::move(description), ModelHub::session(), logger());
}

// Only the flow-LM step model of the other precision.
void removeUnusedVariants(fs::path const& root, PocketTtsPrecision precision)
{
    // Asks for the name of the precision not in use: for int8 the fp16 file, and the other way
    // round.
    auto const name = std::string(Names::flowlmStepFile(
        precision == PocketTtsPrecision::int8 ? PocketTtsPrecision::fp16 : PocketTtsPrecision::int8));
    if (!present(root / name)) {
        return;
    }
    // A compiled model is a folder, hence remove_all. A failure is only logged, because the
    // leftover takes up space but is not needed for loading.
    std::error_code error;
    fs::remove_all(root / name, error);
    if (error) {
        logger().warning("Failed to remove unused PocketTTS variant " + name + ": " + error.message());
    } else {
        logger().info("Removed unused PocketTTS variant on disk: " + name);
    }
}

// Runs only for packs found in the cache, and does nothing when the file exists. Its errors go to
// ensureModels(), which decides whether they matter.
lumora::Task<void> backfillBosBeforeVoice(fs::path const& root, PocketTtsLanguage language)
{
    auto const constants = root / Names::constantsBinDir;
    auto const target = constants / "bos_before_voice.bin";
    if (present(target)) {
        co_return;
    }
    lumora::files::createDirectories(constants);
    auto const id = std::string(rawValue(language));
    auto const url = ModelRegistry::resolveModel(
        remotePath(Repo::pocketTts), repoSubdirectory(language) + "/constants_bin/bos_before_voice.bin");
    logger().info("Backfilling bos_before_voice.bin for cached " + id + " pack...");
    auto const bytes = co_await fetch(url, "bos_before_voice.bin (" + id + ")");
    // A wrong-sized file on disk would make the whole pack's constants fail to load, and it would never be fetched
    // again: only a file the loader takes is written.
    if (bytes.size() / 4 != 1024) {
        throw PocketTtsConstantsLoader::LoadError::invalidSize(
            "bos_before_voice", 1024, std::int64_t(bytes.size() / 4));
    }
    AssetDownloader::defaultDataWriter()(bytes, target);
    logger().info("Wrote bos_before_voice.bin (" + std::to_string(bytes.size()) + " bytes)");
}

} // namespace

// Decides by whole path pieces, so "v2.1/english/constants/a.bin" is skipped while
// "v2.1/english/constants_bin/a.bin" is kept. The pieces are views into the path and are not used
// after the call.
bool shouldSkipRemoteFile(std::string const& path)
{
    std::vector<std::string_view> pieces;
    std::string_view rest(path);
    while (!rest.empty()) {
        auto const slash = rest.find('/');
        auto const piece = rest.substr(0, slash);
        // Leading, trailing and doubled slashes give empty pieces, which are dropped: "a//b/"
        // yields "a" and "b".
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        // The last piece needs its own case: npos + 1 wraps to 0, so substr would return the same
        // text again and the loop would not end.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    // An empty path or one of slashes alone has no last piece, and back() on an empty vector is
    // undefined.
    if (pieces.empty()) {
        return false;
    }
    auto const last = pieces.back();
    // The ending catches a package itself, the search catches files inside one, such as
    // "x.mlpackage/Data/model.bin".
    if (last == ".DS_Store" || last == "verify.wav" || last.ends_with(".mlpackage")
        || path.find(".mlpackage/") != std::string::npos) {
        return true;
    }
    return std::find(pieces.begin(), pieces.end(), "constants") != pieces.end();
}

// A single missing name is enough to start the pack download; when all are present, only the
// backfill may use the network. The arguments are taken by value because the coroutine uses them
// after suspending.
lumora::Task<fs::path> ensureModels(PocketTtsLanguage language, std::optional<fs::path> directory,
    PocketTtsPrecision precision, PocketTtsModelPlacement placement, DownloadProgressHandler progressHandler)
{
    auto const repository = repositoryFolder(directory);
    auto const subdirectory = repoSubdirectory(language);
    auto const root = repository / subdirectory;
    auto const id = std::string(rawValue(language));
    auto const precisionName = std::string(caseName(precision));
    auto const required = Names::requiredModels(precision, placement);
    if (std::all_of(required.begin(), required.end(), [&](auto const& name) { return present(root / name); })) {
        logger().info("PocketTTS " + id + " (" + precisionName + ") models found in cache");
        std::exception_ptr failure;
        try {
            co_await backfillBosBeforeVoice(root, language);
        } catch (...) {
            failure = std::current_exception();
        }
        // A cancellation must reach the caller, or the task would carry on after being told to
        // stop. Other failures become a warning and the root is still returned, as all required
        // names are present.
        if (failure) {
            if (ModelHub::isCancellationError(failure)) {
                std::rethrow_exception(failure);
            }
            // Thrown again only to read its text; an exception not derived from std::exception
            // keeps "unknown error".
            std::string description = "unknown error";
            try {
                std::rethrow_exception(failure);
            } catch (std::exception const& error) {
                description = error.what();
            } catch (...) {
            }
            logger().warning("Failed to backfill bos_before_voice.bin for " + id + ": " + description
                + ". Cloned-voice v1 prefill will fail until this file is available; shipped snapshot voices are "
                  "unaffected.");
        }
        co_return root;
    }
    logger().info("Downloading PocketTTS " + id + " (" + precisionName + ") language pack from HuggingFace ("
        + subdirectory + ")...");
    co_await ModelHub::downloadSubdirectory(
        Repo::pocketTts, subdirectory, repository, std::move(progressHandler), shouldSkipRemoteFile);
    // Done only once the download has returned, so a failed download leaves the other precision's
    // model in place.
    removeUnusedVariants(root, precision);
    auto const state = root / Names::pocketStateFile;
    // Tested ahead of the general check so that the error can name the place where the model
    // belongs. It looks at the disk, so a model installed there by hand passes too.
    if (placement == PocketTtsModelPlacement::aneState && !present(state)) {
        throw PocketTTSError::modelNotFound(std::string(Names::pocketStateFile)
            + " is required for the `.aneState` placement but is not published upstream. Install the Trial 23 "
              "multifunction artifact (Kelvade bench_pipeline_mlstate, pocket_flowlm_mf_state.mlmodelc) at "
            + state.string() + ".");
    }
    // A pack the hub lists without one of the needed names would otherwise fail later, at loading, far from its cause.
    ModelHub::verifyRequiredFiles(root, { required.begin(), required.end() });
    co_return root;
}

// The sanitized name forms the file name and the address, so differently written names that
// sanitize alike share one file.
lumora::Task<PocketTtsVoiceData> ensureVoice(std::string name, PocketTtsLanguage language, fs::path languageRoot)
{
    auto const sanitized = PocketTtsConstantsLoader::sanitizedVoiceName(name);
    if (sanitized.empty()) {
        throw PocketTTSError::processingFailed("Invalid voice name: " + name);
    }
    auto const fileName = sanitized + ".safetensors";
    auto const target = languageRoot / Names::constantsBinDir / fileName;
    auto const id = std::string(rawValue(language));
    if (present(target)) {
        // Only a LoadError leads on to the download below; other exceptions leave the function.
        try {
            co_return PocketTtsConstantsLoader::loadVoice(name, languageRoot);
        } catch (PocketTtsConstantsLoader::LoadError const& error) {
            // A damaged file would otherwise be read again on every request and never recover.
            logger().warning(
                "PocketTTS voice '" + sanitized + "' on disk failed to load, fetching it again: " + error.what());
        }
    }
    auto const url = ModelRegistry::resolveModel(
        remotePath(Repo::pocketTts), repoSubdirectory(language) + "/constants_bin/" + fileName);
    logger().info("Downloading voice '" + sanitized + "' for " + id + " from HuggingFace (" + fileName + ")...");
    auto const bytes = co_await fetch(url, sanitized + " voice prompt (" + id + ")");
    // Parsed before it is written, so that a damaged answer never replaces anything.
    auto snapshot = PocketTtsConstantsLoader::parseCacheSnapshot(bytesOf(bytes), sanitized);
    // A failed write throws, so the caller gets no voice even though the bytes parsed.
    AssetDownloader::defaultDataWriter()(bytes, target);
    // Whole kilobytes, rounded down: 2047 bytes are logged as 1 KB.
    logger().info("Downloaded voice '" + sanitized + "' (" + std::to_string(bytes.size() / 1024) + " KB)");
    // A fetched voice carries just the snapshot; the first two members stay empty and zero.
    co_return PocketTtsVoiceData { {}, 0, std::move(snapshot) };
}

// The encoder sits directly in the repository folder, above the language packs, which is where the
// store's isMimiEncoderAvailable() looks for it.
lumora::Task<fs::path> ensureMimiEncoder(std::optional<fs::path> directory)
{
    auto const repository = repositoryFolder(directory);
    auto const encoder = repository / Names::mimiEncoderFile;
    if (present(encoder)) {
        logger().info("Mimi encoder found in cache");
        co_return encoder;
    }
    lumora::files::createDirectories(repository);
    logger().info("Downloading Mimi encoder for voice cloning...");
    // The encoder is a folder in the repository, so it is fetched as a subdirectory, here without
    // a progress handler or file filter.
    co_await ModelHub::downloadSubdirectory(Repo::pocketTts, std::string(Names::mimiEncoderFile), repository);
    // A download that ends without an error must still have produced the encoder; otherwise the
    // caller would get a path to nothing.
    if (!present(encoder)) {
        throw PocketTTSError::downloadFailed("Failed to download Mimi encoder model");
    }
    co_return encoder;
}

} // namespace velquor::PocketTtsResourceDownloader
