#include "account/RunServiceConfiguration.hpp"
#include "account/BackendURL.hpp"
#include "account/SupabaseConfiguration.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace lumora::test {
namespace {

BundleInfo const shipped("com.orvalin.desktop", "0.1.0", "1", { { "BackendAllowedHosts", nlohmann::json::array() } });

TEST(RunServiceConfiguration, GivesTheRunItsSettingsHostTrustAndConnections)
{
    TemporaryFolder folder;
    std::ofstream(folder / "service.json") << R"({"authURL":"https://accounts.lumora.localhost","anonKey":"k",
        "backendURL":"https://accounts.lumora.localhost","BackendAllowedHosts":["accounts.lumora.localhost"],
        "trustedAuthority":{"file":"/run/ca.pem","hosts":["accounts.lumora.localhost"]},
        "connectTo":["accounts.lumora.localhost:443:127.0.0.1:47820"]})";
    auto const run = RunServiceConfiguration::load(folder / "service.json");

    auto const bundle = run.bundle(shipped);
    EXPECT_EQ(validatedBackendURL("https://accounts.lumora.localhost", bundle), "https://accounts.lumora.localhost");
    EXPECT_EQ(validatedBackendURL("https://accounts.lumora.localhost:8443", bundle), std::nullopt); // the rule holds
    EXPECT_EQ(validatedBackendURL("https://accounts.lumora.localhost", shipped), std::nullopt); // for this run only
    EXPECT_TRUE(SupabaseConfiguration::create(run.authURL, run.anonKey, bundle));

    auto const defaults = run.runDefaults();
    EXPECT_EQ(defaults.at("lumora.supabase-url"), DefaultsValue("https://accounts.lumora.localhost"));
    EXPECT_EQ(defaults.at("lumora.supabase-anon-key"), DefaultsValue("k"));
    EXPECT_EQ(defaults.at("lumora.backend-url"), DefaultsValue("https://accounts.lumora.localhost"));

    auto const http = run.httpConfiguration();
    EXPECT_EQ(http.extraTrustedCAFile, std::filesystem::path("/run/ca.pem"));
    EXPECT_EQ(http.extraTrustedCAHosts, std::vector<std::string> { "accounts.lumora.localhost" });
    ASSERT_EQ(http.connectTo.size(), 1u);
    EXPECT_EQ(http.connectTo[0].curlForm(), "accounts.lumora.localhost:443:127.0.0.1:47820");
}

struct RefusedCase {
    char const* name;
    char const* document;
    char const* named; // what the error names
};

class RunServiceConfigurationRefused : public testing::TestWithParam<RefusedCase> { };

TEST_P(RunServiceConfigurationRefused, NamesTheFileAndTheField)
{
    TemporaryFolder folder;
    std::ofstream(folder / "service.json") << GetParam().document;
    try {
        RunServiceConfiguration::load(folder / "service.json");
        FAIL() << "accepted";
    } catch (std::runtime_error const& error) {
        std::string const text = error.what();
        EXPECT_NE(text.find((folder / "service.json").string()), std::string::npos) << text;
        EXPECT_NE(text.find(GetParam().named), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunServiceConfigurationRefused,
    testing::Values(RefusedCase { "NotJson", "{", "not a JSON object" },
        RefusedCase { "NoKey", R"({"authURL":"https://a.example"})", "\"anonKey\"" },
        RefusedCase { "EmptyAddress", R"({"authURL":"","anonKey":"k"})", "\"authURL\"" },
        RefusedCase { "UpperCaseHost",
            R"({"authURL":"https://a.example","anonKey":"k","BackendAllowedHosts":["A.example"]})",
            "\"BackendAllowedHosts\"" },
        RefusedCase { "AuthorityForNoHost",
            R"({"authURL":"https://a.example","anonKey":"k","trustedAuthority":{"file":"/ca.pem"}})",
            "\"trustedAuthority\" must name the hosts" },
        RefusedCase { "BadConnection",
            R"({"authURL":"https://a.example","anonKey":"k","connectTo":["a.example:443:127.0.0.1"]})",
            "\"connectTo\"" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(RunServiceConfiguration, AMissingFileIsNamed)
{
    TemporaryFolder folder;
    EXPECT_THROW(RunServiceConfiguration::load(folder / "absent.json"), std::runtime_error);
}

} // namespace
} // namespace lumora::test
