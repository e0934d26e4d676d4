#pragma once

#include "accountservice/LoopbackServer.hpp"
#include "runtime/Clock.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace lumora::accountservice {

// The authentication service's routes under "auth/v1/" over TLS on 127.0.0.1: password, refresh_token and pkce token
// grants, signup, resend, recover, user (GET and PUT), logout and sso, with the reply bodies the service sends. Every
// call must carry the anonymous key. Passwords are kept only as salted PBKDF2 digests and tokens only as SHA-256
// digests. Replies can be scripted per path (an error, a malformed body, a stall) instead of the normal answer, which
// is how tests play a failing service. Every member may be called from any thread.
class AuthService {
public:
    // How tokens are made: unguessable, or numbered in the order of issue ("access-<n>-secret") for tests that must
    // know the n-th one.
    enum class Tokens {
        random,
        numbered,
    };
    static constexpr int accessTokenLifetimeSeconds = 3600;

    // On a server of its own, reached at `baseURL` (a host the authority names).
    AuthService(CertificateAuthority const& authority, std::string baseURL, std::string anonKey, Tokens tokens,
        Clock const& clock = SystemClock::shared());
    // On `server`, shared with other routes, reached at `baseURL`.
    AuthService(LoopbackServer& server, std::string baseURL, std::string anonKey, Tokens tokens,
        Clock const& clock = SystemClock::shared());

    void start() { server_->start(); }
    LoopbackServer& server() { return *server_; }
    std::string const& baseURL() const { return baseURL_; }
    std::string const& anonKey() const { return anonKey_; }
    std::vector<RecordedRequest> requests() const { return server_->requests(); }

    void addUser(std::string const& email, std::string const& password, bool confirmed = true);
    // A sign-up that the service confirms at once answers with a session.
    void setConfirmsSignUpAtOnce(bool confirms);
    // Single sign-on is offered for this domain; its provider page is "https://idp.orvalin.test/…".
    void addSSODomain(std::string const& domain);
    // What the identity provider hands back on "lumora://auth/callback" for the last sso request.
    std::string issueAuthorizationCode();

    // The next requests to `path` (e.g. "/auth/v1/token") get this reply instead; `stall` hangs until the server's
    // releaseStalls().
    void respondWith(std::string const& path, int status, std::string body);
    void stall(std::string const& path);
    // Requests to `path` get a redirect with this status to `location`.
    void redirect(std::string const& path, int status, std::string location);
    void clearScripts();

    bool isAccessTokenValid(std::string const& token) const;
    // The account a live access token belongs to.
    std::optional<std::string> emailOfAccessToken(std::string const& token) const;
    bool acceptsPassword(std::string const& email, std::string const& password) const;
    // The account and every token of it go.
    void removeUser(std::string const& email);

    // The accounts and live tokens (digests only), as a document that restore() takes back. restore() throws
    // std::runtime_error naming what is wrong with a document it cannot take; nothing changes then.
    nlohmann::json snapshot() const;
    void restore(nlohmann::json const& document);
    // Called with the new snapshot after every change of the accounts or tokens, in order, on the thread that made
    // the change, while the change's lock is held (it must not call back into the service).
    void setChangeObserver(std::function<void(nlohmann::json const&)> observer);

private:
    struct User {
        std::string passwordDigest; // "pbkdf2-sha256$<iterations>$<salt hex>$<digest hex>"
        bool confirmed = true;
    };
    struct AccessToken {
        std::string email;
        std::int64_t expiresAt = 0; // seconds since 1970
    };
    struct Script {
        int status = 0;
        std::string body;
        bool stall = false;
        std::string location;
    };

    void routeAll();
    bool applyScript(httplib::Request const& request, httplib::Response& response);
    void signUp(httplib::Request const& request, httplib::Response& response);
    void token(httplib::Request const& request, httplib::Response& response);
    std::optional<std::string> grantedEmail(
        std::string const& grant, nlohmann::json const& body, httplib::Response& response);
    std::string issueSession(std::string const& email); // token reply body; mutex_ held
    std::optional<std::string> emailOfBearer(httplib::Request const& request) const;
    std::optional<std::string> liveEmail(std::string const& token) const; // mutex_ held
    std::string newToken(char const* kind); // mutex_ held
    void changed(); // mutex_ held
    nlohmann::json document() const; // mutex_ held
    void route(std::string const& method, std::string const& path,
        std::function<void(httplib::Request const&, httplib::Response&)> handler);

    std::unique_ptr<LoopbackServer> ownedServer_;
    LoopbackServer* server_;
    std::string const baseURL_;
    std::string const anonKey_;
    Tokens const tokens_;
    Clock const& clock_;
    mutable std::mutex mutex_; // guards everything below
    std::map<std::string, User> users_;
    std::map<std::string, AccessToken> accessTokens_; // SHA-256 of the token -> its account
    std::map<std::string, std::string> refreshTokens_; // SHA-256 of the token -> email
    std::map<std::string, std::string> codes_; // authorization code -> challenge
    std::set<std::string> ssoDomains_;
    std::optional<std::string> lastChallenge_;
    std::map<std::string, Script> scripts_;
    std::function<void(nlohmann::json const&)> observer_;
    bool confirmsSignUpAtOnce_ = false;
    int counter_ = 0;
};

} // namespace lumora::accountservice
