/*
 * Reads, classifies and writes one JSON library document, and keeps copies of documents it cannot
 * use. A load tries in order: no file, unreadable bytes, a version above the current one, then a
 * full decode. The outcome goes back as a result whose write lock tells the caller whether a save
 * may replace the file. Both load and the on-demand copy go through one helper that picks a free
 * timestamped name beside the document. The store keeps just two paths, so each call looks at the
 * disk afresh.
 */
#include "library/LocalLibraryStore.hpp"
#include "app/LocalizedCatalogStore.hpp"

#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/log/Logger.hpp"
#include "platform/text/DateFormats.hpp"

namespace lumora {
namespace fs = std::filesystem;

namespace {

Logger const& libraryLog()
{
    // Built on the first call and shared by later ones; C++ makes this initialisation happen once
    // even if threads race to it.
    static Logger const logger("com.orvalin.desktop", "Library");
    return logger;
}

std::string damagedMessage(std::optional<std::string> const& copyName)
{
    std::string message(libraryCorruptedDescription());
    if (copyName) {
        message += localizedText("library.damaged.copyKept", uiLanguageCode(), { *copyName });
    } else {
        // Nothing holds the bytes but the document itself: keep it as it is.
        message += localizedText("library.damaged.noCopy", uiLanguageCode());
    }
    return message;
}

// Without a copy the message simply says nothing about one: load locks writes for a newer document
// either way.
std::string newerMessage(std::int64_t version, std::optional<std::string> const& copyName)
{
    std::string message = localizedText("library.newer.message", uiLanguageCode(), { std::to_string(version) });
    if (copyName) {
        message += localizedText("library.newer.copyKept", uiLanguageCode(), { *copyName });
    }
    return message;
}

} // namespace

std::string libraryUnavailableDescription() { return localizedText("library.unavailable", uiLanguageCode()); }
std::string libraryCorruptedDescription() { return localizedText("library.corrupted", uiLanguageCode()); }

// `fileURL_` is built from the member `directory_`, since the parameter has already been moved
// from. This relies on `directory_` being declared first in the class.
LocalLibraryStore::LocalLibraryStore(fs::path directory)
    : directory_(std::move(directory))
    , fileURL_(directory_ / fileName)
{
}

LocalLibraryStore LocalLibraryStore::inDirectory(fs::path directory)
{
    // Must come before the move below, which gives the path away.
    files::createDirectories(directory);
    return LocalLibraryStore(std::move(directory));
}

LocalLibraryStore LocalLibraryStore::standard(files::ApplicationSupport const& support)
{
    return inDirectory(support.applicationFolder());
}

std::string LocalLibraryStore::stamp(Date now) { return text::formatLocal(now, "yyyyMMdd-HHmmss", "UTC"); }

std::vector<std::filesystem::path> LocalLibraryStore::setAsideCopies() const
{
    std::vector<std::filesystem::path> copies;
    std::error_code error;
    // A failure to open or advance sets `error` and ends the loop instead of throwing; names
    // gathered before a failed advance are still returned. The order is whatever the file system
    // gives.
    for (std::filesystem::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
        auto const name = it->path().filename().string();
        // The suffix test accepts numbered copies such as "-2.json" too, while "library.json"
        // itself matches neither prefix.
        if ((name.starts_with(damagedCopyPrefix) || name.starts_with(newerCopyPrefix)) && name.ends_with(".json")) {
            copies.push_back(it->path());
        }
    }
    return copies;
}

std::optional<std::string> LocalLibraryStore::setAside(std::string const& bytes, char const* prefix, Date now) const
{
    try {
        auto const base = std::string(prefix) + stamp(now);
        // Two set-asides within one second must not replace each other.
        auto name = base + ".json";
        // The first copy has no number, so counting starts at 2: if
        // "library-corrompue-20300102-030405.json" exists, the next is
        // "library-corrompue-20300102-030405-2.json", then "-3.json".
        for (int attempt = 2; files::fileExists(directory_ / name); ++attempt) {
            name = base + "-" + std::to_string(attempt) + ".json";
        }
        files::atomicWrite(directory_ / name, bytes);
        return name;
    } catch (std::exception const& error) {
        libraryLog().error(std::string("set-aside copy failed: ") + error.what());
        return std::nullopt;
    }
}

std::optional<std::string> LocalLibraryStore::setAsideDocument(Date now) const
{
    std::string bytes;
    try {
        auto const content = files::readFile(fileURL_);
        bytes.assign(content.begin(), content.end());
    } catch (std::exception const& error) {
        libraryLog().error(std::string("library unreadable: ") + error.what());
        return std::nullopt;
    }
    auto const version = peekLibraryVersion(bytes);
    // Only a version above the current one counts as newer. The content is not decoded here, so a
    // document at the current version, even an intact one, is copied under the damaged prefix.
    bool const newer = version && *version > LibraryPayload::currentVersion;
    return setAside(bytes, newer ? newerCopyPrefix : damagedCopyPrefix, now);
}

LibraryLoadResult LocalLibraryStore::load(Date now) const
{
    // Starts as `noDocument`, unlocked and without payload; each later exit changes only what
    // differs.
    LibraryLoadResult result;
    try {
        // Left by saves that a crash cut short; nothing else writes the document while it loads.
        files::removeStaleTemporaries(fileURL_);
    } catch (std::exception const& error) {
        // Leftover temporaries do not keep the document from being read, so loading goes on.
        libraryLog().error(std::string("stale temporaries not removed: ") + error.what());
    }
    std::string bytes;
    try {
        auto const content = files::readFileIfPresent(fileURL_);
        if (!content) {
            return result; // noDocument
        }
        bytes.assign(content->begin(), content->end());
    } catch (std::exception const& error) {
        // Exists but cannot be read: there is nothing to copy, so the document must stay untouched.
        libraryLog().error(std::string("library unreadable: ") + error.what());
        result.kind = LibraryLoadResult::Kind::damaged;
        result.writeLocked = true;
        result.message = damagedMessage(std::nullopt);
        return result;
    }

    // A newer document is recognised by its version alone: this version may not read the rest.
    if (auto const version = peekLibraryVersion(bytes); version && *version > LibraryPayload::currentVersion) {
        result.kind = LibraryLoadResult::Kind::newerVersion;
        result.version = version;
        result.setAsideFileName = setAside(bytes, newerCopyPrefix, now);
        // Locked even when the copy succeeded, unlike the damaged case: a save from this version
        // would replace a document that a newer one can still use.
        result.writeLocked = true;
        result.message = newerMessage(*version, result.setAsideFileName);
        return result;
    }

    try {
        // If this throws, `payload` stays empty and `kind` is not yet `loaded`, so the damaged
        // branch below starts from a clean result.
        result.payload = decodeLibraryPayload(bytes);
        result.kind = LibraryLoadResult::Kind::loaded;
        return result;
    } catch (json::JsonDecodeError const& error) {
        // The path only: the description may quote the user's own text.
        libraryLog().error("library damaged at " + (error.path().empty() ? std::string("root") : error.path()));
    } catch (std::exception const&) {
        // Whatever else a decoder may throw, the document is no library: never let it look loaded.
        libraryLog().error("library damaged: undecodable value");
    }
    // Reached only through one of the catches above, as a successful decode has already returned.
    result.kind = LibraryLoadResult::Kind::damaged;
    result.setAsideFileName = setAside(bytes, damagedCopyPrefix, now);
    // Once a copy holds the original bytes the document may be replaced; with no copy it is the
    // last one, so saves stay off.
    result.writeLocked = !result.setAsideFileName;
    result.message = damagedMessage(result.setAsideFileName);
    return result;
}

// Does not look at `writeLocked`: the caller must hold back saves after a load that set it.
void LocalLibraryStore::save(LibraryPayload const& payload) const
{
    // The payload is encoded before the write begins, so an exception from encoding leaves the
    // existing document untouched.
    files::atomicWrite(fileURL_, encodeLibraryPayload(payload), files::FileProtection::complete);
}

} // namespace lumora
