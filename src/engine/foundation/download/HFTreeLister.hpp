#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "platform/net/HttpClient.hpp"
#include "platform/net/HttpResponse.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// One file of a repository listing.
struct RemoteFile {
    std::string path; // inside the repository, "/" between folders; relative and free of "." and ".." components
    std::int64_t size = -1; // bytes; −1 when the listing gave none
    std::optional<std::string> sha256 = std::nullopt; // the listing's content hash of a large file, lower-case hex

    friend bool operator==(RemoteFile const&, RemoteFile const&) = default;
};

// Lists a repository folder through the hub's tree API, page by page and depth first into the folders the caller
// keeps. Nothing is retried: a failed page fails the listing.
namespace HFTreeLister {

// Whether to keep a file, or to enter a folder (`isDirectory`).
using Include = std::function<bool(std::string const& path, bool isDirectory)>;
// Fetches one page: the response with its body.
using PageFetcher = std::function<lumora::Task<lumora::net::HttpResponse>(std::string url)>;

// Folders nested deeper than this below the listed one fail the listing.
constexpr int maximumDepth = 32;
// What one listing may take, sub-folders included: far above any model repository, far below a hub that keeps linking
// new pages. Each exceeded fails the listing with DownloadError::listingTooLarge.
constexpr int maximumPages = 1024;
constexpr std::int64_t maximumEntries = 100'000;
constexpr int maximumFolders = 512;

// The "HFTreeLister" logger, made on first use.
AppLogger const& logger();

// The files of `path` (empty for the root) of repository `repo` that `include` keeps, in listing order. Throws
// DownloadError (rateLimited, htmlErrorResponse, invalidResponse, networkDisabled, listingTooLarge), the JSON reader's
// error, or the fetcher's error. An entry whose path is absolute or holds an empty, "." or ".." component, or a folder
// entry that does not lie strictly inside the folder listed, is an invalidResponse.
lumora::Task<std::vector<RemoteFile>> listFiles(
    std::string repo, std::string path, Include include, PageFetcher fetchPage);

// One page through `session`, with the hub's timeout and authorization.
lumora::Task<lumora::net::HttpResponse> listTree(std::string url, lumora::net::HttpClient session);

} // namespace HFTreeLister

namespace DownloadUtils {

// The address of the "Link" entry whose relation holds "next", if any.
std::optional<std::string> nextPageURL(lumora::net::HttpResponse const& response);
// Throws DownloadError::htmlErrorResponse when the body is markup instead of JSON.
void rejectHTMLResponse(std::string_view body, std::string const& path);

} // namespace DownloadUtils

} // namespace velquor
