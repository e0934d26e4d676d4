#pragma once

#include "support/LoopbackServer.hpp"
#include "support/TestCertificateAuthority.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumora::test {

// One file of a repository on the loopback hub, with the ways it can misbehave.
struct HubFile {
    enum class Validator {
        strongETag, // ETag "<etag>" and Last-Modified
        weakETag, // ETag W/"<etag>" and Last-Modified
        lastModified, // Last-Modified only
        none,
    };

    std::string content;
    Validator validator = Validator::strongETag;
    std::string etag = "\"v1\"";
    std::string lastModified = "Wed, 21 Oct 2026 07:28:00 GMT";
    std::string contentType = "application/octet-stream";
    // The size the listing gives: the content's by default, none when set to -1.
    std::optional<std::int64_t> listedSize;
    // The content hash the listing gives, as the hub lists large files: {"lfs": {"oid": <this>, "size": ...}}.
    std::optional<std::string> lfsSha256;
    // Sends the content again and again, chunked, until the client goes away (or 1 GiB has gone).
    bool endless = false;
    bool chunked = false; // sends the body in chunks, without Content-Length
    bool ignoresRange = false; // answers 200 with the whole body to a Range request
    bool rejectsRange = false; // answers 416 to any Range request
    // Sends this many bytes of the body, then closes the connection.
    std::optional<std::size_t> cutAfter;
    // Sends this many bytes of the body, then waits for LoopbackServer::releaseStalls() and closes the connection.
    std::optional<std::size_t> stallAfter;
    // Answers 302 to the same path on the second host name.
    bool redirectsToSecondHost = false;
    // Answers 302 to this address.
    std::optional<std::string> redirectsTo;
};

// A reply given once, in place of the normal answer, to the next request for a path.
struct HubReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string contentType = "text/plain";
};

// A model hub on 127.0.0.1 over TLS, reached as https://hub.velquor.test (and https://cdn.velquor.test, the second host
// name files may redirect to): files at "/<repo>/resolve/main/<path>" with Range and If-Range, and folder listings at
// "/api/models/<repo>/tree/main[/<folder>]" as JSON arrays paginated by "Link" headers. Every request is logged.
// Every member may be called from any thread.
class LoopbackHub {
public:
    static constexpr char const* host = "hub.velquor.test";
    static constexpr char const* secondHost = "cdn.velquor.test";

    LoopbackHub();

    std::string baseURL() const { return std::string("https://") + host; }
    std::string fileURL(std::string const& repo, std::string const& path) const;
    std::string treeURL(std::string const& repo, std::string const& folder = {}) const;
    // Trusts the test authority and sends both host names here; no proxy.
    net::HttpClientConfiguration clientConfiguration() const { return server_.clientConfiguration(); }
    TestCertificateAuthority const& authority() const { return authority_; }
    LoopbackServer& server() { return server_; }
    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    // The requests whose path is exactly `path`.
    std::vector<RecordedRequest> requestsFor(std::string const& path) const;

    // Adds or replaces a file; its folders appear in the listings.
    void addFile(std::string const& repo, std::string const& path, HubFile file);
    void addFile(std::string const& repo, std::string const& path, std::string content);
    // An empty folder in the listing.
    void addFolder(std::string const& repo, std::string const& path);
    // Entries per listing page (default 1000).
    void setPageSize(std::size_t entries);
    // The last page of this folder's listing links back to its first page.
    void repeatCursor(std::string const& repo, std::string const& folder);
    // Every page of this folder's listing holds `entries` new entries (folders when `folders`, else files) and links
    // to a next page, without end.
    void linkNewPagesForever(std::string const& repo, std::string const& folder, std::size_t entries, bool folders);
    // This folder's listing is this body (one page), whatever the files are.
    void setListing(std::string const& repo, std::string const& folder, std::string body);
    // The next request whose path is `path` gets `reply`; replies queue in order.
    void queueReply(std::string const& path, HubReply reply);

    // Content of `size` bytes that no HTML or JSON check mistakes for markup.
    static std::string binaryContent(std::size_t size, unsigned seed = 1);

private:
    // The content apart, shared with the transfers that send it.
    struct StoredFile {
        HubFile file;
        std::shared_ptr<std::string const> content;
    };
    struct Repository {
        std::map<std::string, StoredFile> files;
        std::vector<std::string> folders;
        std::map<std::string, std::string> listings;
        std::vector<std::string> repeatingFolders;
        std::map<std::string, std::pair<std::size_t, bool>> endlessFolders; // entries per page, folders or files
    };

    void serveFile(httplib::Request const& request, httplib::Response& response);
    void serveTree(httplib::Request const& request, httplib::Response& response);
    bool answerQueued(std::string const& path, httplib::Response& response);
    std::vector<std::string> listingEntries(Repository const& repository, std::string const& folder) const;

    TestCertificateAuthority authority_;
    LoopbackServer server_;

    mutable std::mutex mutex_; // guards: repositories_, replies_, pageSize_
    std::map<std::string, Repository> repositories_;
    std::map<std::string, std::vector<HubReply>> replies_;
    std::size_t pageSize_ = 1000;
};

} // namespace lumora::test
