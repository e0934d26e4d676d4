#pragma once

#include "support/LoopbackServer.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace lumora::test {

// A loopback authentication service under "auth/v1/" on https://auth.orvalin.test: password,
// refresh_token and pkce token grants, signup, resend, recover, user (GET and PUT), logout and
// sso, with the reply bodies the service sends. Every call must carry the anonymous key. Replies
// can be scripted per path (an error, a malformed body, a stall) instead of the normal answer.
class FakeAuthService {
public:
    static constexpr char const* host = "auth.orvalin.test";
    static constexpr char const* anonKey = "anon-test-key";

    // The authority must name `host`.
    explicit FakeAuthService(TestCertificateAuthority const& authority);

    void start() { server_.start(); }
    LoopbackServer& server() { return server_; }
    std::string baseURL() const { return std::string("https://") + host; }
    std::vector<RecordedRequest> requests() const { return server_.requests(); }

    void addUser(std::string const& email, std::string const& password, bool confirmed = true);
    // A sign-up that the service confirms at once answers with a session.
    void setConfirmsSignUpAtOnce(bool confirms);
    // Single sign-on is offered for this domain; its provider page is "https://idp.orvalin.test/…".
    void addSSODomain(std::string const& domain);
    // What the identity provider hands back on "lumora://auth/callback" for the last sso request.
    std::string issueAuthorizationCode();

    // The next requests to `path` (e.g. "/auth/v1/token") get this reply instead; `stall` hangs
    // until the server's releaseStalls().
    void respondWith(std::string const& path, int status, std::string body);
    void stall(std::string const& path);
    // Requests to `path` get a redirect with this status to `location`.
    void redirect(std::string const& path, int status, std::string location);
    void clearScripts();

    bool isAccessTokenValid(std::string const& token) const;
    std::optional<std::string> passwordOf(std::string const& email) const;

private:
    struct User {
        std::string password;
        bool confirmed = true;
    };
    struct Script {
        int status = 0;
        std::string body;
        bool stall = false;
        std::string location;
    };

    bool applyScript(httplib::Request const& request, httplib::Response& response);
    void token(httplib::Request const& request, httplib::Response& response);
    std::string issueSession(std::string const& email); // token reply body
    std::optional<std::string> emailOfBearer(httplib::Request const& request) const;
    void route(std::string const& method, std::string const& path,
        std::function<void(httplib::Request const&, httplib::Response&)> handler);

    LoopbackServer server_;
    mutable std::mutex mutex_; // guards everything below
    std::map<std::string, User> users_;
    std::map<std::string, std::string> accessTokens_; // token -> email
    std::map<std::string, std::string> refreshTokens_; // token -> email
    std::map<std::string, std::string> codes_; // authorization code -> challenge
    std::set<std::string> ssoDomains_;
    std::optional<std::string> lastChallenge_;
    std::map<std::string, Script> scripts_;
    bool confirmsSignUpAtOnce_ = false;
    int counter_ = 0;
};

} // namespace lumora::test
