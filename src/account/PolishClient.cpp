/*
 * Sends one text to the backend for rewriting and returns the answer's text. The polish coroutine
 * checks the address, then the stored session, and only then builds the request and passes it to
 * the shared sendBackendRequest; the first failure ends the call with an exception. The request
 * itself is shaped by backendRequest and to_json, which do no input or output.
 */
#include "account/PolishClient.hpp"

#include <array>

#include "account/BackendErrorPayload.hpp"
#include "account/BackendURL.hpp"
#include "account/InstallationIdentity.hpp"
#include "account/OpenAIError.hpp"
#include "account/SupabaseSession.hpp"
#include "account/detail/AccountFlow.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"
#include "runtime/ResumeOn.hpp"

namespace lumora {
namespace {

// Indexed by the enumerator's value, so the order must match PolishAction; an enumerator added
// without its text here makes at() throw std::out_of_range.
constexpr std::array<std::string_view, 7> actionRaws { "polish", "concise", "summarize", "email", "custom", "generate",
    "translate" };

} // namespace

std::string_view rawValue(PolishAction action) { return actionRaws.at(static_cast<std::size_t>(action)); }

// Found by argument-dependent lookup when backendRequest writes nlohmann::json(request), so it
// must stay in the namespace of PolishRequest.
void to_json(nlohmann::json& json, PolishRequest const& request)
{
    json = nlohmann::json::object();
    json["text"] = request.text;
    json["style"] = std::string(rawValue(request.style));
    json["action"] = std::string(rawValue(request.action));
    json::encodeIfPresent(json, "instruction", request.instruction);
    // Seven samples give 5 and two give 2, which also keeps the end iterator below inside the
    // vector.
    auto const sampleCount = std::min(request.writingSamples.size(), PolishClient::maximumWritingSamples);
    json["writingSamples"] = std::vector<std::string>(
        request.writingSamples.begin(), request.writingSamples.begin() + static_cast<std::ptrdiff_t>(sampleCount));
    json::encodeIfPresent(json, "developerContext", request.developerContext);
    json::encodeIfPresent(json, "target_language", request.targetLanguage);
}

PolishClient::PolishClient(BackendEnvironment environment, InstallationIdentity const& identity, double timeoutSeconds)
    : environment_(std::move(environment))
    , identity_(&identity)
    , timeoutSeconds_(timeoutSeconds)
{
}

BackendRequest PolishClient::backendRequest(
    PolishRequest const& request, std::string const& installationID, double timeoutSeconds)
{
    BackendRequest backend { path, "POST", json::serializeJson(nlohmann::json(request)), timeoutSeconds };
    backend.headers.add(installationHeader, installationID);
    return backend;
}

// The parameters are taken by value so that the coroutine's frame owns them across suspensions.
// The client is not copied, so it must outlive the task.
Task<std::string> PolishClient::polish(PolishRequest request, std::string backendAddress) const
{
    co_await resumeOn(environment_.background);
    auto base = validatedBackendURL(backendAddress, environment_.bundle);
    if (!base) {
        throw OpenAIError(OpenAIError::Kind::missingBackend);
    }
    // Used as stored: an expired token is the backend's to refuse.
    auto session = readStoredSession(environment_.keychain);
    if (!session) {
        throw OpenAIError(OpenAIError::Kind::unauthenticated);
    }
    // Moves out of base and session; neither may be read for its value below.
    BackendCredentials credentials { std::move(*base), std::move(session->accessToken) };
    auto backend = backendRequest(request, identity_->identifier(), timeoutSeconds_);
    auto const response = co_await sendBackendRequest(environment_, std::move(credentials), std::move(backend));
    if (response.status < 200 || response.status > 299) {
        // When the error body does not decode, the status is still reported and OpenAIError falls
        // back to its localized text.
        auto payload = BackendErrorPayload::decode(response.body);
        throw OpenAIError::requestFailed(response.status, payload ? payload->message : std::nullopt);
    }
    auto text = json::requiredField<std::string>(json::parseJson(response.body), "text");
    if (text.empty()) {
        throw OpenAIError(OpenAIError::Kind::invalidResponse);
    }
    co_return text;
}

std::string describePolishError(std::exception_ptr const& error) { return detail::describeAccountError(error); }

} // namespace lumora
