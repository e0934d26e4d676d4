/*
 * Turns one GET to the backend into an account snapshot, and a refused request or a status outside
 * 2xx into an AccountClientError.
 */
#include "account/AccountClient.hpp"

#include "account/AccountClientError.hpp"
#include "account/BackendErrorPayload.hpp"
#include "account/BackendRequest.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"

namespace lumora {

AccountClient::AccountClient(BackendEnvironment environment)
    : environment_(std::move(environment))
{
}

Task<AccountSnapshot> AccountClient::fetchSnapshot() const
{
    BackendRequest request { "api/me", "GET", std::nullopt, requestTimeoutSeconds };
    net::HttpResponse response;
    try {
        response = co_await sendBackendRequest(environment_, std::move(request));
    } catch (BackendRequestRefused const& refused) {
        // Any refusal other than a missing address counts as unauthenticated. Transport failures
        // are not caught here and reach the caller unchanged.
        throw AccountClientError(refused.reason() == BackendRequestRefused::Reason::noBackendAddress
                ? AccountClientError::Kind::unavailable
                : AccountClientError::Kind::unauthenticated);
    }
    if (response.status >= 200 && response.status <= 299) {
        co_return json::decodeValue<AccountSnapshot>(json::parseJson(response.body));
    }
    // Must precede the general throw below, which gives every other status, 404 as much as 500,
    // the same kind.
    if (isEmailNotConfirmedResponse(response.status, response.body)) {
        throw AccountClientError(AccountClientError::Kind::emailNotConfirmed);
    }
    throw AccountClientError(AccountClientError::Kind::unavailable);
}

} // namespace lumora
