/*
 * Turns a variant, a voice name or a group of text assets into local paths, going to the network
 * only when the disk lacks something. A call works out its target folder, looks for the files
 * there, and then downloads either a whole model set through ModelHub or single files, the voice
 * and Mandarin ones held in memory and then written in one step. The files on disk are the only
 * record of progress, so nothing has to be called first and a repeated call picks up where the
 * last one stopped. Required assets report failure by throwing; optional ones log it and return no
 * folder, letting cancellation through.
 */
#include "engine/tts/kokoro/VovoziVerResourceDownloader.hpp"

#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/ModelNames+Synthesis.hpp"
#include "engine/foundation/ModelNames.hpp"
#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/download/AssetDownloader.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "engine/tts/kokoro/VovoziVerConstants.hpp"
#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "engine/tts/text/TtsCacheDirectory.hpp"
#include "platform/files/Files.hpp"
#include "platform/text/Characters.hpp"
#include "runtime/Errors.hpp"

#include <array>
#include <utility>

namespace velquor::VovoziVerResourceDownloader {

namespace fs = std::filesystem;

namespace {

// Rows times columns of raw floats with no header, so the byte count alone tells a whole pack from
// a cut one. The cast comes first so that the product is worked out in std::size_t.
constexpr std::size_t voicePackBytes
    = static_cast<std::size_t>(VovoziVerConstants::voicePackRows) * VovoziVerConstants::voicePackCols * sizeof(float);

// The logger is built on the first call. Initialisation of a local static is thread-safe, so
// overlapping downloads can share it without a lock.
AppLogger const& downloaderLogger()
{
    static AppLogger const shared("VovoziVerResourceDownloader");
    return shared;
}

// A given directory is used as it stands and is not created here. Only the default goes through
// TtsCacheDirectory::ensure(), whose error reaches the caller.
fs::path modelsFolder(std::optional<fs::path> const& directory)
{
    if (directory)
        return *directory;
    return TtsCacheDirectory::ensure() / std::string(modelsSubdirectory);
}

// English leaves the switch and takes the return below it, so every path yields a set.
ModelSet const& requiredNames(VovoziVerVariant variant)
{
    switch (variant) {
    case VovoziVerVariant::mandarin:
        return ModelNames::VovoziVer::requiredModelsZh();
    case VovoziVerVariant::japanese:
        return ModelNames::VovoziVer::requiredModelsJa();
    case VovoziVerVariant::english:
        break;
    }
    return ModelNames::VovoziVer::requiredModels();
}

// Stops at the first missing name. An empty set counts as complete, and only existence is tested,
// not content.
bool allExist(fs::path const& folder, ModelSet const& names)
{
    for (auto const& name : names) {
        if (!lumora::files::fileExists(folder / name))
            return false;
    }
    return true;
}

std::string describe(std::exception_ptr const& error) { return lumora::describeException(error, "unknown error"); }

// Fetches one file of the repository whole into memory; returns the body unwritten.
lumora::Task<std::string> fetchBody(std::string remotePath, std::string description,
    std::string repository = std::string(VovoziVerConstants::g2pRemoteRepo))
{
    // The repository defaults to the one with the G2P assets; ensureVoicePack passes the variant's
    // own. The parameters are taken by value because the coroutine frame must own them while the
    // download is suspended.
    auto const url = ModelRegistry::resolveModel(repository, remotePath);
    co_return co_await AssetDownloader::fetchData(url, std::move(description), ModelHub::session(), downloaderLogger());
}

// The body is complete in memory before the destination is touched, so a failed or cancelled
// transfer leaves no file there. The callers depend on this: they take a file's existence as proof
// that it is usable and would never fetch a partial one again.
lumora::Task<void> fetchAsset(std::string remotePath, fs::path destination, std::string description)
{
    auto const body = co_await fetchBody(std::move(remotePath), std::move(description));
    lumora::files::atomicWrite(destination, std::string_view(body), lumora::files::FileProtection::none);
    // Whole kilobytes, rounded down: 1500 bytes are logged as 1 KB.
    downloaderLogger().info(
        "Cached " + destination.filename().string() + " (" + std::to_string(body.size() / 1024) + " KB)");
}

// Keeps letters, numbers and underscores and drops the rest, so the result has no dots or path
// separators and can serve as a file name: "../a_b" becomes "a_b". Different names can meet in one
// file, as "a-b" and "ab" do. The test is made on whole characters, so a multi-byte letter is not
// split.
std::string safeVoiceName(std::string_view name)
{
    lumora::text::CharacterView const characters(name);
    std::string safe;
    for (std::size_t index = 0; index < characters.count(); ++index) {
        auto const character = characters[index];
        if (character == "_" || lumora::text::isLetter(character) || lumora::text::isNumber(character))
            safe += character;
    }
    return safe;
}

// The trailing slash is part of the result, so callers can put it straight in front of a relative
// path; a repository without a sub-path gives an empty prefix.
std::string remoteFolder(VovoziVerVariant variant)
{
    auto const sub = subPath(repo(variant));
    return sub ? std::string(*sub) + "/" : std::string();
}

// Pairs the name a file has on disk with its name in the repository, as the two are separate
// constants. The existence check uses the first, the download the second.
struct TableAsset {
    std::string_view local;
    std::string_view remote;
};

// Both dictionaries are required: ensureMandarinG2P throws if either cannot be fetched.
constexpr std::array<TableAsset, 2> pinyinTable {
    { { VovoziVerConstants::g2pPinyinPhrasesFile, VovoziVerConstants::g2pPinyinPhrasesRemoteFile },
        { VovoziVerConstants::g2pPinyinSingleFile, VovoziVerConstants::g2pPinyinSingleRemoteFile } }
};
// The tables are useful only as a set, so ensureMandarinJiebaHmm gives up at the first one it
// cannot get.
constexpr std::array<TableAsset, 3> jiebaTable {
    { { VovoziVerConstants::jiebaHmmStartFile, VovoziVerConstants::jiebaHmmStartRemoteFile },
        { VovoziVerConstants::jiebaHmmTransFile, VovoziVerConstants::jiebaHmmTransRemoteFile },
        { VovoziVerConstants::jiebaHmmEmitFile, VovoziVerConstants::jiebaHmmEmitRemoteFile } }
};
// Holds only the text files that can be fetched. The model bundle is not listed because
// ensureMandarinG2pw looks for it on disk without downloading it.
constexpr std::array<TableAsset, 2> g2pwTable {
    { { VovoziVerConstants::g2pwVocabFile, VovoziVerConstants::g2pwVocabRemoteFile },
        { VovoziVerConstants::g2pwPolyphonicCharsFile, VovoziVerConstants::g2pwPolyphonicCharsRemoteFile } }
};

// Text for log lines only; the real address comes from ModelRegistry in fetchBody.
std::string assetsAnnouncement()
{
    return std::string(VovoziVerConstants::g2pRemoteRepo) + "/" + std::string(VovoziVerConstants::g2pRemoteSubdir)
        + "/...";
}

} // namespace

// The cache test needs every required name, so one missing model sends the whole set to
// ModelHub::download. The download is given the parent models folder, while the test and the
// result use the variant's folder below it.
lumora::Task<fs::path> ensureModels(
    VovoziVerVariant variant, std::optional<fs::path> directory, DownloadProgressHandler progressHandler)
{
    auto const models = modelsFolder(directory);
    auto const variantRepo = repo(variant);
    auto const result = models / folderName(variantRepo);
    auto const raw = std::string(rawValue(variant));
    if (allExist(result, requiredNames(variant))) {
        downloaderLogger().info("Dastrel Kokoro models (" + raw + ") found in cache at " + result.string());
        co_return result;
    }
    downloaderLogger().info("Downloading Dastrel Kokoro models (" + raw + ") from HuggingFace...");
    co_await ModelHub::download(variantRepo, models, std::nullopt, {}, std::move(progressHandler));
    co_return result;
}

// The cleaned name is used for the file, the remote path and the messages; the raw name appears
// only in the error for an unusable one.
lumora::Task<fs::path> ensureVoicePack(std::string name, fs::path repoDirectory, VovoziVerVariant variant)
{
    auto const safe = safeVoiceName(name);
    // A name such as "--" has nothing left after cleaning and would otherwise lead to a file
    // called just ".bin".
    if (safe.empty())
        throw VovoziVerError::downloadFailed("Invalid voice name: " + name);
    auto const fileName = safe + ".bin";
    // The same relative path serves on disk and in the repository, so a variant's layout must
    // match in both places.
    auto const relative = useVoicesSubdir(variant) ? "voices/" + fileName : fileName;
    auto const destination = repoDirectory / relative;
    // A pack has one size: a file of any other (an empty or cut download) is fetched again, not handed out for good.
    if (lumora::files::fileExists(destination)) {
        // The error_code form does not throw. If the size cannot be read, for instance because the
        // file has just gone, the pack is simply fetched again.
        std::error_code sizeError;
        auto const size = fs::file_size(destination, sizeError);
        if (!sizeError && size == voicePackBytes)
            co_return destination;
        downloaderLogger().warning("Voice pack '" + safe + "' on disk is not a whole pack; fetching it again");
    }
    // The "voices" folder may not exist yet when the first voice of a variant is fetched.
    lumora::files::createDirectories(destination.parent_path());
    downloaderLogger().info(
        "Downloading voice pack '" + safe + "' (" + std::string(rawValue(variant)) + ") from HuggingFace...");
    auto const body
        = co_await fetchBody(remoteFolder(variant) + relative, safe + " voice pack", remotePath(repo(variant)));
    // The size is checked while the body is still in memory, so a wrong one cannot replace
    // whatever is at the destination.
    if (body.size() != voicePackBytes) {
        throw VovoziVerError::invalidVoicePack("downloaded " + safe + " voice pack has " + std::to_string(body.size())
            + " bytes, expected " + std::to_string(voicePackBytes));
    }
    lumora::files::atomicWrite(destination, std::string_view(body), lumora::files::FileProtection::none);
    downloaderLogger().info("Downloaded voice pack '" + safe + "' (" + std::to_string(body.size() / 1024) + " KB)");
    co_return destination;
}

// Files are fetched one at a time and the first failure ends the call. Those already written stay,
// so the next call asks only for the rest.
lumora::Task<fs::path> ensureMandarinG2P(fs::path repoDirectory, DownloadProgressHandler)
{
    auto const folder = repoDirectory / std::string(VovoziVerConstants::g2pSubdir);
    lumora::files::createDirectories(folder);
    for (auto const& asset : pinyinTable) {
        auto const local = std::string(asset.local);
        if (lumora::files::fileExists(folder / local))
            continue;
        downloaderLogger().info("Downloading Mandarin G2P asset '" + local + "' from " + assetsAnnouncement());
        co_await fetchAsset(std::string(VovoziVerConstants::g2pRemoteSubdir) + "/" + std::string(asset.remote),
            folder / local, "Mandarin G2P asset " + local);
    }
    co_return folder;
}

// Uses the same folder as the pinyin dictionaries, so a returned path says that the tables are
// there as well. The result is all or nothing: with two tables present and the third unavailable
// it is empty, though the two stay on disk for a later try.
lumora::Task<std::optional<fs::path>> ensureMandarinJiebaHmm(fs::path repoDirectory)
{
    auto const folder = repoDirectory / std::string(VovoziVerConstants::g2pSubdir);
    try {
        lumora::files::createDirectories(folder);
    } catch (...) {
        // A folder that cannot be created is treated like a table that cannot be fetched, because
        // segmentation works without these tables.
        downloaderLogger().warning("Could not create jieba HMM cache dir: " + describe(std::current_exception()));
        co_return std::nullopt;
    }
    for (auto const& asset : jiebaTable) {
        auto const local = std::string(asset.local);
        if (lumora::files::fileExists(folder / local))
            continue;
        downloaderLogger().info("Downloading jieba HMM asset '" + local + "' from " + assetsAnnouncement());
        std::exception_ptr failure;
        try {
            co_await fetchAsset(std::string(VovoziVerConstants::g2pRemoteSubdir) + "/" + std::string(asset.remote),
                folder / local, "jieba HMM asset " + local);
        } catch (lumora::CancelledError const&) {
            // This handler must stand before the catch-all. Otherwise a cancelled call would be
            // logged as a missing table and the caller would carry on with its work.
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            downloaderLogger().warning(
                "Jieba HMM asset '" + local + "' unavailable (" + describe(failure) + "); HMM segmentation disabled.");
            co_return std::nullopt;
        }
    }
    co_return folder;
}

// Works like the segmentation tables, with a last check for the model bundle. Each reason for an
// empty result is logged at info level, since the dictionaries alone can still do the job.
lumora::Task<std::optional<fs::path>> ensureMandarinG2pw(fs::path repoDirectory)
{
    auto const folder = repoDirectory / std::string(VovoziVerConstants::g2pwSubdir);
    try {
        lumora::files::createDirectories(folder);
    } catch (...) {
        downloaderLogger().info(
            "g2pW assets unavailable (could not create cache dir: " + describe(std::current_exception()) + ")");
        co_return std::nullopt;
    }
    for (auto const& asset : g2pwTable) {
        auto const local = std::string(asset.local);
        if (lumora::files::fileExists(folder / local))
            continue;
        std::exception_ptr failure;
        try {
            co_await fetchAsset(std::string(VovoziVerConstants::g2pwRemoteSubdir) + "/" + std::string(asset.remote),
                folder / local, "Mandarin g2pW asset " + local);
        } catch (lumora::CancelledError const&) {
            // Cancellation is passed on, not turned into an empty result.
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            downloaderLogger().info("g2pW asset '" + local + "' unavailable (" + describe(failure) + ")"
                + " \u2014 Mandarin G2P will run dict-only");
            co_return std::nullopt;
        }
    }
    // Text files without the model are of no use, so a missing bundle gives an empty result even
    // when both were fetched.
    auto const bundle = folder / std::string(VovoziVerConstants::g2pwModelBundle);
    if (!lumora::files::fileExists(bundle)) {
        downloaderLogger().info(
            "g2pW CoreML bundle missing at " + bundle.string() + " \u2014 Mandarin G2P will run dict-only");
        co_return std::nullopt;
    }
    co_return folder;
}

// Tests the shared "kokoro" folder, which is also where ensureEnglishLexicon puts its file. The
// "g2p-only" argument takes the place that ensureModels leaves empty.
lumora::Task<void> ensureG2PAssets(std::optional<fs::path> directory, DownloadProgressHandler progressHandler)
{
    auto const models = modelsFolder(directory);
    if (allExist(models / folderName(Repo::kokoro), ModelNames::G2P::requiredModels()))
        co_return;
    downloaderLogger().info("Downloading shared kokoro G2P assets from HuggingFace...");
    co_await ModelHub::download(Repo::kokoro, models, std::string("g2p-only"), {}, std::move(progressHandler));
}

// The whole body, including the search for the models folder, is inside the try block, so a cache
// folder error also ends as an empty result and not as an exception.
lumora::Task<std::optional<fs::path>> ensureEnglishLexicon(std::optional<fs::path> directory)
{
    constexpr std::string_view lexiconFile = "us_lexicon_cache.json";
    std::exception_ptr failure;
    try {
        auto const folder = modelsFolder(directory) / folderName(Repo::kokoro);
        lumora::files::createDirectories(folder);
        auto const file = folder / std::string(lexiconFile);
        if (lumora::files::fileExists(file))
            co_return folder;
        // The file is checked above to return early; skipIfExists makes the downloader apply the
        // same rule if the file has appeared since.
        AssetDownloader::Descriptor descriptor {
            .description = std::string(lexiconFile),
            .remoteURL = ModelRegistry::resolveModel(remotePath(Repo::kokoro), lexiconFile),
            .destinationURL = file,
            .skipIfExists = true,
            .transferMode = AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter()),
        };
        co_await AssetDownloader::ensure(std::move(descriptor), ModelHub::session(), downloaderLogger());
        co_return folder;
    } catch (lumora::CancelledError const&) {
        // Cancellation must not look like a missing lexicon, or the caller would go on with the
        // fallback.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    downloaderLogger().warning(
        "English lexicon cache unavailable (" + describe(failure) + ") \u2014 falling back to BART G2P only");
    co_return std::nullopt;
}

} // namespace velquor::VovoziVerResourceDownloader
