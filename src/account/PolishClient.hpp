#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/BackendEnvironment.hpp"
#include "account/BackendRequest.hpp"
#include "account/PolishAction.hpp"
#include "app/WritingStyle.hpp"
#include "runtime/Task.hpp"

namespace lumora {

class InstallationIdentity;

// The body of "api/polish". Absent optionals are left out; "writingSamples" is always written.
struct PolishRequest {
    std::string text;
    WritingStyle style = WritingStyle::clear;
    PolishAction action = PolishAction::polish;
    std::optional<std::string> instruction {};
    std::vector<std::string> writingSamples {}; // the first `PolishClient::maximumWritingSamples` are sent
    std::optional<nlohmann::json> developerContext {}; // already in its own wire form
    std::optional<std::string> targetLanguage {};
};

void to_json(nlohmann::json& json, PolishRequest const& request);

// Every AI rewriting of text goes through `polish`: the text and its instructions to the backend's "api/polish",
// the rewritten text back. Holds no state between calls; reads the session from the keychain for each. The
// environment and identity must outlive the tasks it returns.
class PolishClient {
public:
    static constexpr char const* path = "api/polish";
    static constexpr char const* installationHeader = "X-Lumora-Installation-ID";
    static constexpr double requestTimeoutSeconds = 15;
    static constexpr std::size_t maximumWritingSamples = 5;

    PolishClient(BackendEnvironment environment, InstallationIdentity const& identity,
        double timeoutSeconds = requestTimeoutSeconds);

    // `backendAddress` is the text of "lumora.backend-url" as the caller read it (empty when absent). Works on the
    // environment's pool. Returns the text as received, never empty. Throws OpenAIError (missingBackend before any
    // traffic, then unauthenticated, requestFailed, invalidResponse), net::HttpError when the transfer fails, and
    // json::JsonDecodeError when a 2xx body carries no text.
    Task<std::string> polish(PolishRequest request, std::string backendAddress) const;

    // The request as the shared backend step sends it: "Content-Type", "Authorization", then the installation.
    static BackendRequest backendRequest(
        PolishRequest const& request, std::string const& installationID, double timeoutSeconds = requestTimeoutSeconds);

private:
    BackendEnvironment environment_;
    InstallationIdentity const* identity_;
    double timeoutSeconds_;
};

// The French text a caller shows for a failed polishing: the error's own description, a transfer failure by its
// kind (no connection, time-out...), never the platform's English text with the address.
std::string describePolishError(std::exception_ptr const& error);

} // namespace lumora
