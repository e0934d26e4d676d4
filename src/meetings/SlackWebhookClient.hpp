#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "meetings/Meeting.hpp"
#include "platform/net/HttpError.hpp"
#include "platform/net/HttpRequest.hpp"
#include "platform/net/HttpResponse.hpp"
#include "runtime/ComponentError.hpp"
#include "runtime/Task.hpp"

namespace lumora {

class Executor;
namespace net {
class HttpClient;
}

// A Slack post that did not go through. Descriptions are catalog texts; none holds the webhook address, whose path
// is its secret.
class MeetingSlackError : public std::runtime_error, public ComponentError {
public:
    enum class Kind { notPermitted, requestFailed, invalidWebhook, invalidResponse };

    static MeetingSlackError notPermitted(std::string message);
    static MeetingSlackError requestFailed(int status, std::optional<std::string> body);
    static MeetingSlackError invalidWebhook();
    static MeetingSlackError invalidResponse();

    Kind kind() const { return kind_; }
    std::string const& message() const { return message_; }
    int status() const { return status_; }
    std::optional<std::string> const& body() const { return body_; }

    friend bool operator==(MeetingSlackError const& a, MeetingSlackError const& b)
    {
        return a.kind_ == b.kind_ && a.message_ == b.message_ && a.status_ == b.status_ && a.body_ == b.body_;
    }

private:
    MeetingSlackError(Kind kind, std::string message, int status, std::optional<std::string> body);

    Kind kind_;
    std::string message_;
    int status_ = 0;
    std::optional<std::string> body_;
};

// The report of one meeting: bold title, start, summary, decisions and action items, one per line.
struct SlackMeetingReport {
    std::string text;

    explicit SlackMeetingReport(Meeting const& meeting);
};

// Whether a meeting may be sent, in the order the meetings model decides it.
enum class MeetingSlackAvailability { ready, cloudRefused, blockedByOrganization, missingWebhook, nothingToSend };
// The text shown when it cannot; none for ready.
std::optional<std::string> message(MeetingSlackAvailability availability);

// Posts text to a Slack incoming webhook. Holds nothing but its transport; any task may use it.
class SlackWebhookClient {
public:
    // Performs one request; throws net::HttpError for a transfer that did not complete.
    using Transport = std::function<Task<net::HttpResponse>(net::HttpRequest)>;

    static constexpr double timeoutSeconds = 15;

    explicit SlackWebhookClient(Transport transport);
    // The HTTP client's transfer, blocking on `background` (which must outlive every send).
    static SlackWebhookClient standard(net::HttpClient client, Executor& background);

    // The address when the text (trimmed) is an https address of Slack's webhook host whose path is "services" and
    // three non-empty components; otherwise none.
    static std::optional<std::string> validatedWebhookURL(std::string_view text);

    // Posts {"text": text}. Throws MeetingSlackError for a status outside 200-299 and net::HttpError, unchanged, for
    // a failed transfer.
    Task<void> send(std::string text, std::string url) const;
    // Posts the meeting's report, as send does.
    Task<void> send(Meeting const& meeting, std::string url) const;
    Task<void> post(std::string body, std::string url) const;

    // The body of both sends: {"text": ...}, compact, with every "/" written "\/".
    static std::string body(std::string_view text);

    // A failed transfer told by its kind, in the interface language, without the address.
    static std::string transportFailureMessage(net::HttpError::Kind kind);
    // The text to show for a failed send: the error's own, a transfer by its kind, anything else the catalog text
    // `otherKey`; never the platform's text, which would quote the webhook's path.
    static std::string describeFailure(
        std::exception_ptr const& error, std::string_view otherKey = "meetings.slack.failed");

private:
    Transport transport_;
};

} // namespace lumora
