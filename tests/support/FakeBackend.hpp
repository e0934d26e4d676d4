#pragma once

#include "support/LoopbackServer.hpp"

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace lumora::test {

// A loopback product backend on https://api.orvalin.test: "api/me", "api/auth-policy" (no token
// needed), "api/account-export" and "api/account-delete", answering bearer tokens it was told to accept and the error bodies the
// backend sends. Replies can be scripted per path (an error, a malformed body, a stall).
class FakeBackend {
public:
    static constexpr char const* host = "api.orvalin.test";

    // The authority must name `host`.
    explicit FakeBackend(TestCertificateAuthority const& authority);

    void start() { server_.start(); }
    LoopbackServer& server() { return server_; }
    std::string baseURL() const { return std::string("https://") + host; }
    std::vector<RecordedRequest> requests() const { return server_.requests(); }

    void acceptToken(std::string const& accessToken);
    // The body of "api/me" for accepted tokens.
    void setMe(std::string body);
    // The export document, returned byte for byte.
    void setExportDocument(std::string body);
    bool accountDeleted() const;
    // "api/auth-policy" answers {"sso_required": true} for addresses of this domain.
    void requireSSO(std::string const& domain);

    // The next requests to `path` (e.g. "/api/me") get this reply instead; `stall` hangs until
    // the server's releaseStalls().
    void respondWith(std::string const& path, int status, std::string body);
    void stall(std::string const& path);

private:
    struct Script {
        int status = 0;
        std::string body;
        bool stall = false;
    };

    void route(std::string const& method, std::string const& path,
        std::function<void(httplib::Request const&, httplib::Response&)> handler, bool needsToken = true);

    LoopbackServer server_;
    mutable std::mutex mutex_; // guards everything below
    std::set<std::string> tokens_;
    std::string me_ = R"({"memberships":[]})";
    std::string exportDocument_ = R"({"account":{},"history":[]})";
    bool deleted_ = false;
    std::set<std::string> ssoDomains_;
    std::map<std::string, Script> scripts_;
};

} // namespace lumora::test
