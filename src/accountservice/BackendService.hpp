#pragma once

#include "accountservice/LoopbackServer.hpp"
#include "accountservice/PersonalSyncLedger.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace lumora::accountservice {

// The product backend's routes over TLS on 127.0.0.1: "api/me", "api/auth-policy" (no token needed),
// "api/account-export" and "api/account-delete", the team endpoints, "api/transcription-session", answering bearer
// tokens it accepts and the error bodies the backend sends, "api/product-metrics" (204 for accepted tokens) and
// "api/polish", "api/meeting-answer". It also plays the product web service's "api/config" (no token needed). Replies
// can be scripted per path (an error, a malformed body, a stall), which is how tests play a failing backend and how a
// service answers as unavailable on the routes it does not serve. Every member may be called from any thread.
class BackendService {
public:
    // Whether a bearer token is live, and whose it is.
    using TokenCheck = std::function<std::optional<std::string>(std::string const& accessToken)>;

    // On a server of its own, reached at `baseURL` (a host the authority names).
    BackendService(CertificateAuthority const& authority, std::string baseURL);
    // On `server`, shared with other routes, reached at `baseURL`.
    BackendService(LoopbackServer& server, std::string baseURL);

    void start() { server_->start(); }
    LoopbackServer& server() { return *server_; }
    std::string const& baseURL() const { return baseURL_; }
    std::vector<RecordedRequest> requests() const { return server_->requests(); }

    // Tokens are then also accepted when `check` knows them; "api/account-delete" calls `onDeleted` with the account
    // of the token that asked.
    void checkTokensWith(TokenCheck check, std::function<void(std::string const& email)> onDeleted);
    void acceptToken(std::string const& accessToken);
    // The body of "api/me" for accepted tokens.
    void setMe(std::string body);
    // The export document, returned byte for byte.
    void setExportDocument(std::string body);
    bool accountDeleted() const;
    // "api/auth-policy" answers {"sso_required": true} for addresses of this domain.
    void requireSSO(std::string const& domain);

    // Team endpoints: the 200 body of `method` on `path` (e.g. "GET", "/api/team-members"). Until
    // set, lists are empty, the policy is the default, changes answer {} and the usage is a small
    // summary. PATCH "/api/team-policies" answers the policy it was sent unless a body is set.
    void setTeamReply(std::string const& method, std::string const& path, std::string body);
    // "api/team-invite-accept" joins `workspaceID` for this token; other tokens get 404.
    void acceptInvitationToken(std::string const& token, std::string const& workspaceID);

    // "announcements.json" (no token needed): this body with status 200, or a redirect to `location`.
    void setAnnouncements(std::string body);
    void redirectAnnouncementsTo(std::string location);

    // "api/polish" answers {"text": text} for accepted tokens.
    void setPolishedText(std::string text);
    // "api/meeting-answer" answers {"answer": text} for accepted tokens.
    void setMeetingAnswer(std::string text);
    // The 200 body of "api/transcription-session" for accepted tokens; until set, empty.
    void setTranscriptionGrant(std::string body);
    // The 200 body of "api/config"; until set, {}.
    void setHostedConfiguration(std::string body);
    // "api/health" (no token needed): this status and body; until set, 200 with every service up.
    void setHealth(int status, std::string body);
    // The next "api/health" request gets the health set when it arrived, but only after the server's
    // releaseStalls(); heldHealthAnswers() counts the requests held so far.
    void holdNextHealthAnswer();
    std::size_t heldHealthAnswers() const;

    // "api/asr-model-manifest" (no token needed): this body with status 200; until set, 404.
    void setASRManifest(std::string body);
    // "asr/NAME" (no token needed): the bytes of `file` as they are when asked for, streamed.
    void serveASRArtifact(std::string const& name, std::filesystem::path file);
    // The address of an artifact served under `name`.
    std::string asrArtifactURL(std::string const& name) const { return baseURL_ + "/asr/" + name; }

    // "api/personal-sync" keeps, per workspace and resource, the latest state pushed (see PersonalSyncLedger).
    PersonalSyncLedger& personalSync() { return personalSync_; }
    // What the next personal-sync request meets, as a test names a fault: the normal answer, a connection closed
    // before or after the ledger applied a push, or a 409.
    enum class PersonalSyncStep { answer, dropBeforeApplying, dropAfterApplying, conflict };
    // Runs before each personal-sync request is answered, with its method and body; it may wait there. A pull's
    // page is taken before it runs, so a held pull answers what the ledger held when it arrived; a push is applied
    // after it. None: every request gets its answer.
    using PersonalSyncHook = std::function<PersonalSyncStep(std::string const& method, std::string const& body)>;
    void setPersonalSyncHook(PersonalSyncHook hook);

    // The next requests to `path` (e.g. "/api/me") get this reply instead; `stall` hangs until
    // the server's releaseStalls() and then answers 504, `answerLate` then gives the normal answer.
    void respondWith(std::string const& path, int status, std::string body);
    void stall(std::string const& path);
    void answerLate(std::string const& path);
    // Requests to `path` get the headers of a body that never comes: the connection closes first.
    void dropConnection(std::string const& path);
    // Requests to `path` get a redirect with this status to `location`.
    void redirect(std::string const& path, int status, std::string location);

private:
    struct Script {
        int status = 0;
        std::string body;
        bool stall = false;
        bool answerAfterStall = false;
        std::string location;
        bool drop = false;
    };

    void routeAll();
    void routeTeamEndpoints();
    std::optional<std::string> bearerAccount(httplib::Request const& request) const; // mutex_ held
    void routeASR();
    void routePersonalSync();
    void route(std::string const& method, std::string const& path,
        std::function<void(httplib::Request const&, httplib::Response&)> handler, bool needsToken = true);

    PersonalSyncLedger personalSync_;
    PersonalSyncHook personalSyncHook_; // guarded by mutex_
    std::unique_ptr<LoopbackServer> ownedServer_;
    LoopbackServer* server_;
    std::string const baseURL_;
    mutable std::mutex mutex_; // guards everything below
    std::set<std::string> tokens_;
    TokenCheck tokenCheck_;
    std::function<void(std::string const& email)> onDeleted_;
    std::string me_ = R"({"memberships":[]})";
    std::string exportDocument_ = R"({"account":{},"history":[]})";
    bool deleted_ = false;
    std::set<std::string> ssoDomains_;
    std::map<std::string, Script> scripts_;
    std::map<std::string, std::string> teamReplies_; // "METHOD /path" -> body
    std::map<std::string, std::string> invitationTokens_;
    std::optional<std::string> asrManifest_;
    std::map<std::string, std::filesystem::path> asrArtifacts_;
    std::string announcements_ = "[]";
    std::string announcementsRedirect_;
    std::string polishedText_ = "Texte poli.";
    std::string meetingAnswer_ = "Réponse à la question.";
    std::string transcriptionGrant_;
    int healthStatus_ = 200;
    bool holdNextHealth_ = false;
    std::size_t heldHealth_ = 0;
    std::string health_ = R"({"status":"ok","services":{"openai":true,"supabase":true,"database_schema":true,)"
                          R"("durable_rate_limit":true,"asr_model_manifest":true,"asr_runtime_notarized":true}})";
    std::string hostedConfiguration_ = "{}";
};

} // namespace lumora::accountservice
