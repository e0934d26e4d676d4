#include "account/AccountClient.hpp"

#include "account/AccountClientError.hpp"
#include "account/BackendErrorPayload.hpp"
#include "account/BackendURL.hpp"
#include "account/SupabaseSession.hpp"
#include "account/detail/URLParts.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"
#include "platform/net/AsyncHttp.hpp"

namespace lumora {

AccountClient::AccountClient(BackendEnvironment environment)
    : environment_(std::move(environment))
{
}

Task<AccountSnapshot> AccountClient::fetchSnapshot() const
{
    // The address comes first: a missing address wins over a missing session.
    auto base = validatedBackendURL(environment_.defaults.stringForKey(backendURLDefaultsKey), environment_.bundle);
    if (!base) {
        throw AccountClientError(AccountClientError::Kind::unavailable);
    }
    auto session = readStoredSession(environment_.keychain);
    if (!session) {
        throw AccountClientError(AccountClientError::Kind::unauthenticated);
    }
    net::HttpRequest request;
    request.url = detail::appendingPath(*base, "api/me");
    request.timeoutSeconds = requestTimeoutSeconds;
    request.headers.add("Authorization", "Bearer " + session->accessToken, true);
    auto response = co_await net::performAsync(environment_.background, environment_.http, std::move(request));
    if (response.status >= 200 && response.status <= 299) {
        co_return json::decodeValue<AccountSnapshot>(json::parseJson(response.body));
    }
    if (isEmailNotConfirmedResponse(response.status, response.body)) {
        throw AccountClientError(AccountClientError::Kind::emailNotConfirmed);
    }
    throw AccountClientError(AccountClientError::Kind::unavailable);
}

} // namespace lumora
