#pragma once

#include "accountservice/CertificateAuthority.hpp"
#include "platform/net/HttpClientConfiguration.hpp"

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumora::accountservice {

struct RecordedRequest {
    std::string method;
    std::string path;
    httplib::Params query;
    httplib::Headers headers; // names compare without regard to case
    std::string body;
    std::string target; // path and query as the request line carried them

    std::optional<std::string> header(std::string const& name) const;
};

// An HTTP or HTTPS server on 127.0.0.1 only, served from a thread it owns: the tests' peers and the local account
// service. Register routes, then start(); the destructor stops the server and joins its thread. Unless told not to,
// every request that reaches a registered route is recorded before its handler runs.
class LoopbackServer {
public:
    using Handler = std::function<void(httplib::Request const&, httplib::Response&)>;

    // Plain HTTP; clientConfiguration() maps each host's port 80 here.
    explicit LoopbackServer(std::vector<std::string> hostNames = { "api.orvalin.test" });
    // HTTPS with the authority's server certificate; clientConfiguration() trusts the authority
    // and maps port 443 of each of its hosts here.
    explicit LoopbackServer(CertificateAuthority const& authority);
    ~LoopbackServer();

    LoopbackServer(LoopbackServer const&) = delete;
    LoopbackServer& operator=(LoopbackServer const&) = delete;

    void route(std::string const& method, std::string const& pattern, Handler handler);
    void get(std::string const& pattern, Handler handler) { route("GET", pattern, std::move(handler)); }
    void post(std::string const& pattern, Handler handler) { route("POST", pattern, std::move(handler)); }

    // On a free port, or on `preferredPort` when it is free. Throws std::runtime_error when nothing can be bound.
    void start(int preferredPort = 0);
    // A long-running server keeps no record: requests carry passwords, and the record would only grow.
    void stopRecordingRequests() { recording_ = false; }

    int port() const { return port_; }
    bool isTLS() const { return tls_; }

    // "https://host/path" for a TLS server, "http://host/path" otherwise; the first host by default.
    std::string url(std::string const& path, std::optional<std::string> const& host = std::nullopt) const;
    // "http(s)://127.0.0.1:port/path", reaching the server without a connect-to mapping.
    std::string directURL(std::string const& path) const;

    // Trusts the test authority (TLS), maps the hosts to this server and ignores proxies of the
    // environment so that nothing leaves the machine.
    net::HttpClientConfiguration clientConfiguration() const;

    std::vector<RecordedRequest> requests() const;

    // For handlers that must hang: blocks until releaseStalls() or the server's end (at most a
    // minute, so a broken test cannot hang the suite).
    void stallUntilReleased();
    void releaseStalls();

    // A loopback port on which nothing listens.
    static int unusedPort();

private:
    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    bool recording_ = true;
    std::vector<std::string> hostNames_;
    std::optional<std::filesystem::path> caFile_;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_; // guards: requests_, released_
    std::vector<RecordedRequest> requests_;
    bool released_ = false;
    std::condition_variable releasedChanged_;
};

} // namespace lumora::accountservice
