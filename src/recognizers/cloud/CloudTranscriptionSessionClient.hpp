#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/BackendEnvironment.hpp"
#include "account/BackendRequest.hpp"
#include "platform/text/UUID.hpp"
#include "recognizers/cloud/CloudTranscriptionSession.hpp"
#include "runtime/Task.hpp"

namespace lumora {

class MainExecutor;

// The client of the grant "api/transcription-session": the signed-in user's bearer, the dictation's language,
// vocabulary and audio profile in, a checked CloudTranscriptionSession out. Holds no state between calls: every
// attempt reads the session and the address again. It never retries; its callers do, with one request id per
// establishment, which the backend sees as "Idempotency-Key".
class CloudTranscriptionSessionClient {
public:
    static constexpr char const* path = "api/transcription-session";
    static constexpr double requestTimeoutSeconds = 15;
    static constexpr std::chrono::seconds keychainReadLimit { 3 };
    // The realtime service's ephemeral client secrets all begin with it.
    static constexpr std::string_view clientSecretPrefix = "ek_";
    static constexpr std::size_t maximumVocabularyTerms = 60;
    static constexpr std::size_t maximumTermCharacters = 80;

    // The keychain read runs on the environment's pool under a limit timed on `main`'s clock, which also dates the
    // grant's expiry check. Both must outlive the tasks returned.
    CloudTranscriptionSessionClient(BackendEnvironment environment, MainExecutor& main);

    // Throws CloudSpeechRecognitionError (unauthenticated, unavailable, invalidSession, rejected), and passes
    // net::HttpError and json::JsonDecodeError (a 2xx body that is no complete grant) through unchanged. The
    // transfer runs on the environment's pool; the call continues on `main`.
    Task<CloudTranscriptionSession> createSession(std::string localeIdentifier,
        std::vector<std::string> contextualStrings, std::string audioProfile, UUID requestID) const;

    // The request as the shared backend step sends it, after "Content-Type" and "Authorization".
    static BackendRequest backendRequest(std::string_view localeIdentifier,
        std::vector<std::string> const& contextualStrings, std::string_view audioProfile, UUID const& requestID);

private:
    Task<std::optional<std::string>> readAccessToken() const;
    CloudTranscriptionSession grantFrom(net::HttpResponse const& response) const;

    BackendEnvironment environment_;
    MainExecutor* main_;
};

// The first "-"-separated piece of the identifier, lower-cased, when it has 2 or 3 characters and is not "auto".
std::optional<std::string> cloudLanguageCode(std::string_view localeIdentifier);
// The terms trimmed, in order: none empty or over 80 characters, none of the built-in technical vocabulary (ignoring
// case), no exact repeat, at most 60.
std::vector<std::string> cloudVocabulary(std::vector<std::string> const& contextualStrings);
// The refusal's "error"."message", cut to 200 characters; nothing when absent, empty or not a service error body.
std::optional<std::string> serviceErrorMessage(std::string_view body);

} // namespace lumora
