/*
 * Checks Slack webhook addresses, builds the JSON to post, sends it, and turns each outcome into
 * text in the interface language. Both send overloads go through body() and then post(); the
 * meeting one first lays the meeting out as a SlackMeetingReport. send and post use the address as
 * given, so validatedWebhookURL has to come before them. A refused post surfaces as
 * MeetingSlackError and a broken transfer as the transport's own exception; describeFailure gives
 * the words for either.
 */
#include "meetings/SlackWebhookClient.hpp"

#include <nlohmann/json.hpp>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/net/AsyncHttp.hpp"
#include "platform/net/HttpClient.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/Locale.hpp"
#include "platform/text/LocalizedDateFormatter.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {

namespace {

// Must stay in lower case: the host of an address is lowercased before it is compared with this.
constexpr std::string_view webhookHost = "hooks.slack.com";

std::string slackText(std::string_view key, std::vector<std::string> const& arguments = {})
{
    return localizedText(key, uiLanguageCode(), arguments);
}

// Changes A to Z only, whatever the locale, so "HTTPS" and "Hooks.Slack.com" compare equal to
// their lower-case forms.
std::string asciiLowercased(std::string_view text)
{
    std::string result(text);
    for (auto& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

struct WebhookAddress {
    std::string scheme;
    std::string host;
    std::string path;
};

// "scheme://[user@]host[:port]/path[?query][#fragment]"; nothing for text with spaces, controls or non-ASCII bytes.
std::optional<WebhookAddress> parsedAddress(std::string_view text)
{
    for (char const c : text) {
        // char may be signed, in which case a byte of 0x80 or more would be negative and the range
        // test would misread it.
        auto const byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            return std::nullopt;
        }
    }
    auto const schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) {
        return std::nullopt;
    }
    WebhookAddress address { std::string(text.substr(0, schemeEnd)), {}, {} };
    auto rest = text.substr(schemeEnd + 3);
    // The query and fragment go first, so a "/" or "@" inside them is not taken for part of the
    // authority or path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    // Without a "/" the whole rest is the authority and the path stays empty.
    auto const authority = rest.substr(0, rest.find('/'));
    address.path = std::string(rest.substr(authority.size()));
    // The host starts after the last "@": "hooks.slack.com@other" has the host "other", not
    // Slack's. The port is cut next, so the host is compared alone.
    auto host = authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
    host = host.substr(0, host.find(':'));
    address.host = std::string(host);
    return address;
}

// Drops all leading slashes and one trailing slash, but keeps empty components in between:
// "/services/A/B/C/" gives four, and "/services/A//C" also gives four, the third empty, which is
// why the caller tests each for emptiness. The views point into the caller's path, which must
// outlive them.
std::vector<std::string_view> pathComponents(std::string_view path)
{
    std::vector<std::string_view> components;
    while (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    if (path.empty()) {
        return components;
    }
    for (std::size_t start = 0;;) {
        auto const slash = path.find('/', start);
        components.push_back(path.substr(start, slash == std::string_view::npos ? path.npos : slash - start));
        if (slash == std::string_view::npos) {
            return components;
        }
        start = slash + 1;
    }
}

} // namespace

// The base class copies message before message_ takes it by move; bases are initialized first, so
// both hold the full text.
MeetingSlackError::MeetingSlackError(Kind kind, std::string message, int status, std::optional<std::string> body)
    : std::runtime_error(message)
    , kind_(kind)
    , message_(std::move(message))
    , status_(status)
    , body_(std::move(body))
{
}

MeetingSlackError MeetingSlackError::notPermitted(std::string message)
{
    return { Kind::notPermitted, std::move(message), 0, std::nullopt };
}

// The catalog text takes the status and the body, or an empty string without one. It is built
// before the body is moved into the error.
MeetingSlackError MeetingSlackError::requestFailed(int status, std::optional<std::string> body)
{
    auto text = slackText("meetings.slack.requestFailed", { std::to_string(status), body.value_or("") });
    return { Kind::requestFailed, std::move(text), status, std::move(body) };
}

MeetingSlackError MeetingSlackError::invalidWebhook()
{
    return { Kind::invalidWebhook, slackText("meetings.slack.invalidURL"), 0, std::nullopt };
}

MeetingSlackError MeetingSlackError::invalidResponse()
{
    return { Kind::invalidResponse, slackText("meetings.slack.invalidResponse"), 0, std::nullopt };
}

SlackWebhookClient::SlackWebhookClient(Transport transport)
    : transport_(std::move(transport))
{
}

// The transport owns its copy of the client but keeps only a reference to the executor.
SlackWebhookClient SlackWebhookClient::standard(net::HttpClient client, Executor& background)
{
    return SlackWebhookClient([client = std::move(client), &background](net::HttpRequest request) {
        return net::performAsync(background, client, std::move(request));
    });
}

// Scheme and host are matched without regard to case, the path exactly. What comes back is the
// trimmed input itself, not an address rebuilt from the parsed parts, so its case and any query
// are kept.
std::optional<std::string> SlackWebhookClient::validatedWebhookURL(std::string_view text)
{
    auto const trimmed = text::trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    auto const address = parsedAddress(trimmed);
    if (!address || asciiLowercased(address->scheme) != "https" || asciiLowercased(address->host) != webhookHost) {
        return std::nullopt;
    }
    auto const components = pathComponents(address->path);
    if (components.size() != 4 || components[0] != "services" || components[1].empty() || components[2].empty()
        || components[3].empty()) {
        return std::nullopt;
    }
    return trimmed;
}

// Text a/b becomes {"text":"a\/b"}, which a JSON reader turns back into a/b. The text must be
// valid UTF-8, since dump() throws on anything else.
std::string SlackWebhookClient::body(std::string_view text)
{
    auto const compact = nlohmann::json { { "text", std::string(text) } }.dump();
    std::string escaped;
    escaped.reserve(compact.size());
    for (char const c : compact) {
        // The JSON writer never escapes "/" itself, so each one here is a bare slash.
        if (c == '/') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

Task<void> SlackWebhookClient::send(std::string text, std::string url) const
{
    co_await post(body(text), std::move(url));
}

// The report is built before the transfer is awaited, so the meeting is not read again once the
// request is under way.
Task<void> SlackWebhookClient::send(Meeting const& meeting, std::string url) const
{
    co_await post(body(SlackMeetingReport(meeting).text), std::move(url));
}

Task<void> SlackWebhookClient::post(std::string body, std::string url) const
{
    net::HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers.set("Content-Type", "application/json");
    request.body = std::move(body);
    request.timeoutSeconds = timeoutSeconds;
    // This copy lives in the coroutine's frame, so the callable lasts through the whole transfer,
    // even if the client object is gone by the time it resumes.
    auto const transport = transport_;
    auto const response = co_await transport(std::move(request));
    // No status line a server could send: whatever answered did not speak HTTP.
    if (response.status < 100 || response.status > 599) {
        throw MeetingSlackError::invalidResponse();
    }
    // Only 2xx is success, and its body is not read. A redirect that reaches this point counts as
    // a failed request.
    if (response.status >= 200 && response.status <= 299) {
        co_return;
    }
    // The body goes into the error trimmed, and only if it is valid UTF-8 and not blank, because
    // it becomes part of the message shown. A 404 with only a line break as its body is reported
    // with no body.
    auto text = text::trimmingWhitespaceAndNewlines(response.body);
    bool const validText = !text.empty() && text::isValidUtf8(response.body);
    throw MeetingSlackError::requestFailed(response.status, validText ? std::optional(std::move(text)) : std::nullopt);
}

// A failed name lookup and a refused connection share one text; kinds without a case of their own
// get the general failure text.
std::string SlackWebhookClient::transportFailureMessage(net::HttpError::Kind kind)
{
    using Kind = net::HttpError::Kind;
    switch (kind) {
    case Kind::timedOut:
        return slackText("meetings.slack.timedOut");
    case Kind::nameNotResolved:
    case Kind::cannotConnect:
        return slackText("meetings.slack.unreachable");
    case Kind::tlsFailure:
        return slackText("meetings.slack.tlsFailure");
    case Kind::cancelled:
        return slackText("meetings.slack.cancelled");
    default:
        return slackText("meetings.slack.failed");
    }
}

// Rethrows the stored exception to sort it by type. The pointer must not be null, as
// std::rethrow_exception requires.
std::string SlackWebhookClient::describeFailure(std::exception_ptr const& error, std::string_view otherKey)
{
    try {
        std::rethrow_exception(error);
    } catch (MeetingSlackError const& slack) {
        return slack.what();
    } catch (net::HttpError const& transport) {
        return transportFailureMessage(transport.kind());
    } catch (...) {
        return slackText(otherKey);
    }
}

// Collects the report as lines and joins them at the end. An empty line opens each optional
// section, so a meeting without summary, decisions or action items gives just two lines: the title
// between asterisks, which Slack shows as bold, and the start in the current locale and time zone.
SlackMeetingReport::SlackMeetingReport(Meeting const& meeting)
{
    constexpr std::string_view bullet = "\u2022 ";
    auto const started = text::LocalizedDateFormatter::create(text::currentLocaleTag().value_or("en-US"),
        text::DateStyle::mediumStyle, text::DateStyle::shortStyle, text::currentTimeZoneId())
                             .format(meeting.startedAt);
    std::vector<std::string> lines { "*" + meeting.title + "*", started };
    if (meeting.summary) {
        lines.emplace_back();
        lines.push_back(meeting.summary->overview);
        for (auto const& point : meeting.summary->keyPoints) {
            lines.push_back(std::string(bullet) + point);
        }
    }
    if (!meeting.decisions.empty()) {
        lines.emplace_back();
        lines.push_back("*" + slackText("meetings.decisions.title") + "*");
        for (auto const& decision : meeting.decisions) {
            lines.push_back(std::string(bullet) + decision.text);
        }
    }
    if (!meeting.actionItems.empty()) {
        lines.emplace_back();
        lines.push_back("*" + slackText("meetings.actions.title") + "*");
        for (auto const& item : meeting.actionItems) {
            auto line = std::string(bullet) + item.text;
            // An item whose assignee matches no speaker of the meeting is listed without a name.
            if (auto const* assignee = meeting.speaker(item.assigneeSpeakerID)) {
                line += " \u2014 " + assignee->effectiveName();
            }
            lines.push_back(std::move(line));
        }
    }
    // The break goes before each line but the first, so the text does not end in one.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += (i == 0 ? "" : "\n") + lines[i];
    }
}

std::optional<std::string> message(MeetingSlackAvailability availability)
{
    switch (availability) {
    case MeetingSlackAvailability::ready:
        return std::nullopt;
    case MeetingSlackAvailability::cloudRefused:
        return slackText("meetings.slack.cloudRefused");
    case MeetingSlackAvailability::blockedByOrganization:
        return slackText("meetings.slack.blockedByOrganization");
    case MeetingSlackAvailability::missingWebhook:
        return slackText("meetings.slack.missingWebhook");
    case MeetingSlackAvailability::nothingToSend:
        return slackText("meetings.slack.nothingToSend");
    }
    // Reached only by a value outside the enum; each named case returns above.
    return std::nullopt;
}

} // namespace lumora
