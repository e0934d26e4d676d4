/*
 * Tests that a remote asset ends up at its place on disk, or in memory, and that a failure leaves
 * an earlier file as it was. A loopback hub serves the files, and the ensure() tests run once for
 * each transfer mode with the same expectations. Logged lines and the hub's request list show
 * whether a download took place at all.
 */
#include "engine/foundation/download/AssetDownloader.hpp"
#include "HubFixture.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::test::LoopbackHub;

constexpr char const* assetRepo = "velquor/assets";

using test::thrownBy;

struct ModeCase {
    char const* name;
    AssetDownloader::TransferMode mode;
};

class AssetEnsure : public test::HubTest, public ::testing::WithParamInterface<ModeCase> {
protected:
    fs::path ensure(std::string const& path, bool skipIfExists)
    {
        AssetDownloader::Descriptor descriptor { "lexicon", hub.fileURL(assetRepo, path), destination, skipIfExists,
            GetParam().mode };
        return lumora::syncWait(AssetDownloader::ensure(descriptor, ModelHub::session(), AppLogger("Assets")));
    }

    // Neither of the two folders in between is created here, so a successful fetch also has to
    // create them.
    fs::path destination = folder / "cache" / "nested" / "lexicon.json";
};

TEST_P(AssetEnsure, FetchesIntoMissingFoldersAndLogsBothLines)
{
    hub.addFile(assetRepo, "lexicon.json", R"({"words":1})");
    EXPECT_EQ(ensure("lexicon.json", true), destination);
    EXPECT_EQ(test::readFile(destination), R"({"words":1})");
    auto const lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Downloading lexicon\u2026"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Cached lexicon at " + destination.string()), lines.end());
    auto const beside = std::distance(fs::directory_iterator(destination.parent_path()), fs::directory_iterator());
    EXPECT_EQ(beside, 1); // no temporary left beside it
}

TEST_P(AssetEnsure, PresentFileIsKeptOnlyWhenSkipping)
{
    hub.addFile(assetRepo, "lexicon.json", "new");
    test::writeFile(destination, "old");
    EXPECT_EQ(ensure("lexicon.json", true), destination);
    EXPECT_EQ(test::readFile(destination), "old");
    // No request and no log line: with skipIfExists set, presence is enough and the content is not
    // compared with the hub's.
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(logLines().empty());

    ensure("lexicon.json", false);
    EXPECT_EQ(test::readFile(destination), "new");
}

TEST_P(AssetEnsure, ErrorStatusLeavesTheDestinationUntouched)
{
    // The old file is put there first, so a transfer that wrote the error body or removed the
    // target early would show up.
    test::writeFile(destination, "old");
    auto const error = thrownBy<AssetDownloader::Error>([&] { ensure("missing.json", false); });
    EXPECT_EQ(error.statusCode(), 404);
    EXPECT_STREQ(error.what(), "Unexpected response (status 404) while downloading lexicon");
    EXPECT_EQ(test::readFile(destination), "old");
    EXPECT_EQ(fs::directory_iterator(destination.parent_path())->path(), destination);
}

INSTANTIATE_TEST_SUITE_P(Modes, AssetEnsure,
    ::testing::Values(ModeCase { "Data", AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter()) },
        ModeCase { "File", AssetDownloader::TransferMode::file(AssetDownloader::defaultFileMover()) }),
    [](auto const& info) { return std::string(info.param.name); });

class AssetFetch : public test::HubTest { };

TEST_F(AssetFetch, ReturnsTheBodyOfA2xxAnswerOnly)
{
    hub.addFile(assetRepo, "voices.json", "[1,2]");
    auto fetch = [&](std::string const& url) {
        return lumora::syncWait(AssetDownloader::fetchData(url, "voices", ModelHub::session(), AppLogger("Assets")));
    };
    EXPECT_EQ(fetch(hub.fileURL(assetRepo, "voices.json")), "[1,2]");
    EXPECT_EQ(thrownBy<AssetDownloader::Error>([&] { fetch(hub.fileURL(assetRepo, "none.json")); }).statusCode(), 404);
    // A file URL has no HTTP status to report, so the error carries -1 in its place.
    EXPECT_EQ(thrownBy<AssetDownloader::Error>([&] { fetch("file:///etc/hostname"); }).statusCode(), -1);
}

// The source does not exist, so the move must fail; the old file survives as long as the mover
// does not delete the target before the new one is in place.
TEST(AssetFileMover, FailedMoveKeepsThePreviousFile)
{
    lumora::test::TemporaryFolder folder;
    auto const destination = folder / "lexicon.json";
    test::writeFile(destination, "old");
    EXPECT_THROW(AssetDownloader::defaultFileMover()(folder / "vanished.tmp", destination), fs::filesystem_error);
    EXPECT_EQ(test::readFile(destination), "old");
}

} // namespace
} // namespace velquor
