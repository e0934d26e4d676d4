#pragma once

#include "support/LoopbackServer.hpp"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace lumora::test {

// A loopback product backend on https://api.orvalin.test: "api/me", "api/auth-policy" (no token
// needed), "api/account-export" and "api/account-delete", the team endpoints, "api/transcription-session", answering
// bearer tokens it was told to accept and the error bodies the backend sends, "api/product-metrics" (204 for accepted
// tokens) and "api/polish". It also plays the product web service's "api/config" (no token needed), which tests reach
// under `productWebsiteHost`. Replies can be scripted per path (an error, a malformed body, a stall).
class FakeBackend {
public:
    static constexpr char const* host = "api.orvalin.test";
    // The host of LumoraModel::productWebsite, mapped here by the tests that fetch its configuration.
    static constexpr char const* productWebsiteHost = "orvalin.app";
    // A realtime session on "wss://realtime.orvalin.test/v1/realtime" with the secret "ek_test-secret", for 600 s, that
    // expires in 2099.
    static constexpr char const* defaultTranscriptionGrant
        = R"({"client_secret":"ek_test-secret","websocket_url":"wss://realtime.orvalin.test/v1/realtime",)"
          R"("expires_at":"2099-01-01T00:00:00Z","max_session_seconds":600,)"
          R"("reservation_id":"6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B"})";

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
    // The 200 body of "api/transcription-session" for accepted tokens; until set, a grant of
    // `defaultTranscriptionGrant`.
    void setTranscriptionGrant(std::string body);
    // The 200 body of "api/config"; until set, a valid document naming the loopback authentication service.
    void setHostedConfiguration(std::string body);
    // "api/health" (no token needed): this status and body; until set, 200 with every service up.
    void setHealth(int status, std::string body);

    // "api/asr-model-manifest" (no token needed): this body with status 200; until set, 404.
    void setASRManifest(std::string body);
    // "asr/NAME" (no token needed): the bytes of `file` as they are when asked for, streamed.
    void serveASRArtifact(std::string const& name, std::filesystem::path file);
    // The address of an artifact served under `name`.
    std::string asrArtifactURL(std::string const& name) const { return baseURL() + "/asr/" + name; }

    // The next requests to `path` (e.g. "/api/me") get this reply instead; `stall` hangs until
    // the server's releaseStalls() and then answers 504, `answerLate` then gives the normal answer.
    void respondWith(std::string const& path, int status, std::string body);
    void stall(std::string const& path);
    void answerLate(std::string const& path);
    // Requests to `path` get a redirect with this status to `location`.
    void redirect(std::string const& path, int status, std::string location);

private:
    struct Script {
        int status = 0;
        std::string body;
        bool stall = false;
        bool answerAfterStall = false;
        std::string location;
    };

    void routeTeamEndpoints();
    void routeASR();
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
    std::map<std::string, std::string> teamReplies_; // "METHOD /path" -> body
    std::map<std::string, std::string> invitationTokens_;
    std::optional<std::string> asrManifest_;
    std::map<std::string, std::filesystem::path> asrArtifacts_;
    std::string announcements_ = "[]";
    std::string announcementsRedirect_;
    std::string polishedText_ = "Texte poli.";
    std::string transcriptionGrant_ = defaultTranscriptionGrant;
    int healthStatus_ = 200;
    std::string health_ = R"({"status":"ok","services":{"openai":true,"supabase":true,"database_schema":true,)"
                          R"("durable_rate_limit":true,"asr_model_manifest":true,"asr_runtime_notarized":true}})";
    std::string hostedConfiguration_
        = R"({"supabase_url":"https://auth.orvalin.test","supabase_anon_key":"anon-test-key"})";
};

} // namespace lumora::test
