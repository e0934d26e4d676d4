/*
 * Builds and sends the authenticated requests of the backend clients. The address and token are
 * read first, then the request is assembled with its bearer header and run with the background
 * executor. The overload without credentials reads them and delegates to the other, so both take
 * the same path.
 */
#include "account/BackendRequest.hpp"

#include "account/BackendURL.hpp"
#include "account/SupabaseSession.hpp"
#include "account/detail/URLParts.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/net/AsyncHttp.hpp"

namespace lumora {

BackendRequestRefused::BackendRequestRefused(Reason reason)
    : std::runtime_error(reason == Reason::noBackendAddress ? "no usable backend address" : "no stored session")
    , reason_(reason)
{
}

BackendCredentials backendCredentials(BackendEnvironment const& environment)
{
    auto base = validatedBackendURL(environment.defaults.stringForKey(backendURLDefaultsKey), environment.bundle);
    if (!base) {
        throw BackendRequestRefused(BackendRequestRefused::Reason::noBackendAddress);
    }
    auto session = readStoredSession(environment.keychain);
    if (!session) {
        throw BackendRequestRefused(BackendRequestRefused::Reason::noSession);
    }
    return { std::move(*base), std::move(session->accessToken) };
}

Task<net::HttpResponse> sendBackendRequest(BackendEnvironment environment, BackendRequest request)
{
    auto credentials = backendCredentials(environment);
    auto response = co_await sendBackendRequest(environment, std::move(credentials), std::move(request));
    co_return response;
}

net::HttpRequest backendHttpRequest(BackendCredentials const& credentials, BackendRequest request)
{
    net::HttpRequest http;
    http.method = std::move(request.method);
    http.url = detail::appendingPath(credentials.baseURL, request.path);
    http.timeoutSeconds = request.timeoutSeconds;
    http.followRedirects = false;
    // Presence decides, not content: an empty jsonBody still sends the content type, an absent one
    // leaves it out.
    if (request.jsonBody) {
        http.headers.add("Content-Type", "application/json");
        http.body = std::move(*request.jsonBody);
    }
    // The last argument marks the field as sensitive; the loop below carries the same mark over
    // for the request's own headers.
    http.headers.add("Authorization", "Bearer " + credentials.accessToken, true);
    for (auto& field : request.headers.fields()) {
        http.headers.add(field.name, field.value, field.sensitive);
    }
    return http;
}

Task<net::HttpResponse> sendBackendRequest(
    BackendEnvironment environment, BackendCredentials credentials, BackendRequest request)
{
    auto http = backendHttpRequest(credentials, std::move(request));
    // The environment is a by-value parameter, so it lives in the coroutine frame across this
    // suspension, but the references inside it still point at the caller's objects.
    auto response = co_await net::performAsync(environment.background, environment.http, std::move(http));
    co_return response;
}

} // namespace lumora
