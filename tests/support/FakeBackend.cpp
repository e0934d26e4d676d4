/*
 * Answers the product backend's JSON routes from values the tests set, all guarded by mutex_. The
 * constructor hands its routes to route(), whose wrapper puts the checks in one order: a scripted
 * reply or stall for the path first, then the bearer token, then the route's handler. Setters may
 * run while the server is answering, since both sides take the lock.
 */
#include "support/FakeBackend.hpp"

#include <nlohmann/json.hpp>

namespace lumora::test {
namespace {

void reply(httplib::Response& response, int status, std::string const& body)
{
    response.status = status;
    response.set_content(body, "application/json");
}

} // namespace

FakeBackend::FakeBackend(TestCertificateAuthority const& authority)
    : server_(authority)
{
    route("GET", "/api/me", [this](auto const&, auto& response) {
        std::lock_guard lock(mutex_);
        reply(response, 200, me_);
    });
    route(
        "POST", "/api/auth-policy",
        [this](auto const& request, auto& response) {
            // With exceptions off, a malformed body comes back as a discarded value and is
            // answered with 400.
            auto body = nlohmann::json::parse(request.body, nullptr, false);
            if (body.is_discarded() || !body.is_object() || !body.contains("email")) {
                return reply(response, 400, R"({"error":"email manquant"})");
            }
            auto email = body.value("email", "");
            auto domain = email.substr(email.find('@') + 1);
            std::lock_guard lock(mutex_);
            reply(response, 200, nlohmann::json { { "sso_required", ssoDomains_.contains(domain) } }.dump());
        },
        false);
    route("GET", "/api/account-export", [this](auto const&, auto& response) {
        std::lock_guard lock(mutex_);
        reply(response, 200, exportDocument_);
    });
    route("DELETE", "/api/account-delete", [this](auto const& request, auto& response) {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.is_object() || body.value("confirmation", "") != "DELETE") {
            return reply(response, 400,
                R"({"error":{"code":"invalid_confirmation","message":"Confirmation manquante."}})");
        }
        std::lock_guard lock(mutex_);
        deleted_ = true;
        // The deleted account's session ends with it: later requests to routes that need a token
        // get 401.
        tokens_.clear();
        response.status = 204;
    });
}

void FakeBackend::route(std::string const& method, std::string const& path,
    std::function<void(httplib::Request const&, httplib::Response&)> handler, bool needsToken)
{
    server_.route(method, path, [this, handler = std::move(handler), needsToken](auto const& request, auto& response) {
        Script script;
        bool scripted = false;
        bool authorized = false;
        {
            // The lock covers the lookup only. The handlers lock mutex_ themselves, and a stall
            // must not keep other requests or the setters waiting.
            std::lock_guard lock(mutex_);
            if (auto found = scripts_.find(request.path); found != scripts_.end()) {
                script = found->second;
                scripted = true;
            }
            auto header = request.get_header_value("Authorization");
            // "Bearer " has 7 characters; what follows must equal an accepted token exactly.
            authorized = header.starts_with("Bearer ") && tokens_.contains(header.substr(7));
        }
        if (scripted && script.stall) {
            server_.stallUntilReleased();
            return reply(response, 504, "");
        }
        // Comes before the token check, so a scripted path gives its reply even to a request
        // without a session.
        if (scripted) {
            return reply(response, script.status, script.body);
        }
        if (needsToken && !authorized) {
            return reply(response, 401, R"({"error":{"code":"unauthorized","message":"Session invalide."}})");
        }
        handler(request, response);
    });
}

void FakeBackend::acceptToken(std::string const& accessToken)
{
    std::lock_guard lock(mutex_);
    tokens_.insert(accessToken);
}

void FakeBackend::setMe(std::string body)
{
    std::lock_guard lock(mutex_);
    me_ = std::move(body);
}

void FakeBackend::setExportDocument(std::string body)
{
    std::lock_guard lock(mutex_);
    exportDocument_ = std::move(body);
}

void FakeBackend::requireSSO(std::string const& domain)
{
    std::lock_guard lock(mutex_);
    ssoDomains_.insert(domain);
}

bool FakeBackend::accountDeleted() const
{
    std::lock_guard lock(mutex_);
    return deleted_;
}

void FakeBackend::respondWith(std::string const& path, int status, std::string body)
{
    std::lock_guard lock(mutex_);
    // Stays in force for later requests and replaces an earlier script or stall of the path. The
    // key has no method, so it covers each method routed there.
    scripts_[path] = { status, std::move(body), false };
}

void FakeBackend::stall(std::string const& path)
{
    std::lock_guard lock(mutex_);
    // The status 0 is never sent: the stall branch answers 504 once released.
    scripts_[path] = { 0, {}, true };
}

} // namespace lumora::test
