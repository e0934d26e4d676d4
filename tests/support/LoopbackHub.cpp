/*
 * Plays a model hub over local HTTPS: paged JSON listings of a repository's folders, and the files
 * themselves with validators, ranges, redirects and staged failures. Tests fill repositories_ and
 * replies_ through the setters while the server's handlers read them, so both sides lock mutex_. A
 * request goes to serveTree or serveFile, which first uses up a reply queued for its path and
 * otherwise answers from the repository. File bytes are held by shared pointer, so a transfer goes
 * on without the lock.
 */
#include "support/LoopbackHub.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace lumora::test {

namespace {

constexpr std::string_view apiPrefix = "/api/models/";
constexpr std::string_view treeMarker = "/tree/main";
constexpr std::string_view resolveMarker = "/resolve/main/";

// "a/b/c" gives "a/b"; a path without a slash gives the empty string, which stands for the
// repository's root throughout.
std::string parentOf(std::string const& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The validator the file's headers carry, as an If-Range would repeat it.
bool ifRangeMatches(HubFile const& file, std::string const& ifRange)
{
    switch (file.validator) {
    case HubFile::Validator::strongETag:
        return ifRange == file.etag || ifRange == file.lastModified;
    // If-Range needs a strong validator, so a weak ETag never matches here and only the date can.
    case HubFile::Validator::weakETag:
    case HubFile::Validator::lastModified:
        return ifRange == file.lastModified;
    case HubFile::Validator::none:
        return false;
    }
    return false;
}

// Must stay in step with ifRangeMatches, which judges the values sent here when a client repeats
// them. The stored etag has no "W/"; it is added for the weak case.
void setValidators(HubFile const& file, httplib::Response& response)
{
    switch (file.validator) {
    case HubFile::Validator::strongETag:
        response.set_header("ETag", file.etag);
        response.set_header("Last-Modified", file.lastModified);
        break;
    case HubFile::Validator::weakETag:
        response.set_header("ETag", "W/" + file.etag);
        response.set_header("Last-Modified", file.lastModified);
        break;
    case HubFile::Validator::lastModified:
        response.set_header("Last-Modified", file.lastModified);
        break;
    case HubFile::Validator::none:
        break;
    }
}

// "bytes=N-" gives N; any other form gives none.
std::optional<std::size_t> rangeStart(std::string const& range)
{
    constexpr std::string_view prefix = "bytes=";
    // The prefix test comes first, so back() is never called on an empty string.
    if (range.rfind(prefix, 0) != 0 || range.back() != '-') {
        return std::nullopt;
    }
    // "bytes=100-" has 10 characters, less 6 for the prefix and 1 for the dash: the 3 digits
    // "100". "bytes=-" leaves none and is refused, as are "bytes=0-5" and lists of ranges.
    auto digits = range.substr(prefix.size(), range.size() - prefix.size() - 1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::stoull(digits));
}

// Sends `body` from `offset` through a provider, so that it can stop early: `stopAfter` bytes, then `beforeCut` runs
// and the connection closes.
void provide(httplib::Response& response, std::shared_ptr<std::string const> body, std::size_t offset,
    std::string const& contentType, std::optional<std::size_t> stopAfter, std::function<void()> beforeCut)
{
    // The offset must not exceed the body's size, or the subtraction wraps. serveFile passes 0 or
    // a start it has checked. This length is the one announced to the client, even when the body
    // will be cut short.
    auto const length = body->size() - offset;
    response.set_content_provider(length, contentType,
        [body, offset, length, stopAfter, beforeCut](std::size_t sent, std::size_t, httplib::DataSink& sink) {
            // `sent` counts from the offset, not from the start of the file. With 1000 bytes,
            // offset 200 and stopAfter 300, the length is 800 and the limit 300: bytes 200 to 499
            // go out, then the connection closes with 500 owed. A stopAfter at or above the length
            // cuts nothing.
            auto const limit = std::min(length, stopAfter.value_or(length));
            if (sent >= limit) {
                if (beforeCut) {
                    beforeCut();
                }
                // False aborts the response, which the client sees as a connection lost in
                // mid-body.
                return false;
            }
            auto const piece = std::min<std::size_t>(limit - sent, 256 * 1024);
            return sink.write(body->data() + offset + sent, piece);
        });
}

} // namespace

LoopbackHub::LoopbackHub()
    : authority_(TestCertificateAuthority::create({ host, secondHost }))
    , server_(authority_)
{
    server_.get(R"(/api/models/.*)", [this](auto const& request, auto& response) { serveTree(request, response); });
    // This pattern also matches the listing paths, so the narrower one is registered before it,
    // and the server starts only once both are in place.
    server_.get(R"(/.*)", [this](auto const& request, auto& response) { serveFile(request, response); });
    server_.start();
}

// For "org/model" and "a/b.bin" the path is "/org/model/resolve/main/a/b.bin", which serveFile
// takes apart again. Nothing is percent-encoded.
std::string LoopbackHub::fileURL(std::string const& repo, std::string const& path) const
{
    return baseURL() + "/" + repo + std::string(resolveMarker) + path;
}

std::string LoopbackHub::treeURL(std::string const& repo, std::string const& folder) const
{
    // The root has no trailing slash: its URL ends in "/tree/main".
    return baseURL() + std::string(apiPrefix) + repo + std::string(treeMarker) + (folder.empty() ? "" : "/" + folder);
}

std::vector<RecordedRequest> LoopbackHub::requestsFor(std::string const& path) const
{
    auto all = server_.requests();
    std::vector<RecordedRequest> found;
    // The path must match in full; the requests keep the order in which the server lists them.
    std::copy_if(all.begin(), all.end(), std::back_inserter(found), [&](auto const& r) { return r.path == path; });
    return found;
}

void LoopbackHub::addFile(std::string const& repo, std::string const& path, HubFile file)
{
    // The bytes move into a shared constant string, so serveFile can copy the HubFile cheaply and
    // requests share one body.
    auto content = std::make_shared<std::string const>(std::move(file.content));
    file.content.clear();
    std::lock_guard lock(mutex_);
    // Creates the repository at its first use and replaces a file already at this path.
    repositories_[repo].files[path] = { std::move(file), std::move(content) };
}

void LoopbackHub::addFile(std::string const& repo, std::string const& path, std::string content)
{
    HubFile file;
    file.content = std::move(content);
    addFile(repo, path, std::move(file));
}

void LoopbackHub::addFolder(std::string const& repo, std::string const& path)
{
    std::lock_guard lock(mutex_);
    // Needed only for folders without files: listingEntries derives the others from the file
    // paths.
    repositories_[repo].folders.push_back(path);
}

void LoopbackHub::setPageSize(std::size_t entries)
{
    std::lock_guard lock(mutex_);
    // A page of 0 entries would link to its own cursor without end.
    pageSize_ = std::max<std::size_t>(1, entries);
}

void LoopbackHub::repeatCursor(std::string const& repo, std::string const& folder)
{
    std::lock_guard lock(mutex_);
    // The folder's last page then links to the first instead of ending the listing, so a client
    // that follows the links goes round in a circle.
    repositories_[repo].repeatingFolders.push_back(folder);
}

void LoopbackHub::linkNewPagesForever(
    std::string const& repo, std::string const& folder, std::size_t entries, bool folders)
{
    std::lock_guard lock(mutex_);
    // Unlike repeatCursor, each page links to a cursor not seen before and its entries have new
    // names, so a client cannot stop by spotting a repeat.
    repositories_[repo].endlessFolders[folder] = { entries, folders };
}

void LoopbackHub::setListing(std::string const& repo, std::string const& folder, std::string body)
{
    std::lock_guard lock(mutex_);
    // Sent as it stands, as a single page without a Link header, and ahead of endless pages and
    // real entries. It need not be valid JSON.
    repositories_[repo].listings[folder] = std::move(body);
}

void LoopbackHub::queueReply(std::string const& path, HubReply reply)
{
    std::lock_guard lock(mutex_);
    // Replies for a path are used in the order queued, one a request; after the last, the path
    // gets its normal answer again. The path is matched without its query, so pages of one folder
    // share a queue.
    replies_[path].push_back(std::move(reply));
}

// The same size and seed always give the same bytes, so a test can rebuild the content it expects.
// The arithmetic wraps at 32 bits by design, and the top byte is taken because the low bits of
// such a generator repeat soon.
std::string LoopbackHub::binaryContent(std::size_t size, unsigned seed)
{
    std::string content(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : content) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    if (!content.empty()) {
        content[0] = '\x01'; // never "<" nor "{"
    }
    return content;
}

// False leaves the response untouched for the caller to fill. Takes mutex_ itself, so callers must
// not hold it.
bool LoopbackHub::answerQueued(std::string const& path, httplib::Response& response)
{
    HubReply reply;
    {
        std::lock_guard lock(mutex_);
        auto found = replies_.find(path);
        // A used-up queue stays in the map as an empty one.
        if (found == replies_.end() || found->second.empty()) {
            return false;
        }
        reply = std::move(found->second.front());
        found->second.erase(found->second.begin());
    }
    response.status = reply.status;
    for (auto const& [name, value] : reply.headers) {
        response.set_header(name, value);
    }
    response.set_content(reply.body, reply.contentType);
    return true;
}

// The caller holds mutex_, as `repository` refers into repositories_. The order must be the same
// from call to call, because a cursor is an index into this result.
std::vector<std::string> LoopbackHub::listingEntries(Repository const& repository, std::string const& folder) const
{
    std::set<std::string> folders;
    std::vector<std::string> entries;
    auto noteFolders = [&](std::string const& path) {
        // Every ancestor of `path` that is a direct child of `folder`.
        for (auto parent = parentOf(path); !parent.empty(); parent = parentOf(parent)) {
            // For folder "a" and path "a/b/c/f", the loop visits "a/b/c", "a/b" and "a"; only
            // "a/b" has "a" as its parent. The set keeps a folder with many files to one entry.
            if (parentOf(parent) == folder) {
                folders.insert(parent);
            }
        }
    };
    for (auto const& [path, stored] : repository.files) {
        noteFolders(path);
        if (parentOf(path) == folder) {
            nlohmann::json entry { { "type", "file" }, { "oid", "0" }, { "path", path } };
            auto const size = stored.file.listedSize.value_or(static_cast<std::int64_t>(stored.content->size()));
            // A negative listedSize leaves the entry's own size out.
            if (size >= 0) {
                entry["size"] = size;
            }
            if (stored.file.lfsSha256) {
                entry["lfs"] = { { "oid", *stored.file.lfsSha256 }, { "size", size }, { "pointerSize", 134 } };
            }
            entries.push_back(entry.dump());
        }
    }
    for (auto const& path : repository.folders) {
        // noteFolders starts at the parent of what it is given, so the added "/." makes the folder
        // itself count: "a/b/." begins at "a/b".
        noteFolders(path + "/.");
    }
    std::vector<std::string> result;
    for (auto const& path : folders) {
        result.push_back(
            nlohmann::json { { "type", "directory" }, { "oid", "0" }, { "size", 0 }, { "path", path } }.dump());
    }
    result.insert(result.end(), entries.begin(), entries.end());
    return result;
}

void LoopbackHub::serveTree(httplib::Request const& request, httplib::Response& response)
{
    // Has to come before the lock below, which answerQueued takes too.
    if (answerQueued(request.path, response)) {
        return;
    }
    auto const rest = request.path.substr(apiPrefix.size());
    auto const marker = rest.find(treeMarker);
    if (marker == std::string::npos) {
        response.status = 404;
        response.set_content(R"({"error":"Not found"})", "application/json");
        return;
    }
    // "/api/models/org/model/tree/main/sub" gives the repository "org/model" and the folder "sub".
    auto const repo = rest.substr(0, marker);
    auto folder = rest.substr(marker + treeMarker.size());
    if (!folder.empty() && folder.front() == '/') {
        folder.erase(0, 1);
    }

    // Held to the end, since the references below point into repositories_.
    std::lock_guard lock(mutex_);
    auto found = repositories_.find(repo);
    if (found == repositories_.end()) {
        response.status = 404;
        response.set_content(R"({"error":"Repository not found"})", "application/json");
        return;
    }
    auto const& repository = found->second;
    if (auto listing = repository.listings.find(folder); listing != repository.listings.end()) {
        response.set_content(listing->second, "application/json");
        return;
    }
    // The cursor is an entry index for a real listing but a page number for an endless one;
    // without it, both start at 0.
    std::size_t const first = request.has_param("cursor") ? std::stoul(request.get_param_value("cursor")) : 0;
    if (auto endless = repository.endlessFolders.find(folder); endless != repository.endlessFolders.end()) {
        auto const [count, folders] = endless->second;
        std::string body = "[";
        for (std::size_t i = 0; i < count; ++i) {
            // The page number is part of the name, as in "f2-1" for the second file of cursor 2,
            // so names differ between pages.
            auto const name = (folder.empty() ? "" : folder + "/") + (folders ? "d" : "f") + std::to_string(first) + "-"
                + std::to_string(i);
            body += i == 0 ? "" : ",";
            body += (folders
                    ? nlohmann::json { { "type", "directory" }, { "oid", "0" }, { "size", 0 }, { "path", name } }
                    : nlohmann::json { { "type", "file" }, { "oid", "0" }, { "size", 1 }, { "path", name } })
                        .dump();
        }
        response.set_header(
            "Link", "<" + treeURL(repo, folder) + "?cursor=" + std::to_string(first + 1) + ">; rel=\"next\"");
        response.set_content(body + "]", "application/json");
        return;
    }
    auto const entries = listingEntries(repository, folder);
    // With 5 entries and pages of 2, the cursors run 0, 2, 4 and the last page ends at 5 without a
    // link. A cursor past the end gives an empty page.
    std::size_t const end = std::min(entries.size(), first + pageSize_);
    std::string body = "[";
    for (auto index = first; index < end; ++index) {
        body += (index == first ? "" : ",") + entries[index];
    }
    body += "]";
    auto const& repeating = repository.repeatingFolders;
    if (end < entries.size()) {
        response.set_header("Link", "<" + treeURL(repo, folder) + "?cursor=" + std::to_string(end) + ">; rel=\"next\"");
    } else if (std::find(repeating.begin(), repeating.end(), folder) != repeating.end()) {
        response.set_header("Link", "<" + treeURL(repo, folder) + ">; rel=\"next\"");
    }
    response.set_content(body, "application/json");
}

void LoopbackHub::serveFile(httplib::Request const& request, httplib::Response& response)
{
    // The hub decides on ranges itself; left in place, the server library would cut the body a second time.
    const_cast<httplib::Request&>(request).ranges.clear();

    if (answerQueued(request.path, response)) {
        return;
    }
    auto const marker = request.path.find(resolveMarker);
    // The marker must leave room for the leading slash and at least one character of repository
    // name.
    if (marker == std::string::npos || marker < 2) {
        response.status = 404;
        response.set_content("Not found", "text/plain");
        return;
    }
    auto const repo = request.path.substr(1, marker - 1);
    auto const path = request.path.substr(marker + resolveMarker.size());

    HubFile file;
    std::shared_ptr<std::string const> body;
    {
        // The settings and the pointer are copied out here, so a long or stalled transfer does not
        // block the setters or other requests.
        std::lock_guard lock(mutex_);
        auto found = repositories_.find(repo);
        if (found == repositories_.end() || !found->second.files.contains(path)) {
            response.status = 404;
            response.set_content(R"({"error":"Entry not found"})", "application/json");
            return;
        }
        file = found->second.files.at(path).file;
        body = found->second.files.at(path).content;
    }

    auto const requestHost = request.get_header_value("Host");
    // redirectsTo applies on either host. The redirect to the second host stops once the request
    // arrives there, or it would loop; the Host header is compared by prefix because a port may
    // follow.
    if (file.redirectsTo || (file.redirectsToSecondHost && requestHost.rfind(secondHost, 0) != 0)) {
        response.status = 302;
        response.set_header("Location", file.redirectsTo.value_or(std::string("https://") + secondHost + request.path));
        return;
    }

    // Set before the range is judged, so 200, 206 and 416 answers alike carry them.
    setValidators(file, response);
    auto const size = body->size();
    std::size_t offset = 0;
    if (request.has_header("Range") && !file.ignoresRange) {
        auto const start = rangeStart(request.get_header_value("Range"));
        // Also guarantees offset < size for the senders below. An empty file refuses each range,
        // as no start lies within it.
        if (file.rejectsRange || !start || *start >= size) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        // Without If-Range the range holds unconditionally. If the validator no longer matches,
        // the offset stays 0 and the whole file goes out with the default status, so the client
        // must start over.
        bool const stillValid
            = !request.has_header("If-Range") || ifRangeMatches(file, request.get_header_value("If-Range"));
        if (stillValid) {
            offset = *start;
            response.status = 206;
            // The last position is inclusive: from 200 in 1000 bytes it reads "bytes
            // 200-999/1000".
            response.set_header("Content-Range",
                "bytes " + std::to_string(offset) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
        }
    }
    // The first mode that is set wins: endless, chunked, stalled, then cut.
    if (file.endless) {
        response.set_chunked_content_provider(file.contentType, [body](std::size_t sent, httplib::DataSink& sink) {
            constexpr std::size_t bound = std::size_t(1) << 30;
            // Repeats the body until 1 GiB is reached, so a client that fails to stop still ends;
            // the last copy may run past the bound. An empty body ends at once, as it would never
            // advance `sent`.
            if (sent >= bound || body->empty()) {
                sink.done();
                return true;
            }
            return sink.write(body->data(), body->size());
        });
    } else if (file.chunked) {
        // Chunked transfer announces no length, so the client learns the size only when the body
        // ends.
        response.set_chunked_content_provider(
            file.contentType, [body, offset](std::size_t sent, httplib::DataSink& sink) {
                if (offset + sent >= body->size()) {
                    sink.done();
                    return true;
                }
                auto const piece = std::min<std::size_t>(body->size() - offset - sent, 16 * 1024);
                return sink.write(body->data() + offset + sent, piece);
            });
    } else if (file.stallAfter) {
        // The transfer halts after stallAfter bytes with the connection open, and closes only when
        // the server releases its stalls.
        provide(response, body, offset, file.contentType, file.stallAfter, [this] { server_.stallUntilReleased(); });
    } else {
        // Without cutAfter the whole remainder is sent.
        provide(response, body, offset, file.contentType, file.cutAfter, nullptr);
    }
}

} // namespace lumora::test
