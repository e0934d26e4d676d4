#pragma once

#include "account/BackendEnvironment.hpp"
#include "account/BackendRequest.hpp"
#include "meetings/Meeting.hpp"
#include "runtime/ComponentError.hpp"
#include "runtime/Task.hpp"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace lumora {

// Why a question about a meeting got no answer. what() is the catalog text in the interface language; none holds
// the backend's address or the session's token.
class MeetingQuestionError : public std::runtime_error, public ComponentError {
public:
    enum class Kind { notPermitted, requestFailed, missingBackend, unauthenticated, emptyQuestion, invalidResponse };

    static MeetingQuestionError notPermitted(std::string explanation);
    // The backend's message when it gave one, else the status.
    static MeetingQuestionError requestFailed(int status, std::optional<std::string> message);
    explicit MeetingQuestionError(Kind kind);

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    std::optional<std::string> const& message() const { return message_; }

    friend bool operator==(MeetingQuestionError const& a, MeetingQuestionError const& b)
    {
        return a.kind_ == b.kind_ && a.status_ == b.status_ && a.message_ == b.message_;
    }

private:
    MeetingQuestionError(Kind kind, std::string description, int status, std::optional<std::string> message);

    Kind kind_;
    int status_ = 0;
    std::optional<std::string> message_;
};

// Whether a question may be asked about a meeting, in the order the meetings model decides it.
enum class MeetingQuestionAvailability { ready, cloudRefused, blockedByOrganization, noTranscript };
// The explanation shown when it may not; none for ready.
std::optional<std::string> message(MeetingQuestionAvailability availability);

// Sends one question about one meeting to the backend's "api/meeting-answer" and returns the answer. A value: the
// address as the user entered it, validated anew for each question. Any thread; the environment must outlive the
// task.
struct MeetingQuestionClient {
    static constexpr char const* path = "api/meeting-answer";
    static constexpr double requestTimeoutSeconds = 30;
    static constexpr std::size_t maximumTranscriptCharacters = 40'000;
    static constexpr std::size_t maximumQuestionCharacters = 500;

    std::string endpoint;
    double timeoutSeconds = requestTimeoutSeconds;

    // The answer trimmed, never empty. Throws MeetingQuestionError (emptyQuestion before anything is read, then
    // missingBackend, unauthenticated, requestFailed, invalidResponse), net::HttpError for a failed transfer and
    // json::JsonDecodeError for a 2xx body without an "answer".
    Task<std::string> ask(std::string question, Meeting meeting, BackendEnvironment environment) const;

    // The request the shared backend step sends: the body {transcript, question, title} in that order.
    BackendRequest backendRequest(std::string const& trimmedQuestion, Meeting const& meeting) const;
};

// The text a panel shows for a failed question: the error's own, a transfer failure by its kind, an unreadable
// answer as an unexpected one; never the platform's text with the address.
std::string describeMeetingQuestionError(std::exception_ptr const& error);

} // namespace lumora
