/*
 * Sends one question about one meeting to the backend and returns the trimmed answer. The
 * question, the backend address and the stored session are checked in that order, and no request
 * leaves until all three pass. Failures travel as exceptions: this client throws its own error
 * type, while transport and JSON errors pass through uncaught. A separate function turns whatever
 * was thrown into a text for the user.
 */
#include "meetings/MeetingQuestionClient.hpp"

#include <nlohmann/json.hpp>

#include "account/BackendErrorPayload.hpp"
#include "account/BackendURL.hpp"
#include "account/SupabaseSession.hpp"
#include "library/CharacterPrefix.hpp"
#include "meetings/detail/MeetingCatalog.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"
#include "platform/net/HttpError.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/ResumeOn.hpp"

namespace lumora {
namespace {

std::string kindDescription(MeetingQuestionError::Kind kind)
{
    using Kind = MeetingQuestionError::Kind;
    switch (kind) {
    case Kind::missingBackend:
        return detail::meetingCatalogText("meetings.question.missingBackend");
    case Kind::unauthenticated:
        return detail::meetingCatalogText("meetings.question.unauthenticated");
    case Kind::emptyQuestion:
        return detail::meetingCatalogText("meetings.question.emptyQuestion");
    // These share the closing text. The factories for a refusal and a failed request bring their
    // own description and do not come through here.
    case Kind::invalidResponse:
    case Kind::notPermitted:
    case Kind::requestFailed:
        break;
    }
    return detail::meetingCatalogText("meetings.question.invalidResponse");
}

} // namespace

MeetingQuestionError::MeetingQuestionError(
    Kind kind, std::string description, int status, std::optional<std::string> message)
    : std::runtime_error(std::move(description))
    , kind_(kind)
    , status_(status)
    , message_(std::move(message))
{
}

// The text is looked up when the error is built, so it keeps the language of that moment. Status 0
// means that no HTTP status applies.
MeetingQuestionError::MeetingQuestionError(Kind kind)
    : MeetingQuestionError(kind, kindDescription(kind), 0, std::nullopt)
{
}

MeetingQuestionError MeetingQuestionError::notPermitted(std::string explanation)
{
    // Copied first, because the explanation serves as both the description and the stored message,
    // and the latter takes it by move.
    auto description = explanation;
    return { Kind::notPermitted, std::move(description), 0, std::move(explanation) };
}

MeetingQuestionError MeetingQuestionError::requestFailed(int status, std::optional<std::string> message)
{
    // The backend's own message wins; the status number appears in the text only when there is
    // none. The copy is made before the message is moved below.
    auto description = message
        ? *message
        : localizedText("meetings.question.requestFailed", uiLanguageCode(), { std::to_string(status) });
    return { Kind::requestFailed, std::move(description), status, std::move(message) };
}

std::optional<std::string> message(MeetingQuestionAvailability availability)
{
    switch (availability) {
    case MeetingQuestionAvailability::ready:
        return std::nullopt;
    case MeetingQuestionAvailability::cloudRefused:
        return detail::meetingCatalogText("meetings.question.cloudRefused");
    case MeetingQuestionAvailability::blockedByOrganization:
        return detail::meetingCatalogText("meetings.question.blockedByOrganization");
    case MeetingQuestionAvailability::noTranscript:
        return detail::meetingCatalogText("meetings.question.noTranscript");
    }
    // Reached only by a value outside the enumerators.
    return std::nullopt;
}

BackendRequest MeetingQuestionClient::backendRequest(std::string const& trimmedQuestion, Meeting const& meeting) const
{
    nlohmann::ordered_json body;
    // Transcript and question are each cut to their own limit, while the title goes whole. The
    // ordered object keeps the keys in the order they are set.
    body["transcript"] = library::characterPrefix(meeting.transcriptText(), maximumTranscriptCharacters);
    body["question"] = library::characterPrefix(trimmedQuestion, maximumQuestionCharacters);
    body["title"] = meeting.title;
    return { path, "POST", body.dump(), timeoutSeconds };
}

// Arguments are taken by value, so they live in the coroutine across its suspensions, whatever the
// caller does with its own.
Task<std::string> MeetingQuestionClient::ask(
    std::string question, Meeting meeting, BackendEnvironment environment) const
{
    auto const trimmed = text::trimmingWhitespaceAndNewlines(question);
    if (trimmed.empty()) {
        throw MeetingQuestionError(MeetingQuestionError::Kind::emptyQuestion);
    }
    auto request = backendRequest(trimmed, meeting);
    // The address check and the keychain read below run after this switch, off the caller's
    // thread. The request is already built by then.
    co_await resumeOn(environment.background);
    auto base = validatedBackendURL(endpoint, environment.bundle);
    if (!base) {
        throw MeetingQuestionError(MeetingQuestionError::Kind::missingBackend);
    }
    auto session = readStoredSession(environment.keychain);
    if (!session) {
        throw MeetingQuestionError(MeetingQuestionError::Kind::unauthenticated);
    }
    // Moves the address and the token out, so neither local may be used afterwards.
    BackendCredentials credentials { std::move(*base), std::move(session->accessToken) };
    auto const response = co_await sendBackendRequest(environment, std::move(credentials), std::move(request));
    // Any status outside 200 to 299 fails, redirects included. A 503 whose body cannot be decoded
    // carries no message, and its text then names the status.
    if (response.status < 200 || response.status > 299) {
        auto payload = BackendErrorPayload::decode(response.body);
        throw MeetingQuestionError::requestFailed(response.status, payload ? payload->message : std::nullopt);
    }
    // A body that is not JSON throws a decoding error here, not this client's own type; it ends up
    // with the same text as the blank answer rejected below.
    auto const answer = text::trimmingWhitespaceAndNewlines(
        json::requiredField<std::string>(json::parseJson(response.body), "answer"));
    if (answer.empty()) {
        throw MeetingQuestionError(MeetingQuestionError::Kind::invalidResponse);
    }
    co_return answer;
}

// Rethrows the stored exception so that the catch clauses can sort it by type. The pointer must
// hold an exception, since rethrowing a null one is undefined.
std::string describeMeetingQuestionError(std::exception_ptr const& error)
{
    try {
        std::rethrow_exception(error);
    } catch (MeetingQuestionError const& question) {
        // The description was settled when the error was built, so it is returned as it stands.
        return question.what();
    } catch (net::HttpError const& transport) {
        switch (transport.kind()) {
        case net::HttpError::Kind::timedOut:
            return detail::meetingCatalogText("meetings.question.timedOut");
        case net::HttpError::Kind::nameNotResolved:
        case net::HttpError::Kind::cannotConnect:
            return detail::meetingCatalogText("meetings.question.unreachable");
        // Transport failures other than a timeout or an unreachable host share the general text.
        default:
            return detail::meetingCatalogText("meetings.question.failed");
        }
    } catch (json::JsonDecodeError const&) {
        return detail::meetingCatalogText("meetings.question.invalidResponse");
    } catch (...) {
        // Takes whatever the clauses above did not, so no exception type escapes without a text.
        return detail::meetingCatalogText("meetings.question.failed");
    }
}

} // namespace lumora
