#pragma once

#include "accountservice/BackendService.hpp"
#include "support/LoopbackServer.hpp"

namespace lumora::test {

// The product backend on https://api.orvalin.test, which also plays the product web service (tests reach it under
// `productWebsiteHost`) with the authentication service's address and key, and grants a realtime transcription
// session.
class FakeBackend : public accountservice::BackendService {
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
    explicit FakeBackend(TestCertificateAuthority const& authority)
        : BackendService(authority, std::string("https://") + host)
    {
        setTranscriptionGrant(defaultTranscriptionGrant);
        setHostedConfiguration(R"({"supabase_url":"https://auth.orvalin.test","supabase_anon_key":"anon-test-key"})");
    }
};

} // namespace lumora::test
