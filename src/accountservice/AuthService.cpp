/*
 * Answers the account requests from in-memory maps. Each handler is wrapped by route, which first
 * plays a scripted reply if there is one, then checks the API key, and only then runs the handler.
 * Token requests go through grantedEmail, which turns a credential into an email, and
 * issueSession, which stores the digests of a new token pair and builds the reply. Code that
 * alters accounts or tokens does so under mutex_ and then calls changed, which hands the whole
 * document to the observer. Password hashing is kept outside that lock because it is slow.
 */
#include "accountservice/AuthService.hpp"

#include "platform/crypto/Base64.hpp"
#include "platform/crypto/SecureRandom.hpp"
#include "platform/crypto/Sha256.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace lumora::accountservice {
namespace {

using nlohmann::json;

// Written into each new digest, and matchesDigest reads the count from there, so changing it
// leaves stored passwords usable.
constexpr int passwordIterations = 100000;

void replyJson(httplib::Response& response, int status, json const& body)
{
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

std::optional<json> jsonBody(httplib::Request const& request)
{
    auto body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        return std::nullopt;
    }
    return body;
}

// A missing field and one of another type both give an empty string, so callers test for emptiness
// rather than for presence.
std::string stringOf(json const& object, char const* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The PKCE "S256" transform: the raw 32 digest bytes are encoded as base64url, not their
// hexadecimal form, to compare equal with the challenge the client sent.
std::string s256(std::string const& verifier)
{
    auto digest = crypto::Sha256::digest(verifier);
    return crypto::Base64::encodeURL(std::string_view(reinterpret_cast<char const*>(digest.data()), digest.size()));
}

std::string hex(std::string_view bytes)
{
    return crypto::lowerCaseHex(
        std::span<std::uint8_t const>(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()));
}

std::string pbkdf2(std::string const& password, std::string const& salt, int iterations)
{
    // The string's size sets how many bytes OpenSSL derives; 32 is the length of a SHA-256 output.
    std::string digest(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
            reinterpret_cast<unsigned char const*>(salt.data()), static_cast<int>(salt.size()), iterations,
            EVP_sha256(), static_cast<int>(digest.size()), reinterpret_cast<unsigned char*>(digest.data()))
        != 1) {
        throw std::runtime_error("account service: the password digest could not be computed");
    }
    return digest;
}

std::string passwordDigest(std::string const& password)
{
    // A fresh salt each time makes two digests of the same password differ, so they can be
    // compared only through matchesDigest. The raw salt goes into the derivation; the hexadecimal
    // form is just for storage.
    auto const salt = crypto::secureRandomBytes(16);
    return "pbkdf2-sha256$" + std::to_string(passwordIterations) + "$" + hex(salt) + "$"
        + hex(pbkdf2(password, salt, passwordIterations));
}

std::string unhex(std::string_view text)
{
    std::string bytes;
    // Reads whole pairs, so a trailing odd digit is dropped. A pair such as "zz" makes std::stoi
    // throw, which matchesDigest treats as a mismatch.
    for (std::size_t index = 0; index + 1 < text.size(); index += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(text.substr(index, 2)), nullptr, 16)));
    }
    return bytes;
}

bool matchesDigest(std::string const& stored, std::string const& password)
{
    // "pbkdf2-sha256$<iterations>$<salt>$<digest>"
    auto const first = stored.find('$');
    // If a "$" is missing, npos + 1 wraps to 0 and the next search starts over, so the positions
    // mean something only after all three are checked. For a digest made with 100000 iterations
    // they are 13, 20 and 53, with the 64 digest digits starting at 54.
    auto const second = stored.find('$', first + 1);
    auto const third = stored.find('$', second + 1);
    if (first == std::string::npos || second == std::string::npos || third == std::string::npos
        || stored.substr(0, first) != "pbkdf2-sha256") {
        return false;
    }
    try {
        auto const iterations = std::stoi(stored.substr(first + 1, second - first - 1));
        auto const expected = unhex(std::string_view(stored).substr(third + 1));
        auto const computed = pbkdf2(password, unhex(stored.substr(second + 1, third - second - 1)), iterations);
        // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from
        // both sides. Its running time does not depend on where they differ.
        return expected.size() == computed.size()
            && CRYPTO_memcmp(expected.data(), computed.data(), expected.size()) == 0;
    } catch (std::exception const&) {
        return false;
    }
}

// Unlike a password digest this has no salt, so the same token gives the same key and can be
// looked up directly in the maps.
std::string tokenDigest(std::string const& token) { return crypto::Sha256::hexDigest(token); }

} // namespace

// The routes capture this, so the service has to stay at one address. server_ is set from
// ownedServer_, which works because ownedServer_ is declared before it.
AuthService::AuthService(
    CertificateAuthority const& authority, std::string baseURL, std::string anonKey, Tokens tokens, Clock const& clock)
    : ownedServer_(std::make_unique<LoopbackServer>(authority))
    , server_(ownedServer_.get())
    , baseURL_(std::move(baseURL))
    , anonKey_(std::move(anonKey))
    , tokens_(tokens)
    , clock_(clock)
{
    routeAll();
}

// ownedServer_ stays empty here. The given server must outlive this service, and the service must
// live as long as that server may still call its routes.
AuthService::AuthService(
    LoopbackServer& server, std::string baseURL, std::string anonKey, Tokens tokens, Clock const& clock)
    : server_(&server)
    , baseURL_(std::move(baseURL))
    , anonKey_(std::move(anonKey))
    , tokens_(tokens)
    , clock_(clock)
{
    routeAll();
}

void AuthService::routeAll()
{
    route("POST", "/auth/v1/token", [this](auto const& request, auto& response) { token(request, response); });
    route("POST", "/auth/v1/signup", [this](auto const& request, auto& response) { signUp(request, response); });
    // Shared by resend and recover: the answer is the same empty object for any email, and no
    // state changes.
    auto accepted = [](auto const&, auto& response) { replyJson(response, 200, json::object()); };
    route("POST", "/auth/v1/resend", accepted);
    route("POST", "/auth/v1/recover", accepted);
    route("GET", "/auth/v1/user", [this](auto const& request, auto& response) {
        auto email = emailOfBearer(request);
        if (!email) {
            return replyJson(response, 401, { { "message", "invalid JWT" } });
        }
        replyJson(response, 200, { { "id", "user-" + *email }, { "email", *email } });
    });
    route("PUT", "/auth/v1/user", [this](auto const& request, auto& response) {
        // emailOfBearer locks mutex_ itself, and the mutex is not recursive, so it has to run
        // before the lock below. The new digest is also computed before locking.
        auto email = emailOfBearer(request);
        auto body = jsonBody(request);
        if (!email || !body) {
            return replyJson(response, 401, { { "message", "invalid JWT" } });
        }
        auto digest = passwordDigest(stringOf(*body, "password"));
        std::lock_guard lock(mutex_);
        users_[*email].passwordDigest = std::move(digest);
        changed();
        replyJson(response, 200, { { "id", "user-" + *email }, { "email", *email } });
    });
    route("POST", "/auth/v1/logout", [this](auto const& request, auto& response) {
        auto header = request.get_header_value("Authorization");
        std::lock_guard lock(mutex_);
        // The 7 is the length of "Bearer ". The observer is told only when a token was really
        // erased, but the reply is 204 either way.
        if (header.starts_with("Bearer ") && accessTokens_.erase(tokenDigest(header.substr(7))) > 0) {
            changed();
        }
        response.status = 204;
    });
    route("POST", "/auth/v1/sso", [this](auto const& request, auto& response) {
        auto body = jsonBody(request);
        std::lock_guard lock(mutex_);
        if (!body || !ssoDomains_.contains(stringOf(*body, "domain"))) {
            return replyJson(response, 404, { { "code", 404 }, { "msg", "No SSO provider assigned for this domain" } });
        }
        // Only the latest challenge is kept. A second sso request replaces it, and
        // issueAuthorizationCode ties its code to whatever is here at that time.
        lastChallenge_ = stringOf(*body, "code_challenge");
        replyJson(
            response, 200, { { "url", "https://idp.orvalin.test/sso/saml?domain=" + stringOf(*body, "domain") } });
    });
}

void AuthService::route(std::string const& method, std::string const& path,
    std::function<void(httplib::Request const&, httplib::Response&)> handler)
{
    server_->route(method, path, [this, handler = std::move(handler)](auto const& request, auto& response) {
        // Scripts come before the key check, so a scripted path answers the same with or without a
        // valid key.
        if (applyScript(request, response)) {
            return;
        }
        auto const key = request.get_header_value("apikey");
        if (key.size() != anonKey_.size() || CRYPTO_memcmp(key.data(), anonKey_.data(), key.size()) != 0) {
            return replyJson(response, 401, { { "message", "Invalid API key" } });
        }
        handler(request, response);
    });
}

bool AuthService::applyScript(httplib::Request const& request, httplib::Response& response)
{
    Script script;
    {
        std::lock_guard lock(mutex_);
        auto found = scripts_.find(request.path);
        if (found == scripts_.end()) {
            return false;
        }
        // The script is copied so that the lock is released before a stall. Holding it while
        // waiting would block every other request that needs mutex_, and clearScripts too. Scripts
        // are found by path alone, so one for "/auth/v1/user" affects both GET and PUT, and it
        // stays until replaced or cleared.
        script = found->second;
    }
    // Tested first because a stall script carries status 0, which is no usable reply.
    if (script.stall) {
        server_->stallUntilReleased();
        response.status = 504;
        return true;
    }
    if (!script.location.empty()) {
        response.set_redirect(script.location, script.status);
        return true;
    }
    response.status = script.status;
    response.set_content(script.body, "application/json");
    return true;
}

void AuthService::signUp(httplib::Request const& request, httplib::Response& response)
{
    auto body = jsonBody(request);
    auto email = body ? stringOf(*body, "email") : "";
    // Hashed before locking, even if the email then turns out to be taken. An unreadable body
    // leaves the email empty and ends in the same 422 reply.
    auto digest = body ? passwordDigest(stringOf(*body, "password")) : std::string();
    std::lock_guard lock(mutex_);
    if (email.empty() || users_.contains(email)) {
        return replyJson(response, 422, { { "code", 422 }, { "msg", "User already registered" } });
    }
    users_[email] = { std::move(digest), confirmsSignUpAtOnce_ };
    if (confirmsSignUpAtOnce_) {
        // The session is issued before changed, so the observer sees the new account and its
        // tokens in a single document.
        auto session = issueSession(email);
        changed();
        response.status = 200;
        return response.set_content(session, "application/json");
    }
    changed();
    replyJson(response, 200, { { "id", "user-" + email }, { "email", email }, { "confirmation_sent_at", "now" } });
}

void AuthService::token(httplib::Request const& request, httplib::Response& response)
{
    auto body = jsonBody(request);
    if (!body) {
        return replyJson(
            response, 400, { { "error", "invalid_request" }, { "error_description", "Could not read body" } });
    }
    // grantedEmail has already written the error reply when it returns nothing. It takes and
    // releases mutex_ itself, so the lock for issuing comes after it. It does not call changed; a
    // refresh token it uses up is reported together with the new session below.
    auto email = grantedEmail(request.get_param_value("grant_type"), *body, response);
    if (!email) {
        return;
    }
    std::lock_guard lock(mutex_);
    auto session = issueSession(*email);
    changed();
    response.status = 200;
    response.set_content(session, "application/json");
}

std::optional<std::string> AuthService::grantedEmail(
    std::string const& grant, json const& body, httplib::Response& response)
{
    if (grant == "password") {
        User user;
        auto const email = stringOf(body, "email");
        {
            std::lock_guard lock(mutex_);
            auto found = users_.find(email);
            // An unknown email becomes a user with an empty digest, so it gets the same reply as a
            // wrong password.
            user = found == users_.end() ? User { "", false } : found->second;
        }
        // The digest is computed outside the lock: it takes a while on purpose.
        if (user.passwordDigest.empty() || !matchesDigest(user.passwordDigest, stringOf(body, "password"))) {
            replyJson(
                response, 400, { { "error", "invalid_grant" }, { "error_description", "Invalid login credentials" } });
            return std::nullopt;
        }
        // Checked after the password, so only a caller who knows the password learns that the
        // account is unconfirmed.
        if (!user.confirmed) {
            replyJson(response, 400, { { "error_code", "email_not_confirmed" }, { "msg", "Email not confirmed" } });
            return std::nullopt;
        }
        return email;
    }
    // Held for the remaining grants, so finding a token or code and erasing it is one step: two
    // requests with the same one cannot both succeed.
    std::lock_guard lock(mutex_);
    if (grant == "refresh_token") {
        auto found = refreshTokens_.find(tokenDigest(stringOf(body, "refresh_token")));
        if (found == refreshTokens_.end()) {
            replyJson(
                response, 400, { { "error", "invalid_grant" }, { "error_description", "Invalid Refresh Token" } });
            return std::nullopt;
        }
        // The email is copied out first because erasing invalidates the iterator. A refresh token
        // works once; the session issued next brings its replacement.
        auto email = found->second;
        refreshTokens_.erase(found);
        return email;
    }
    if (grant == "pkce") {
        auto found = codes_.find(stringOf(body, "auth_code"));
        // A wrong verifier leaves the code in place, so it can be tried again. Only a match uses
        // it up, and each match signs in the same fixed account whatever domain was asked for.
        if (found == codes_.end() || found->second != s256(stringOf(body, "code_verifier"))) {
            replyJson(response, 400,
                { { "code", 400 }, { "msg", "code challenge does not match previously saved code verifier" } });
            return std::nullopt;
        }
        codes_.erase(found);
        return std::string("sso-user@orvalin.test");
    }
    replyJson(response, 400, { { "error", "unsupported_grant_type" } });
    return std::nullopt;
}

std::string AuthService::newToken(char const* kind)
{
    // Does not advance counter_ itself: issueSession does so once per session, which gives the
    // access and refresh token the same number. Authorization codes draw on the same counter, so
    // after "code-1" the next session holds "access-2-secret".
    if (tokens_ == Tokens::numbered) {
        return std::string(kind) + "-" + std::to_string(counter_) + "-secret";
    }
    // 32 random bytes give 64 hexadecimal digits; kind plays no part here.
    return hex(crypto::secureRandomBytes(32));
}

std::string AuthService::issueSession(std::string const& email)
{
    auto const now = std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count();
    // Expired access tokens are dropped only here, which keeps the map from growing with each
    // session. Refresh tokens carry no expiry and stay until used or their account is removed.
    std::erase_if(accessTokens_, [now](auto const& entry) { return entry.second.expiresAt <= now; });
    ++counter_;
    auto access = newToken("access");
    auto refresh = newToken("refresh");
    // A token issued at second 1000 gets expiresAt 4600: it still works at 4599 and is refused at
    // 4600.
    accessTokens_[tokenDigest(access)] = { email, now + accessTokenLifetimeSeconds };
    refreshTokens_[tokenDigest(refresh)] = email;
    // The tokens themselves exist only in this reply; the maps keep their digests. Callers must
    // still call changed.
    return json {
        { "access_token", access }, { "token_type", "bearer" }, { "expires_in", accessTokenLifetimeSeconds },
        { "refresh_token", refresh }, { "user", { { "id", "user-" + email }, { "email", email } } }
    }.dump();
}

std::optional<std::string> AuthService::liveEmail(std::string const& token) const
{
    auto found = accessTokens_.find(tokenDigest(token));
    auto const now = std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count();
    // The time has to be checked as well, since an expired entry stays in the map until the next
    // session is issued. The boundary is the same as in issueSession.
    if (found == accessTokens_.end() || found->second.expiresAt <= now) {
        return std::nullopt;
    }
    return found->second.email;
}

std::optional<std::string> AuthService::emailOfBearer(httplib::Request const& request) const
{
    auto header = request.get_header_value("Authorization");
    if (!header.starts_with("Bearer ")) {
        return std::nullopt;
    }
    return emailOfAccessToken(header.substr(7));
}

std::optional<std::string> AuthService::emailOfAccessToken(std::string const& token) const
{
    // Code that already holds mutex_ must call liveEmail instead, or it would deadlock here.
    std::lock_guard lock(mutex_);
    return liveEmail(token);
}

bool AuthService::isAccessTokenValid(std::string const& token) const { return emailOfAccessToken(token).has_value(); }

void AuthService::addUser(std::string const& email, std::string const& password, bool confirmed)
{
    auto digest = passwordDigest(password);
    std::lock_guard lock(mutex_);
    // An existing account with this email gets the new password and confirmation state, and its
    // tokens stay valid.
    users_[email] = { std::move(digest), confirmed };
    changed();
}

bool AuthService::acceptsPassword(std::string const& email, std::string const& password) const
{
    std::string digest;
    {
        std::lock_guard lock(mutex_);
        auto found = users_.find(email);
        if (found == users_.end()) {
            return false;
        }
        // Copied so that the slow hash runs without the lock. Whether the account is confirmed is
        // not considered.
        digest = found->second.passwordDigest;
    }
    return matchesDigest(digest, password);
}

void AuthService::removeUser(std::string const& email)
{
    std::lock_guard lock(mutex_);
    users_.erase(email);
    // Both token maps are keyed by digest, so they are scanned for the email. Doing all three
    // removals under one lock keeps other threads from seeing tokens without their account.
    std::erase_if(accessTokens_, [&](auto const& entry) { return entry.second.email == email; });
    std::erase_if(refreshTokens_, [&](auto const& entry) { return entry.second == email; });
    changed();
}

void AuthService::setConfirmsSignUpAtOnce(bool confirms)
{
    std::lock_guard lock(mutex_);
    confirmsSignUpAtOnce_ = confirms;
}

void AuthService::addSSODomain(std::string const& domain)
{
    std::lock_guard lock(mutex_);
    // No call to changed: domains, codes, scripts and the sign-up setting are not part of the
    // document and do not survive a restart.
    ssoDomains_.insert(domain);
}

std::string AuthService::issueAuthorizationCode()
{
    std::lock_guard lock(mutex_);
    auto code = "code-" + std::to_string(++counter_);
    // Without an earlier sso request the challenge is empty. The s256 result is never empty, so
    // such a code cannot be exchanged.
    codes_[code] = lastChallenge_.value_or("");
    return code;
}

void AuthService::respondWith(std::string const& path, int status, std::string body)
{
    std::lock_guard lock(mutex_);
    scripts_[path] = { status, std::move(body), false, {} };
}

void AuthService::stall(std::string const& path)
{
    std::lock_guard lock(mutex_);
    scripts_[path] = { 0, {}, true, {} };
}

void AuthService::redirect(std::string const& path, int status, std::string location)
{
    std::lock_guard lock(mutex_);
    scripts_[path] = { status, {}, false, std::move(location) };
}

void AuthService::clearScripts()
{
    std::lock_guard lock(mutex_);
    scripts_.clear();
}

// --- The accounts as a document ------------------------------------------------------------------

nlohmann::json AuthService::snapshot() const
{
    std::lock_guard lock(mutex_);
    return document();
}

nlohmann::json AuthService::document() const
{
    // Callers hold mutex_, so the three lists belong to the same moment. Access tokens that have
    // expired but are not yet dropped are written too. restore reads the same field names and
    // accepts only this version, so the two must change together.
    json users = json::array();
    for (auto const& [email, user] : users_) {
        users.push_back({ { "email", email }, { "password", user.passwordDigest }, { "confirmed", user.confirmed } });
    }
    json access = json::array();
    for (auto const& [digest, token] : accessTokens_) {
        access.push_back({ { "sha256", digest }, { "email", token.email }, { "expiresAt", token.expiresAt } });
    }
    json refresh = json::array();
    for (auto const& [digest, email] : refreshTokens_) {
        refresh.push_back({ { "sha256", digest }, { "email", email } });
    }
    return { { "version", 1 }, { "users", users }, { "accessTokens", access }, { "refreshTokens", refresh } };
}

void AuthService::restore(nlohmann::json const& document)
{
    // Everything is read into local maps first, and the members are replaced only once the whole
    // document has proved readable. If an email or digest appears twice, the last entry wins.
    std::map<std::string, User> users;
    std::map<std::string, AccessToken> access;
    std::map<std::string, std::string> refresh;
    try {
        if (document.at("version").get<int>() != 1) {
            throw std::runtime_error("unknown version " + document.at("version").dump());
        }
        for (auto const& user : document.at("users")) {
            users[user.at("email").get<std::string>()]
                = { user.at("password").get<std::string>(), user.at("confirmed").get<bool>() };
        }
        for (auto const& token : document.at("accessTokens")) {
            access[token.at("sha256").get<std::string>()]
                = { token.at("email").get<std::string>(), token.at("expiresAt").get<std::int64_t>() };
        }
        for (auto const& token : document.at("refreshTokens")) {
            refresh[token.at("sha256").get<std::string>()] = token.at("email").get<std::string>();
        }
    } catch (json::exception const& error) {
        throw std::runtime_error(std::string("malformed accounts document: ") + error.what());
    }
    std::lock_guard lock(mutex_);
    // changed is not called, so restoring a document does not report it back to the observer.
    users_ = std::move(users);
    accessTokens_ = std::move(access);
    refreshTokens_ = std::move(refresh);
}

void AuthService::setChangeObserver(std::function<void(nlohmann::json const&)> observer)
{
    std::lock_guard lock(mutex_);
    // The observer is not called with the present state, only from the next change on. An empty
    // function turns reporting off.
    observer_ = std::move(observer);
}

void AuthService::changed()
{
    if (observer_) {
        // Uses document rather than snapshot, which would lock mutex_ a second time. With no
        // observer set, the document is not built at all.
        observer_(document());
    }
}

} // namespace lumora::accountservice
