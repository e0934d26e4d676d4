#include "diagnostics/BackendHealthCheck.hpp"

#include "account/AccountTestEnvironment.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

namespace lumora::test {
namespace {

using State = DiagnosticState;

std::string const healthy = R"({"status":"ok","services":{"openai":true,"supabase":true,"database_schema":true,)"
                            R"("durable_rate_limit":true,"asr_model_manifest":true,"asr_runtime_notarized":true}})";

std::string withServices(std::string const& status, std::string const& services)
{
    return R"({"status":")" + status + R"(","services":{)" + services + "}}";
}

std::string const coreUp = R"("openai":true,"supabase":true,"database_schema":true,"durable_rate_limit":true)";

class BackendHealthCheckTest : public testing::Test {
protected:
    BackendHealthCheckTest() { LanguageOverrideBox::shared().setStored("fr"); }
    ~BackendHealthCheckTest() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    BackendHealthState check(std::string address)
    {
        return syncWait(BackendHealthCheck::run(std::move(address), peers.bundle, *peers.http, peers.pool));
    }

    std::vector<RecordedRequest> healthRequests()
    {
        std::vector<RecordedRequest> found;
        for (auto& request : peers.backend.requests()) {
            if (request.path.find("health") != std::string::npos) {
                found.push_back(request);
            }
        }
        return found;
    }

    static std::string unavailable(std::string const& detail) { return "Service Orvalin injoignable : " + detail; }

    AccountPeers peers;
};

TEST_F(BackendHealthCheckTest, AnswersTurnIntoRowsOrAFailureText)
{
    struct Case {
        char const* name;
        int status;
        std::string body;
        std::optional<std::string> errorHolds; // none: decoded
    };
    Case const cases[] {
        { "200", 200, healthy, std::nullopt },
        { "503 with a health document", 503, withServices("degraded", coreUp), std::nullopt },
        { "null optionals", 200,
            withServices("ok", coreUp + R"(,"asr_model_manifest":null,"asr_runtime_notarized":null)"), std::nullopt },
        { "unknown keys", 200, withServices("ok", coreUp + R"(,"billing":"up")"), std::nullopt },
        { "404", 404, healthy, "HTTP 404" },
        { "302", 302, healthy, "HTTP 302" },
        { "missing database_schema", 200,
            withServices("ok", R"("openai":true,"supabase":true,"durable_rate_limit":true)"), "database_schema" },
        { "missing services", 200, R"({"status":"ok"})", "services" },
        { "missing status on 503", 503, R"({"services":{)" + coreUp + "}}", "status" },
        { "a string for a boolean", 200,
            withServices("ok", R"("openai":"yes","supabase":true,"database_schema":true,"durable_rate_limit":true)"),
            "openai" },
        { "a number for an optional", 200, withServices("ok", coreUp + R"(,"asr_model_manifest":1)"),
            "asr_model_manifest" },
        { "null for a required boolean", 200,
            withServices("ok", R"("openai":null,"supabase":true,"database_schema":true,"durable_rate_limit":true)"),
            "openai" },
        { "no JSON", 200, "<html>Bad gateway</html>", "" },
        { "no JSON on 503", 503, "Service Unavailable", "" },
        { "an array", 200, "[]", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const state = BackendHealthCheck::interpret(c.status, c.body);
        if (!c.errorHolds) {
            EXPECT_TRUE(state.backend.has_value());
            EXPECT_EQ(state.backendError, std::nullopt);
            continue;
        }
        EXPECT_EQ(state.backend, std::nullopt);
        ASSERT_TRUE(state.backendError.has_value());
        EXPECT_TRUE(state.backendError->starts_with(unavailable(""))) << *state.backendError;
        EXPECT_NE(state.backendError->find(*c.errorHolds), std::string::npos) << *state.backendError;
    }
}

TEST_F(BackendHealthCheckTest, RowsShowWhichServicesFail)
{
    auto const rows = [](std::string const& body) {
        auto const state = BackendHealthCheck::interpret(200, body);
        return state.backend ? state.backend->rows() : std::vector<DiagnosticRow> {};
    };

    auto const noRateLimit = rows(
        withServices("ok", R"("openai":true,"supabase":true,"database_schema":true,"durable_rate_limit":false)"));
    ASSERT_EQ(noRateLimit.size(), 6u);
    EXPECT_EQ(noRateLimit[0],
        (DiagnosticRow { "diagnostics.row.orvalinApi", "diagnostics.service.degradedFeminine", State::attention }));
    EXPECT_EQ(noRateLimit[3],
        (DiagnosticRow { "diagnostics.row.rateLimiting", "diagnostics.service.degraded", State::attention }));
    EXPECT_EQ(noRateLimit[1], (DiagnosticRow { "OpenAI", "diagnostics.service.operational", State::healthy }));
    EXPECT_EQ(noRateLimit[4],
        (DiagnosticRow { "diagnostics.row.signedAsrModel", "diagnostics.service.notConfigured", State::attention }));
    EXPECT_EQ(noRateLimit[5],
        (DiagnosticRow { "diagnostics.row.asrRuntime", "diagnostics.service.notarizationRequired", State::attention }));

    auto const noSchema = rows(
        withServices("ok", R"("openai":false,"supabase":true,"database_schema":false,"durable_rate_limit":true)"));
    EXPECT_EQ(noSchema[1], (DiagnosticRow { "OpenAI", "diagnostics.service.unavailable", State::attention }));
    EXPECT_EQ(noSchema[2], (DiagnosticRow { "Supabase", "diagnostics.service.incomplete", State::attention }));

    auto const all = rows(healthy);
    for (auto const& row : all) {
        EXPECT_EQ(row.state, State::healthy) << row.label;
    }
    EXPECT_EQ(all[4].value, "diagnostics.service.published");
    EXPECT_EQ(all[5].value, "diagnostics.service.notarized");
}

TEST_F(BackendHealthCheckTest, TheRuntimeNoteNeedsExactlyDegradedWithTheCoreUp)
{
    struct Case {
        char const* name;
        std::string body;
        bool note;
    };
    Case const cases[] {
        { "degraded, core up", withServices("degraded", coreUp), true },
        { "Degraded", withServices("Degraded", coreUp), false },
        { "ok", withServices("ok", coreUp), false },
        { "degraded, core down",
            withServices(
                "degraded", R"("openai":false,"supabase":true,"database_schema":true,"durable_rate_limit":true)"),
            false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const state = BackendHealthCheck::interpret(200, c.body);
        ASSERT_TRUE(state.backend.has_value());
        EXPECT_EQ(state.backend->showsDegradedRuntimeNote(), c.note);
    }
}

TEST_F(BackendHealthCheckTest, TheCheckAsksTheValidatedAddressWithoutAToken)
{
    peers.signIn();
    struct Case {
        char const* name;
        std::string address;
    };
    Case const cases[] {
        { "as configured", peers.backend.baseURL() },
        { "a trailing slash", peers.backend.baseURL() + "/" },
        { "a trailing line feed", peers.backend.baseURL() + "\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const before = healthRequests().size();
        auto const state = check(c.address);
        ASSERT_TRUE(state.backend.has_value()) << state.backendError.value_or("");
        EXPECT_EQ(state.backend->status, "ok");
        auto const requests = healthRequests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().method, "GET");
        EXPECT_EQ(requests.back().path, "/api/health");
        EXPECT_EQ(requests.back().header("Authorization"), std::nullopt);
    }
}

TEST_F(BackendHealthCheckTest, AnAddressThatFailsValidationSendsNothingAndSaysSo)
{
    std::string const port = std::string("https://") + FakeBackend::host + ":443";
    for (auto const& address : { port, std::string("https://") + AccountPeers::elsewhereHost,
             std::string("http://") + FakeBackend::host, std::string(), std::string("not an address") }) {
        SCOPED_TRACE(address);
        auto const state = check(address);
        EXPECT_EQ(state.backend, std::nullopt);
        EXPECT_EQ(state.backendError, unavailable("l’adresse du service n’est pas valide."));
    }
    EXPECT_TRUE(healthRequests().empty());
    EXPECT_TRUE(peers.elsewhere.requests().empty());
}

TEST_F(BackendHealthCheckTest, TheBackendsStatusesReachThePage)
{
    peers.backend.setHealth(503,
        withServices("degraded", R"("openai":true,"supabase":true,"database_schema":true,"durable_rate_limit":false)"));
    auto const degraded = check(peers.backend.baseURL());
    ASSERT_TRUE(degraded.backend.has_value());
    EXPECT_FALSE(degraded.backend->services.durableRateLimit);

    peers.backend.setHealth(503, R"({"error":"maintenance"})");
    auto const undecodable = check(peers.backend.baseURL());
    EXPECT_EQ(undecodable.backend, std::nullopt);
    ASSERT_TRUE(undecodable.backendError.has_value());
    EXPECT_NE(undecodable.backendError->find("status"), std::string::npos) << *undecodable.backendError;

    peers.backend.setHealth(404, "Not found");
    EXPECT_EQ(check(peers.backend.baseURL()).backendError, unavailable("réponse inattendue du serveur (HTTP 404)."));

    // The backend's name sent to a port where nothing listens.
    auto configuration = peers.http->configuration();
    for (auto& mapping : configuration.connectTo) {
        mapping.targetPort = 1;
    }
    auto const down = syncWait(BackendHealthCheck::run(
        peers.backend.baseURL(), peers.bundle, net::HttpClient::create(configuration), peers.pool));
    EXPECT_EQ(down.backend, std::nullopt);
    ASSERT_TRUE(down.backendError.has_value());
    EXPECT_NE(down.backendError->find("cannotConnect"), std::string::npos) << *down.backendError;
}

TEST(BackendHealthStateTest, ThePanelReadsTheFailureElseChecking)
{
    EXPECT_EQ(BackendHealthState {}.pendingText(), "settings.service.checking");
    EXPECT_EQ((BackendHealthState { std::nullopt, "Service injoignable" }).pendingText(), "Service injoignable");
}

} // namespace
} // namespace lumora::test
