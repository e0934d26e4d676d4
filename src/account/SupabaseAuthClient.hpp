#pragma once

#include "account/SupabaseConfiguration.hpp"
#include "account/SupabaseSession.hpp"
#include "platform/net/HttpClient.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora {

// The only client of the authentication service ("auth/v1/"). Each operation sends one HTTPS
// request from `background` and awaits its reply; nothing is retried or stored. Operations throw
// SupabaseAuthError for error replies, net::HttpError for transport failures and
// json::JsonDecodeError for session replies that do not decode. Immutable: any thread may start
// operations; the client and `background` must outlive the tasks they return. Tokens, passwords
// and verifiers are never logged.
class SupabaseAuthClient {
public:
    // The product's web page that the service's mails link to.
    static constexpr std::string_view webCallbackURL = "https://app.orvalin.com/auth/callback";
    // Where single sign-on comes back to the application.
    static constexpr std::string_view appCallbackURL = "lumora://auth/callback";
    static constexpr double requestTimeoutSeconds = 60;
    static constexpr double signOutTimeoutSeconds = 5;

    SupabaseAuthClient(SupabaseConfiguration configuration, net::HttpClient http, Executor& background);

    SupabaseConfiguration const& configuration() const { return configuration_; }

    Task<SupabaseSession> signIn(std::string email, std::string password) const;
    // Nothing when the account awaits its confirmation (a reply without tokens).
    Task<std::optional<SupabaseSession>> signUp(std::string email, std::string password) const;
    Task<void> resendConfirmation(std::string email) const;
    Task<void> sendPasswordRecovery(std::string email) const;
    Task<void> updatePassword(std::string accessToken, std::string newPassword) const;
    // Never fails: the reply and any transport failure are ignored (5 s limit).
    Task<void> signOut(std::string accessToken) const;
    Task<SupabaseSession> refreshSession(std::string refreshToken) const;
    Task<SupabaseSession> exchangeCode(std::string authCode, std::string codeVerifier) const;
    // The identity provider's https sign-in page for the address's domain. `codeChallenge` is the
    // S256 challenge of the attempt's verifier (PKCECodeVerifier). Throws invalidSSODomain before
    // sending anything, invalidCallback for an unusable reply.
    Task<std::string> singleSignOnURL(std::string email, std::string codeChallenge) const;

    // The lower-case e-mail domain that single sign-on is started for, or nothing.
    static std::optional<std::string> ssoDomain(std::string_view email);
    // The one-time code of "lumora://auth/callback?code=…" (exact case, no fragment), or nothing.
    static std::optional<std::string> authorizationCode(std::string_view callbackURL);

    // The configuration's address with `path` and the encoded query; throws notConfigured when the
    // result is not https on the configuration's host.
    std::string endpointURL(std::string_view path, std::vector<std::pair<std::string, std::string>> const& query) const;

private:
    Task<std::string> send(std::string method, std::string url, std::optional<std::string> jsonBody,
        std::optional<std::string> bearer) const;

    SupabaseConfiguration configuration_;
    net::HttpClient http_;
    Executor* background_;
};

} // namespace lumora
