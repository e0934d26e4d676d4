#pragma once

#include "accountservice/AuthService.hpp"
#include "support/LoopbackServer.hpp"

namespace lumora::test {

// The authentication service on https://auth.orvalin.test with the anonymous key "anon-test-key", its tokens numbered
// in the order of issue.
class FakeAuthService : public accountservice::AuthService {
public:
    static constexpr char const* host = "auth.orvalin.test";
    static constexpr char const* anonKey = "anon-test-key";

    // The authority must name `host`.
    explicit FakeAuthService(TestCertificateAuthority const& authority)
        : AuthService(authority, std::string("https://") + host, anonKey, Tokens::numbered)
    {
    }
};

} // namespace lumora::test
