#pragma once

#include "account/AccountSnapshot.hpp"
#include "account/BackendEnvironment.hpp"
#include "runtime/Task.hpp"

namespace lumora {

// Fetches "api/me" for the signed-in account. Stateless: each call reads the backend address and
// the stored session anew. Throws AccountClientError, net::HttpError for transport failures and
// json::JsonDecodeError for a successful body that does not decode. The environment must outlive
// the returned task.
class AccountClient {
public:
    static constexpr double requestTimeoutSeconds = 60;

    explicit AccountClient(BackendEnvironment environment);

    Task<AccountSnapshot> fetchSnapshot() const;

private:
    BackendEnvironment environment_;
};

} // namespace lumora
