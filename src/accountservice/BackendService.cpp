/*
 * Answers the product backend's HTTP routes from state held in memory, which the setters can
 * change while the server runs. The constructors register the routes, and each handler here is
 * wrapped by `route`, which first applies a reply scripted for the path, then checks the bearer
 * token, then calls the handler. `mutex_` guards what setters and handlers share; it is not
 * recursive, and it is released before a stall, a personal-sync hook or the deletion callback,
 * while the token check does run under it. The personal-sync ledger is called without `mutex_`.
 */
#include "accountservice/BackendService.hpp"

#include <algorithm>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumora::accountservice {
namespace {

// Sends `body` as it stands, labelled as JSON, so callers must pass text that is already
// serialized.
void reply(httplib::Response& response, int status, std::string const& body)
{
    response.status = status;
    response.set_content(body, "application/json");
}

} // namespace

// Relies on `ownedServer_` being declared before `server_` in the class: members are initialized
// in declaration order, so the pointer is taken from a server that already exists. Registering
// routes waits for the constructor's body because the handlers capture `this`.
BackendService::BackendService(CertificateAuthority const& authority, std::string baseURL)
    : ownedServer_(std::make_unique<LoopbackServer>(authority))
    , server_(ownedServer_.get())
    , baseURL_(std::move(baseURL))
{
    routeAll();
}

// Leaves `ownedServer_` null and only borrows `server`, which must therefore outlive this object's
// use of it. The handlers registered there capture `this`, so the service must also stay alive
// while the server can still dispatch requests to them.
BackendService::BackendService(LoopbackServer& server, std::string baseURL)
    : server_(&server)
    , baseURL_(std::move(baseURL))
{
    routeAll();
}

// `check` is called with `mutex_` held, so it must not call back into this service or it would
// deadlock. `onDeleted` is called after the lock is released and may do so. An empty `check`
// leaves just the tokens given to `acceptToken`.
void BackendService::checkTokensWith(TokenCheck check, std::function<void(std::string const& email)> onDeleted)
{
    std::lock_guard lock(mutex_);
    tokenCheck_ = std::move(check);
    onDeleted_ = std::move(onDeleted);
}

// Has three outcomes: nullopt refuses the request, an empty string means a token from
// `acceptToken`, which has no account attached, and otherwise the result is what `tokenCheck_`
// returned. Tokens in `tokens_` win, so `tokenCheck_` is not asked about them.
std::optional<std::string> BackendService::bearerAccount(httplib::Request const& request) const
{
    auto header = request.get_header_value("Authorization");
    if (!header.starts_with("Bearer ")) {
        return std::nullopt;
    }
    // Skips the seven characters of "Bearer ", space included: "Bearer abc" yields "abc". The
    // prefix test is case-sensitive, so "bearer abc" has already been refused.
    auto const token = header.substr(7);
    if (tokens_.contains(token)) {
        return std::string();
    }
    return tokenCheck_ ? tokenCheck_(token) : std::nullopt;
}

void BackendService::routeAll()
{
    route("GET", "/api/me", [this](auto const&, auto& response) {
        std::lock_guard lock(mutex_);
        reply(response, 200, me_);
    });
    route(
        "POST", "/api/auth-policy",
        [this](auto const& request, auto& response) {
            // With exceptions turned off, malformed JSON comes back as a discarded value, which
            // the next test turns into a 400.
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
        // The confirmation must be exactly "DELETE"; a missing one reads as "" and is refused
        // before any state changes.
        if (body.is_discarded() || !body.is_object() || body.value("confirmation", "") != "DELETE") {
            return reply(
                response, 400, R"({"error":{"code":"invalid_confirmation","message":"Confirmation manquante."}})");
        }
        // Both are copied out under the lock so that the callback can run without it and is free
        // to call this service again.
        std::function<void(std::string const&)> onDeleted;
        std::optional<std::string> account;
        {
            std::lock_guard lock(mutex_);
            deleted_ = true;
            // The account has to be read before `tokens_` is cleared: afterwards a token from
            // `acceptToken` would no longer be recognised. Clearing does not touch what
            // `tokenCheck_` accepts.
            account = bearerAccount(request);
            tokens_.clear();
            onDeleted = onDeleted_;
        }
        // An empty account means the token came from `acceptToken`, so there is nobody to name to
        // the callback.
        if (onDeleted && account && !account->empty()) {
            onDeleted(*account);
        }
        response.status = 204;
    });
    routeTeamEndpoints();
    routeASR();
    routePersonalSync();
    // Product metrics: the rows are kept by the backend, which answers without a body.
    route("POST", "/api/product-metrics", [](auto const&, auto& response) { response.status = 204; });
    route("POST", "/api/polish", [this](auto const&, auto& response) {
        std::lock_guard lock(mutex_);
        // The text is plain and gets its JSON quoting from `dump`, unlike the bodies of "/api/me"
        // or "/api/config", which are sent verbatim.
        reply(response, 200, nlohmann::json { { "text", polishedText_ } }.dump());
    });
    route("POST", "/api/meeting-answer", [this](auto const&, auto& response) {
        std::lock_guard lock(mutex_);
        reply(response, 200, nlohmann::json { { "answer", meetingAnswer_ } }.dump());
    });
    route("POST", "/api/transcription-session", [this](auto const&, auto& response) {
        std::lock_guard lock(mutex_);
        reply(response, 200, transcriptionGrant_);
    });
    route(
        "GET", "/api/health",
        [this](auto const&, auto& response) {
            // Status and body are copied at arrival, so a held request still answers with them
            // even if `setHealth` is called during the wait.
            std::unique_lock lock(mutex_);
            auto const status = healthStatus_;
            auto const body = health_;
            // Reading and clearing the flag in one step under the lock means that one request
            // takes the hold, even when several arrive together.
            bool const held = std::exchange(holdNextHealth_, false);
            heldHealth_ += held ? 1 : 0;
            // The lock must go before the stall; otherwise each setter and each other request
            // would block until the release.
            lock.unlock();
            if (held) {
                server_->stallUntilReleased();
            }
            reply(response, status, body);
        },
        false);
    route(
        "GET", "/api/config",
        [this](auto const&, auto& response) {
            std::lock_guard lock(mutex_);
            reply(response, 200, hostedConfiguration_);
        },
        false);
    route(
        "GET", "/announcements.json",
        [this](auto const&, auto& response) {
            std::lock_guard lock(mutex_);
            // A redirect takes precedence over the body for as long as its location is not empty;
            // passing "" to `redirectAnnouncementsTo` brings the body back.
            if (!announcementsRedirect_.empty()) {
                return response.set_redirect(announcementsRedirect_, 302);
            }
            reply(response, 200, announcements_);
        },
        false);
}

void BackendService::setPolishedText(std::string text)
{
    std::lock_guard lock(mutex_);
    polishedText_ = std::move(text);
}

void BackendService::setMeetingAnswer(std::string text)
{
    std::lock_guard lock(mutex_);
    meetingAnswer_ = std::move(text);
}

void BackendService::setTranscriptionGrant(std::string body)
{
    std::lock_guard lock(mutex_);
    transcriptionGrant_ = std::move(body);
}

void BackendService::setHostedConfiguration(std::string body)
{
    std::lock_guard lock(mutex_);
    hostedConfiguration_ = std::move(body);
}

void BackendService::setAnnouncements(std::string body)
{
    std::lock_guard lock(mutex_);
    announcements_ = std::move(body);
}

void BackendService::redirectAnnouncementsTo(std::string location)
{
    std::lock_guard lock(mutex_);
    announcementsRedirect_ = std::move(location);
}

void BackendService::routeASR()
{
    route(
        "GET", "/api/asr-model-manifest",
        [this](auto const&, auto& response) {
            std::lock_guard lock(mutex_);
            if (!asrManifest_) {
                return reply(response, 404, R"({"error":{"code":"not_found","message":"Introuvable."}})");
            }
            reply(response, 200, *asrManifest_);
        },
        false);
    // The pattern captures a single path segment, so an artifact registered under a name
    // containing '/' cannot be reached.
    route(
        "GET", R"(/asr/([^/]+))",
        [this](auto const& request, auto& response) {
            // The path is copied under the lock and the file is opened outside it, so disk access
            // does not hold up other requests. Registering another file under the same name
            // affects later requests, not this one.
            std::filesystem::path file;
            {
                std::lock_guard lock(mutex_);
                auto const found = asrArtifacts_.find(request.matches[1].str());
                if (found == asrArtifacts_.end()) {
                    return reply(response, 404, "");
                }
                file = found->second;
            }
            auto const size = std::filesystem::file_size(file);
            // The provider runs after this handler has returned, so it shares ownership of the
            // stream through its capture.
            auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
            response.set_content_provider(size, "application/octet-stream",
                [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // Each call sends at most 1 MiB and the server calls again with the next
                    // offset: a file of 2.5 MiB goes out as 1, 1 and 0.5 MiB. Memory use thus
                    // stays bounded whatever the file's size.
                    std::vector<char> chunk(std::min<std::size_t>(length, 1 << 20));
                    stream->seekg(static_cast<std::streamoff>(offset));
                    stream->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                    // Writes the count actually read, which may be smaller than the chunk.
                    return sink.write(chunk.data(), static_cast<std::size_t>(stream->gcount()));
                });
        },
        false);
}

void BackendService::setASRManifest(std::string body)
{
    std::lock_guard lock(mutex_);
    asrManifest_ = std::move(body);
}

void BackendService::serveASRArtifact(std::string const& name, std::filesystem::path file)
{
    std::lock_guard lock(mutex_);
    asrArtifacts_[name] = std::move(file);
}

void BackendService::routeTeamEndpoints()
{
    // Filled without the lock because this runs from the constructor, before the routes that read
    // the map are registered.
    teamReplies_ = {
        { "GET /api/team-members", R"({"members":[]})" },
        { "GET /api/team-policies", R"({"policy":{}})" },
        { "GET /api/team-invites", R"({"invitations":[]})" },
        { "GET /api/team-usage",
            R"({"period_days":7,"member_count":0,"active_member_count":0,"dictation_count":0,)"
            R"("insertion_count":0,"duration_milliseconds":0,"days":[],"members":[]})" },
        { "GET /api/team-usage?format=csv", "day,dictations\n" },
        { "GET /api/team-audit", R"({"events":[]})" },
        { "GET /api/team-dictionary", R"({"entries":[]})" },
        { "GET /api/team-snippets", R"({"snippets":[]})" },
    };
    // Builds one handler per "METHOD /path" key. The key is captured by value since the handlers
    // outlive this function, and the map is searched on each request, so a later `setTeamReply`
    // takes effect at once.
    auto answer = [this](std::string key) {
        return [this, key](httplib::Request const& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            auto full = key;
            // The CSV variant has its own entry: "GET /api/team-usage" becomes "GET
            // /api/team-usage?format=csv". A key without an entry, such as the members list asked
            // for as CSV, answers {}.
            if (request.get_param_value("format") == "csv") {
                full += "?format=csv";
            }
            auto found = teamReplies_.find(full);
            reply(response, 200, found == teamReplies_.end() ? "{}" : found->second);
        };
    };
    for (auto path : { "/api/team-members", "/api/team-policies", "/api/team-invites", "/api/team-usage",
             "/api/team-audit", "/api/team-dictionary", "/api/team-snippets" }) {
        route("GET", path, answer(std::string("GET ") + path));
    }
    for (auto path : { "/api/team-invites", "/api/team-dictionary", "/api/team-snippets", "/api/scim-token" }) {
        route("POST", path, answer(std::string("POST ") + path));
    }
    for (auto path : { "/api/team-members", "/api/team-dictionary", "/api/team-snippets", "/api/scim-token" }) {
        route("DELETE", path, answer(std::string("DELETE ") + path));
    }
    route("PATCH", "/api/team-members", answer("PATCH /api/team-members"));
    route("PATCH", "/api/team-policies", [this](auto const& request, auto& response) {
        std::lock_guard lock(mutex_);
        // A body set through `setTeamReply` wins before the request is even parsed, so it is also
        // returned for requests that would otherwise get a 400.
        if (auto found = teamReplies_.find("PATCH /api/team-policies"); found != teamReplies_.end()) {
            return reply(response, 200, found->second);
        }
        auto policy = nlohmann::json::parse(request.body, nullptr, false);
        if (policy.is_discarded() || !policy.is_object() || !policy.contains("workspace_id")) {
            return reply(response, 400, R"({"error":"workspace_id manquant"})");
        }
        // The workspace only addresses the change and is not part of the policy:
        // {"workspace_id":"w1","x":1} is answered with {"policy":{"x":1}}.
        policy.erase("workspace_id");
        reply(response, 200, nlohmann::json { { "policy", policy } }.dump());
    });
    route("POST", "/api/team-invite-accept", [this](auto const& request, auto& response) {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        // Malformed JSON is not an object either, so it ends up as an empty token and normally
        // gets the 404 below.
        auto token = body.is_object() ? body.value("token", "") : std::string();
        std::lock_guard lock(mutex_);
        // The token is looked up but not consumed, so the same invitation can be accepted
        // repeatedly.
        auto found = invitationTokens_.find(token);
        if (found == invitationTokens_.end()) {
            return reply(response, 404, R"({"error":"Invitation introuvable."})");
        }
        reply(response, 200, nlohmann::json { { "workspace_id", found->second } }.dump());
    });
}

void BackendService::routePersonalSync()
{
    // The step a test named for this request; the hook runs unlocked, as it may wait.
    auto const step = [this](std::string const& method, std::string const& body) {
        PersonalSyncHook hook;
        {
            std::lock_guard lock(mutex_);
            // Copying the hook lets `setPersonalSyncHook` replace it while an earlier call is
            // still waiting.
            hook = personalSyncHook_;
        }
        return hook ? hook(method, body) : PersonalSyncStep::answer;
    };
    // Captures nothing and is copied into both handlers, which are still called after this
    // function has returned.
    auto const dropConnection = [](httplib::Response& response) {
        response.set_content_provider(
            1024, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    };
    route("GET", "/api/personal-sync", [this, step, dropConnection](auto const& request, auto& response) {
        // The page as the ledger holds it when the request arrives, however long the step holds it.
        auto const answer = personalSync_.page(request.get_param_value("workspace_id"),
            request.get_param_value("limit"), request.get_param_value("offset"));
        auto const fault = step("GET", request.body);
        // A pull changes nothing in the ledger, so both drop steps look the same here, and
        // `conflict` falls through to the normal page.
        if (fault == PersonalSyncStep::dropBeforeApplying || fault == PersonalSyncStep::dropAfterApplying) {
            return dropConnection(response);
        }
        // With a charset the server leaves the body uncompressed: on loopback, compressing thousands of resources
        // costs far more than it saves.
        response.status = answer.status;
        response.set_content(answer.body, "application/json; charset=utf-8");
    });
    route("POST", "/api/personal-sync", [this, step, dropConnection](auto const& request, auto& response) {
        auto const fault = step("POST", request.body);
        // Returns before `apply`, so the ledger never sees this push; the `conflict` step below
        // does likewise.
        if (fault == PersonalSyncStep::dropBeforeApplying) {
            return dropConnection(response);
        }
        if (fault == PersonalSyncStep::conflict) {
            return reply(response, 409,
                R"({"error":{"code":"version_conflict","message":"Une version plus récente existe déjà."}})");
        }
        // From here the push has reached the ledger. With `dropAfterApplying` the client sees a
        // broken connection although the push was handed over, the case in which it has to retry
        // without knowing the outcome.
        auto const answer = personalSync_.apply(request.body, request.get_header_value("Idempotency-Key"));
        if (fault == PersonalSyncStep::dropAfterApplying) {
            return dropConnection(response);
        }
        reply(response, answer.status, answer.body);
    });
}

void BackendService::setPersonalSyncHook(PersonalSyncHook hook)
{
    std::lock_guard lock(mutex_);
    personalSyncHook_ = std::move(hook);
}

void BackendService::setTeamReply(std::string const& method, std::string const& path, std::string body)
{
    std::lock_guard lock(mutex_);
    // The key must match the one built by the handlers, so the CSV usage is set with the path
    // "/api/team-usage?format=csv".
    teamReplies_[method + " " + path] = std::move(body);
}

void BackendService::acceptInvitationToken(std::string const& token, std::string const& workspaceID)
{
    std::lock_guard lock(mutex_);
    invitationTokens_[token] = workspaceID;
}

void BackendService::route(std::string const& method, std::string const& path,
    std::function<void(httplib::Request const&, httplib::Response&)> handler, bool needsToken)
{
    // Runs in a fixed order: stall, drop, redirect, scripted reply, token check, handler. Scripted
    // replies come before the token check, so they also reach requests without a valid token.
    server_->route(method, path, [this, handler = std::move(handler), needsToken](auto const& request, auto& response) {
        Script script;
        bool scripted = false;
        bool authorized = false;
        {
            std::lock_guard lock(mutex_);
            // `request.path` has no query string and the key has no method, so a script on
            // "/api/team-members" covers its GET, PATCH and DELETE alike. The script is copied
            // because it may be replaced while this request stalls.
            if (auto found = scripts_.find(request.path); found != scripts_.end()) {
                script = found->second;
                scripted = true;
            }
            // Decided on arrival: a request that stalls and is then answered late keeps this
            // verdict even if the tokens change meanwhile.
            authorized = bearerAccount(request).has_value();
        }
        if (scripted && script.stall) {
            server_->stallUntilReleased();
            if (!script.answerAfterStall) {
                return reply(response, 504, "");
            }
            // Drops the script so that the request falls through to the token check and the normal
            // handler.
            scripted = false;
        }
        if (scripted && script.drop) {
            // Headers promising a body, then a provider that gives up: the server closes the connection.
            return response.set_content_provider(
                1024, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        }
        if (scripted && !script.location.empty()) {
            return response.set_redirect(script.location, script.status);
        }
        if (scripted) {
            return reply(response, script.status, script.body);
        }
        if (needsToken && !authorized) {
            return reply(response, 401, R"({"error":{"code":"unauthorized","message":"Session invalide."}})");
        }
        handler(request, response);
    });
}

void BackendService::acceptToken(std::string const& accessToken)
{
    std::lock_guard lock(mutex_);
    tokens_.insert(accessToken);
}

void BackendService::setMe(std::string body)
{
    std::lock_guard lock(mutex_);
    me_ = std::move(body);
}

void BackendService::setExportDocument(std::string body)
{
    std::lock_guard lock(mutex_);
    exportDocument_ = std::move(body);
}

void BackendService::requireSSO(std::string const& domain)
{
    std::lock_guard lock(mutex_);
    // Domains are compared exactly, case included, with the part of the address after '@'.
    ssoDomains_.insert(domain);
}

// Once set by a confirmed deletion, the flag stays true for the life of the object.
bool BackendService::accountDeleted() const
{
    std::lock_guard lock(mutex_);
    return deleted_;
}

void BackendService::respondWith(std::string const& path, int status, std::string body)
{
    std::lock_guard lock(mutex_);
    // The empty location is what makes `route` send the status and body instead of a redirect. The
    // script stays in force until another one is set for the path.
    scripts_[path] = { status, std::move(body), false, false, {} };
}

void BackendService::stall(std::string const& path)
{
    std::lock_guard lock(mutex_);
    // The status 0 is never sent: after the stall `route` answers 504 itself.
    scripts_[path] = { 0, {}, true, false, {} };
}

void BackendService::answerLate(std::string const& path)
{
    std::lock_guard lock(mutex_);
    // Differs from `stall` by the second flag, which sends the request on to its handler after the
    // wait.
    scripts_[path] = { 0, {}, true, true, {} };
}

void BackendService::dropConnection(std::string const& path)
{
    std::lock_guard lock(mutex_);
    scripts_[path] = { 200, {}, false, false, {}, true };
}

void BackendService::redirect(std::string const& path, int status, std::string location)
{
    std::lock_guard lock(mutex_);
    scripts_[path] = { status, {}, false, false, std::move(location) };
}

void BackendService::holdNextHealthAnswer()
{
    std::lock_guard lock(mutex_);
    // This is a flag, not a counter: two calls before the next health request still hold a single
    // one.
    holdNextHealth_ = true;
}

std::size_t BackendService::heldHealthAnswers() const
{
    std::lock_guard lock(mutex_);
    // The count goes up before the request starts waiting, so a caller can poll it to learn that a
    // request is about to be held. It does not go down on release.
    return heldHealth_;
}

void BackendService::setHealth(int status, std::string body)
{
    std::lock_guard lock(mutex_);
    // Both values change under one lock, so a request cannot pair the old status with the new
    // body.
    healthStatus_ = status;
    health_ = std::move(body);
}

} // namespace lumora::accountservice
