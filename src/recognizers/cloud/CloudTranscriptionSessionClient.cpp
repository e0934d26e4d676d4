/*
 * Obtains a transcription session from the backend in one pass: read the bearer, validate the
 * address, build the request, send it, then turn the response into a grant or a typed error. The
 * keychain read and the transfer leave the main executor, and createSession returns to it before
 * judging the response. The free functions reduce the caller's locale and terms to what the
 * request carries, and a refusal's body to a short message.
 */
#include "recognizers/cloud/CloudTranscriptionSessionClient.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "account/BackendURL.hpp"
#include "account/KeychainValueStore.hpp"
#include "account/SupabaseSession.hpp"
#include "library/DeveloperPacks.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"
#include "recognizers/cloud/CloudSpeechRecognitionError.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ResumeOn.hpp"
#include "runtime/RunBlocking.hpp"
#include "runtime/WithTimeout.hpp"

namespace lumora {
namespace {

using GrantErrorKind = CloudSpeechRecognitionError::Kind;
constexpr char const* noReasonGiven = "Aucun motif fourni.";
constexpr std::size_t maximumMessageCharacters = 200;

// Built once, on first use, and shared afterwards; initialisation of a local static is
// thread-safe. The terms are lower-cased so that cloudVocabulary can ignore case by lower-casing
// its own side too.
std::set<std::string> const& builtInTermsLowercased()
{
    static auto const terms = [] {
        std::set<std::string> lowered;
        for (auto const term : developerVocabulary()) {
            lowered.insert(text::lowercased(term));
        }
        return lowered;
    }();
    return terms;
}

// The bearer of the stored sign-in session, read on the pool; the read runs on by itself past the limit.
Task<std::optional<std::string>> storedAccessToken(Executor& pool, MainExecutor& main, KeychainValueStore& keychain)
{
    // The keychain is captured by reference, so it must stay alive until the read itself ends, not
    // merely until the caller stops waiting.
    auto read = [&keychain]() -> std::optional<std::string> {
        auto session = readStoredSession(keychain);
        return session ? std::optional(std::move(session->accessToken)) : std::nullopt;
    };
    co_return co_await runBlocking(pool, main, std::move(read));
}

// A refusal's body: {"error": {"code": …, "message": …}}, both optional strings.
struct ServiceErrorBody {
    std::optional<std::string> code;
    std::optional<std::string> message;
};

std::optional<ServiceErrorBody> decodeServiceError(std::string_view bytes)
{
    // An undecodable body must not hide the refusal it came with, so decoding errors become an
    // empty result and grantFrom falls back to "unknown" and the default message.
    try {
        auto const document = json::parseJson(bytes);
        if (!document.is_object()) {
            return std::nullopt;
        }
        auto const error = document.find("error");
        if (error == document.end() || !error->is_object()) {
            return std::nullopt;
        }
        return ServiceErrorBody { json::optionalField<std::string>(*error, "code"),
            json::optionalField<std::string>(*error, "message") };
    } catch (json::JsonDecodeError const&) {
        return std::nullopt;
    }
}

// Counts characters instead of bytes, so that the cut does not fall inside a multi-byte sequence;
// a shorter text comes back whole.
std::string messagePrefix(std::string const& text, std::size_t count)
{
    text::CharacterView characters(text);
    return std::string(characters.slice(0, std::min(count, characters.count())));
}

std::string_view schemeOf(std::string_view address)
{
    auto const colon = address.find(':');
    return colon == std::string_view::npos ? std::string_view() : address.substr(0, colon);
}

} // namespace

CloudTranscriptionSessionClient::CloudTranscriptionSessionClient(BackendEnvironment environment, MainExecutor& main)
    : environment_(std::move(environment))
    , main_(&main)
{
}

// The arguments are taken by value so that the coroutine frame owns them across each suspension;
// references could dangle once the caller's expression ends.
Task<CloudTranscriptionSession> CloudTranscriptionSessionClient::createSession(std::string localeIdentifier,
    std::vector<std::string> contextualStrings, std::string audioProfile, UUID requestID) const
{
    auto const token = co_await readAccessToken();
    if (!token) {
        throw CloudSpeechRecognitionError(GrantErrorKind::unauthenticated);
    }
    // Read on each call, so a changed setting takes effect at the next attempt. An address that
    // fails validation ends in the same error as a missing sign-in.
    auto base = validatedBackendURL(environment_.defaults.stringForKey(backendURLDefaultsKey), environment_.bundle);
    if (!base) {
        throw CloudSpeechRecognitionError(GrantErrorKind::unauthenticated);
    }
    auto request = backendRequest(localeIdentifier, contextualStrings, audioProfile, requestID);
    // Named before the co_await: g++ 12 destroys a temporary of a co_await expression twice.
    BackendCredentials credentials { std::move(*base), *token };
    std::optional<net::HttpResponse> response;
    std::exception_ptr failure;
    // C++ allows no co_await inside a catch handler, so the exception is stored and rethrown after
    // the switch to the main executor. Success and failure therefore both continue there.
    try {
        response = co_await sendBackendRequest(environment_, std::move(credentials), std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    co_await resumeOn(*main_);
    if (failure) {
        std::rethrow_exception(failure);
    }
    // The response is present here: either the send assigned it or the stored failure has already
    // been rethrown.
    co_return grantFrom(*response);
}

Task<std::optional<std::string>> CloudTranscriptionSessionClient::readAccessToken() const
{
    try {
        // The co_await has to stay inside the try: returning the inner task unawaited would let
        // its timeout escape this handler. Errors other than the timeout pass through to
        // createSession's caller.
        co_return co_await withTimeout(
            *main_, keychainReadLimit, storedAccessToken(environment_.background, *main_, environment_.keychain));
    } catch (TimeoutError const&) {
        // A keychain that does not answer in time counts as no stored session.
        co_return std::nullopt;
    }
}

BackendRequest CloudTranscriptionSessionClient::backendRequest(std::string_view localeIdentifier,
    std::vector<std::string> const& contextualStrings, std::string_view audioProfile, UUID const& requestID)
{
    // Optional keys are left out instead of being sent as null. For "fr-FR", no terms and the
    // profile "singing", the body gains "language": "fr" and "audio_profile": "singing" but no
    // "vocabulary"; another profile adds no key.
    nlohmann::json body { { "processing_consent", true }, { "processing_mode", "ephemeral" } };
    if (auto language = cloudLanguageCode(localeIdentifier)) {
        body["language"] = std::move(*language);
    }
    if (auto vocabulary = cloudVocabulary(contextualStrings); !vocabulary.empty()) {
        body["vocabulary"] = std::move(vocabulary);
    }
    if (audioProfile == "singing") {
        body["audio_profile"] = "singing";
    }
    BackendRequest request;
    request.path = path;
    request.method = "POST";
    request.jsonBody = json::serializeJson(body);
    request.timeoutSeconds = requestTimeoutSeconds;
    request.headers.add("Idempotency-Key", text::lowercased(requestID.uuidString()));
    return request;
}

CloudTranscriptionSession CloudTranscriptionSessionClient::grantFrom(net::HttpResponse const& response) const
{
    if (response.status >= 200 && response.status <= 299) {
        auto grant = json::decodeValue<CloudTranscriptionSession>(json::parseJson(response.body));
        // A well-formed grant can still be unusable: the expiry must lie strictly after the
        // current time, and a maximum duration of 0 is refused.
        bool const usable = grant.clientSecret.starts_with(clientSecretPrefix) && schemeOf(grant.websocketURL) == "wss"
            && grant.expiresAt > main_->clock().now() && grant.maxDurationSeconds >= 1;
        if (!usable) {
            throw CloudSpeechRecognitionError(GrantErrorKind::invalidSession);
        }
        return grant;
    }
    if (response.status == 401) {
        throw CloudSpeechRecognitionError(GrantErrorKind::unauthenticated);
    }
    // Server errors are settled by status alone, without looking at the body. What remains after
    // this, such as 403 or 429, is a rejection whose body may explain it.
    if (response.status >= 500) {
        throw CloudSpeechRecognitionError(GrantErrorKind::serviceUnavailable);
    }
    auto const body = decodeServiceError(response.body);
    // The two parts fall back separately: a body with a code but no message keeps its code and
    // gets the default message. An empty message also gets the default, while an empty code is
    // kept as it is.
    auto code = body && body->code ? *body->code : std::string("unknown");
    auto message = serviceErrorMessage(response.body).value_or(noReasonGiven);
    throw CloudSpeechRecognitionError::rejected(response.status, std::move(code), std::move(message));
}

std::optional<std::string> cloudLanguageCode(std::string_view localeIdentifier)
{
    std::string_view first;
    // Empty pieces are skipped: for "-fr-CA" the first round finds an end of 0 and moves the start
    // to 1, and the second takes "fr". An empty identifier leaves the piece empty, which the
    // length check below turns into no language.
    for (std::size_t start = 0; start <= localeIdentifier.size();) {
        auto const end = std::min(localeIdentifier.find('-', start), localeIdentifier.size());
        if (end > start) {
            first = localeIdentifier.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    auto code = text::lowercased(first);
    auto const characters = text::graphemeCount(code);
    if (code == "auto" || characters < 2 || characters > 3) {
        return std::nullopt;
    }
    return code;
}

std::vector<std::string> cloudVocabulary(std::vector<std::string> const& contextualStrings)
{
    auto const& builtIn = builtInTermsLowercased();
    std::vector<std::string> taken;
    std::set<std::string> seen;
    for (auto const& raw : contextualStrings) {
        // Tested against the terms kept, not those read, so skipped terms do not use up the limit.
        if (taken.size() == CloudTranscriptionSessionClient::maximumVocabularyTerms) {
            break;
        }
        auto term = text::trimmingWhitespaceAndNewlines(raw);
        // Repeats are compared after trimming but with case: " Marseille" and "Marseille" count as
        // one term, "marseille" as another. The set stores its own copy, which is why the term can
        // be moved out below.
        if (term.empty() || text::graphemeCount(term) > CloudTranscriptionSessionClient::maximumTermCharacters
            || builtIn.contains(text::lowercased(term)) || !seen.insert(term).second) {
            continue;
        }
        taken.push_back(std::move(term));
    }
    return taken;
}

std::optional<std::string> serviceErrorMessage(std::string_view body)
{
    auto const decoded = decodeServiceError(body);
    if (!decoded || !decoded->message || decoded->message->empty()) {
        return std::nullopt;
    }
    return messagePrefix(*decoded->message, maximumMessageCharacters);
}

} // namespace lumora
