/*
 * Lists the files of a hub repository by walking its "tree/main" pages folder by folder and
 * collecting a path, size and optional SHA-256 for the files the caller's filter accepts. The walk
 * is a recursive coroutine that gets its pages through a caller-supplied fetcher, follows "next"
 * links within a folder and descends into accepted sub-folders. One budget of pages, entries and
 * folders is shared by the whole recursion, so a huge or looping tree ends in an error instead of
 * endless requests. Separate helpers perform one page request, read the pagination header and
 * refuse markup sent in place of JSON.
 */
#include "engine/foundation/download/HFTreeLister.hpp"

#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/DownloadUtils.hpp"
#include "engine/foundation/download/FileDownload.hpp"
#include "engine/foundation/download/HubExecutors.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "engine/foundation/download/detail/HubPaths.hpp"
#include "engine/foundation/download/detail/HubText.hpp"
#include "engine/foundation/download/detail/HubURL.hpp"
#include "platform/net/HttpError.hpp"
#include "runtime/Errors.hpp"
#include "runtime/ResumeOn.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace velquor {

namespace {

constexpr std::size_t sniffedListingBytes = 512;
// Counted in code points, not bytes, so the quoted excerpt does not end inside a multi-byte
// character.
constexpr std::size_t snippetCharacters = 100;

std::string_view trimmedBlanks(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Gives -1 for a missing, fractional or non-numeric size, which the download code reads as
// unknown. A whole float is accepted: 1024.0 gives 1024, while 10.5 gives -1.
std::int64_t sizeOf(nlohmann::json const& entry)
{
    auto const found = entry.find("size");
    if (found == entry.end()) {
        return -1;
    }
    if (found->is_number_integer()) {
        return found->get<std::int64_t>();
    }
    if (found->is_number_float()) {
        auto const value = found->get<double>();
        // The 9.0e18 bound stays below the largest 64-bit integer (about 9.22e18), since casting a
        // double outside the range is undefined.
        if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 9.0e18) {
            return static_cast<std::int64_t>(value);
        }
    }
    return -1;
}

// The "lfs" object's "oid" of a large file: its SHA-256, when it is 64 hexadecimal digits.
std::optional<std::string> sha256Of(nlohmann::json const& entry)
{
    auto const lfs = entry.find("lfs");
    if (lfs == entry.end() || !lfs->is_object()) {
        return std::nullopt;
    }
    auto const oid = lfs->find("oid");
    if (oid == lfs->end() || !oid->is_string()) {
        return std::nullopt;
    }
    auto const text = oid->get<std::string>();
    if (text.size() != 64 || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        return std::nullopt;
    }
    // Lowercased so that equal digests compare equal as text whichever case the listing uses.
    return velquor::detail::asciiLowercase(text);
}

// What one listing has taken so far, against its budget.
struct ListingBudget {
    // Counted before the fetch, so the page that would exceed the limit is not requested.
    int pages = 0;
    // Counts whole pages of entries, including those later skipped or filtered out.
    std::int64_t entries = 0;
    // Counts the sub-folders the filter accepted; the starting folder is not included.
    int folders = 0;
};

[[noreturn]] void overBudget(std::string const& path, std::string const& what)
{
    throw DownloadError::listingTooLarge(path, what);
}

// A folder entry of the listing of `folder` must be a sub-folder of it, so that no entry leads back up.
bool liesStrictlyInside(std::string const& entry, std::string const& folder)
{
    // The slash keeps siblings out: for folder "a", "a/b" passes, while "ab/c", "a" and "a/" fail.
    // An empty folder is the repository root, which contains everything.
    return folder.empty() || (entry.size() > folder.size() + 1 && entry.starts_with(folder + "/"));
}

// Takes the filter, fetcher and budget by reference, so they must outlive the task; listFiles
// keeps them in its own coroutine frame while it awaits. `depth` is 0 for the starting folder and
// grows by one per level.
lumora::Task<std::vector<RemoteFile>> listFolder(std::string repo, std::string path,
    HFTreeLister::Include const& include, HFTreeLister::PageFetcher const& fetchPage, int depth, ListingBudget& budget)
{
    auto url = ModelRegistry::apiModels(repo, path.empty() ? "tree/main" : "tree/main/" + path);
    std::vector<RemoteFile> files;
    std::set<std::string> visited;
    for (;;) {
        // A cursor that leads back to a page already read would loop until the page budget ran
        // out. The files gathered so far are returned with a warning, not an error.
        if (!visited.insert(url).second) {
            HFTreeLister::logger().warning("Pagination cursor for " + (path.empty() ? std::string("repo root") : path)
                + " repeats " + url + "; stopping after " + std::to_string(visited.size()) + " page(s).");
            co_return files;
        }
        if (++budget.pages > HFTreeLister::maximumPages) {
            overBudget(path, "more than " + std::to_string(HFTreeLister::maximumPages) + " pages");
        }
        auto fetched = fetchPage(url);
        auto const response = co_await std::move(fetched);
        // Tested before the body is looked at, so a rate-limited answer is reported as such and
        // not as bad JSON or an error page.
        if (DownloadUtils::isRateLimited(response.status)) {
            std::rethrow_exception(DownloadUtils::rateLimitError(
                response, path.empty() ? "listing files" : "listing files in " + path, false));
        }
        // Must precede the parse, which would otherwise report an HTML page as a JSON syntax
        // error.
        DownloadUtils::rejectHTMLResponse(response.body, path);
        auto const page = nlohmann::json::parse(response.body);
        if (!page.is_array()
            || !std::all_of(page.begin(), page.end(), [](auto const& entry) { return entry.is_object(); })) {
            throw DownloadError::invalidResponse();
        }
        budget.entries += static_cast<std::int64_t>(page.size());
        if (budget.entries > HFTreeLister::maximumEntries) {
            overBudget(path, "more than " + std::to_string(HFTreeLister::maximumEntries) + " entries");
        }
        for (auto const& entry : page) {
            auto const entryPath = entry.find("path");
            auto const type = entry.find("type");
            if (entry.empty() || entryPath == entry.end() || !entryPath->is_string() || type == entry.end()
                || !type->is_string()) {
                continue;
            }
            auto const name = entryPath->get<std::string>();
            auto const kind = type->get<std::string>();
            if (kind != "directory" && kind != "file") {
                continue;
            }
            // Runs before the filter is asked, so one path that is not plain and relative fails
            // the listing even if the filter would have dropped it.
            if (!velquor::detail::isPlainRelativePath(name)) {
                throw DownloadError::invalidResponse();
            }
            if (kind == "directory") {
                // Strict nesting makes each level's path longer, so a folder cannot list itself or
                // a parent again; the depth limit bounds the recursion itself.
                if (!liesStrictlyInside(name, path) || depth >= HFTreeLister::maximumDepth) {
                    throw DownloadError::invalidResponse();
                }
                if (include(name, true)) {
                    if (++budget.folders > HFTreeLister::maximumFolders) {
                        overBudget(path, "more than " + std::to_string(HFTreeLister::maximumFolders) + " folders");
                    }
                    // Depth first: the sub-folder's files, across all its pages, are placed before
                    // the entries that follow it on this page.
                    auto nested = listFolder(repo, name, include, fetchPage, depth + 1, budget);
                    auto inner = co_await std::move(nested);
                    files.insert(files.end(), inner.begin(), inner.end());
                }
            } else if (include(name, false)) {
                files.push_back({ name, sizeOf(entry), sha256Of(entry) });
            }
        }
        auto next = DownloadUtils::nextPageURL(response);
        if (!next) {
            co_return files;
        }
        url = std::move(*next);
    }
}

} // namespace

AppLogger const& HFTreeLister::logger()
{
    static AppLogger const shared("HFTreeLister");
    return shared;
}

lumora::Task<std::vector<RemoteFile>> HFTreeLister::listFiles(
    std::string repo, std::string path, Include include, PageFetcher fetchPage)
{
    ListingBudget budget;
    auto listing = listFolder(std::move(repo), std::move(path), include, fetchPage, 0, budget);
    co_return co_await std::move(listing);
}

lumora::Task<lumora::net::HttpResponse> HFTreeLister::listTree(std::string url, lumora::net::HttpClient session)
{
    // Checked before a request is built. The message carries just the parsed path, or the whole
    // text when it does not parse.
    if (ModelHub::offlineMode()) {
        auto const parsed = velquor::detail::HubURL::parse(url);
        throw DownloadError::networkDisabled("listTree(" + (parsed ? parsed->path : url) + ")");
    }
    auto request = DownloadUtils::hubRequest(std::move(url));
    // perform() hands back the response directly instead of a task, so the coroutine moves to the
    // transfer executor first and the caller's thread is not held during the request.
    co_await lumora::resumeOn(HubExecutors::transfers());
    auto const stop = co_await lumora::currentStopToken();
    try {
        co_return session.perform(request, stop);
    } catch (lumora::net::HttpError const& error) {
        // Cancellation becomes CancelledError only if this task was asked to stop; other transport
        // errors pass through unchanged.
        if (error.kind() == lumora::net::HttpError::Kind::cancelled && stop.stop_requested()) {
            throw lumora::CancelledError {};
        }
        throw;
    }
}

// Walks the comma-separated links of the "Link" header. With `<A>; rel="prev", <B>; rel="next"`
// the first round finds "prev" and moves past the comma, and the second returns B. No result means
// the listing has no further page.
std::optional<std::string> DownloadUtils::nextPageURL(lumora::net::HttpResponse const& response)
{
    auto const header = response.headers.value("Link");
    if (!header) {
        return std::nullopt;
    }
    std::string_view rest = *header;
    while (!rest.empty()) {
        auto const open = rest.find('<');
        if (open == std::string_view::npos) {
            return std::nullopt;
        }
        auto const close = rest.find('>', open);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        auto const candidate = rest.substr(open + 1, close - open - 1);
        // Searched from the closing bracket, so a comma inside the address does not split the
        // link.
        auto const comma = rest.find(',', close);
        // Only the parameters are lowercased; the address keeps its case, which may matter in a
        // cursor.
        auto const parameters = velquor::detail::asciiLowercase(
            rest.substr(close + 1, comma == std::string_view::npos ? rest.npos : comma - close - 1));
        if (auto const rel = parameters.find("rel="); rel != std::string::npos) {
            auto value = std::string_view(parameters).substr(rel + 4);
            value = trimmedBlanks(value.substr(0, value.find(';')));
            auto const first = value.find_first_not_of('"');
            value = first == std::string_view::npos ? std::string_view() : value.substr(first);
            value = value.substr(0, value.find_last_not_of('"') + 1);
            std::size_t at = 0;
            // One rel value may hold several space-separated names, so "prev next" matches on its
            // second token.
            while (at < value.size()) {
                auto const space = value.find(' ', at);
                auto const token = value.substr(at, space == std::string_view::npos ? value.npos : space - at);
                if (token == "next") {
                    // A "next" target that does not parse as a hub address ends pagination as if
                    // this were the last page.
                    if (!velquor::detail::HubURL::parse(candidate)) {
                        return std::nullopt;
                    }
                    return std::string(candidate);
                }
                if (space == std::string_view::npos) {
                    break;
                }
                at = space + 1;
            }
        }
        if (comma == std::string_view::npos) {
            return std::nullopt;
        }
        rest = rest.substr(comma + 1);
    }
    return std::nullopt;
}

void DownloadUtils::rejectHTMLResponse(std::string_view body, std::string const& path)
{
    auto const start = body.substr(0, sniffedListingBytes);
    if (velquor::detail::isValidUtf8(start)) {
        auto const trimmed = velquor::detail::trimmedWhitespace(start);
        // A JSON listing starts with "[", so a leading "<" after whitespace is enough to refuse
        // the body.
        if (trimmed.starts_with('<') || looksLikeHTML(body)) {
            throw DownloadError::htmlErrorResponse(
                path, std::string(velquor::detail::firstCodePoints(trimmed, snippetCharacters)));
        }
        return;
    }
    // Reached when the first 512 bytes are not valid UTF-8, which also happens when the cut splits
    // a character. The excerpt is left empty because those bytes cannot be quoted as text.
    if (looksLikeHTML(body)) {
        throw DownloadError::htmlErrorResponse(path, "");
    }
}

} // namespace velquor
