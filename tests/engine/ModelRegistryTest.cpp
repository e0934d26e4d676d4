#include "engine/foundation/ModelRegistry.hpp"
#include "engine/CapturedOutput.hpp"
#include "engine/ScopedEnvironment.hpp"
#include "engine/foundation/ModelRegistryError.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

using lumora::CapturingLogSink;
using lumora::LogLevel;
using lumora::ScopedLogSink;
using test::CapturedOutput;
using test::ScopedEnvironment;
using Env = std::optional<std::string>;

// Leaves no override behind for the next case.
class ScopedBaseOverride {
public:
    explicit ScopedBaseOverride(Env value) { ModelRegistry::setBaseURL(std::move(value)); }
    ~ScopedBaseOverride() { ModelRegistry::setBaseURL(std::nullopt); }
};

struct PrecedenceCase {
    std::string name;
    Env override;
    Env registryURL;
    Env modelRegistryURL;
    std::string base;
};

class ModelRegistryPrecedence : public testing::TestWithParam<PrecedenceCase> { };

TEST_P(ModelRegistryPrecedence, BaseComesFromOverrideThenEnvironmentThenDefault)
{
    auto const& row = GetParam();
    ScopedEnvironment environment(
        { { "REGISTRY_URL", row.registryURL }, { "MODEL_REGISTRY_URL", row.modelRegistryURL } });
    ScopedBaseOverride override(row.override);

    EXPECT_EQ(ModelRegistry::baseURL(), row.base);
    EXPECT_EQ(ModelRegistry::resolveModel("Brenmoor/repo", "vocab.json"),
        row.base + "/Brenmoor/repo/resolve/main/vocab.json");
}

INSTANTIATE_TEST_SUITE_P(ModelRegistry, ModelRegistryPrecedence,
    testing::Values(PrecedenceCase { "defaultWhenNothingIsSet", {}, {}, {}, "https://huggingface.co" },
        PrecedenceCase { "modelRegistryURLAlone", {}, {}, "https://mirror.test", "https://mirror.test" },
        PrecedenceCase { "registryURLBeforeModelRegistryURL", {}, "https://first.test", "https://second.test",
            "https://first.test" },
        PrecedenceCase { "overrideBeforeBoth", "https://override.test", "https://first.test", "https://second.test",
            "https://override.test" },
        PrecedenceCase { "trailingSlashIsKeptAndDoubled", {}, "https://first.test/", {}, "https://first.test/" }),
    [](auto const& info) { return info.param.name; });

TEST(ModelRegistry, BuildsEachAddressByPlainConcatenation)
{
    ScopedBaseOverride override("https://hub.test");
    EXPECT_EQ(ModelRegistry::resolveDataset("Brenmoor/set", "a/b.json"),
        "https://hub.test/datasets/Brenmoor/set/resolve/main/a/b.json");
    EXPECT_EQ(ModelRegistry::resolveDatasetBase("Brenmoor/set"), "https://hub.test/datasets/Brenmoor/set/resolve/main");
    EXPECT_EQ(
        ModelRegistry::apiModels("Brenmoor/repo", "tree/main"), "https://hub.test/api/models/Brenmoor/repo/tree/main");
    EXPECT_EQ(ModelRegistry::apiDatasets("Brenmoor/set", "tree/main//x"),
        "https://hub.test/api/datasets/Brenmoor/set/tree/main//x");
}

TEST(ModelRegistry, RejectedAddressThrowsInvalidURLWithTheFullText)
{
    ScopedEnvironment environment({ { "REGISTRY_URL", "" }, { "MODEL_REGISTRY_URL", "https://unused.test" } });
    EXPECT_EQ(ModelRegistry::baseURL(), "");
    try {
        ModelRegistry::resolveModel("Brenmoor/repo", "vocab.json");
        FAIL() << "expected invalidURL";
    } catch (ModelRegistryError const& error) {
        EXPECT_EQ(error.kind(), ModelRegistryError::Kind::invalidURL);
        EXPECT_EQ(std::string(error.what()), "Invalid URL construction: /Brenmoor/repo/resolve/main/vocab.json");
    }

    ScopedBaseOverride override("https://bad host");
    EXPECT_THROW(ModelRegistry::resolveDataset("Brenmoor/set", "x"), ModelRegistryError);
    EXPECT_THROW(ModelRegistry::apiModels("Brenmoor/repo", "x"), ModelRegistryError);
    EXPECT_THROW(ModelRegistry::apiDatasets("Brenmoor/set", "x"), ModelRegistryError);
    EXPECT_EQ(ModelRegistry::resolveDatasetBase("Brenmoor/set"), "https://bad host/datasets/Brenmoor/set/resolve/main");
}

struct ProxyCase {
    std::string name;
    Env httpsProxy;
    Env httpProxy;
    std::optional<ProxyDictionary> expected;
    std::vector<CapturingLogSink::Record> lines;
};

class ModelRegistryProxies : public testing::TestWithParam<ProxyCase> { };

TEST_P(ModelRegistryProxies, ReadsOnlyTheLowerCaseVariablesAndLogsOneLineEach)
{
    auto const& row = GetParam();
    ScopedEnvironment environment({ { "https_proxy", row.httpsProxy }, { "http_proxy", row.httpProxy },
        { "HTTPS_PROXY", "http://upper.test:1" }, { "HTTP_PROXY", "http://upper.test:2" } });
    auto sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink scope(sink);

    CapturedOutput stderrOutput(STDERR_FILENO);
    auto const dictionary = ModelRegistry::proxyDictionary();
    auto const console = stderrOutput.text();

    EXPECT_EQ(dictionary, row.expected);
    EXPECT_EQ(sink->records(), row.lines);
    EXPECT_EQ(console.find("secret"), std::string::npos) << console;
    EXPECT_EQ(console.find("user"), std::string::npos) << console;
}

CapturingLogSink::Record line(LogLevel level, std::string message)
{
    return { level, "com.velquor.engine", "ModelRegistry", std::move(message) };
}

INSTANTIATE_TEST_SUITE_P(ModelRegistry, ModelRegistryProxies,
    testing::Values(ProxyCase { "noneSet", {}, {}, std::nullopt, {} },
        ProxyCase { "httpsOnly", "http://proxy.test:3128", {},
            ProxyDictionary { ProxySettings { true, "proxy.test", 3128 }, std::nullopt },
            { line(LogLevel::info, "Configured HTTPS proxy: proxy.test:3128") } },
        ProxyCase { "both", "https://secure.test:8443/path", "http://plain.test:8080",
            ProxyDictionary { ProxySettings { true, "secure.test", 8443 }, ProxySettings { true, "plain.test", 8080 } },
            { line(LogLevel::info, "Configured HTTPS proxy: secure.test:8443"),
                line(LogLevel::info, "Configured HTTP proxy: plain.test:8080") } },
        ProxyCase { "userInformationIsIgnored", {}, "http://user:secret@plain.test:8080",
            ProxyDictionary { std::nullopt, ProxySettings { true, "plain.test", 8080 } },
            { line(LogLevel::info, "Configured HTTP proxy: plain.test:8080") } },
        ProxyCase { "noPort", "http://proxy.test", {}, std::nullopt,
            { line(LogLevel::error, "Invalid HTTPS proxy URL: http://proxy.test/") } },
        ProxyCase { "noScheme", "proxy.test:3128", {}, std::nullopt,
            { line(LogLevel::error, "Invalid HTTPS proxy URL: proxy.test:3128") } },
        ProxyCase { "invalidWithPasswordIsLoggedWithoutIt", {}, "http://user:secret@plain.test", std::nullopt,
            { line(LogLevel::error, "Invalid HTTP proxy URL: http://plain.test/") } },
        ProxyCase { "unparsedWithPasswordIsLoggedWithoutIt", "user:secret@proxy test:1", {}, std::nullopt,
            { line(LogLevel::error, "Invalid HTTPS proxy URL: proxy test:1") } },
        ProxyCase { "passwordWithSlashIsLoggedWithoutIt", "http://user:p/ss@proxy.test", {}, std::nullopt,
            { line(LogLevel::error, "Invalid HTTPS proxy URL: http://proxy.test/") } },
        ProxyCase { "passwordWithHashIsLoggedWithoutIt", "http://user:p#ss@proxy.test:3128", {}, std::nullopt,
            { line(LogLevel::error, "Invalid HTTPS proxy URL: http://proxy.test:3128/") } },
        ProxyCase { "passwordWithQuestionMarkIsLoggedWithoutIt", "http://user:p?ss@proxy.test", {}, std::nullopt,
            { line(LogLevel::error, "Invalid HTTPS proxy URL: http://proxy.test/") } },
        ProxyCase { "oneValidOneInvalid", "http://proxy.test:3128", "junk",
            ProxyDictionary { ProxySettings { true, "proxy.test", 3128 }, std::nullopt },
            { line(LogLevel::info, "Configured HTTPS proxy: proxy.test:3128"),
                line(LogLevel::error, "Invalid HTTP proxy URL: junk") } }),
    [](auto const& info) { return info.param.name; });

TEST(ModelRegistry, UnknownSchemeWordGivesNothingWithoutALine)
{
    auto sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink scope(sink);
    EXPECT_EQ(ModelRegistry::proxySettings("http://proxy.test:3128", "SOCKS"), std::nullopt);
    EXPECT_TRUE(sink->records().empty());
}

} // namespace
} // namespace velquor
