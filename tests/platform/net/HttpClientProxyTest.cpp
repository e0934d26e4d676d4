/*
 * Checks how the HTTP client follows proxy settings from the environment, with a loopback server
 * playing the proxy or the target. Each test sets http_proxy and no_proxy for a limited scope,
 * creates a client that honours them, and looks at the answer, the error or the requests the
 * server recorded. The variables have to be in place before the client is created and stay until
 * its request is done.
 */
#include "platform/net/HttpClient.hpp"
#include "platform/net/HttpError.hpp"

#include "support/LoopbackServer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lumora::net {
namespace {

using test::LoopbackServer;

// Sets proxy variables for one test and restores what was there before.
class ScopedEnvironment {
public:
    // A name may appear only once in the list: a repeated one would save the value just set, and
    // the destructor, which restores in the same order, would leave that value behind.
    ScopedEnvironment(std::initializer_list<std::pair<char const*, std::string>> values)
    {
        for (auto const& [name, value] : values) {
            char const* previous = std::getenv(name);
            // An empty optional marks a variable that was not set, so that the destructor removes
            // it instead of leaving it empty.
            saved_.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
            ::setenv(name, value.c_str(), 1);
        }
    }
    ~ScopedEnvironment()
    {
        for (auto const& [name, previous] : saved_) {
            previous ? ::setenv(name.c_str(), previous->c_str(), 1) : ::unsetenv(name.c_str());
        }
    }

private:
    // Holds copies of names and values, since neither the initializer list nor the pointers from
    // getenv last until the destructor.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Makes a new client at each call, so none carries settings over from an earlier environment.
HttpClient environmentClient()
{
    HttpClientConfiguration configuration;
    configuration.useEnvironmentProxies = true;
    return HttpClient::create(configuration);
}

TEST(HttpClientProxy, EnvironmentProxyCarriesPlainRequests)
{
    LoopbackServer proxy;
    // A forward proxy gets the whole address in the request line.
    proxy.get(".*", [](auto const&, httplib::Response& response) { response.set_content("via proxy", "text/plain"); });
    proxy.start();
    // The empty no_proxy replaces an exception list of the machine, which could otherwise send the
    // request past the proxy.
    ScopedEnvironment environment { { "http_proxy", proxy.directURL("") }, { "no_proxy", "" } };
    HttpRequest request;
    // Names under .test are reserved and do not resolve publicly, so the answer has to come from
    // the proxy.
    request.url = "http://updates.orvalin.test/feed";

    auto response = environmentClient().perform(request);

    EXPECT_EQ(response.body, "via proxy");
    auto recorded = proxy.requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_NE(recorded[0].path.find("updates.orvalin.test/feed"), std::string::npos) << recorded[0].path;
}

TEST(HttpClientProxy, NoProxyHostsGoDirect)
{
    LoopbackServer server;
    server.get(
        "/direct", [](auto const&, httplib::Response& response) { response.set_content("direct", "text/plain"); });
    server.start();
    // Nothing listens on this port, so an answer proves that the proxy was bypassed, and a failed
    // connection that it was used.
    auto deadProxy = "http://127.0.0.1:" + std::to_string(LoopbackServer::unusedPort());
    HttpRequest request;
    request.url = server.directURL("/direct");

    {
        ScopedEnvironment environment { { "http_proxy", deadProxy }, { "no_proxy", "127.0.0.1" } };
        EXPECT_EQ(environmentClient().perform(request).body, "direct");
    }
    {
        // The same request without the exception must fail. This shows that the first block
        // succeeded because of no_proxy and not because the proxy setting had no effect.
        ScopedEnvironment environment { { "http_proxy", deadProxy }, { "no_proxy", "" } };
        try {
            environmentClient().perform(request);
            ADD_FAILURE() << "the proxy setting was ignored";
        } catch (HttpError const& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::cannotConnect);
        }
    }
}

TEST(HttpClientProxy, InternalAddressRefusalLooksAtTheTargetNotTheProxy)
{
    LoopbackServer proxy;
    proxy.get(".*", [](auto const&, httplib::Response& response) { response.set_content("via proxy", "text/plain"); });
    proxy.start();
    ScopedEnvironment environment { { "http_proxy", proxy.directURL("") }, { "no_proxy", "" } };
    struct Case {
        char const* name;
        char const* url;
        bool refused;
    };
    Case const cases[] {
        { "public address through a proxy on this machine", "http://192.0.2.10/feed", false },
        { "private address through the proxy", "http://10.0.0.5/admin", true },
        { "name of this machine through the proxy", "http://localhost:8080/admin", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        request.url = c.url;
        // The proxy is itself on a loopback address. A check of the connected peer would refuse
        // even the first case, so the host in the URL has to decide.
        request.refuseInternalPeers = true;
        // The server keeps its requests across the cases, so a refusal is measured against the
        // count before it: no change means that nothing was sent.
        auto const before = proxy.requests().size();
        // Both ways out are checked: a request that returns must be one that was allowed, and one
        // that throws must be one to refuse.
        try {
            auto response = environmentClient().perform(request);
            EXPECT_FALSE(c.refused);
            EXPECT_EQ(response.body, "via proxy");
        } catch (HttpError const& error) {
            EXPECT_TRUE(c.refused) << error.what();
            EXPECT_EQ(error.kind(), HttpError::Kind::refusedAddress);
            EXPECT_EQ(proxy.requests().size(), before);
        }
    }
}

} // namespace
} // namespace lumora::net
