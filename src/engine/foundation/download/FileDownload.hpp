#pragma once

#include "platform/net/HttpClient.hpp"
#include "platform/net/HttpClientConfiguration.hpp"
#include "platform/net/HttpRequest.hpp"
#include "platform/net/HttpResponse.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velquor {

enum class FileDownloadOutcome {
    alreadyPresent, // the destination existed; nothing was done
    createdEmpty, // the listed size was 0; an empty file was made
    downloaded, // transferred, validated and moved into place
};

// Resumable downloads of single hub files, and the checks that refuse error pages in place of artifacts.
namespace DownloadUtils {

// Bytes in the partial file so far and the expected total (−1 when unknown). Called on the transfer thread, per chunk.
using ByteProgress = std::function<void(std::int64_t written, std::int64_t expectedTotal)>;

// Puts the file `path` of repository `repoId` at `destination`, through "<destination>.partial" and its validator
// sidecar "<destination>.partial.etag", which survive a failed or cancelled run so that the next one resumes. Up to 4
// attempts with waits of 1, 2 and 4 s. `size` is the listed size (0: an empty file; negative: unknown); nothing is
// written past it, nor, when unknown, past the answer's "Content-Range" total or the kind's unlistedSizeCeiling. With
// `sha256` (the listing's content hash) the file must have that digest. The destination must stay inside `within` (its
// parent folder by default), never through a link, and every folder and file made there is made without following
// links; with `prepareParentDirectory` a file standing where a parent folder must be is replaced when it lies at or
// below `within`. One download per destination at a time, across processes: a second waits on the lock file
// "<destination>.partial.lock" and then finds the file in place. Without `configuration` the transfers use
// ModelHub::session().
lumora::Task<FileDownloadOutcome> downloadFile(std::string path, std::int64_t size, std::string repoId,
    std::filesystem::path destination, bool prepareParentDirectory,
    std::optional<lumora::net::HttpClientConfiguration> configuration = std::nullopt, ByteProgress progress = {},
    std::optional<std::filesystem::path> within = std::nullopt, std::optional<std::string> sha256 = std::nullopt);

// The most a file the listing gives no size for may take before its download fails as an invalidArtifact: model
// weights and other binaries, or JSON and text files (".json", ".txt").
struct UnlistedSizeLimits {
    std::int64_t binary = std::int64_t { 8 } << 30;
    std::int64_t text = std::int64_t { 16 } << 20;
};
UnlistedSizeLimits unlistedSizeLimits();
// For the downloads that start afterwards.
void setUnlistedSizeLimits(UnlistedSizeLimits limits);
// The limit of the kind of the file at `path` in its repository.
std::int64_t unlistedSizeCeiling(std::string_view path);

// One attempt of downloadFile: resumes or restarts the partial file and returns it once it holds a valid artifact.
// Throws DownloadError, the transport's HttpError, a file error, or CancelledError.
struct DownloadAttempt {
    std::string path; // inside the repository, for messages
    std::int64_t size = -1;
    lumora::net::HttpRequest request;
    std::filesystem::path partial;
    lumora::net::HttpClient client;
    ByteProgress progress;
    std::optional<std::string> sha256; // hexadecimal, checked before the file is accepted
};
lumora::Task<std::filesystem::path> downloadAttempt(DownloadAttempt const& attempt, int number);

// Throws DownloadError::invalidArtifact when the file is an error page, empty, or not `expectedSize` bytes (checked
// only when positive). `response` may be absent.
void validateDownloadedFile(std::filesystem::path const& at, lumora::net::HttpResponse const* response,
    std::string const& path, std::int64_t expectedSize);
// Whether the first 512 bytes begin, after blanks and in any case, with an HTML doctype, "<html" or "<?xml".
bool looksLikeHTML(std::string_view bytes);
std::optional<std::int64_t> fileSize(std::filesystem::path const& at);
std::filesystem::path partialFile(std::filesystem::path const& destination);
std::filesystem::path validatorSidecar(std::filesystem::path const& partial);
// "<partial>.lock": held by the one download of the destination under way.
std::filesystem::path lockFile(std::filesystem::path const& partial);
// Deletes a partial file and then its sidecar; failures are ignored.
void removePartialDownload(std::filesystem::path const& partial);
// A strong ETag, else Last-Modified, else none.
std::optional<std::string> resumeValidator(lumora::net::HttpResponse const& response);
// For a full 2xx answer (not 206): writes the validator to the sidecar atomically, or deletes the sidecar.
void recordResumeValidator(lumora::net::HttpResponse const& response, std::filesystem::path const& sidecar);
// A repository path percent-encoded for use in an address path ("/" kept).
std::string encodedPath(std::string_view path);

// One in-memory fetch of `request` with `session`, as ModelHub's single-file fetch runs it under the retry loop.
lumora::Task<std::string> fetchAttempt(
    std::string description, lumora::net::HttpClient session, lumora::net::HttpRequest request);

} // namespace DownloadUtils

} // namespace velquor
