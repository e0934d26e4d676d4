/*
 * Follows the hosted configuration from the web service to the two places where it is kept: the
 * model's published values and the stored defaults. The fixture fills both with earlier values,
 * and fetch runs one download to its end. A good document must replace the values in both places,
 * while a failed fetch or a run with its own service must leave both untouched.
 */
#include "account/AccountModelFixture.hpp"
#include "account/AccountState.hpp"

namespace lumora::test {
namespace {

class HostedConfigurationTest : public AccountModelTest {
protected:
    HostedConfigurationTest()
    {
        // The earlier address ends in a slash and the documents' addresses don't, so an unwanted
        // overwrite shows even when the host is the same.
        model->account().supabaseURL = std::string("https://auth.orvalin.test/");
        model->account().supabaseAnonKey = std::string("earlier-key");
        peers.defaults.set("lumora.supabase-url", std::string("https://auth.orvalin.test/"));
        peers.defaults.set("lumora.supabase-anon-key", std::string("earlier-key"));
        // Starts from no message, so one found later comes from the fetch.
        model->authorizationMessage = std::nullopt;
    }

    void fetch() { syncWait(executor, model->account().fetchHostedConfiguration()); }

    // Looks at the model and at the defaults, since a failure that changed just one of them would
    // leave the two out of step.
    void expectEarlierValues(std::string const& name)
    {
        EXPECT_EQ(*model->account().supabaseURL, "https://auth.orvalin.test/") << name;
        EXPECT_EQ(*model->account().supabaseAnonKey, "earlier-key") << name;
        EXPECT_EQ(peers.defaults.stringForKey("lumora.supabase-url"), "https://auth.orvalin.test/") << name;
        EXPECT_EQ(peers.defaults.stringForKey("lumora.supabase-anon-key"), "earlier-key") << name;
    }
};

TEST_F(HostedConfigurationTest, AcceptedDocumentIsPublishedAndStoredTrimmed)
{
    // The outer blanks go but the one inside "clé publique" stays, and the unknown member "extra"
    // does no harm.
    peers.backend.setHostedConfiguration(
        R"({"supabase_url":" https://auth.orvalin.test ","supabase_anon_key":"  clé publique \n","extra":[1]})");
    fetch();
    EXPECT_EQ(*model->account().supabaseURL, "https://auth.orvalin.test");
    EXPECT_EQ(*model->account().supabaseAnonKey, "clé publique");
    EXPECT_EQ(peers.defaults.stringForKey("lumora.supabase-url"), "https://auth.orvalin.test");
    EXPECT_EQ(peers.defaults.stringForKey("lumora.supabase-anon-key"), "clé publique");
    EXPECT_FALSE(model->authorizationMessage->has_value());

    auto const sent = requestsTo(peers.backend, "/api/config");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].header("Host"), "orvalin.app") << "the product web service, not the backend";
    // The configuration is requested without any credentials.
    EXPECT_FALSE(sent[0].header("Authorization").has_value());
}

TEST_F(HostedConfigurationTest, EveryFailureKeepsTheEarlierValues)
{
    constexpr char const* unavailable = "La configuration du service Orvalin est temporairement indisponible.";
    constexpr char const* invalid = "La configuration du service Orvalin est invalide.";
    struct Case {
        char const* name;
        int status;
        std::string body;
        // No value means that the failure passes without telling the user anything.
        std::optional<std::string> message;
    };
    // The outcomes fall into three groups. An error status is silent, and the 404 row carries a
    // good document to show that the status alone decides. A document that decodes but holds an
    // address or key that is not accepted is called invalid. One that can't be decoded, because it
    // is no JSON, lacks the key or has a number in its place, is called unavailable.
    Case const cases[] {
        { "404", 404, R"({"supabase_url":"https://auth.orvalin.test","supabase_anon_key":"k"})", std::nullopt },
        { "500", 500, "{}", std::nullopt },
        { "http address", 200, R"({"supabase_url":"http://auth.orvalin.test","supabase_anon_key":"k"})", invalid },
        { "query", 200, R"({"supabase_url":"https://auth.orvalin.test/?a=b","supabase_anon_key":"k"})", invalid },
        { "blank key", 200, R"({"supabase_url":"https://auth.orvalin.test","supabase_anon_key":"  "})", invalid },
        { "not JSON", 200, "<html>", unavailable },
        { "key missing", 200, R"({"supabase_url":"https://auth.orvalin.test"})", unavailable },
        { "not a string", 200, R"({"supabase_url":"https://auth.orvalin.test","supabase_anon_key":7})", unavailable },
    };
    for (auto const& c : cases) {
        // Cleared for each row, or the message of the row before could pass for this one's.
        model->authorizationMessage = std::nullopt;
        peers.backend.respondWith("/api/config", c.status, c.body);
        fetch();
        EXPECT_EQ(*model->authorizationMessage, c.message) << c.name;
        expectEarlierValues(c.name);
    }

    // No response at all: a redirect to plain http is refused by the client.
    model->authorizationMessage = std::nullopt;
    peers.backend.redirect("/api/config", 302, "http://orvalin.app/api/config");
    fetch();
    // A failed transfer does tell the user, unlike the 404 and 500 replies above.
    EXPECT_EQ(*model->authorizationMessage, std::optional<std::string>(unavailable));
    expectEarlierValues("transport failure");
}

TEST_F(HostedConfigurationTest, StartUpFetchesItInATask)
{
    model->prepare();
    EXPECT_TRUE(requestsTo(peers.backend, "/api/config").empty()) << "started, not awaited";
    // Lets the task that prepare started run to its end; only then is the request expected.
    settle();
    EXPECT_EQ(requestsTo(peers.backend, "/api/config").size(), 1u);
    // The fixture's "earlier-key" has been replaced, so the fetched document was applied and not
    // merely requested.
    EXPECT_EQ(*model->account().supabaseAnonKey, FakeAuthService::anonKey);
}

TEST_F(HostedConfigurationTest, ARunGivenItsOwnServiceNeverAsksTheProductWebService)
{
    // Must be off before the fetch. The document set up next differs from the earlier values, so
    // reading it would change either those values or the message.
    accountServices->hostedConfiguration = false;
    peers.backend.setHostedConfiguration(R"({"supabase_url":"https://other.orvalin.test","supabase_anon_key":"k"})");
    fetch();
    EXPECT_TRUE(requestsTo(peers.backend, "/api/config").empty());
    EXPECT_FALSE(model->authorizationMessage->has_value());
    expectEarlierValues("run's own service");
}

} // namespace
} // namespace lumora::test
