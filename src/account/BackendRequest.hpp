#pragma once

#include "account/BackendEnvironment.hpp"
#include "platform/net/HttpRequest.hpp"
#include "platform/net/HttpResponse.hpp"
#include "runtime/Task.hpp"

#include <optional>
#include <stdexcept>
#include <string>

namespace lumora {

// One request to the product's backend on behalf of the signed-in account.
struct BackendRequest {
    std::string path; // relative to the backend address, query included
    std::string method = "GET";
    std::optional<std::string> jsonBody; // sent with "Content-Type: application/json"
    double timeoutSeconds = 60;
    net::HttpHeaders headers {}; // sent after the content type and the bearer, in this order
};

// The validated backend address and the stored session's bearer token.
struct BackendCredentials {
    std::string baseURL;
    std::string accessToken;
};

// Why a backend request was not sent; each client turns it into its own error.
class BackendRequestRefused : public std::runtime_error {
public:
    enum class Reason { noBackendAddress, noSession };

    explicit BackendRequestRefused(Reason reason);
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// The address override read from the user defaults and validated first (so a missing address wins
// over a missing session), then the session from the keychain. Throws BackendRequestRefused.
BackendCredentials backendCredentials(BackendEnvironment const& environment);

// The request as sent: "Content-Type" (with a JSON body), "Authorization", then the request's own headers.
net::HttpRequest backendHttpRequest(BackendCredentials const& credentials, BackendRequest request);

// The step every backend client shares. The request never follows a redirect: a token or a body
// meant for the backend must not reach another host, so a 3xx comes back as a response that each
// client reports as its own failure. Throws BackendRequestRefused before anything is sent, and
// net::HttpError when the transfer fails.
Task<net::HttpResponse> sendBackendRequest(BackendEnvironment environment, BackendRequest request);
// The same with credentials the caller has already read.
Task<net::HttpResponse> sendBackendRequest(
    BackendEnvironment environment, BackendCredentials credentials, BackendRequest request);

} // namespace lumora
