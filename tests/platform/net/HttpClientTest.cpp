#include "platform/net/HttpClient.hpp"
#include "platform/net/HttpError.hpp"

#include "support/LoopbackServer.hpp"
#include "support/TestCertificateAuthority.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace lumora::net {
namespace {

using test::LoopbackServer;
using test::TestCertificateAuthority;

// Runs `body` and returns the kind of the HttpError it throws; fails the test if it throws none.
template <typename Body>
std::optional<HttpError::Kind> errorKindOf(Body&& body)
{
    try {
        body();
    } catch (HttpError const& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no HttpError was thrown";
    return std::nullopt;
}

HttpRequest get(std::string url)
{
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

void echo(httplib::Request const& request, httplib::Response& response)
{
    response.status = request.method == "POST" ? 201 : 200;
    response.set_header("X-Echo", request.get_header_value("X-Client"));
    response.set_content(request.method + ":" + request.body, "text/plain");
}

// --- Round trips over plain HTTP and over TLS through the connect-to map and the test CA ---

class HttpRoundTrip : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        server = GetParam() ? std::make_unique<LoopbackServer>(authority) : std::make_unique<LoopbackServer>();
        server->get("/items", echo);
        server->post("/items", echo);
        server->get(R"(/status/(\d+))", [](httplib::Request const& request, httplib::Response& response) {
            response.status = std::stoi(request.matches[1]);
            response.set_content("{\"error\":\"nope\"}", "application/json");
        });
        server->start();
        client.emplace(HttpClient::create(server->clientConfiguration()));
    }

    TestCertificateAuthority authority = TestCertificateAuthority::create();
    std::unique_ptr<LoopbackServer> server;
    std::optional<HttpClient> client;
};

TEST_P(HttpRoundTrip, GetSendsHeadersAndQueryAndReadsTheResponse)
{
    auto request = get(server->url("/items?page=2&q=a%20b"));
    request.headers.add("X-Client", "lumora-test");

    auto response = client->perform(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "GET:");
    EXPECT_EQ(response.headers.value("x-echo"), "lumora-test");
    EXPECT_EQ(response.headers.value("CONTENT-TYPE"), "text/plain");
    EXPECT_EQ(response.url, server->url("/items?page=2&q=a%20b"));
    auto recorded = server->requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].method, "GET");
    EXPECT_EQ(recorded[0].path, "/items");
    EXPECT_EQ(recorded[0].query.find("q")->second, "a b");
    EXPECT_EQ(recorded[0].header("Host"), "api.orvalin.test");
    EXPECT_EQ(recorded[0].header("User-Agent"), "Lumora");
}

TEST_P(HttpRoundTrip, PostSendsTheBodyExactly)
{
    HttpRequest request = get(server->url("/items"));
    request.method = "POST";
    request.headers.add("Content-Type", "application/json");
    request.body = std::string("{\"a\":1}\0tail", 12);

    auto response = client->perform(request);

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "POST:" + request.body);
    auto recorded = server->requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].body, request.body);
    EXPECT_EQ(recorded[0].header("Content-Type"), "application/json");
    EXPECT_EQ(recorded[0].header("Expect"), std::nullopt);
}

TEST_P(HttpRoundTrip, ErrorStatusesAreResponsesNotErrors)
{
    for (int status : { 400, 403, 404, 500, 503 }) {
        auto response = client->perform(get(server->url("/status/" + std::to_string(status))));
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, "{\"error\":\"nope\"}");
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, HttpRoundTrip, ::testing::Values(false, true),
    [](auto const& info) { return info.param ? "tls" : "plain"; });

// --- TLS trust ---

TEST(HttpClientTls, UntrustedOrMisnamedCertificateIsTlsFailure)
{
    auto authority = TestCertificateAuthority::create({ "api.orvalin.test" });
    LoopbackServer server(authority);
    server.get("/", echo);
    server.start();

    auto withoutCA = server.clientConfiguration();
    withoutCA.extraTrustedCAFile.reset();
    EXPECT_EQ(
        errorKindOf([&] { HttpClient::create(withoutCA).perform(get(server.url("/"))); }), HttpError::Kind::tlsFailure);

    // Trusted issuer, but the certificate does not name this host.
    auto otherName = server.clientConfiguration();
    otherName.connectTo.push_back(
        { "wrong.orvalin.test", 443, "127.0.0.1", static_cast<std::uint16_t>(server.port()) });
    EXPECT_EQ(errorKindOf([&] { HttpClient::create(otherName).perform(get("https://wrong.orvalin.test/")); }),
        HttpError::Kind::tlsFailure);

    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClientTls, AnAuthorityGivenForSomeHostsVouchesForThoseOnly)
{
    auto authority = TestCertificateAuthority::create({ "accounts.orvalin.test", "other.orvalin.test" });
    LoopbackServer server(authority);
    server.get("/", echo);
    server.start();
    auto configuration = server.clientConfiguration();
    configuration.extraTrustedCAHosts = { "accounts.orvalin.test" };
    auto const client = HttpClient::create(configuration);

    EXPECT_EQ(client.perform(get("https://accounts.orvalin.test/")).status, 200);
    EXPECT_EQ(errorKindOf([&] { client.perform(get("https://other.orvalin.test/")); }), HttpError::Kind::tlsFailure);
    EXPECT_EQ(server.requests().size(), 1u);

    configuration.extraTrustedCAHosts = { "Accounts.orvalin.test" };
    EXPECT_EQ(errorKindOf([&] { HttpClient::create(configuration); }), HttpError::Kind::invalidConfiguration);
}

// --- Failures of the transfer ---

TEST(HttpClientFailures, RefusedConnectionIsCannotConnect)
{
    HttpClientConfiguration configuration;
    configuration.useEnvironmentProxies = false;
    auto url = "http://127.0.0.1:" + std::to_string(LoopbackServer::unusedPort()) + "/";
    EXPECT_EQ(
        errorKindOf([&] { HttpClient::create(configuration).perform(get(url)); }), HttpError::Kind::cannotConnect);
}

TEST(HttpClientFailures, InternalPeerIsRefusedBeforeTheRequestIsSentWhenAsked)
{
    LoopbackServer server({ "public.example" });
    int served = 0;
    server.get("/", [&](auto const&, auto& res) {
        ++served;
        res.set_content("ok", "text/plain");
    });
    server.start();
    auto client = HttpClient::create(server.clientConfiguration());
    auto request = get(server.url("/"));
    EXPECT_EQ(client.perform(request).status, 200);
    request.refuseInternalPeers = true;
    EXPECT_EQ(errorKindOf([&] { client.perform(request); }), HttpError::Kind::refusedAddress);
    EXPECT_EQ(served, 1);
}

TEST(HttpClientFailures, PeerSilentBeyondTheTimeoutIsTimedOut)
{
    LoopbackServer server;
    server.get("/slow", [&](httplib::Request const&, httplib::Response& response) {
        server.stallUntilReleased();
        response.set_content("late", "text/plain");
    });
    server.start();
    auto request = get(server.url("/slow"));
    request.timeoutSeconds = 1;

    EXPECT_EQ(errorKindOf([&] { HttpClient::create(server.clientConfiguration()).perform(request); }),
        HttpError::Kind::timedOut);
}

TEST(HttpClientFailures, BodyCapStopsTheTransferBeyondTheLimit)
{
    LoopbackServer server;
    server.get(R"(/bytes/(\d+))", [](httplib::Request const& request, httplib::Response& response) {
        response.set_content(std::string(std::stoul(request.matches[1]), 'x'), "application/octet-stream");
    });
    server.start();
    auto configuration = server.clientConfiguration();
    configuration.maximumBodyBytes = 100'000;
    auto client = HttpClient::create(configuration);

    EXPECT_EQ(client.perform(get(server.url("/bytes/100000"))).body.size(), 100'000u);
    EXPECT_EQ(errorKindOf([&] { client.perform(get(server.url("/bytes/100001"))); }), HttpError::Kind::tooLarge);
}

TEST(HttpClientFailures, BadRequestsFailBeforeAnythingIsSent)
{
    struct Case {
        char const* name;
        std::string method;
        std::string url;
        HttpHeaders headers;
        HttpError::Kind expected;
    };
    HttpClientConfiguration configuration;
    configuration.useEnvironmentProxies = false;
    auto client = HttpClient::create(configuration);
    for (auto const& c :
        {
            Case { "empty url", "GET", "", {}, HttpError::Kind::invalidURL },
            Case { "relative url", "GET", "/api/me", {}, HttpError::Kind::invalidURL },
            Case { "other scheme", "GET", "ftp://127.0.0.1/file", {}, HttpError::Kind::invalidURL },
            Case { "file scheme", "GET", "file:///etc/passwd", {}, HttpError::Kind::invalidURL },
            Case { "space in method", "GE T", "http://127.0.0.1/", {}, HttpError::Kind::invalidRequest },
            Case { "header injection", "GET", "http://127.0.0.1/", { { "X-A", "1\r\nX-B: 2" } },
                HttpError::Kind::invalidRequest },
            Case { "bad header name", "GET", "http://127.0.0.1/", { { "X A", "1" } }, HttpError::Kind::invalidRequest },
        }) {
        HttpRequest request;
        request.method = c.method;
        request.url = c.url;
        request.headers = c.headers;
        EXPECT_EQ(errorKindOf([&] { client.perform(request); }), c.expected) << c.name;
    }
}

TEST(HttpClientFailures, ErrorsNeverShowUserInformationOrQuery)
{
    HttpClientConfiguration configuration;
    configuration.useEnvironmentProxies = false;
    auto port = std::to_string(LoopbackServer::unusedPort());
    try {
        HttpClient::create(configuration)
            .perform(get("http://user:hunter2@127.0.0.1:" + port + "/p?token=s3cret#frag"));
        FAIL() << "connected to an unused port";
    } catch (HttpError const& error) {
        EXPECT_EQ(error.url(), "http://127.0.0.1:" + port + "/p");
        std::string text = error.what();
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    }
    // Text that does not even parse is cut the same way.
    EXPECT_EQ(redactedURL("gopher://me:pw@host/x?key=1"), "gopher://host/x");
}

TEST(HttpClientConfiguration, ValidateNamesTheBadField)
{
    struct Case {
        char const* field;
        std::function<void(HttpClientConfiguration&)> spoil;
    };
    for (auto const& c : {
             Case { "connectTo",
                 [](auto& cfg) {
                     cfg.connectTo.push_back({ "api.orvalin.test", 443, "127.0.0.1:1", 80 });
                 } },
             Case { "connectTo",
                 [](auto& cfg) {
                     cfg.connectTo.push_back({ "", 443, "127.0.0.1", 80 });
                 } },
             Case { "defaultTimeoutSeconds", [](auto& cfg) { cfg.defaultTimeoutSeconds = 0; } },
             Case { "userAgent", [](auto& cfg) { cfg.userAgent = "a\r\nX-Injected: 1"; } },
             Case { "maximumBodyBytes", [](auto& cfg) { cfg.maximumBodyBytes = 0; } },
             Case { "extraTrustedCAFile", [](auto& cfg) { cfg.extraTrustedCAFile = "/nonexistent/ca.pem"; } },
             Case { "extraTrustedCAFile", [](auto& cfg) { cfg.extraTrustedCAFile = "/etc/hostname"; } },
         }) {
        HttpClientConfiguration configuration;
        c.spoil(configuration);
        try {
            HttpClient::create(configuration);
            ADD_FAILURE() << "accepted a bad " << c.field;
        } catch (HttpError const& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::invalidConfiguration);
            EXPECT_NE(error.detail().find(c.field), std::string::npos) << error.detail();
        }
    }
}

// --- Cancellation ---

TEST(HttpClientCancellation, StopWhileThePeerStallsEndsWithCancelled)
{
    LoopbackServer server;
    std::promise<void> arrived;
    server.get("/stall", [&](httplib::Request const&, httplib::Response& response) {
        arrived.set_value();
        server.stallUntilReleased();
        response.set_content("late", "text/plain");
    });
    server.start();
    auto client = HttpClient::create(server.clientConfiguration());
    std::stop_source stop;

    auto pending = std::async(std::launch::async,
        [&] { return errorKindOf([&] { client.perform(get(server.url("/stall")), stop.get_token()); }); });
    arrived.get_future().wait();
    stop.request_stop();

    EXPECT_EQ(pending.get(), HttpError::Kind::cancelled);
}

TEST(HttpClientCancellation, AlreadyStoppedTokenSendsNothing)
{
    LoopbackServer server;
    server.get("/", echo);
    server.start();
    std::stop_source stop;
    stop.request_stop();

    EXPECT_EQ(errorKindOf([&] {
        HttpClient::create(server.clientConfiguration()).perform(get(server.url("/")), stop.get_token());
    }),
        HttpError::Kind::cancelled);
    EXPECT_TRUE(server.requests().empty());
}

// --- Redirects ---

class HttpRedirects : public ::testing::Test {
protected:
    void SetUp() override
    {
        tlsServer.get(
            "/relative", [](auto const&, auto& response) { response.set_redirect("/target?from=relative", 302); });
        tlsServer.get("/to-cdn",
            [](auto const&, auto& response) { response.set_redirect("https://cdn.orvalin.test/target", 302); });
        tlsServer.get("/to-http",
            [this](auto const&, auto& response) { response.set_redirect(plainServer.directURL("/target"), 302); });
        tlsServer.get("/loop", [](auto const&, auto& response) { response.set_redirect("/loop", 302); });
        tlsServer.post(R"(/moved/(\d+))", [](httplib::Request const& request, httplib::Response& response) {
            response.set_redirect("/target", std::stoi(request.matches[1]));
        });
        for (auto const* method : { "POST", "PUT", "PATCH", "DELETE" }) {
            tlsServer.route(
                method, R"(/moved-away/(\d+))", [](httplib::Request const& request, httplib::Response& response) {
                    response.set_redirect("https://cdn.orvalin.test/target", std::stoi(request.matches[1]));
                });
        }
        tlsServer.get("/target", echo);
        tlsServer.post("/target", echo);
        plainServer.get("/target", echo);
        tlsServer.start();
        plainServer.start();
        client.emplace(HttpClient::create(tlsServer.clientConfiguration()));
    }

    HttpRequest authorizedGet(std::string const& path)
    {
        auto request = get(tlsServer.url(path));
        request.headers.add("Authorization", "Bearer token-1");
        request.headers.add("apikey", "anon-key", true);
        request.headers.add("X-Client", "kept");
        return request;
    }

    TestCertificateAuthority authority = TestCertificateAuthority::create({ "api.orvalin.test", "cdn.orvalin.test" });
    LoopbackServer tlsServer { authority };
    LoopbackServer plainServer;
    std::optional<HttpClient> client;
};

TEST_F(HttpRedirects, RelativeLocationOnTheSameOriginKeepsCredentials)
{
    auto response = client->perform(authorizedGet("/relative"));

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.url, tlsServer.url("/target?from=relative"));
    auto recorded = tlsServer.requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].path, "/target");
    EXPECT_EQ(recorded[1].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(recorded[1].header("apikey"), "anon-key");
}

TEST_F(HttpRedirects, AnotherHostGetsNoSensitiveHeaders)
{
    auto response = client->perform(authorizedGet("/to-cdn"));

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.url, "https://cdn.orvalin.test/target");
    auto recorded = tlsServer.requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].header("Host"), "cdn.orvalin.test");
    EXPECT_EQ(recorded[1].header("Authorization"), std::nullopt);
    EXPECT_EQ(recorded[1].header("apikey"), std::nullopt);
    EXPECT_EQ(recorded[1].header("X-Client"), "kept");
}

TEST_F(HttpRedirects, HttpsToHttpIsRefused)
{
    EXPECT_EQ(errorKindOf([&] { client->perform(authorizedGet("/to-http")); }), HttpError::Kind::insecureRedirect);
    EXPECT_TRUE(plainServer.requests().empty());
}

TEST_F(HttpRedirects, EndlessRedirectsStopAfterTheLimit)
{
    EXPECT_EQ(errorKindOf([&] { client->perform(authorizedGet("/loop")); }), HttpError::Kind::tooManyRedirects);
    EXPECT_EQ(tlsServer.requests().size(), static_cast<std::size_t>(HttpClient::maximumRedirects) + 1);
}

TEST_F(HttpRedirects, NotFollowedWhenTheRequestSaysSo)
{
    auto request = authorizedGet("/to-cdn");
    request.followRedirects = false;

    auto response = client->perform(request);

    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.headers.value("Location"), "https://cdn.orvalin.test/target");
    EXPECT_EQ(tlsServer.requests().size(), 1u);
}

TEST_F(HttpRedirects, PostBecomesGetExceptAfter307And308)
{
    struct Case {
        int status;
        char const* method;
        std::string body;
    };
    for (auto const& c : { Case { 301, "GET", "" }, Case { 302, "GET", "" }, Case { 303, "GET", "" },
             Case { 307, "POST", "payload" }, Case { 308, "POST", "payload" } }) {
        auto request = get(tlsServer.url("/moved/" + std::to_string(c.status)));
        request.method = "POST";
        request.body = "payload";
        request.headers.add("Content-Type", "text/plain");

        auto response = client->perform(request);

        EXPECT_EQ(response.body, std::string(c.method) + ":" + c.body) << c.status;
        auto last = tlsServer.requests().back();
        EXPECT_EQ(last.method, c.method) << c.status;
        EXPECT_EQ(last.header("Content-Type").has_value(), c.method == std::string("POST")) << c.status;
    }
}

struct BodyRedirectCase {
    char const* name;
    char const* method;
    int status;
};

class HttpRedirectsWithBody : public HttpRedirects, public ::testing::WithParamInterface<BodyRedirectCase> { };

TEST_P(HttpRedirectsWithBody, BodyIsNeverSentToAnotherOrigin)
{
    auto const& c = GetParam();
    auto request = get(tlsServer.url("/moved-away/" + std::to_string(c.status)));
    request.method = c.method;
    request.body = R"({"password":"secret"})";
    request.headers.add("Content-Type", "application/json");

    EXPECT_EQ(errorKindOf([&] { client->perform(request); }), HttpError::Kind::insecureRedirect);
    EXPECT_EQ(tlsServer.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(AnyStatus, HttpRedirectsWithBody,
    ::testing::Values(BodyRedirectCase { "Post307", "POST", 307 }, BodyRedirectCase { "Post308", "POST", 308 },
        BodyRedirectCase { "Put301", "PUT", 301 }, BodyRedirectCase { "Put302", "PUT", 302 },
        BodyRedirectCase { "Patch301", "PATCH", 301 }, BodyRedirectCase { "Patch302", "PATCH", 302 },
        BodyRedirectCase { "Delete301", "DELETE", 301 }, BodyRedirectCase { "Delete302", "DELETE", 302 },
        BodyRedirectCase { "Put308", "PUT", 308 }),
    [](auto const& info) { return std::string(info.param.name); });

// --- Streaming ---

TEST(HttpClientStreaming, DeliversHeadersOnceThenTheBodyInOrderAfterRedirects)
{
    auto authority = TestCertificateAuthority::create();
    LoopbackServer server(authority);
    std::string const content = [] {
        std::string bytes;
        for (int i = 0; i < 300'000; ++i) {
            bytes += static_cast<char>('a' + i % 26);
        }
        return bytes;
    }();
    server.get("/model", [](auto const&, auto& response) { response.set_redirect("/files/model.bin", 302); });
    // The peer answers a Range request with 206 and the rest of the content.
    server.get("/files/model.bin",
        [&](auto const&, httplib::Response& response) { response.set_content(content, "application/octet-stream"); });
    server.start();
    auto client = HttpClient::create(server.clientConfiguration());
    auto request = get(server.url("/model"));
    request.headers.add("Range", "bytes=1000-");

    std::vector<HttpResponse> heads;
    std::string received;
    client.performStreaming(
        request,
        [&](HttpResponse const& head) {
            EXPECT_TRUE(received.empty());
            heads.push_back(head);
        },
        [&](std::string_view chunk) { received.append(chunk); });

    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].status, 206);
    EXPECT_EQ(heads[0].url, server.url("/files/model.bin"));
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=1000-");
    EXPECT_EQ(received.size(), content.size() - 1000);
    EXPECT_TRUE(received == content.substr(1000)) << "the body differs from the content served";
}

TEST(HttpClientStreaming, HandlerFailureStopsTheTransferAndPropagates)
{
    LoopbackServer server;
    server.get("/endless", [&](auto const&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
            std::string piece(16 * 1024, 'z');
            sink.write(piece.data(), piece.size());
            return true;
        });
    });
    server.start();
    struct Enough : std::exception { };
    std::size_t chunks = 0;

    EXPECT_THROW(HttpClient::create(server.clientConfiguration())
                     .performStreaming(get(server.url("/endless")), {},
                         [&](std::string_view) {
                             if (++chunks == 3) {
                                 throw Enough();
                             }
                         }),
        Enough);
    EXPECT_EQ(chunks, 3u);
}

// --- Concurrency ---

TEST(HttpClientThreads, OneClientServesManyThreadsAtOnce)
{
    auto authority = TestCertificateAuthority::create();
    LoopbackServer server(authority);
    server.get(R"(/n/(\d+))", [](httplib::Request const& request, httplib::Response& response) {
        response.set_content(request.matches[1], "text/plain");
    });
    server.start();
    auto client = HttpClient::create(server.clientConfiguration());

    std::vector<std::future<bool>> results;
    for (int thread = 0; thread < 4; ++thread) {
        results.push_back(std::async(std::launch::async, [&, thread] {
            bool allRight = true;
            for (int i = 0; i < 5; ++i) {
                auto n = std::to_string(thread * 10 + i);
                allRight = allRight && client.perform(get(server.url("/n/" + n))).body == n;
            }
            return allRight;
        }));
    }
    for (auto& result : results) {
        EXPECT_TRUE(result.get());
    }
}

} // namespace
} // namespace lumora::net
