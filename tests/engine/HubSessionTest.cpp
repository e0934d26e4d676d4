/*
 * Checks how the hub session picks its proxy from the environment and how model folders are made.
 * The proxy tests point variables at a port where nothing listens, set the session configuration
 * again, and tell from one request whether the proxy was used. The folder tests place files in the
 * way and look at the disk and the log.
 */
#include "HubFixture.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "platform/net/HttpError.hpp"
#include "support/LoopbackServer.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

namespace fs = std::filesystem;

class HubSession : public test::HubTest {
protected:
    // Makes one real transfer through the current session. A failed connection leaves it as an
    // HttpError, not as a status.
    int statusOfHubRequest()
    {
        hub.addFile("velquor/session", "a.json", "{}");
        lumora::net::HttpRequest request;
        request.url = hub.fileURL("velquor/session", "a.json");
        return ModelHub::session().perform(request).status;
    }
};

TEST_F(HubSession, UsesTheHostsConfigurationAndNoProxyOfTheEnvironmentByDefault)
{
    // Nothing listens on this port, so a status of 200 below proves that the request did not go
    // through it.
    auto const nowhere = "http://127.0.0.1:" + std::to_string(lumora::test::LoopbackServer::unusedPort());
    environment.set("HTTPS_PROXY", nowhere);
    environment.set("ALL_PROXY", nowhere);
    environment.set("all_proxy", nowhere);
    // SetUp set the configuration before these variables changed, so it is set again to have them
    // looked at.
    ModelHub::setSessionConfiguration(hub.clientConfiguration());
    EXPECT_FALSE(ModelHub::sessionConfiguration().httpsProxy);
    EXPECT_EQ(statusOfHubRequest(), 200);
}

TEST_F(HubSession, TakesTheHttpsProxyOfTheEnvironment)
{
    auto const port = std::to_string(lumora::test::LoopbackServer::unusedPort());
    environment.set("https_proxy", "http://127.0.0.1:" + port);
    ModelHub::setSessionConfiguration(hub.clientConfiguration());
    // The scheme is cut off, leaving host and port. The variable for https does not fill in the
    // proxy for plain http.
    EXPECT_EQ(ModelHub::sessionConfiguration().httpsProxy, "127.0.0.1:" + port);
    EXPECT_FALSE(ModelHub::sessionConfiguration().httpProxy);
    try {
        statusOfHubRequest();
        FAIL() << "the request went around the proxy";
    } catch (lumora::net::HttpError const& error) {
        EXPECT_EQ(error.kind(), lumora::net::HttpError::Kind::cannotConnect);
    }
}

class EnsureDirectory : public test::HubTest {
protected:
    fs::path models = folder / "Models";
};

TEST_F(EnsureDirectory, ExistingFolderIsLeftAsItIs)
{
    fs::create_directories(models / "repo");
    ModelHub::ensureDirectory(models / "repo", models);
    EXPECT_TRUE(fs::is_directory(models / "repo"));
    EXPECT_TRUE(logLines().empty());
}

// A is a file where a folder is needed. It lies below the models folder, so it is removed with one
// log line, and the whole chain down to C is then made.
TEST_F(EnsureDirectory, FileBlockingAFolderBelowTheModelsFolderIsReplaced)
{
    test::writeFile(models / "A", "blocking");
    ModelHub::ensureDirectory(models / "A" / "B" / "C", models);
    EXPECT_TRUE(fs::is_directory(models / "A" / "B" / "C"));
    EXPECT_EQ(logLines(),
        (std::vector<std::string> { "Removing file blocking directory creation: " + (models / "A").string() }));
}

// Here the file stands in the place of the models folder's parent, where other data may live. The
// call must fail and leave the file's bytes alone.
TEST_F(EnsureDirectory, FileAboveTheModelsFolderIsNeverRemoved)
{
    test::writeFile(folder / "Velquor", "user file");
    EXPECT_THROW(ModelHub::ensureDirectory(folder / "Velquor" / "Models" / "repo", folder / "Velquor" / "Models"),
        fs::filesystem_error);
    EXPECT_EQ(test::readFile(folder / "Velquor"), "user file");
}

} // namespace
} // namespace velquor
