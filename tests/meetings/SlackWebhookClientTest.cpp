/*
 * Checks the Slack webhook client from the pasted address to the text a user reads when a post
 * fails. Posts go through the real HTTP client to a loopback TLS server whose certificate names
 * hooks.slack.com, with syncWait blocking the test until the send ends. Other tests need no
 * server: they replace the transport with a coroutine, or call the address check, the failure
 * texts and the meeting report directly. The language override is shared by the whole process, so
 * tests that compare localized text set it before that text is made and clear it afterwards.
 */
#include "meetings/SlackWebhookClient.hpp"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "MeetingFixtures.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "platform/net/AsyncHttp.hpp"
#include "platform/net/HttpClient.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestCertificateAuthority.hpp"

namespace lumora {
namespace {

TEST(SlackWebhookAddress, Validation)
{
    struct Case {
        char const* name;
        std::string text;
        // The address expected back, trimmed but otherwise as typed; nullopt when the text has to
        // be refused.
        std::optional<std::string> url;
    };
    std::string const valid = "https://hooks.slack.com/services/T0/B1/xyz";
    // Scheme and host match in either case, the path after them does not. Exactly three non-empty
    // components must follow /services/, with one closing slash tolerated: T0/B1/xyz/ passes while
    // T0//xyz and T0/B1/x/y fail. The host is compared whole, so a longer name that merely starts
    // with hooks.slack.com is refused.
    std::vector<Case> const cases {
        { "plain", valid, valid },
        { "blanks around", " \n\t" + valid + "\n ", valid },
        { "host in capitals", "HTTPS://Hooks.Slack.COM/services/T0/B1/xyz",
            "HTTPS://Hooks.Slack.COM/services/T0/B1/xyz" },
        { "query and port not examined", "https://hooks.slack.com:8443/services/T/B/X?x=1#f",
            "https://hooks.slack.com:8443/services/T/B/X?x=1#f" },
        { "trailing slash", valid + "/", valid + "/" },
        { "empty", " \n", std::nullopt },
        { "http", "http://hooks.slack.com/services/T0/B1/xyz", std::nullopt },
        { "other host", "https://hooks.slack.com.evil.test/services/T0/B1/xyz", std::nullopt },
        { "path case counts", "https://hooks.slack.com/Services/T0/B1/xyz", std::nullopt },
        { "three components", "https://hooks.slack.com/services/T0/B1", std::nullopt },
        { "five components", "https://hooks.slack.com/services/T0/B1/x/y", std::nullopt },
        { "empty component", "https://hooks.slack.com/services/T0//xyz", std::nullopt },
        { "not an address", "hooks.slack.com/services/T0/B1/xyz", std::nullopt },
        { "space inside", "https://hooks.slack.com/services/T0/B 1/xyz", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SlackWebhookClient::validatedWebhookURL(c.text), c.url);
    }
}

// Sends real requests to a loopback server. The clients it hands out capture `this` for the pool
// and the noted timeout, so they must not outlive the fixture.
class SlackWebhookPost : public ::testing::Test {
protected:
    // The tests compare French text, and the override is process-wide: the destructor clears it so
    // that later tests start without it.
    SlackWebhookPost() { LanguageOverrideBox::shared().setStored("fr"); }
    ~SlackWebhookPost() override
    {
        // A test that ends early on a failed assertion can leave a handler waiting in
        // stallUntilReleased(). Releasing it here, before the members are destroyed, lets it
        // return.
        server_.releaseStalls();
        LanguageOverrideBox::shared().setStored(std::nullopt);
    }

    // The real HTTP client to the loopback peer; `timeoutSeconds` shortens the request's own for the stall.
    SlackWebhookClient client(net::HttpClientConfiguration configuration, std::optional<double> timeoutSeconds = {})
    {
        auto http = net::HttpClient::create(std::move(configuration));
        return SlackWebhookClient([this, http, timeoutSeconds](net::HttpRequest request) {
            // Noted before the override below, so a test sees the timeout the client itself asked
            // for and not the shortened one.
            sentTimeoutSeconds_ = request.timeoutSeconds;
            if (timeoutSeconds) {
                request.timeoutSeconds = timeoutSeconds;
            }
            return net::performAsync(pool_, http, std::move(request));
        });
    }

    SlackWebhookClient client() { return client(server_.clientConfiguration()); }

    // Sets one fixed answer and starts the server, so it has to be called before the send. The
    // handler copies status and body because it runs after this function has returned.
    void respond(int status, std::string body)
    {
        server_.post(path_, [status, body](httplib::Request const&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, "text/plain");
        });
        server_.start();
    }

    // The order of these members matters: the server is made from the authority, and `url_` from
    // the server and the path.
    std::string const path_ = "/services/T/B/X";
    // The certificate must name the host that the client's address check demands, although the
    // connection ends at the loopback server.
    test::TestCertificateAuthority authority_ = test::TestCertificateAuthority::create({ "hooks.slack.com" });
    test::LoopbackServer server_ { authority_ };
    std::string const url_ = server_.url(path_);
    ThreadPool pool_ { 2 };
    // Empty until a request has gone through a client made by the fixture.
    std::optional<double> sentTimeoutSeconds_;
};

TEST_F(SlackWebhookPost, PostsTheTextAsJson)
{
    respond(200, "ok");
    syncWait(client().send("Réunion à 10 h / \"salle\"", url_));
    auto const requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // Compared after parsing, so this says nothing of how characters are escaped;
    // BothSendsWriteTheSameBodyWithEscapedSlashes checks the bytes.
    EXPECT_EQ(nlohmann::json::parse(requests[0].body), (nlohmann::json { { "text", "Réunion à 10 h / \"salle\"" } }));
    EXPECT_EQ(sentTimeoutSeconds_, 15.0);
}

TEST_F(SlackWebhookPost, StatusesOutsideTwoHundredsFail)
{
    struct Case {
        char const* name;
        int status;
        std::string body;
        // nullopt when the send must return normally.
        std::optional<MeetingSlackError> error;
    };
    // 299 is the last status that succeeds and 300 the first that fails. A failure carries the
    // body without its outer blanks, so "  no_service\n" becomes "no_service"; an empty body or
    // one that is not UTF-8 leaves the detail out.
    std::vector<Case> const cases {
        { "200 succeeds", 200, "ignored", std::nullopt },
        { "299 succeeds", 299, "", std::nullopt },
        { "300 fails", 300, "", MeetingSlackError::requestFailed(300, std::nullopt) },
        { "404 with a body", 404, "  no_service\n", MeetingSlackError::requestFailed(404, "no_service") },
        { "404 one word", 404, "word\n", MeetingSlackError::requestFailed(404, "word") },
        { "500 empty", 500, "", MeetingSlackError::requestFailed(500, std::nullopt) },
        { "body not UTF-8", 400, "\xff\xfe", MeetingSlackError::requestFailed(400, std::nullopt) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A server per row, since the rows answer the same path differently. It is destroyed at
        // the end of the iteration, before `c` goes, which is why the handler may hold `c` by
        // reference.
        test::LoopbackServer server(authority_);
        server.post(path_, [&](httplib::Request const&, httplib::Response& response) {
            response.status = c.status;
            response.set_content(c.body, "text/plain");
        });
        server.start();
        std::optional<MeetingSlackError> error;
        try {
            syncWait(client(server.clientConfiguration()).send("x", server.url(path_)));
        } catch (MeetingSlackError const& thrown) {
            error = thrown;
        }
        EXPECT_EQ(error, c.error);
        if (error) {
            EXPECT_EQ(error->kind(), MeetingSlackError::Kind::requestFailed);
            // The path of a webhook address is what grants the right to post, so the error's text
            // may give the status but not the path.
            EXPECT_EQ(std::string(error->what()).find("/services/"), std::string::npos);
            EXPECT_NE(std::string(error->what()).find(std::to_string(c.status)), std::string::npos);
        }
    }
}

// Returns the kind of the transport error a send throws. Another exception type, such as a
// MeetingSlackError, is not caught here and fails the test. The value returned at the end is a
// filler for a send that threw nothing, which has already been recorded as a failure.
net::HttpError::Kind transportErrorOf(SlackWebhookClient const& client, std::string const& url)
{
    try {
        syncWait(client.send("x", url));
    } catch (net::HttpError const& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no transport error";
    return net::HttpError::Kind::transport;
}

TEST_F(SlackWebhookPost, TransportFailuresPassThroughAndAreToldWithoutTheAddress)
{
    // The handler holds its answer until releaseStalls(), so the 0.3 s limit given below is what
    // ends the transfer.
    server_.post(path_, [this](httplib::Request const&, httplib::Response& response) {
        server_.stallUntilReleased();
        response.status = 200;
    });
    server_.start();
    auto const stalled = transportErrorOf(client(server_.clientConfiguration(), 0.3), url_);
    EXPECT_EQ(stalled, net::HttpError::Kind::timedOut);
    server_.releaseStalls();

    auto configuration = server_.clientConfiguration();
    // The address stays the same, but its connection is led to a local port where nobody listens,
    // so it is refused before a request is sent.
    configuration.connectTo
        = { { "hooks.slack.com", 443, "127.0.0.1", static_cast<std::uint16_t>(test::LoopbackServer::unusedPort()) } };
    auto const refused = transportErrorOf(client(configuration), url_);
    EXPECT_EQ(refused, net::HttpError::Kind::cannotConnect);

    // The last two kinds are not provoked above; just their text is checked.
    for (auto const kind : { stalled, refused, net::HttpError::Kind::tlsFailure, net::HttpError::Kind::transport }) {
        auto const message = SlackWebhookClient::transportFailureMessage(kind);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find("/services/"), std::string::npos);
    }
    EXPECT_NE(
        SlackWebhookClient::transportFailureMessage(stalled), SlackWebhookClient::transportFailureMessage(refused));
    // What the sender shows: the kind's text, never the platform's, which names the address.
    auto const shown = SlackWebhookClient::describeFailure(
        std::make_exception_ptr(net::HttpError(net::HttpError::Kind::cannotConnect, url_, "connect failed")));
    EXPECT_EQ(shown, "Impossible de joindre Slack : vérifiez votre connexion.");
    // The text is looked up at the call, so the same kind now reads in English. The fixture's
    // destructor clears the override.
    LanguageOverrideBox::shared().setStored("en");
    EXPECT_EQ(SlackWebhookClient::transportFailureMessage(stalled), "Slack did not answer in time.");
}

// The meetings' sender and the dictation destination tell a failure the same way, each with its own text for a failure
// that is neither Slack's nor the transfer's; none quotes the address the platform's text names.
TEST(SlackWebhookFailure, IsToldByItsErrorItsTransferOrTheCallersOwnText)
{
    struct Case {
        char const* name;
        std::exception_ptr error;
        // Catalog key of the text to show when the error is neither Slack's nor the transfer's.
        std::string otherKey;
        std::string shown;
    };
    LanguageOverrideBox::shared().setStored("en"); // before the errors: a Slack error keeps the text it was made with
    std::string const address = "https://hooks.slack.com/services/T/B/secret";
    auto const refused = std::make_exception_ptr(MeetingSlackError::requestFailed(404, std::string("no_service")));
    auto const unreachable
        = std::make_exception_ptr(net::HttpError(net::HttpError::Kind::cannotConnect, address, "connect failed"));
    // Its own text quotes the address, so showing what() would bring "secret" into the message and
    // fail the search below.
    auto const other = std::make_exception_ptr(std::runtime_error("write to " + address + " failed"));
    std::vector<Case> const cases {
        { "Slack's refusal", refused, "meetings.slack.failed", "Slack refused the post (status 404). no_service" },
        { "Slack's refusal, to a dictation", refused, "destinations.slack.failed",
            "Slack refused the post (status 404). no_service" },
        { "a transfer", unreachable, "destinations.slack.failed", "Slack cannot be reached: check your connection." },
        { "anything else, of a meeting", other, "meetings.slack.failed", "The post to Slack failed." },
        { "anything else, of a dictation", other, "destinations.slack.failed", "Sending to Slack failed." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const shown = SlackWebhookClient::describeFailure(c.error, c.otherKey);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(shown.find("secret"), std::string::npos);
    }
    EXPECT_EQ(SlackWebhookClient::describeFailure(other), "The post to Slack failed.") << "a meeting's by default";
    // There is no fixture here to clear the shared override.
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

TEST(SlackWebhookResponse, AnAnswerWithoutAnHttpStatusIsInvalidWhateverItsBytes)
{
    // 99 and 600 lie just outside the range of HTTP statuses, 100 to 599. They must give
    // invalidResponse() and not requestFailed() with a meaningless number.
    for (int const status : { 0, 99, 600 }) {
        SCOPED_TRACE(status);
        // A coroutine lambda reads its captures from the lambda object, not from its own frame.
        // `client` holds that object and lives past syncWait, so `status` stays readable.
        SlackWebhookClient const client([status](net::HttpRequest) -> Task<net::HttpResponse> {
            net::HttpResponse response;
            response.status = status;
            // Looks like a success on purpose: the status alone must decide.
            response.body = "HTTP/1.1 200 OK";
            co_return response;
        });
        try {
            syncWait(client.send("x", "https://hooks.slack.com/services/T/B/X"));
            ADD_FAILURE() << "accepted";
        } catch (MeetingSlackError const& error) {
            EXPECT_EQ(error, MeetingSlackError::invalidResponse());
        }
    }
}

// Splits the report at its newlines and keeps empty lines, as the tests count them: "a\n\nb" gives
// "a", "" and "b". An empty text gives one empty line, and a closing newline adds an empty last
// one.
std::vector<std::string> reportLines(Meeting const& meeting)
{
    std::vector<std::string> lines;
    std::string const text = SlackMeetingReport(meeting).text;
    for (std::size_t start = 0;;) {
        auto const end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

TEST_F(SlackWebhookPost, AReportOfAnEmptySummaryAndOneItemHasSevenLines)
{
    auto meeting = test::sampleMeeting();
    // The summary exists but its text is empty, and it still takes a line of its own.
    meeting.summary = Summary { Summary::Origin::local, test::unixDate(0), "", {} };
    meeting.actionItems = { { test::sampleUUID('5'), "Envoyer le devis", std::nullopt, std::nullopt, true, {} } };
    auto const lines = reportLines(meeting);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "*Point hebdo*");
    // Looks for the year alone, which leaves the format of the date open.
    EXPECT_NE(lines[1].find("2023"), std::string::npos) << lines[1];
    // The three empty entries are the separator after the date, the empty summary, and the
    // separator before the actions. With the title, the date, the heading and the item that makes
    // seven lines.
    EXPECT_EQ(std::vector(lines.begin() + 2, lines.end()),
        (std::vector<std::string> {
            "", "", "", "*" + localizedText("meetings.actions.title", "fr") + "*", "\u2022 Envoyer le devis" }));
}

TEST_F(SlackWebhookPost, AReportListsSummaryDecisionsAndAssigneesByTheirShownName)
{
    auto meeting = test::sampleMeeting();
    // The first participant's name is blank, so the report falls back on "Locuteur 1". The
    // second's is not blank and is shown as it stands, outer spaces included.
    meeting.participants = { { test::sampleUUID('B'), "Locuteur 1", " \n", false },
        { test::sampleUUID('C'), "Locuteur 2", "  Zoé ", false } };
    meeting.summary = Summary { Summary::Origin::local, test::unixDate(0), "Budget validé.", { "Coûts", "Délais" } };
    meeting.decisions = { { test::sampleUUID('6'), "On signe.", test::sampleUUID('B'), 12.0, {} } };
    // The first two items end in a dash and the assignee's shown name, and the second's date is
    // left out. The third points to an id that no participant has, so its line has neither dash
    // nor name.
    meeting.actionItems = { { test::sampleUUID('7'), "Relancer", test::sampleUUID('B'), std::nullopt, false, {} },
        { test::sampleUUID('8'), "Chiffrer", test::sampleUUID('C'), test::unixDate(5), false, {} },
        { test::sampleUUID('9'), "Archiver", test::sampleUUID('4'), std::nullopt, false, {} } };
    // Spoken text must stay out of the report; the full comparison of lines below would show it.
    meeting.segments = { { test::sampleUUID('1'), std::nullopt, 0, 1, "jamais dans le rapport", std::nullopt } };
    auto const lines = reportLines(meeting);
    EXPECT_EQ(std::vector(lines.begin() + 2, lines.end()),
        (std::vector<std::string> { "", "Budget validé.", "\u2022 Coûts", "\u2022 Délais", "", "*Décisions*",
            "\u2022 On signe.", "", "*Actions*", "\u2022 Relancer \u2014 Locuteur 1", "\u2022 Chiffrer \u2014   Zoé ",
            "\u2022 Archiver" }));
}

TEST_F(SlackWebhookPost, BothSendsWriteTheSameBodyWithEscapedSlashes)
{
    respond(200, "ok");
    auto meeting = test::sampleMeeting();
    meeting.title = "Q3 / Q4";
    // Holds the three characters that need care: the backslash is written as \\, the slash as \/
    // and the quote as \", so a\/b becomes a\\\/b.
    meeting.decisions = { { test::sampleUUID('6'), R"(a\/b "c")", std::nullopt, std::nullopt, {} } };
    syncWait(client().send(meeting, url_));
    syncWait(client().send(SlackMeetingReport(meeting).text, url_));
    auto const requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    auto const& body = requests[0].body;
    // Compares raw bytes, because a parser reads \/ and / as the same character. The \n here is a
    // backslash and an n, as JSON writes a newline.
    EXPECT_TRUE(body.starts_with(R"({"text":"*Q3 \/ Q4*\n)")) << body;
    EXPECT_TRUE(body.ends_with(R"(\n)"
                               "\u2022 "
                               R"(a\\\/b \"c\""})"))
        << body;
    EXPECT_EQ(requests[1].body, body) << "one writer for both sends";
    EXPECT_EQ(nlohmann::json::parse(body)["text"], SlackMeetingReport(meeting).text);
}

TEST(MeetingSlackAvailabilityText, OnlyReadyHasNoText)
{
    EXPECT_FALSE(message(MeetingSlackAvailability::ready));
    for (auto const availability :
        { MeetingSlackAvailability::cloudRefused, MeetingSlackAvailability::blockedByOrganization,
            MeetingSlackAvailability::missingWebhook, MeetingSlackAvailability::nothingToSend }) {
        auto const text = message(availability);
        ASSERT_TRUE(text);
        // Finding "meetings." would mean that a catalog key is shown in place of its text.
        EXPECT_EQ(text->find("meetings."), std::string::npos) << *text;
    }
}

} // namespace
} // namespace lumora
