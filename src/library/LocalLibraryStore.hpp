#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/LibraryPayload.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "runtime/Clock.hpp"

namespace lumora {

// What loading found on disk, with what is to be told to the user and whether saves must stay off.
struct LibraryLoadResult {
    enum class Kind {
        noDocument, // nothing at the path: the legacy migration runs
        loaded, // `payload` holds the document
        damaged, // the file could not be read, was empty or did not decode
        newerVersion, // written by a newer version (`version`)
    };

    Kind kind = Kind::noDocument;
    std::optional<LibraryPayload> payload;
    std::optional<std::int64_t> version;
    // Name of the copy set aside in the document's folder, when one was written.
    std::optional<std::string> setAsideFileName;
    // True when the document on disk must not be replaced: a newer document, or a damaged one of
    // which no copy could be kept.
    bool writeLocked = false;
    // The text for the model's message line; nothing when all went well.
    std::optional<std::string> message;
};

// The library document "library.json" in its folder: where it lives, reading it (with the set-aside
// copies of documents that cannot be used) and writing it atomically, owner-only. A value; the
// functions run on the caller's thread and are not meant to run concurrently on one document.
class LocalLibraryStore {
public:
    static constexpr char const* fileName = "library.json";
    static constexpr char const* damagedCopyPrefix = "library-corrompue-";
    static constexpr char const* newerCopyPrefix = "library-version-future-";

    // Creates `directory` (and its parents) when missing; throws files::FileError when it cannot.
    static LocalLibraryStore inDirectory(std::filesystem::path directory);
    // The application's folder of the data root ("Lumora").
    static LocalLibraryStore standard(files::ApplicationSupport const& support);

    std::filesystem::path const& directory() const { return directory_; }
    std::filesystem::path const& fileURL() const { return fileURL_; }

    // Reads and classifies the document; a damaged or newer one is copied aside (original bytes,
    // stamped with `now` in UTC) before anything else may touch it. A read error is never "no
    // document". Never throws.
    LibraryLoadResult load(Date now) const;

    // Replaces the document with the payload's bytes: temporary file, sync, rename, owner-only.
    // Throws files::FileError; the previous document is intact then.
    void save(LibraryPayload const& payload) const;

    // "yyyyMMdd-HHmmss" of `now` in UTC, the stamp of the set-aside copies.
    static std::string stamp(Date now);

    // Copies the document aside now, under the newer-version name when it says so and the damaged one
    // otherwise; the name written, or nothing when it could not be read or copied. Never throws.
    std::optional<std::string> setAsideDocument(Date now) const;

    // The copies set aside in the document's folder, damaged or newer; none when the folder cannot be read.
    std::vector<std::filesystem::path> setAsideCopies() const;

private:
    explicit LocalLibraryStore(std::filesystem::path directory);

    // Writes `bytes` under `prefix` + stamp + ".json" beside the document; the name written, or
    // nothing when the copy could not be made.
    std::optional<std::string> setAside(std::string const& bytes, char const* prefix, Date now) const;

    std::filesystem::path directory_;
    std::filesystem::path fileURL_;
};

// The description of a library failure shown to the user.
std::string libraryUnavailableDescription(); // in the interface language
std::string libraryCorruptedDescription();

} // namespace lumora
