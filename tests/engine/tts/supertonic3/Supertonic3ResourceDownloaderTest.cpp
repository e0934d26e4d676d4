/*
 * Checks when Supertonic-3 assets are taken from disk and when they are fetched, using a local hub
 * that records its requests. The fixture can serve the designed repository with chosen files left
 * out, while the tests install files into the target folder to play the part of a cache. Comparing
 * the hub's request count before and after a call tells a cache hit from a download. Voices follow
 * their own path, one file at a time, and the last test covers the folder used when the caller
 * names none.
 */
#include "engine/tts/supertonic3/Supertonic3ResourceDownloader.hpp"

#include "engine/HubFixture.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/tts/supertonic3/Supertonic3TestModels.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace velquor {
namespace {

namespace fs = std::filesystem;
namespace S3Downloader = Supertonic3ResourceDownloader;

class Supertonic3Downloads : public test::HubTest {
protected:
    // Every file of the designed repository on the hub, except the relative paths left out.
    void serve(std::set<std::string> const& leftOut = {})
    {
        auto const& source = test::Supertonic3TestModels::shared().repository();
        // The walk also yields directories, but just the regular files go to the hub, under paths
        // relative to the repository root.
        for (auto const& entry : fs::recursive_directory_iterator(source)) {
            auto const relative = fs::relative(entry.path(), source).generic_string();
            // A name leaves out that exact file or everything beneath that directory. The added
            // slash keeps it from matching a sibling whose name merely begins the same way.
            bool const skipped = std::any_of(leftOut.begin(), leftOut.end(),
                [&](auto const& name) { return relative == name || relative.starts_with(name + "/"); });
            if (entry.is_regular_file() && !skipped) {
                hub.addFile(remotePath(Repo::supertonic3), relative, test::readFile(entry.path()));
            }
        }
    }

    fs::path ensure(std::optional<std::string> variant, DownloadProgressHandler progress = {})
    {
        return lumora::syncWait(S3Downloader::ensureModels(base, std::move(variant), std::move(progress)));
    }

    std::size_t logged(std::string const& prefix) const
    {
        auto const lines = logLines();
        return std::count_if(lines.begin(), lines.end(), [&](auto const& line) { return line.starts_with(prefix); });
    }

    fs::path base = folder / "base";
    fs::path repository = base / "supertonic-3";
};

TEST_F(Supertonic3Downloads, FilesOnDiskAreUsedWithoutTheNetwork)
{
    test::Supertonic3TestModels::shared().install(base);
    int progressCalls = 0;
    // An absent variant is a request of its own, for the repository without a quantised estimator.
    // The three calls must give three cache messages and no progress at all.
    for (auto const& variant : { std::optional<std::string>("dyn-int8"), std::optional<std::string>("ane-int4"),
             std::optional<std::string>() }) {
        EXPECT_EQ(ensure(variant, [&](DownloadProgress const&) { ++progressCalls; }), repository);
    }
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_EQ(progressCalls, 0);
    EXPECT_EQ(logged("Supertonic-3 assets found in cache at " + repository.string()), 3U);
}

TEST_F(Supertonic3Downloads, AMissingFileOfTheVariantStartsADownload)
{
    serve();
    struct Case {
        char const* name;
        std::optional<std::string> variant;
        std::set<std::string> missing;
        bool downloads;
    };
    // What counts as complete depends on the variant: a bucketed one needs its 512 file, while
    // without a variant the whole quantised folder may be missing. The two JSON files are required
    // alongside the models.
    std::vector<Case> const cases {
        { "ane-int4 without its 512 bucket", "ane-int4",
            { "VectorEstimatorVariants/VectorEstimator_L512_int4.mlmodelc" }, true },
        { "no variant ignores every quantised file", std::nullopt, { "VectorEstimatorVariants" }, false },
        { "tts.json removed", "dyn-int8", { "tts.json" }, true },
        { "unicode_indexer.json removed", "dyn-int8", { "unicode_indexer.json" }, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have downloaded the very file that this one needs to be missing.
        fs::remove_all(base);
        test::Supertonic3TestModels::shared().install(base, c.missing);
        // Requests pile up over the cases, so the count is compared with its value just before the
        // call.
        auto const before = hub.requests().size();
        EXPECT_EQ(ensure(c.variant), repository);
        EXPECT_EQ(hub.requests().size() > before, c.downloads);
        for (auto const& name : c.missing) {
            // After a download the missing files are there; where none was needed they stay
            // absent, so nothing was fetched unasked.
            EXPECT_EQ(fs::exists(repository / name), c.downloads) << name;
        }
    }
}

TEST_F(Supertonic3Downloads, AFailedDownloadIsADownloadFailure)
{
    // Neither the hub nor the folder holds any files here, so the download has to be tried and
    // fails. The caller sees the engine's own error type with its fixed prefix.
    auto const error = test::thrownBy<Supertonic3Error>([&] { ensure("dyn-int8"); });
    EXPECT_EQ(error.kind(), Supertonic3Error::Kind::downloadFailed);
    EXPECT_TRUE(std::string(error.what()).starts_with("Supertonic3 download failed: ")) << error.what();
}

TEST_F(Supertonic3Downloads, AVoiceIsFetchedAloneAndOnlyWhenAbsent)
{
    serve();
    auto const file = lumora::syncWait(S3Downloader::downloadVoiceStyle(Supertonic3Voice::m3, base));
    EXPECT_EQ(file, repository / "voice_styles" / "M3.json");
    EXPECT_TRUE(fs::exists(file));
    // The hub offers the other voices too, so the absence of M1 shows that one request does not
    // bring in the whole folder.
    EXPECT_FALSE(fs::exists(repository / "voice_styles" / "M1.json"));
    EXPECT_EQ(logged("Downloading Supertonic-3 voice M3 from HuggingFace"), 1U);
    // An unchanged request count on the second call proves that the file on disk was used, and the
    // log line confirms it.
    auto const requests = hub.requests().size();
    EXPECT_EQ(lumora::syncWait(S3Downloader::downloadVoiceStyle(Supertonic3Voice::m3, base)), file);
    EXPECT_EQ(hub.requests().size(), requests);
    EXPECT_EQ(logged("Supertonic-3 voice M3 found in cache"), 1U);

    // M1 was shown to be absent above, so this call has to download the file before parsing it.
    // The two value lists hold 50 * 256 = 12800 and 8 * 16 = 128 numbers.
    auto const style = lumora::syncWait(S3Downloader::loadVoiceStyle(Supertonic3Voice::m1, base));
    EXPECT_EQ(style.name, "M1");
    EXPECT_EQ(style.ttlValues.size(), 50U * 256U);
    EXPECT_EQ(style.dpValues.size(), 8U * 16U);
}

TEST_F(Supertonic3Downloads, AHubWithoutTheVoiceFailsAsMissing)
{
    // The rest of the repository is served, so the failure comes from this one voice and not from
    // an empty hub. Its subject names the voice.
    serve({ "voice_styles/F2.json" });
    auto const error = test::thrownBy<Supertonic3Error>(
        [&] { lumora::syncWait(S3Downloader::downloadVoiceStyle(Supertonic3Voice::f2, base)); });
    EXPECT_EQ(error.kind(), Supertonic3Error::Kind::downloadFailed);
    EXPECT_EQ(error.subject(), "voice F2 missing after download");
}

TEST_F(Supertonic3Downloads, WithoutAFolderEverythingLandsInTheSynthesisCache)
{
    serve();
    // Has to be set before the calls below, as it decides where the default folder lies. It also
    // keeps the test out of the user's real cache.
    environment.set("XDG_CACHE_HOME", (folder / "cache").string());
    auto const expected = folder / "cache" / "velquor" / "Models" / "supertonic-3";
    EXPECT_EQ(lumora::syncWait(S3Downloader::ensureModels(std::nullopt, "dyn-int4")), expected);
    EXPECT_TRUE(fs::exists(expected / "VectorEstimatorVariants" / "VectorEstimator_int4.mlmodelc"));
    // Called without a folder, the voice must land in the same repository as the models, or the
    // two would be split between caches.
    EXPECT_EQ(lumora::syncWait(S3Downloader::downloadVoiceStyle(Supertonic3Voice::f1)),
        expected / "voice_styles" / "F1.json");
}

} // namespace
} // namespace velquor
