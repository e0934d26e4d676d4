#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// File operations the stores build on. Every failure throws FileError with its kind and path.
// All functions may run from any thread; concurrent writers of one path are the caller's to serialise.
namespace lumora::files {

using Bytes = std::vector<std::uint8_t>;

// `complete` makes a file 0600 and a folder 0700 (owner only): the default for our documents.
enum class FileProtection {
    none,
    complete,
};

// Replaces `path` with `bytes` so that readers see the old or the new content, never a mix:
// a uniquely named temporary in the same folder is written, synced and renamed over the target,
// then the folder is synced. On failure the temporary is gone and the previous file is intact.
// A symbolic link at `path` stays: its target file is replaced, beside which the temporary is made;
// a link to nothing throws danglingLink. Temporaries are named "." + the file name + ".tmp-" and
// twelve hexadecimal digits, the name cut and hashed when that would pass NAME_MAX.
void atomicWrite(std::filesystem::path const& path, std::span<std::uint8_t const> bytes,
    FileProtection protection = FileProtection::complete);
void atomicWrite(
    std::filesystem::path const& path, std::string_view text, FileProtection protection = FileProtection::complete);

// Removes the temporaries that writes of `path` (or of its link's target) left behind when the
// process died before the rename; returns how many. Only for a path no write is running on.
std::size_t removeStaleTemporaries(std::filesystem::path const& path);

// Creates the folder and its missing parents; with `complete` the folders created, and the
// last one even when it already existed, are owner-only (0700). An existing folder is no error.
void createDirectories(std::filesystem::path const& path, FileProtection protection = FileProtection::none);

// Whole content. Throws FileError::Kind::notFound only when the file does not exist; a file that
// exists but cannot be read throws its own kind, so a read error never looks like an absent file:
// a symbolic link to nothing throws danglingLink, and a FIFO, device or socket, never waited on,
// throws notARegularFile.
Bytes readFile(std::filesystem::path const& path);
// Same, but an absent file gives nothing instead of throwing.
std::optional<Bytes> readFileIfPresent(std::filesystem::path const& path);

// True when something exists at the path (a dangling symbolic link counts). Absent, or a parent
// that is not a folder, gives false; any other failure to tell (e.g. no search permission) throws.
bool fileExists(std::filesystem::path const& path);

// Removes one file or symbolic link; an absent file throws notFound.
void removeFile(std::filesystem::path const& path);

// Renames `from` to `to`; never replaces an existing `to` (alreadyExists).
void moveItem(std::filesystem::path const& from, std::filesystem::path const& to);

// Copies a file, or a folder with everything in it, to `to`, which must not exist yet.
void copyItem(std::filesystem::path const& from, std::filesystem::path const& to);

// Whether `path` (absolute, or relative to `folder`) names an entry strictly inside `folder` once
// "." and ".." are resolved; symbolic links of the existing part of both paths are followed, so a
// link that points out of the folder is refused. Paths with a NUL character are refused.
bool isInside(std::filesystem::path const& folder, std::filesystem::path const& path);

} // namespace lumora::files
