/*
 * Answers the requests of an authentication client in tests, over a server built from a test
 * certificate authority, from accounts and tokens held in memory. Every path goes through route's
 * wrapper, which tries a scripted answer, then checks the API key and then calls the handler.
 * issueSession fills the token maps that the bearer lookup, the refresh grant and logout use.
 * mutex_ guards the shared state; issueSession and emailOfBearer lock it themselves, so handlers
 * must not hold it when they call them.
 */
#include "support/FakeAuthService.hpp"

#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Sha256.hpp"

#include <nlohmann/json.hpp>

namespace lumora::test {
namespace {

using nlohmann::json;

void replyJson(httplib::Response& response, int status, json const& body)
{
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

std::optional<json> jsonBody(httplib::Request const& request)
{
    // The false turns parse exceptions off: bad text comes back as a discarded value. A valid body
    // that is no object, such as [1], is refused as well.
    auto body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        return std::nullopt;
    }
    return body;
}

// A missing key and a value of another type both give an empty string, so {"email": 5} is handled
// like a request without an email.
std::string stringOf(json const& object, char const* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// PKCE's S256 method: the challenge is the base64url text of the digest's raw bytes, not of its
// hex form.
std::string s256(std::string const& verifier)
{
    auto digest = crypto::Sha256::digest(verifier);
    return crypto::Base64::encodeURL(std::string_view(reinterpret_cast<char const*>(digest.data()), digest.size()));
}

} // namespace

FakeAuthService::FakeAuthService(TestCertificateAuthority const& authority)
    : server_(authority)
{
    route("POST", "/auth/v1/token", [this](auto const& request, auto& response) { token(request, response); });
    route("POST", "/auth/v1/signup", [this](auto const& request, auto& response) {
        auto body = jsonBody(request);
        auto email = body ? stringOf(*body, "email") : "";
        std::unique_lock lock(mutex_);
        if (email.empty() || users_.contains(email)) {
            return replyJson(response, 422, { { "code", 422 }, { "msg", "User already registered" } });
        }
        // The flag is stored as the account's confirmed state, so a sign-up that has to wait is
        // turned away by the password grant with email_not_confirmed.
        users_[email] = { stringOf(*body, "password"), confirmsSignUpAtOnce_ };
        if (confirmsSignUpAtOnce_) {
            lock.unlock();
            return replyJson(response, 200, json::parse(issueSession(email)));
        }
        replyJson(response, 200, { { "id", "user-" + email }, { "email", email }, { "confirmation_sent_at", "now" } });
    });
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
        auto email = emailOfBearer(request);
        auto body = jsonBody(request);
        if (!email || !body) {
            return replyJson(response, 401, { { "message", "invalid JWT" } });
        }
        std::lock_guard lock(mutex_);
        users_[*email].password = stringOf(*body, "password");
        replyJson(response, 200, { { "id", "user-" + *email }, { "email", *email } });
    });
    route("POST", "/auth/v1/logout", [this](auto const& request, auto& response) {
        auto header = request.get_header_value("Authorization");
        std::lock_guard lock(mutex_);
        if (header.starts_with("Bearer ")) {
            // 7 is the length of "Bearer ". An unknown token erases nothing and is still answered
            // with 204.
            accessTokens_.erase(header.substr(7));
        }
        response.status = 204;
    });
    route("POST", "/auth/v1/sso", [this](auto const& request, auto& response) {
        auto body = jsonBody(request);
        std::lock_guard lock(mutex_);
        if (!body || !ssoDomains_.contains(stringOf(*body, "domain"))) {
            return replyJson(response, 404, { { "code", 404 }, { "msg", "No SSO provider assigned for this domain" } });
        }
        // Kept for issueAuthorizationCode, which ties the next code to it; a further SSO request
        // replaces it.
        lastChallenge_ = stringOf(*body, "code_challenge");
        replyJson(
            response, 200, { { "url", "https://idp.orvalin.test/sso/saml?domain=" + stringOf(*body, "domain") } });
    });
}

void FakeAuthService::route(std::string const& method, std::string const& path,
    std::function<void(httplib::Request const&, httplib::Response&)> handler)
{
    server_.route(method, path, [this, handler = std::move(handler)](auto const& request, auto& response) {
        // Comes before the key check, so a scripted path answers even a request without a valid
        // key.
        if (applyScript(request, response)) {
            return;
        }
        if (request.get_header_value("apikey") != anonKey) {
            return replyJson(response, 401, { { "message", "Invalid API key" } });
        }
        handler(request, response);
    });
}

bool FakeAuthService::applyScript(httplib::Request const& request, httplib::Response& response)
{
    Script script;
    {
        // The script is copied and the lock given up before answering: a stalled request would
        // otherwise hold mutex_ and block the other handlers and clearScripts until its release.
        std::lock_guard lock(mutex_);
        auto found = scripts_.find(request.path);
        if (found == scripts_.end()) {
            return false;
        }
        script = found->second;
    }
    if (script.stall) {
        server_.stallUntilReleased();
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

// Handles three grants, which differ in how they find the email; the shared end issues a session
// for it. The grant type comes from the request's parameters, the credentials from its JSON body.
void FakeAuthService::token(httplib::Request const& request, httplib::Response& response)
{
    auto body = jsonBody(request);
    if (!body) {
        return replyJson(
            response, 400, { { "error", "invalid_request" }, { "error_description", "Could not read body" } });
    }
    auto grant = request.get_param_value("grant_type");
    std::unique_lock lock(mutex_);
    std::optional<std::string> email;
    if (grant == "password") {
        auto user = users_.find(stringOf(*body, "email"));
        // An unknown email and a wrong password get the same answer, and confirmation is looked at
        // after the password has matched.
        if (user == users_.end() || user->second.password != stringOf(*body, "password")) {
            return replyJson(
                response, 400, { { "error", "invalid_grant" }, { "error_description", "Invalid login credentials" } });
        }
        if (!user->second.confirmed) {
            return replyJson(
                response, 400, { { "error_code", "email_not_confirmed" }, { "msg", "Email not confirmed" } });
        }
        email = user->first;
    } else if (grant == "refresh_token") {
        auto found = refreshTokens_.find(stringOf(*body, "refresh_token"));
        if (found == refreshTokens_.end()) {
            return replyJson(
                response, 400, { { "error", "invalid_grant" }, { "error_description", "Invalid Refresh Token" } });
        }
        email = found->second;
        // A refresh token works once: a second use finds no entry and gets 400. The email is
        // copied first, as erasing ends the iterator's validity.
        refreshTokens_.erase(found);
    } else if (grant == "pkce") {
        auto found = codes_.find(stringOf(*body, "auth_code"));
        // The code holds the challenge of the SSO request, so the verifier has to hash to it. A
        // mismatch leaves the code in place for another try.
        if (found == codes_.end() || found->second != s256(stringOf(*body, "code_verifier"))) {
            return replyJson(response, 400,
                { { "code", 400 }, { "msg", "code challenge does not match previously saved code verifier" } });
        }
        codes_.erase(found);
        email = "sso-user@orvalin.test";
    } else {
        return replyJson(response, 400, { { "error", "unsupported_grant_type" } });
    }
    lock.unlock();
    response.status = 200;
    response.set_content(issueSession(*email), "application/json");
}

std::string FakeAuthService::issueSession(std::string const& email)
{
    std::lock_guard lock(mutex_);
    // The counter is shared with issueAuthorizationCode, so numbers do not repeat: a first session
    // gives access-1-secret and refresh-1-secret, and a code after it is code-2.
    auto number = std::to_string(++counter_);
    auto access = "access-" + number + "-secret";
    auto refresh = "refresh-" + number + "-secret";
    accessTokens_[access] = email;
    refreshTokens_[refresh] = email;
    // expires_in is reported but not enforced: an access token counts as valid until logout
    // removes it.
    return json {
        { "access_token", access }, { "token_type", "bearer" }, { "expires_in", 3600 }, { "refresh_token", refresh },
        { "user", { { "id", "user-" + email }, { "email", email } } }
    }.dump();
}

std::optional<std::string> FakeAuthService::emailOfBearer(httplib::Request const& request) const
{
    auto header = request.get_header_value("Authorization");
    if (!header.starts_with("Bearer ")) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    auto found = accessTokens_.find(header.substr(7));
    return found == accessTokens_.end() ? std::nullopt : std::optional(found->second);
}

void FakeAuthService::addUser(std::string const& email, std::string const& password, bool confirmed)
{
    std::lock_guard lock(mutex_);
    users_[email] = { password, confirmed };
}

void FakeAuthService::setConfirmsSignUpAtOnce(bool confirms)
{
    std::lock_guard lock(mutex_);
    confirmsSignUpAtOnce_ = confirms;
}

void FakeAuthService::addSSODomain(std::string const& domain)
{
    std::lock_guard lock(mutex_);
    ssoDomains_.insert(domain);
}

// Call it after the SSO request whose challenge the code has to carry.
std::string FakeAuthService::issueAuthorizationCode()
{
    std::lock_guard lock(mutex_);
    auto code = "code-" + std::to_string(++counter_);
    codes_[code] = lastChallenge_.value_or("");
    return code;
}

// A script belongs to a path whatever the method, so one for /auth/v1/user meets both GET and PUT.
// It stays until another replaces it or clearScripts runs.
void FakeAuthService::respondWith(std::string const& path, int status, std::string body)
{
    std::lock_guard lock(mutex_);
    scripts_[path] = { status, std::move(body), false, {} };
}

void FakeAuthService::stall(std::string const& path)
{
    std::lock_guard lock(mutex_);
    scripts_[path] = { 0, {}, true, {} };
}

void FakeAuthService::redirect(std::string const& path, int status, std::string location)
{
    std::lock_guard lock(mutex_);
    scripts_[path] = { status, {}, false, std::move(location) };
}

void FakeAuthService::clearScripts()
{
    std::lock_guard lock(mutex_);
    // Affects later requests; one already stalled has its own copy of the script and waits for the
    // server's release.
    scripts_.clear();
}

bool FakeAuthService::isAccessTokenValid(std::string const& token) const
{
    std::lock_guard lock(mutex_);
    return accessTokens_.contains(token);
}

std::optional<std::string> FakeAuthService::passwordOf(std::string const& email) const
{
    std::lock_guard lock(mutex_);
    auto found = users_.find(email);
    return found == users_.end() ? std::nullopt : std::optional(found->second.password);
}

} // namespace lumora::test
